#pragma once

#include "FileRenderer.h"

#include <juce_core/juce_core.h>

namespace render
{
// Everything a `render` command line asks for.
struct RenderOptions
{
    juce::File input;
    juce::File output;
    juce::StringArray assignments; // "ID=VALUE", applied in order after the state file
    juce::File stateToLoad;        // juce::File() when not given
    juce::File stateToSave;        // juce::File() when not given
    RenderSettings settings;
};

constexpr int kMaxBlockSize = 65536;

// Reads the arguments of `render IN OUT [--set ID=VALUE]... [--state FILE]
// [--save-state FILE] [--block N] [--no-tail] [--float]`; the first argument is
// the command word itself. Options take their value as the next argument or
// after '=' ("--block 256", "--block=256").
juce::Result parseRenderArguments (const juce::ArgumentList& args, RenderOptions& options);

// Renders IN to OUT through a fresh DoublerProcessor set up from the state
// file and the assignments. OUT (and the saved state) appear only when the
// whole run succeeded: both are written to temporary files beside their
// targets and moved into place at the end. IN is never written.
juce::Result runRender (const RenderOptions& options, const ProgressCallback& onProgress = {});
} // namespace render
