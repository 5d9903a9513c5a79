#pragma once

#include "CommandLine.h"

namespace render
{
// Everything about the command line that can be checked before a file is
// read or written: the parameters, OUT's name and format, what the output
// paths name (never a folder, device, FIFO or socket) and that no output is
// an input, whatever links lead there; for a batch, the outputs' names too.
// Its failures are the command line's fault (exit status 2); nothing has been
// created or changed when it fails.
juce::Result checkRenderCommand (const RenderOptions& options);

// The format `output`'s extension names, checked against --float.
juce::Result checkOutputFormat (const juce::File& output, const RenderSettings& settings, OutputFormat& format);
} // namespace render
