#pragma once

namespace render
{
// Descriptors 0, 1 and 2 are open for the whole run. A program started with
// one of them closed (`zuvozez ... >&-`) would otherwise see the next file or
// socket it opens (JUCE opens a socket pair at start) take that number, and
// write its audio or messages there, or read from there.

// Opens /dev/null on each of 0, 1 and 2 that is closed; called first thing,
// before anything else opens a descriptor.
void openClosedStandardStreams();

// Whether descriptor 0, 1 or 2 was closed when openClosedStandardStreams ran.
bool standardStreamWasClosed (int descriptor);
} // namespace render
