/*
 * Validates parsed options in a fixed order and returns the first failure as a message for the
 * user. Assignments are checked for both modes; then a batch goes to its own naming check, while a
 * single render has its streams, output path, format and state path checked in turn. The
 * comparison of outputs with inputs comes last. The format check is also used by the render
 * itself.
 */
#include "RenderChecks.h"

#include "BatchOutputs.h"
#include "FilePaths.h"
#include "ProcessorSetup.h"
#include "StandardStreams.h"

#include <unistd.h>

// The checks of a command line before anything is read or written: its
// failures are the command line's fault (exit status 2).
namespace render
{
namespace
{
// Applies only to the ends given as "-". Closed streams need a test of their own, because isatty
// answers 0 for a closed descriptor just as it does for a pipe.
juce::Result checkStandardStreams (const RenderOptions& options)
{
    const bool fromStandardInput = options.input.isStandardStream();
    const bool toStandardOutput = options.output.isStandardStream();

    if (fromStandardInput && standardStreamWasClosed (STDIN_FILENO))
        return juce::Result::fail ("IN is - but standard input is closed; pipe a WAV into zuvozez or name an input file");

    if (toStandardOutput && standardStreamWasClosed (STDOUT_FILENO))
        return juce::Result::fail ("OUT is - but standard output is closed; send it into a pipe or a file, or name an output file");

    // Reading from a terminal would wait for typed input instead of audio.
    if (fromStandardInput && ::isatty (STDIN_FILENO))
        return juce::Result::fail ("IN is - but standard input is a terminal; pipe a WAV into zuvozez or name an input file");

    // Binary WAV data would otherwise be written to the screen.
    if (toStandardOutput && ::isatty (STDOUT_FILENO))
        return juce::Result::fail ("OUT is - but standard output is a terminal; send it into a pipe or a file, or name an output file");

    return juce::Result::ok();
}

// Whether `endpoint` (a file, or standard input or output as `descriptor`) is the file `path`.
bool leadsTo (const Endpoint& endpoint, int descriptor, const juce::File& path)
{
    // The descriptor matters only for a standard stream; a named file is compared by its path.
    // This catches a shell redirection too, such as "-" as IN with "< a.wav" when OUT is a.wav.
    return endpoint.isStandardStream() ? isStandardStreamFile (descriptor, path) : isSameFile (endpoint.file(), path);
}

// No output may be a file the run reads: IN, the state it loads, or the
// other output.
juce::Result checkNoOutputIsAnInput (const RenderOptions& options)
{
    // The first branch covers a named OUT. The other covers "-" redirected by the shell into the
    // very file IN names, which the shell has opened before this program starts.
    if (options.output.isFile())
    {
        const auto& out = options.output.file();
        if (leadsTo (options.input, STDIN_FILENO, out))
            return juce::Result::fail ("the output '" + out.getFullPathName() + "' is the input file; choose another output");

        if (options.stateToLoad && isSameFile (*options.stateToLoad, out))
            return juce::Result::fail ("the output '" + out.getFullPathName() + "' is the state file --state reads; choose another output");
    }
    else if (options.input.isFile() && isStandardStreamFile (STDOUT_FILENO, options.input.file()))
    {
        return juce::Result::fail ("standard output goes to the input file '" + options.input.file().getFullPathName() + "'");
    }

    // Saving over the state file the run loads is fine: it is read first.
    if (options.stateToSave)
        if (leadsTo (options.input, STDIN_FILENO, *options.stateToSave) || leadsTo (options.output, STDOUT_FILENO, *options.stateToSave))
            return juce::Result::fail ("--save-state must name a file other than IN and OUT");

    // Reached with no conflict found, including when neither a state to load nor one to save was
    // given.
    return juce::Result::ok();
}
} // namespace

// `format` is set only on success; after a failure it keeps whatever the caller had in it.
juce::Result checkOutputFormat (const juce::File& output, const RenderSettings& settings, OutputFormat& format)
{
    const auto extension = output.getFileExtension();
    const auto known = outputFormatForFile (output);
    // The message tells a missing extension from an unsupported one: "take" has none to go by,
    // while "take.mp3" names one outside the table.
    if (! known)
        return juce::Result::fail ("cannot write output '" + output.getFullPathName() + "': "
                                   + (extension.isEmpty() ? juce::String ("it has no extension to pick the format by")
                                                          : "the extension '" + extension + "' is not a format the renderer writes")
                                   + " (supported: " + supportedOutputExtensions() + ")");

    // For example, --float with out.flac fails here, while out.wav passes.
    if (settings.floatOutput && *known != OutputFormat::wav)
        return juce::Result::fail ("--float writes 32-bit float WAV only; '" + output.getFileName()
                                   + "' is not a .wav file");

    format = *known;
    return juce::Result::ok();
}

juce::Result checkRenderCommand (const RenderOptions& options)
{
    // Help needs no valid files or parameters, so nothing else is checked.
    if (options.showHelp)
        return juce::Result::ok();

    // Before the batch branch, because assignments apply to both kinds of run.
    if (auto r = checkAssignments (options); r.failed())
        return r;

    if (options.isBatch())
    {
        // The names are dropped; the call is made for its result, which says whether every output
        // can be named.
        juce::Array<BatchItem> items;
        return nameBatchOutputs (options, items);
    }

    if (auto r = checkStandardStreams (options); r.failed())
        return r;

    // Standard output has no path or extension to check; the render writes WAV there.
    if (options.output.isFile())
    {
        if (auto r = checkOutputPath (options.output.file(), "output"); r.failed())
            return r;

        // Discarded as well: render() works the format out again from the same file and settings.
        OutputFormat format;
        if (auto r = checkOutputFormat (options.output.file(), options.settings, format); r.failed())
            return r;
    }

    if (options.stateToSave)
        if (auto r = checkOutputPath (*options.stateToSave, "state file"); r.failed())
            return r;

    // Last, so a path that is unusable in itself is reported as that before it is compared with
    // the inputs.
    return checkNoOutputIsAnInput (options);
}
} // namespace render
