/*
 * Turns the words of a render command into a RenderOptions, or into a failed Result whose message
 * is ready to show. One pass from left to right stores option values and collects the bare
 * arguments. Only after it, once it is known whether --out-dir was given, are those arguments
 * checked and turned into either batch inputs or one input and one output, so options and file
 * names may come in any order. The first error returns at once and leaves the options partly
 * filled, so they are of use only after success.
 */
#include "CommandLine.h"

#include "Utf8.h"

#include <optional>
#include <string_view>


namespace render
{
namespace
{
// An absolute path is taken as it is; a relative one is fixed to the working folder of this
// moment, so a later change of folder does not move it.
juce::File resolvePath (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

// A whole number from `lowest` to `highest` written in plain digits, with
// any number of leading zeros.
std::optional<int> parseCount (const juce::String& text, int lowest, int highest)
{
    const auto trimmed = text.trim();
    // The empty test is needed because containsOnly is true for an empty string. Signs fail the
    // digit test, so "-1" and "+5" give nothing.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789"))
        return std::nullopt;

    const auto digits = trimmed.trimCharactersAtStart ("0");
    // Nine digits reach at most 999999999, which fits an int; a longer number could overflow
    // before the range check sees it. Leading zeros are already gone: "0000000256" counts as three
    // digits, and "0" becomes empty, which reads as 0.
    if (digits.length() > 9)
        return std::nullopt;

    const int value = digits.getIntValue();
    if (value < lowest || value > highest)
        return std::nullopt;

    return value;
}

} // namespace

//==============================================================================
bool isValidArgument (const char* argument)
{
    return vx::utf8::isWellFormed (argument);
}

juce::String printableArgument (const char* argument)
{
    juce::MemoryOutputStream shown;
    const std::string_view text (argument);
    for (size_t i = 0; i < text.size();)
    {
        // A length of 0 marks a byte that starts no valid sequence. Only that one byte is then
        // escaped and skipped, so valid text right after it is still shown as it is.
        if (const auto length = vx::utf8::sequenceLength (text.substr (i)); length > 0)
        {
            shown.write (text.data() + i, length);
            i += length;
        }
        else
        {
            // The cast to unsigned char comes first: where char is signed, byte 0xff would
            // otherwise widen to -1 and print as ffffffff instead of ff.
            shown << "\\x" << juce::String::toHexString ((int) (unsigned char) text[i]).paddedLeft ('0', 2);
            ++i;
        }
    }

    return shown.toUTF8();
}

//==============================================================================
juce::Result parseRenderArguments (const juce::StringArray& args, RenderOptions& options)
{
    juce::Array<juce::File> positional;
    // Runs parallel to `positional`, index for index. The typed text must be kept because
    // resolvePath turns "-" into the path of a file with that name, and the stream could no longer
    // be told apart.
    juce::StringArray positionalTexts;
    bool optionsEnded = false;

    for (int i = 1; i < args.size(); ++i)
    {
        const auto& argument = args[i];

        // A lone "-" counts as a bare argument, and "--" does not change its meaning: after it,
        // "-q" is a file name but "-" still stands for a stream.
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
        // Splits at the first '=' only: "--set=a=1" gives the name "--set" and the value "a=1".
        // Short options are not split, so "-q=1" ends as an unknown option.
        const auto name = isLong ? argument.upToFirstOccurrenceOf ("=", false, false) : argument;

        // The option's value: after '=' or the next argument, taken as it is
        // even when it begins with '-' ("--block -1" is a bad block size).
        const auto readValue = [&] (juce::String& value) {
            // With '=' present the next argument is never consumed: "--block=" fails as empty even
            // when another word follows.
            if (isLong && argument.containsChar ('='))
                value = argument.fromFirstOccurrenceOf ("=", false, false);
            else if (i + 1 < args.size())
                value = args[++i];
            else
                return juce::Result::fail (name + " needs a value");

            return value.isEmpty() ? juce::Result::fail (name + " needs a value") : juce::Result::ok();
        };

        // Each option whose branch below uses `value` must be listed here; one left out would get
        // an empty value, and its real value would be read as the next argument.
        const bool takesValue = name == "--set" || name == "--preset" || name == "--state" || name == "--save-state" || name == "--block"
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
            // Kept as raw text; repeats are all kept in order, whereas for the other options that
            // take a value the last one given wins.
            options.assignments.add (value);
        }
        else if (name == "--preset")
        {
            options.preset = factorypresets::find (value);
            if (options.preset == nullptr)
            {
                juce::StringArray names;
                for (const auto& preset : factorypresets::all())
                    names.add ("\"" + preset.name + "\"");
                return juce::Result::fail ("unknown preset '" + value + "' (presets: " + names.joinIntoString (", ") + ")");
            }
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
            // A leading dot is refused because one is added below: ".wav" would become "..wav".
            // Case does not matter in what is stored: "FLAC" becomes ".flac".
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
            // The plain flags compare the whole argument, not `name`, so "--no-tail=1" is refused
            // as unknown instead of having its value ignored.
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

    // Help needs no file names, so it skips the checks below. It does not stop the loop, so a bad
    // option still fails even when it comes after --help.
    if (options.showHelp)
        return juce::Result::ok();

    if (options.isBatch())
    {
        if (positional.isEmpty())
            return juce::Result::fail ("render --out-dir needs at least one input file: zuvozez render IN... --out-dir DIR");

        if (positionalTexts.contains ("-"))
            return juce::Result::fail ("- (standard input) works with one IN and OUT, not with --out-dir");

        if (options.stateToSave)
            return juce::Result::fail ("--save-state works with one IN and one OUT, not with --out-dir");

        options.batchInputs = positional;
        return juce::Result::ok();
    }

    if (options.outputExtension.isNotEmpty())
        return juce::Result::fail ("--format goes with --out-dir; for one file, OUT's extension picks the format");

    // 0 can only mean that --jobs was not given, since parseCount refuses anything below 1.
    if (options.jobs > 0)
        return juce::Result::fail ("--jobs goes with --out-dir (files rendered at once); one IN and OUT is one render");

    if (positional.size() < 2)
        return juce::Result::fail ("render needs an input and an output file: zuvozez render IN OUT [options]");

    if (positional.size() > 2)
        return juce::Result::fail ("unexpected argument '" + positionalTexts[2] + "' (render takes one IN and one OUT; for many files use --out-dir DIR)");

    // The typed text decides: "-" is the stream, while "./-" resolves to a file.
    options.input = positionalTexts[0] == "-" ? Endpoint::standardStream() : Endpoint (positional[0]);
    options.output = positionalTexts[1] == "-" ? Endpoint::standardStream() : Endpoint (positional[1]);
    return juce::Result::ok();
}

juce::Result parseRenderArguments (const juce::ArgumentList& args, RenderOptions& options)
{
    // The command word at index 0 is copied too, because the other overload starts reading at
    // index 1.
    juce::StringArray texts;
    for (int i = 0; i < args.size(); ++i)
        texts.add (args[i].text);

    return parseRenderArguments (texts, options);
}

} // namespace render
