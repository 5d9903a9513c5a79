#pragma once

#include "CommandLine.h"

namespace render
{
// One file of a batch: every IN is rendered into the output folder.
struct BatchItem
{
    juce::File input;
    std::optional<juce::File> output; // none when this input cannot be rendered
    juce::String problem;             // why not, then
};

// Names each IN's output: IN's name with the --format extension or its own,
// in the output folder. Fails, as the command line's fault, for an --out-dir
// that is not a folder, --float with a format other than WAV, two inputs that
// would write the same output, and an output that is not a regular file or is
// one of the inputs (or the state file --state reads). An input whose output
// cannot be named gets a problem instead. Reads and creates nothing.
juce::Result nameBatchOutputs (const RenderOptions& options, juce::Array<BatchItem>& items);
} // namespace render
