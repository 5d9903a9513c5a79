#pragma once

#include "FileRenderer.h"

#include <juce_core/juce_core.h>

namespace render
{
// Everything a `render` command line asks for.
struct RenderOptions
{
    juce::File input;                   // one render: IN
    juce::File output;                  // one render: OUT (its extension picks the format)
    juce::Array<juce::File> batchInputs; // with --out-dir: every IN
    juce::File outputFolder;            // --out-dir; juce::File() for one render
    juce::String outputExtension;       // --format as an extension (".flac"); empty: each input's own
    int jobs = 0;                       // --jobs; 0: one per core
    bool quiet = false;                 // --quiet: no summary line, no progress bar
    bool showHelp = false;              // --help or -h among the options
    juce::StringArray assignments;      // "ID=VALUE", applied in order after the state file
    juce::File stateToLoad;             // juce::File() when not given
    juce::File stateToSave;             // juce::File() when not given
    RenderSettings settings;

    bool isBatch() const { return outputFolder != juce::File(); }
};

constexpr int kMaxBlockSize = 65536;
constexpr int kMaxJobs = 256;

// Reads the arguments of `render IN OUT [options]` or `render IN... --out-dir
// DIR [options]`; the first argument is the command word itself. Options take
// their value as the next argument or after '=' ("--block 256",
// "--block=256"); after "--" every argument is a file name. Arguments are
// taken exactly as given: file names may hold any characters.
juce::Result parseRenderArguments (const juce::StringArray& args, RenderOptions& options);
juce::Result parseRenderArguments (const juce::ArgumentList& args, RenderOptions& options);

// Renders IN to OUT through a fresh DoublerProcessor set up from the state
// file and the assignments, in the format OUT's extension names. OUT (and the
// saved state) appear only when the whole run succeeded: both are written to
// temporary files beside their targets and moved into place at the end, and
// an interrupted run removes them. IN is never written.
juce::Result runRender (const RenderOptions& options, const ProgressCallback& onProgress = {}, RenderReport* report = nullptr);

// The line printed after a successful render: OUT, duration, peak and, for
// integer formats, the clipped samples with a way to avoid them.
juce::String summaryLine (const juce::File& output, const RenderReport& report);

//==============================================================================
// Batch renders: every IN into the output folder.
struct BatchItem
{
    juce::File input;
    juce::File output;         // juce::File() when no output name could be made
    juce::String problem;      // why not, then
};

struct BatchResult
{
    int index = 0;             // into the items
    juce::Result result = juce::Result::ok();
    RenderReport report;
};

// Names each IN's output (IN's name with the --format extension or its own)
// and creates the output folder if needed. Fails for settings that would fail
// every file (an unknown parameter, a bad state file) and for two inputs that
// would write the same output.
juce::Result planBatch (const RenderOptions& options, juce::Array<BatchItem>& items);

// Renders the items `options.jobs` at a time (default: one per core), each
// with its own processor, so each output is what a render of that file alone
// gives. A failing file does not stop the others. `onFinished` (for each item
// as it completes) and `onProgress` (the whole batch's share done, 0..1) are
// called on the calling thread. Returns the number of failed items.
int runBatch (const RenderOptions& options,
              const juce::Array<BatchItem>& items,
              const std::function<void (const BatchResult&)>& onFinished,
              const std::function<void (double fractionDone, int filesDone)>& onProgress = {});

// The number of jobs a batch of `numItems` files runs at once.
int jobsFor (const RenderOptions& options, int numItems);
} // namespace render
