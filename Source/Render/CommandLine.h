#pragma once

#include "Endpoint.h"
#include "FactoryPresets.h"
#include "FileRenderer.h"

#include <optional>

#include <juce_core/juce_core.h>

namespace render
{
// Everything a `render` command line asks for.
struct RenderOptions
{
    Endpoint input;                                 // one render: IN, a file or standard input ("-")
    Endpoint output;                                // one render: OUT (its extension picks the format), or standard output ("-": a WAV)
    juce::Array<juce::File> batchInputs;            // with --out-dir: every IN
    std::optional<juce::File> outputFolder;         // --out-dir; none for one render
    juce::String outputExtension;                   // --format as an extension (".flac"); empty: each input's own
    int jobs = 0;                                   // --jobs; 0: one per core
    bool quiet = false;                             // --quiet: no summary line, no progress bar
    bool showHelp = false;                          // --help or -h among the options
    const factorypresets::Preset* preset = nullptr; // --preset: applied first, before the state file
    juce::StringArray assignments;                  // "ID=VALUE", applied in order after the state file
    std::optional<juce::File> stateToLoad;
    std::optional<juce::File> stateToSave;
    RenderSettings settings;

    bool isBatch() const { return outputFolder.has_value(); }
};

constexpr int kMaxBlockSize = 65536;
constexpr int kMaxJobs = 256;

// Reads the arguments of `render IN OUT [options]` or `render IN... --out-dir
// DIR [options]`; the first argument is the command word itself. Options take
// their value as the next argument or after '=' ("--block 256",
// "--block=256"); after "--" every argument is a file name. Arguments are
// taken exactly as given: file names may hold any characters. "-" as IN is
// standard input and as OUT standard output ("./-" names a file called "-").
juce::Result parseRenderArguments (const juce::StringArray& args, RenderOptions& options);
juce::Result parseRenderArguments (const juce::ArgumentList& args, RenderOptions& options);

// Whether the argument is valid UTF-8. File names and values are taken as
// UTF-8; anything else could not be named back to the system as given.
bool isValidArgument (const char* argument);

// The argument with each byte that is not valid UTF-8 shown as \xNN.
juce::String printableArgument (const char* argument);
} // namespace render
