#pragma once

#include "CommandLine.h"
#include "Endpoint.h"
#include "FileRenderer.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace render
{
// One render: IN into OUT, and the state it ran with into a file if asked.
struct RenderJob
{
    Endpoint input;  // a file, or standard input
    Endpoint output; // a file, or standard output (a WAV)
    std::optional<juce::File> stateToSave;
};

// The job a command line with one IN and OUT asks for.
RenderJob jobFor (const RenderOptions& options);

// Renders the job through a fresh DoublerProcessor set up from the options'
// state file and assignments, in the format OUT's extension names (a WAV on
// standard output), with the options' settings. The command line must have
// been checked (checkRenderCommand). OUT and the saved state appear only when
// the whole render succeeded: each is written as a new file beside its target
// and synced, and both are complete before either replaces anything (see
// OutputFile). IN is never written.
juce::Result render (const RenderOptions& options,
                     const RenderJob& job,
                     const ProgressCallback& onProgress = {},
                     RenderReport* report = nullptr);

// The line printed after a successful render: OUT, duration, peak and, for
// integer formats, the clipped samples with a way to avoid them.
juce::String summaryLine (const Endpoint& output, const RenderReport& report);
} // namespace render
