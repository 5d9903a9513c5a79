/*
 * Turns the command line into a render, a batch or a printed text, and the outcome into an exit
 * status. main checks every argument's encoding, sets up JUCE and the signal handlers, and then
 * lets the first argument choose the command. A render is parsed into options, which go either to
 * a single render or to renderBatch; both check the whole command before they start work. Messages
 * and progress go to standard error, which keeps standard output free for audio, help and
 * listings.
 */
#include "AudioInput.h"
#include "Batch.h"
#include "CommandLine.h"
#include "InterruptCleanup.h"
#include "OutputFormat.h"
#include "ParameterHelp.h"
#include "ProgressBar.h"
#include "RenderCommand.h"
#include "RenderChecks.h"
#include "StandardStreams.h"

#include "Processor.h"

#include <juce_events/juce_events.h>

#include <cstdio>

#ifndef VX_VERSION
 // Must be a string literal, quotes included, since it is joined to neighbouring literals at
 // compile time.
 #define VX_VERSION "0"
#endif

namespace
{
// The exit statuses (the README's table): a file that fails is 1; anything
// the command line asked wrongly is 2, said before a file is read or written.
constexpr int kRenderFailed = 1;
constexpr int kBadCommandLine = 2;

// One line on standard error, the program's channel for what it says (errors
// and the summary alike; standard output carries only audio and help).
void say (const juce::String& message)
{
    std::fputs (("zuvozez: " + message + "\n").toRawUTF8(), stderr);
    std::fflush (stderr);
}

// Builds the help from the program's own constants, parameters and presets, so a changed limit or
// default shows up here without editing the text.
juce::String usage()
{
    // A real processor, made only to be asked for its tail length and parameters. It needs the
    // message manager, so usage() may be called only after main has created the JUCE initialiser.
    DoublerProcessor processor;
    const auto tailSeconds = juce::String (processor.getTailLengthSeconds(), 1);

    juce::String text;
    text << "zuvozez " VX_VERSION " - renders audio files through the VO Zuvozez doubler\n"
         << "\n"
         << "Usage:\n"
         << "  zuvozez render IN OUT [options]\n"
         << "  zuvozez render IN... --out-dir DIR [--format EXT] [--jobs N] [options]\n"
         << "  zuvozez --list-presets\n"
         << "  zuvozez --help | --version\n"
         << "\n"

         << "IN is a mono or stereo audio file, read to its last frame:\n"
         << "  " << render::supportedInputs() << ".\n"
         << "OUT is stereo at the input's sample rate, in the format its extension names:\n"
         << ".wav (24-bit, or 32-bit float with --float), .aif or .aiff and .flac (24-bit),\n"
         << ".ogg (Ogg Vorbis, about 192 kbit/s). After a render one line on standard error\n"
         << "gives its length, its peak and any clipped samples; standard output is only for\n"
         << "an OUT of -.\n"
         << "\n"
         << "IN may be - for a WAV on standard input (read to its end), and OUT - for a WAV\n"
         << "on standard output, written once the render is complete.\n"
         << "\n"
         << "Options:\n"
         << "  --set ID=VALUE     set a parameter by its ID or its name (\"Low Cut=200\"):\n"
         << "                     numbers in the parameter's unit, choices by their text\n"
         << "                     or the number it starts with (voices=2, voices=4), other\n"
         << "                     choices by their index (dry=1). May be repeated.\n"
         << "  --preset NAME      start from a factory preset (any letter case; the names are\n"
         << "                     listed below and by --list-presets)\n"
         << "  --state FILE       load a saved state (after --preset; --set applies after it)\n"
         << "  --save-state FILE  save the state the render used (one IN and OUT only)\n"
         << "  --block N          samples per processing block, 1 to " << render::kMaxBlockSize << " (default "
         << render::RenderSettings().blockSize << ")\n"
         << "  --no-tail          do not render the " << tailSeconds << " s tail after the input\n"
         << "  --float            write 32-bit float samples (.wav only)\n"
         << "  --out-dir DIR      render every IN into DIR under IN's name (DIR is created)\n"
         << "  --format EXT       with --out-dir: " << render::supportedOutputExtensions().removeCharacters (".")
         << " (default: each IN's own)\n"
         << "  --jobs N           with --out-dir: files rendered at once, 1 to " << render::kMaxJobs
         << " (default: one per core, " << juce::SystemStats::getNumCpus() << " here)\n"
         << "  --quiet, -q        no summary line and no progress bar\n"
         << "  --                 ends the options: later arguments are file names even when\n"
         << "                     they begin with '-'\n"
         << "\n"
         << "Parameters (ID (\"name\"), values, default, what they do):\n"
         << render::describeParameters (processor)
         << "\n"
         << "Factory presets (--preset NAME; zuvozez --list-presets prints name, tab, category):\n";
    // Names are padded to 24 characters so that the categories line up; a longer name is not cut.
    for (const auto& preset : factorypresets::all())
        text << "  " << preset.name.paddedRight (' ', 24) << preset.category << "\n";
    text << "\n"
         << "An existing OUT (or state file) is replaced only when the render succeeded, and\n"
         << "only if it is a regular file: a folder, device, FIFO or socket is never replaced.\n"
         << "\n"
         << "Exit status: 0 when everything was rendered; 1 when a file failed (an input that\n"
         << "cannot be read, an output that cannot be written; in a batch the others are\n"
         << "still rendered); 2 for a bad command line (options, parameters, OUT's name or\n"
         << "format, an output that is an input or not a regular file), nothing written;\n"
         << "128 + the signal (130 for Ctrl-C, 143 for SIGTERM) when stopped by a signal,\n"
         << "after removing the unfinished files.\n"
         << "\n"
         << "Examples:\n"
         << "  zuvozez render vocal.wav vocal-doubled.wav --set voices=4 --set detune=60\n"
         << "  zuvozez render takes/*.wav --out-dir doubled --format flac --set \"Low Cut=200\"\n"
         << "  zuvozez render guitar.wav guitar-wide.wav --preset \"wide rhythm guitars\"\n";
    return text;
}

// Returns 2 when the command itself is refused, 1 when planning or at least one file fails, and 0
// otherwise. A failed file does not hide the others' results: each is reported by onFinished as it
// ends.
int renderBatch (const render::RenderOptions& options)
{
    // Nothing is created before the whole command line has been checked.
    if (const auto checked = render::checkRenderCommand (options); checked.failed())
    {
        say (checked.getErrorMessage());
        return kBadCommandLine;
    }

    // The bar shows from the start: checking the inputs comes first.
    render::ProgressBar progress (stderr, 0.0);
    const auto numFiles = juce::String (options.batchInputs.size());
    // With --quiet the bar is never updated, though it still exists, because error lines are
    // printed through it.
    if (! options.quiet)
        progress.update (0.0, 0.0, "0/" + numFiles + " files");

    juce::Array<render::BatchItem> items;
    if (const auto planned = render::planBatch (options, items); planned.failed())
    {
        // The bar is ended before anything is said, so the message does not land on its open line.
        // The same order is kept after the batch and after a single render.
        progress.finish();
        say (planned.getErrorMessage());
        return kRenderFailed;
    }

    // Captured by reference in onFinished; only files that succeeded add to it.
    double audioSeconds = 0.0;

    // Results are matched to their items by index, so this does not depend on the order in which
    // files finish. Failures are printed even with --quiet; summary lines are not.
    const auto onFinished = [&] (const render::BatchResult& finished) {
        const auto& item = items.getReference (finished.index);
        if (finished.result.failed())
        {
            // Most messages name the file already; the rest get its name.
            const auto& message = finished.result.getErrorMessage();
            // The full path of the input or the output counts as naming the file. Without either,
            // "reason" becomes "'/takes/a.wav': reason". The output is optional, so it is tested
            // before it is dereferenced.
            const bool named = message.contains (item.input.getFullPathName())
                || (item.output && message.contains (item.output->getFullPathName()));
            progress.printLine ("zuvozez: " + (named ? message : "'" + item.input.getFullPathName() + "': " + message));
            return;
        }

        audioSeconds += finished.report.seconds;
        if (! options.quiet)
            progress.printLine ("zuvozez: " + render::summaryLine (*item.output, finished.report));
    };

    const auto onProgress = [&] (double done, int filesDone) {
        progress.update (done, 0.0, juce::String (filesDone) + "/" + numFiles + " files");
    };

    // Notices are shown even with --quiet, and go through the bar because it may be on screen at
    // the time.
    const auto onNotice = [&] (const juce::String& notice) { progress.printLine ("zuvozez: " + notice); };

    int jobsRun = 0;
    // The empty std::function gives both branches of the conditional a common type, to which the
    // lambda converts, and stands for no progress reports. jobsRun is filled in for the closing
    // summary.
    const int failed = render::runBatch (options, items, onFinished,
                                         options.quiet ? std::function<void (double, int)>() : onProgress,
                                         onNotice, &jobsRun);
    progress.finish();

    if (failed > 0)
    {
        // One failure out of one gives "the file failed", 3 of 3 "all 3 files failed", and 2 of 5
        // "2 of 5 files failed; the others were rendered". Any failure makes the status 1, even
        // when the other files succeeded.
        say (failed == items.size() ? (items.size() == 1 ? juce::String ("the file failed") : "all " + numFiles + " files failed")
                                    : juce::String (failed) + " of " + numFiles + " files failed; the others were rendered");
        return kRenderFailed;
    }

    // Five files, 61.27 seconds and four jobs read "rendered 5 files (61.3 s of audio, 4 at
    // once)".
    if (! options.quiet)
        say ("rendered " + numFiles + (items.size() == 1 ? " file" : " files") + " (" + juce::String (audioSeconds, 1)
             + " s of audio, " + juce::String (jobsRun) + " at once)");
    return 0;
}

// Takes the arguments with the word "render" still at index 0.
int renderCommand (const juce::StringArray& args)
{
    render::RenderOptions options;
    if (const auto parsed = render::parseRenderArguments (args, options); parsed.failed())
    {
        say (parsed.getErrorMessage());
        return kBadCommandLine;
    }

    // Asked for help, nothing else is checked or rendered, but a command line that does not parse
    // has already been refused above. Help that was asked for is a success and goes to standard
    // output.
    if (options.showHelp)
    {
        std::fputs (usage().toRawUTF8(), stdout);
        return 0;
    }

    // Branches off before the check below, since renderBatch makes the same check itself.
    if (options.isBatch())
        return renderBatch (options);

    if (const auto checked = render::checkRenderCommand (options); checked.failed())
    {
        say (checked.getErrorMessage());
        return kBadCommandLine;
    }

    render::RenderReport report;
    render::ProgressBar progress;
    // The progress callback refers to the local bar, which therefore has to outlive this call. The
    // report is read only after the result is known to be good.
    const auto result = render::render (
        options, render::jobFor (options),
        options.quiet ? render::ProgressCallback()
                      : [&progress] (double done, double seconds) { progress.update (done, seconds); },
        &report);
    progress.finish();

    if (result.failed())
    {
        say (result.getErrorMessage());
        return kRenderFailed;
    }

    // Said on standard error because standard output may be carrying the rendered WAV.
    if (! options.quiet)
        say (render::summaryLine (options.output, report));

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // Before anything opens a descriptor.
    render::openClosedStandardStreams();

    // File names are bytes; on Linux they are UTF-8, and so are the arguments.
    // One that is not could not be named back to the system as given.
    juce::StringArray args;
    // Index 0 is the program's own name. All arguments are checked before any is acted on, so one
    // bad file name at the end of a long batch stops it before a file is touched.
    for (int i = 1; i < argc; ++i)
    {
        if (! render::isValidArgument (argv[i]))
        {
            say ("'" + render::printableArgument (argv[i]) + "' is not valid UTF-8; zuvozez takes file names and values in UTF-8");
            return kBadCommandLine;
        }

        args.add (juce::String::fromUTF8 (argv[i]));
    }

    // The processor's parameter tree expects a message manager to exist.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // Installed before any command runs, so that temporary files registered during a render are
    // removed on a signal. With SIGPIPE, 13 on Linux, the process exits with 141.
    render::interrupt::installHandlers();

    // The command word is matched exactly: "-1.wav" or "-hx" is no option.
    const auto command = args.isEmpty() ? juce::String() : args[0];

    // Only the first argument selects the command: "zuvozez --quiet render" is refused as the
    // unknown command '--quiet'.
    if (command == "render")
        return renderCommand (args);

    if (command == "--help" || command == "-h" || command == "help")
    {
        std::fputs (usage().toRawUTF8(), stdout);
        return 0;
    }

    if (command == "--list-presets")
    {
        std::fputs (factorypresets::listing().toRawUTF8(), stdout);
        return 0;
    }

    if (command == "--version" || command == "-V")
    {
        std::fputs ("zuvozez " VX_VERSION "\n", stdout);
        return 0;
    }

    // Tests the list and not the word, so an empty first argument is reported as an unknown
    // command and only a bare "zuvozez" as none given.
    say ((args.isEmpty() ? juce::String ("no command given") : "unknown command '" + command + "'") + " (see zuvozez --help)");
    return kBadCommandLine;
}
