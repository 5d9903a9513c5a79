#include "CommandLine.h"

#include "Batch.h"
#include "FilePaths.h"
#include "ProcessorSetup.h"
#include "StandardStreams.h"

#include <optional>

#include <unistd.h>

namespace render
{
namespace
{
juce::File resolvePath (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

// A whole number from `lowest` to `highest` written in plain digits, with
// any number of leading zeros.
std::optional<int> parseCount (const juce::String& text, int lowest, int highest)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789"))
        return std::nullopt;

    const auto digits = trimmed.trimCharactersAtStart ("0");
    if (digits.length() > 9)
        return std::nullopt;

    const int value = digits.getIntValue();
    if (value < lowest || value > highest)
        return std::nullopt;

    return value;
}

juce::Result checkStandardStreams (const RenderOptions& options)
{
    if (options.inputIsStandardInput && standardStreamWasClosed (STDIN_FILENO))
        return juce::Result::fail ("IN is - but standard input is closed; pipe a WAV into zuvozez or name an input file");

    if (options.outputIsStandardOutput && standardStreamWasClosed (STDOUT_FILENO))
        return juce::Result::fail ("OUT is - but standard output is closed; send it into a pipe or a file, or name an output file");

    if (options.inputIsStandardInput && ::isatty (STDIN_FILENO))
        return juce::Result::fail ("IN is - but standard input is a terminal; pipe a WAV into zuvozez or name an input file");

    if (options.outputIsStandardOutput && ::isatty (STDOUT_FILENO))
        return juce::Result::fail ("OUT is - but standard output is a terminal; send it into a pipe or a file, or name an output file");

    return juce::Result::ok();
}

// No output may be a file the run reads: IN, the state it loads, or the
// other output.
juce::Result checkNoOutputIsAnInput (const RenderOptions& options)
{
    const auto& out = options.output;
    const auto& save = options.stateToSave;
    const bool saving = save != juce::File();
    const bool loading = options.stateToLoad != juce::File();

    if (! options.outputIsStandardOutput)
    {
        if (options.inputIsStandardInput ? isStandardStreamFile (STDIN_FILENO, out) : isSameFile (options.input, out))
            return juce::Result::fail ("the output '" + out.getFullPathName() + "' is the input file; choose another output");

        if (loading && isSameFile (options.stateToLoad, out))
            return juce::Result::fail ("the output '" + out.getFullPathName() + "' is the state file --state reads; choose another output");
    }
    else if (! options.inputIsStandardInput && isStandardStreamFile (STDOUT_FILENO, options.input))
    {
        return juce::Result::fail ("standard output goes to the input file '" + options.input.getFullPathName() + "'");
    }

    // Saving over the state file the run loads is fine: it is read first.
    if (saving)
    {
        const bool isInput = options.inputIsStandardInput ? isStandardStreamFile (STDIN_FILENO, save) : isSameFile (options.input, save);
        const bool isOutput = options.outputIsStandardOutput ? isStandardStreamFile (STDOUT_FILENO, save) : isSameFile (out, save);
        if (isInput || isOutput)
            return juce::Result::fail ("--save-state must name a file other than IN and OUT");
    }

    return juce::Result::ok();
}

bool isContinuation (unsigned char byte)
{
    return (byte & 0xc0) == 0x80;
}

// The length of the valid UTF-8 sequence at `text`, or 0.
int validSequenceLength (const unsigned char* text)
{
    const auto lead = text[0];
    if (lead < 0x80)
        return 1;

    int length = 0;
    juce::uint32 value = 0;
    if ((lead & 0xe0) == 0xc0)      { length = 2; value = lead & 0x1f; }
    else if ((lead & 0xf0) == 0xe0) { length = 3; value = lead & 0x0f; }
    else if ((lead & 0xf8) == 0xf0) { length = 4; value = lead & 0x07; }
    else
        return 0;

    for (int i = 1; i < length; ++i)
    {
        if (! isContinuation (text[i])) // also stops at the terminating zero
            return 0;
        value = (value << 6) | (text[i] & 0x3f);
    }

    constexpr juce::uint32 smallest[] { 0, 0, 0x80, 0x800, 0x10000 };
    if (value < smallest[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;

    return length;
}
} // namespace

//==============================================================================
bool isValidArgument (const char* argument)
{
    const auto* text = reinterpret_cast<const unsigned char*> (argument);
    for (int length = 0; *text != 0; text += length)
        if ((length = validSequenceLength (text)) == 0)
            return false;

    return true;
}

juce::String printableArgument (const char* argument)
{
    juce::MemoryOutputStream shown;
    const auto* text = reinterpret_cast<const unsigned char*> (argument);
    while (*text != 0)
    {
        if (const int length = validSequenceLength (text); length > 0)
        {
            shown.write (text, (size_t) length);
            text += length;
        }
        else
        {
            shown << "\\x" << juce::String::toHexString ((int) *text).paddedLeft ('0', 2);
            ++text;
        }
    }

    return shown.toUTF8();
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

        const bool takesFile = name == "--state" || name == "--save-state" || name == "--out-dir";
        if (takesFile && value == "-")
            return juce::Result::fail (name + " needs a file name; - (a standard stream) is only for IN and OUT");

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

        if (positionalTexts.contains ("-"))
            return juce::Result::fail ("- (standard input) works with one IN and OUT, not with --out-dir");

        if (options.stateToSave != juce::File())
            return juce::Result::fail ("--save-state works with one IN and one OUT, not with --out-dir");

        options.batchInputs = positional;
        return juce::Result::ok();
    }

    if (options.outputExtension.isNotEmpty())
        return juce::Result::fail ("--format goes with --out-dir; for one file, OUT's extension picks the format");

    if (options.jobs > 0)
        return juce::Result::fail ("--jobs goes with --out-dir (files rendered at once); one IN and OUT is one render");

    if (positional.size() < 2)
        return juce::Result::fail ("render needs an input and an output file: zuvozez render IN OUT [options]");

    if (positional.size() > 2)
        return juce::Result::fail ("unexpected argument '" + positionalTexts[2] + "' (render takes one IN and one OUT; for many files use --out-dir DIR)");

    options.inputIsStandardInput = positionalTexts[0] == "-";
    options.outputIsStandardOutput = positionalTexts[1] == "-";
    options.input = options.inputIsStandardInput ? juce::File() : positional[0];
    options.output = options.outputIsStandardOutput ? juce::File() : positional[1];
    return juce::Result::ok();
}

juce::Result parseRenderArguments (const juce::ArgumentList& args, RenderOptions& options)
{
    juce::StringArray texts;
    for (int i = 0; i < args.size(); ++i)
        texts.add (args[i].text);

    return parseRenderArguments (texts, options);
}

//==============================================================================
juce::Result checkRenderCommand (const RenderOptions& options)
{
    if (options.showHelp)
        return juce::Result::ok();

    if (auto r = checkAssignments (options); r.failed())
        return r;

    if (options.isBatch())
    {
        juce::Array<BatchItem> items;
        return nameBatchOutputs (options, items);
    }

    if (auto r = checkStandardStreams (options); r.failed())
        return r;

    if (! options.outputIsStandardOutput)
    {
        if (auto r = checkOutputPath (options.output, "output"); r.failed())
            return r;

        OutputFormat format;
        if (auto r = checkOutputFormat (options.output, options.settings, format); r.failed())
            return r;
    }

    if (options.stateToSave != juce::File())
        if (auto r = checkOutputPath (options.stateToSave, "state file"); r.failed())
            return r;

    return checkNoOutputIsAnInput (options);
}
} // namespace render
