#include "RenderCommand.h"

#include "InterruptCleanup.h"
#include "ParameterAssignment.h"
#include "Processor.h"
#include "StateFile.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace render
{
namespace
{
bool isSameFile (const juce::File& a, const juce::File& b)
{
    return a == b || (a.exists() && b.exists() && a.getLinkedTarget() == b.getLinkedTarget());
}

juce::Result checkWritableTarget (const juce::File& target, const juce::String& what)
{
    const auto name = "cannot write " + what + " '" + target.getFullPathName() + "': ";

    if (target.isDirectory())
        return juce::Result::fail (name + "it is a folder");

    if (! target.getParentDirectory().isDirectory())
        return juce::Result::fail (name + "the folder '" + target.getParentDirectory().getFullPathName() + "' does not exist");

    return juce::Result::ok();
}

juce::File resolvePath (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

// A whole number from `lowest` to `highest` written in plain digits.
std::optional<int> parseCount (const juce::String& text, int lowest, int highest)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 6)
        return std::nullopt;

    const int value = trimmed.getIntValue();
    if (value < lowest || value > highest)
        return std::nullopt;

    return value;
}

// Processors are made, set up and destroyed one at a time: the framework's
// parameter and timer machinery they build on is meant for one thread.
// Processing itself runs in parallel, each processor on its own.
std::mutex& processorSetupLock()
{
    static std::mutex lock;
    return lock;
}

struct SetUpProcessor
{
    std::unique_ptr<DoublerProcessor> processor;

    ~SetUpProcessor()
    {
        const std::scoped_lock lock (processorSetupLock());
        processor.reset();
    }
};

// A processor with the state file and the assignments applied, in that order.
juce::Result setUpProcessor (const RenderOptions& options, SetUpProcessor& instance)
{
    const std::scoped_lock lock (processorSetupLock());
    instance.processor = std::make_unique<DoublerProcessor>();

    if (options.stateToLoad != juce::File())
        if (auto r = loadStateFile (*instance.processor, options.stateToLoad); r.failed())
            return r;

    for (const auto& assignment : options.assignments)
        if (auto r = applyParameterAssignment (*instance.processor, assignment); r.failed())
            return r;

    return juce::Result::ok();
}

// A hidden temporary file beside `target`, named with a random number from
// the framework's shared generator (which is not meant for several threads).
std::unique_ptr<juce::TemporaryFile> hiddenFileBeside (const juce::File& target)
{
    const std::scoped_lock lock (processorSetupLock());
    return std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);
}

float realParameterValue (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* param : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param); ranged != nullptr && ranged->paramID == id)
            return ranged->convertFrom0to1 (ranged->getValue());

    return 0.0f;
}

juce::Result checkOutputFormat (const juce::File& output, const RenderSettings& settings, OutputFormat& format)
{
    const auto extension = output.getFileExtension();
    const auto known = outputFormatForFile (output);
    if (! known)
        return juce::Result::fail ("cannot write output '" + output.getFullPathName() + "': "
                                   + (extension.isEmpty() ? juce::String ("it has no extension to pick the format by")
                                                          : "the extension '" + extension + "' is not a format the renderer writes")
                                   + " (supported: " + supportedOutputExtensions() + ")");

    if (settings.floatOutput && *known != OutputFormat::wav)
        return juce::Result::fail ("--float writes 32-bit float WAV only; '" + output.getFileName()
                                   + "' is not a .wav file");

    format = *known;
    return juce::Result::ok();
}

juce::Result renderOne (const RenderOptions& options,
                        const juce::File& inputFile,
                        const juce::File& outputFile,
                        const juce::File& stateToSave,
                        const ProgressCallback& onProgress,
                        RenderReport* report)
{
    juce::String error;
    auto reader = openInput (inputFile, error);
    if (reader == nullptr)
        return juce::Result::fail (error);

    if (isSameFile (inputFile, outputFile))
        return juce::Result::fail ("the output '" + outputFile.getFullPathName() + "' is the input file; choose another output");

    if (auto r = checkWritableTarget (outputFile, "output"); r.failed())
        return r;

    auto settings = options.settings;
    if (auto r = checkOutputFormat (outputFile, options.settings, settings.format); r.failed())
        return r;

    const bool saveState = stateToSave != juce::File();
    if (saveState)
    {
        if (isSameFile (stateToSave, inputFile) || isSameFile (stateToSave, outputFile))
            return juce::Result::fail ("--save-state must name a file other than IN and OUT");

        if (auto r = checkWritableTarget (stateToSave, "state file"); r.failed())
            return r;
    }

    SetUpProcessor instance;
    if (auto r = setUpProcessor (options, instance); r.failed())
        return r;

    auto& processor = *instance.processor;

    // The state the render runs with, saved before processing touches anything.
    juce::MemoryBlock usedState;
    processor.getStateInformation (usedState);

    RenderReport written;
    const auto renderedFile = hiddenFileBeside (outputFile);
    const interrupt::ScopedRemoval removeRenderIfInterrupted (renderedFile->getFile());
    if (auto r = renderToFile (processor, *reader, renderedFile->getFile(), settings, onProgress, &written, outputFile); r.failed())
        return r;

    std::unique_ptr<juce::TemporaryFile> stateFile;
    std::unique_ptr<interrupt::ScopedRemoval> removeStateIfInterrupted;
    if (saveState)
    {
        stateFile = hiddenFileBeside (stateToSave);
        removeStateIfInterrupted = std::make_unique<interrupt::ScopedRemoval> (stateFile->getFile());
        if (! stateFile->getFile().replaceWithData (usedState.getData(), usedState.getSize()))
            return juce::Result::fail ("cannot write state file '" + stateToSave.getFullPathName() + "'");
    }

    if (! renderedFile->overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write output '" + outputFile.getFullPathName() + "': moving the rendered file into place failed");

    if (stateFile != nullptr && ! stateFile->overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write state file '" + stateToSave.getFullPathName() + "': moving it into place failed");

    if (report != nullptr)
    {
        *report = written;
        report->outputLevelDb = realParameterValue (processor, "out");
    }

    return juce::Result::ok();
}

juce::String decibelText (float gain)
{
    if (! (gain > 0.0f))
        return "-inf";

    const double db = 20.0 * std::log10 ((double) gain);
    const double rounded = std::round (db * 10.0) / 10.0;
    return (rounded > 0.0 ? "+" : "") + juce::String (rounded == 0.0 ? 0.0 : rounded, 1);
}
} // namespace

//==============================================================================
juce::Result parseRenderArguments (const juce::StringArray& args, RenderOptions& options)
{
    juce::Array<juce::File> positional;
    juce::StringArray positionalTexts;
    bool optionsEnded = false;

    for (int i = 1; i < args.size(); ++i)
    {
        const auto& argument = args[i];

        if (optionsEnded || ! argument.startsWithChar ('-') || argument == "-")
        {
            positional.add (resolvePath (argument));
            positionalTexts.add (argument);
            continue;
        }

        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        const bool isLong = argument.startsWith ("--");
        const auto name = isLong ? argument.upToFirstOccurrenceOf ("=", false, false) : argument;

        // The option's value: after '=' or the next argument, taken as it is
        // even when it begins with '-' ("--block -1" is a bad block size).
        const auto readValue = [&] (juce::String& value)
        {
            if (isLong && argument.containsChar ('='))
                value = argument.fromFirstOccurrenceOf ("=", false, false);
            else if (i + 1 < args.size())
                value = args[++i];
            else
                return juce::Result::fail (name + " needs a value");

            return value.isEmpty() ? juce::Result::fail (name + " needs a value") : juce::Result::ok();
        };

        const bool takesValue = name == "--set" || name == "--state" || name == "--save-state" || name == "--block"
                             || name == "--out-dir" || name == "--format" || name == "--jobs";
        juce::String value;
        if (takesValue)
            if (auto r = readValue (value); r.failed())
                return r;

        if (name == "--set")
        {
            options.assignments.add (value);
        }
        else if (name == "--state")
        {
            options.stateToLoad = resolvePath (value);
        }
        else if (name == "--save-state")
        {
            options.stateToSave = resolvePath (value);
        }
        else if (name == "--block")
        {
            const auto size = parseCount (value, 1, kMaxBlockSize);
            if (! size)
                return juce::Result::fail ("--block expects a whole number of samples from 1 to "
                                           + juce::String (kMaxBlockSize) + ", got '" + value + "'");
            options.settings.blockSize = *size;
        }
        else if (name == "--out-dir")
        {
            options.outputFolder = resolvePath (value);
        }
        else if (name == "--format")
        {
            if (! outputFormatForExtension (value.trim()) || value.trim().startsWithChar ('.'))
                return juce::Result::fail ("--format expects one of " + supportedOutputExtensions().removeCharacters (".")
                                           + ", got '" + value + "'");
            options.outputExtension = "." + value.trim().toLowerCase();
        }
        else if (name == "--jobs")
        {
            const auto jobs = parseCount (value, 1, kMaxJobs);
            if (! jobs)
                return juce::Result::fail ("--jobs expects a whole number from 1 to " + juce::String (kMaxJobs)
                                           + ", got '" + value + "'");
            options.jobs = *jobs;
        }
        else if (argument == "--no-tail")
        {
            options.settings.renderTail = false;
        }
        else if (argument == "--float")
        {
            options.settings.floatOutput = true;
        }
        else if (argument == "--quiet" || argument == "-q")
        {
            options.quiet = true;
        }
        else if (argument == "--help" || argument == "-h")
        {
            options.showHelp = true;
        }
        else
        {
            return juce::Result::fail ("unknown option '" + argument
                                       + "' (see zuvozez --help; put -- before file names that begin with '-')");
        }
    }

    if (options.showHelp)
        return juce::Result::ok();

    if (options.isBatch())
    {
        if (positional.isEmpty())
            return juce::Result::fail ("render --out-dir needs at least one input file: zuvozez render IN... --out-dir DIR");

        if (options.stateToSave != juce::File())
            return juce::Result::fail ("--save-state works with one IN and one OUT, not with --out-dir");

        options.batchInputs = positional;
        return juce::Result::ok();
    }

    if (options.outputExtension.isNotEmpty())
        return juce::Result::fail ("--format goes with --out-dir; for one file, OUT's extension picks the format");

    if (positional.size() < 2)
        return juce::Result::fail ("render needs an input and an output file: zuvozez render IN OUT [options]");

    if (positional.size() > 2)
        return juce::Result::fail ("unexpected argument '" + positionalTexts[2] + "' (render takes one IN and one OUT; for many files use --out-dir DIR)");

    options.input = positional[0];
    options.output = positional[1];
    return juce::Result::ok();
}

juce::Result parseRenderArguments (const juce::ArgumentList& args, RenderOptions& options)
{
    juce::StringArray texts;
    for (int i = 0; i < args.size(); ++i)
        texts.add (args[i].text);

    return parseRenderArguments (texts, options);
}

juce::Result runRender (const RenderOptions& options, const ProgressCallback& onProgress, RenderReport* report)
{
    return renderOne (options, options.input, options.output, options.stateToSave, onProgress, report);
}

juce::String summaryLine (const juce::File& output, const RenderReport& report)
{
    auto line = "wrote '" + output.getFullPathName() + "': " + juce::String (report.seconds, 2) + " s, peak "
              + decibelText (report.peak) + " dBFS";

    if (report.fixedPoint && report.clippedSamples > 0)
    {
        // The output level that brings the peak just below full scale.
        const double peakDb = 20.0 * std::log10 ((double) report.peak);
        const double lower = std::max (-24.0, std::floor (((double) report.outputLevelDb - peakDb - 0.05) * 10.0) / 10.0);

        line << ", " << juce::String (report.clippedSamples) << (report.clippedSamples == 1 ? " sample" : " samples")
             << " clipped (lower the level with --set out=" << juce::String (lower, 1);
        if (outputFormatForFile (output) == OutputFormat::wav)
            line << " or keep it with --float";
        line << ")";
    }

    if (report.nonFiniteInputSamples > 0)
        line << ", " << juce::String (report.nonFiniteInputSamples)
             << (report.nonFiniteInputSamples == 1 ? " input sample was" : " input samples were") << " NaN or infinite";

    return line;
}

//==============================================================================
juce::Result planBatch (const RenderOptions& options, juce::Array<BatchItem>& items)
{
    // What would fail every file fails the batch before it starts.
    {
        SetUpProcessor check;
        if (auto r = setUpProcessor (options, check); r.failed())
            return r;
    }

    const auto& folder = options.outputFolder;
    if (folder.existsAsFile())
        return juce::Result::fail ("--out-dir '" + folder.getFullPathName() + "' is a file, not a folder");

    if (! folder.isDirectory())
        if (const auto created = folder.createDirectory(); created.failed())
            return juce::Result::fail ("cannot create the output folder '" + folder.getFullPathName() + "': " + created.getErrorMessage());

    items.clearQuick();
    std::map<juce::String, juce::File> inputForOutput;

    for (const auto& input : options.batchInputs)
    {
        BatchItem item;
        item.input = input;

        const auto extension = options.outputExtension.isNotEmpty() ? options.outputExtension : input.getFileExtension();
        const auto format = outputFormatForExtension (extension);
        if (! format)
        {
            item.problem = "cannot name an output for '" + input.getFullPathName()
                         + "': its extension is not a format the renderer writes; choose one with --format";
        }
        else if (options.settings.floatOutput && *format != OutputFormat::wav)
        {
            return juce::Result::fail ("--float writes 32-bit float WAV only; '" + input.getFileName()
                                       + "' would be written as " + extension + " (use --format wav)");
        }
        else
        {
            item.output = folder.getChildFile (input.getFileNameWithoutExtension() + extension);
            const auto key = item.output.getFullPathName();
            if (const auto previous = inputForOutput.find (key); previous != inputForOutput.end())
                return juce::Result::fail ("'" + previous->second.getFullPathName() + "' and '" + input.getFullPathName()
                                           + "' would both be written to '" + key + "'");
            inputForOutput[key] = input;
        }

        items.add (item);
    }

    return juce::Result::ok();
}

int jobsFor (const RenderOptions& options, int numItems)
{
    const int wanted = options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus();
    return juce::jlimit (1, std::max (1, std::min (numItems, kMaxJobs)), wanted);
}

int runBatch (const RenderOptions& options,
              const juce::Array<BatchItem>& items,
              const std::function<void (const BatchResult&)>& onFinished,
              const std::function<void (double, int)>& onProgress)
{
    const int numItems = items.size();
    if (numItems == 0)
        return 0;

    std::unique_ptr<std::atomic<float>[]> shareDone (new std::atomic<float>[(size_t) numItems]);
    for (int i = 0; i < numItems; ++i)
        shareDone[(size_t) i].store (0.0f);

    std::atomic<int> nextItem { 0 };
    std::mutex finishedLock;
    std::condition_variable finishedChanged;
    std::deque<BatchResult> finished;

    const auto work = [&]
    {
        for (int index = nextItem++; index < numItems; index = nextItem++)
        {
            const auto& item = items.getReference (index);
            BatchResult outcome;
            outcome.index = index;

            if (item.output == juce::File())
                outcome.result = juce::Result::fail (item.problem);
            else
                outcome.result = renderOne (options, item.input, item.output, {},
                                            [&shareDone, index] (double done, double) { shareDone[(size_t) index].store ((float) done); },
                                            &outcome.report);

            shareDone[(size_t) index].store (1.0f);
            {
                const std::scoped_lock lock (finishedLock);
                finished.push_back (std::move (outcome));
            }
            finishedChanged.notify_one();
        }
    };

    std::vector<std::thread> workers;
    const int jobs = jobsFor (options, numItems);
    for (int j = 0; j < jobs; ++j)
        workers.emplace_back (work);

    int failed = 0;
    for (int reported = 0; reported < numItems;)
    {
        std::deque<BatchResult> ready;
        {
            std::unique_lock lock (finishedLock);
            finishedChanged.wait_for (lock, std::chrono::milliseconds (100), [&] { return ! finished.empty(); });
            ready.swap (finished);
        }

        for (const auto& outcome : ready)
        {
            failed += outcome.result.failed() ? 1 : 0;
            ++reported;
            if (onFinished != nullptr)
                onFinished (outcome);
        }

        if (onProgress != nullptr)
        {
            double sum = 0.0;
            for (int i = 0; i < numItems; ++i)
                sum += (double) shareDone[(size_t) i].load();
            onProgress (sum / numItems, reported);
        }
    }

    for (auto& worker : workers)
        worker.join();

    return failed;
}
} // namespace render
