#pragma once

#include "CommandLine.h"
#include "FileRenderer.h"

#include <juce_core/juce_core.h>

namespace render
{
// Renders IN to OUT through a fresh DoublerProcessor set up from the state
// file and the assignments, in the format OUT's extension names (a WAV on
// standard output). Checks the command first (checkRenderCommand). OUT and
// the saved state appear only when the whole run succeeded: each is written
// as a new file beside its target and synced, and both are complete before
// either replaces anything (see OutputFile). IN is never written.
juce::Result runRender (const RenderOptions& options, const ProgressCallback& onProgress = {}, RenderReport* report = nullptr);

// One render of `input` into `output` with the options' processor settings
// and no state saved: a batch item. The command must have been checked.
juce::Result renderFile (const RenderOptions& options,
                         const juce::File& input,
                         const juce::File& output,
                         const ProgressCallback& onProgress,
                         RenderReport* report);

// The line printed after a successful render: OUT (juce::File() for
// standard output), duration, peak and, for integer formats, the clipped
// samples with a way to avoid them.
juce::String summaryLine (const juce::File& output, const RenderReport& report);
} // namespace render
