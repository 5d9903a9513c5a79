#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace vx
{
// The first bytes of a file, read only when it is a regular file. A FIFO at
// the path would block open() or read() until a writer came along, and a
// device such as /dev/zero never ends: the file is opened without blocking and
// checked on the open descriptor (no race with the path changing in between).
struct RegularFileStart
{
    bool ok = false;
    std::string bytes;          // at most the bytes asked for
    std::uint64_t fileSize = 0; // the whole file's size
    juce::String error;         // why nothing was read, when not ok
};

RegularFileStart readRegularFileStart (const juce::File& file, size_t maxBytes);

// The same for a path as the system is to be given it (it may be relative).
RegularFileStart readRegularFileStart (const char* path, size_t maxBytes);
} // namespace vx
