/*
 * Checks an offline audio renderer at three levels: parsing and planning functions called
 * directly, renders made inside the test process, and the built program started as a child
 * process. Expected audio comes from inProcessRender, which runs a DoublerProcessor over the same
 * samples, so a rendered file can be compared with it sample by sample, provided both sides use
 * the same block size, tail and assignments. RecordingProcessor takes the real processor's place
 * where the calls matter more than the sound. Tests that touch the disk usually write an input
 * into their own TempFolder, render it, read the result back and then check which files are left.
 * Tables of cases build a fresh processor, options object or folder per case, so no setting leaks
 * from one case into the next.
 */
#include "AudioInput.h"
#include "Batch.h"
#include "FileRenderer.h"
#include "OfflineProcessing.h"
#include "ParameterAssignment.h"
#include "Processor.h"
#include "RenderCommand.h"
#include "StateFile.h"
#include "RendererRuns.h"
#include "StubProcessor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using renderer_runs::runProgram;
using renderer_runs::startProgram;
using renderer_runs::TempFolder;
using ::testing::HasSubstr;

namespace
{
// The rate of the generated signals. It makes the 0.1 s tail a whole number of samples, 0.1 x
// 22050 = 2205, a figure some checks below write out directly.
constexpr double kRate = 22050.0;

// Looks the parameter up by its ID, not by its display name, and turns the stored 0 to 1 value
// back into the parameter's own unit. For a choice the result is the index, so "4 Voices" reads as
// 1.0.
float realValue (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* param : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param); ranged != nullptr && ranged->paramID == id)
            return ranged->convertFrom0to1 (ranged->getValue());

    // ADD_FAILURE does not end the test, so an unknown ID still returns a number. The test fails
    // even where the caller happens to expect 0.
    ADD_FAILURE() << "no parameter " << id;
    return 0.0f;
}

// Takes a snapshot of the parameters in the processor's own order, without IDs. Two snapshots can
// therefore be compared only between processors of the same class. The cast result is used
// directly, so each parameter must be a RangedAudioParameter.
std::vector<float> allRealValues (juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* param : processor.getParameters())
        values.push_back (dynamic_cast<juce::RangedAudioParameter*> (param)->convertFrom0to1 (param->getValue()));
    return values;
}

// Builds a state blob by hand: four magic bytes, a 32-bit length, the XML as UTF-8 and a closing
// zero byte. Giving lengthField puts a false length in the header while the text is still written
// whole, which is how the length cases are made.
juce::MemoryBlock blobAround (const juce::String& xmlText, std::optional<juce::uint32> lengthField = {})
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // writeInt stores the low byte first, so 0x21324356 lands in memory as 56 43 32 21, the
    // characters "VC2!".
    out.writeInt (0x21324356);
    // Counts bytes, not characters, and leaves out the closing zero, so non-ASCII text would still
    // get a matching header.
    const auto length = (juce::uint32) xmlText.getNumBytesAsUTF8();
    // value_or tells "no override" from an override of 0: blobAround (xml, 0u) really writes a
    // zero length.
    out.writeInt ((int) lengthField.value_or (length));
    out.write (xmlText.toRawUTF8(), length);
    out.writeByte (0);
    return block;
}

// The reference: a fresh processor set up by `setup`, given the input the way
// the renderer promises (layout by channel count, blocks, 0.1 s tail).
juce::AudioBuffer<float> inProcessRender (const juce::AudioBuffer<float>& input, int blockSize, bool tail,
                                          const juce::StringArray& assignments)
{
    // A new processor per call means no filter or delay content from an earlier render can reach
    // the reference.
    DoublerProcessor processor;
    // A refused assignment is reported but does not stop the render, so a mistyped setting shows
    // up here as well as in the later comparison.
    for (const auto& assignment : assignments)
        EXPECT_TRUE (parameters::applyParameterAssignment (processor, assignment).wasOk()) << assignment;

    // Starts from the processor's current layout and replaces just the input bus, so the output
    // bus stays as the processor set it up.
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = input.getNumChannels() == 1 ? juce::AudioChannelSet::mono()
                                                                     : juce::AudioChannelSet::stereo();
    EXPECT_TRUE (processor.setBusesLayout (layout));
    // The tail is written out as 0.1 s instead of being asked of the processor, which keeps the
    // reference independent of what the processor reports. lround removes floating-point error
    // before the cast: 0.1 x 22050 gives 2205.
    return offline::processInBlocks (processor, input, kRate, blockSize, tail ? (int) std::lround (0.1 * kRate) : 0);
}

//==============================================================================
// A stand-in processor that records what the renderer does to it, to check
// the promise a host makes: layout, preparation, block sizes, tail.
class RecordingProcessor final : public StubProcessor
{
public:
    // Begins as stereo in and stereo out. A mono file can thus be seen as mono in processBlock
    // only if the renderer changed the input bus beforehand.
    RecordingProcessor()
        : StubProcessor (BusesProperties()
                             .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                             .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    // The values passed to the last prepareToPlay call. They stay 0 if the renderer never prepares
    // the processor.
    double preparedRate = 0.0;
    int preparedBlockSize = 0;
    // Counts preparations, since a second one would overwrite the two values above and otherwise
    // go unnoticed.
    int prepareCalls = 0;
    // Stays at -1 until a block has been processed, which cannot be mistaken for a real channel
    // count.
    int inputChannelsSeen = -1;
    // One entry per processBlock call, in order, so a test can check both the size of the blocks
    // and their sum.
    std::vector<int> blockSizes;
    // Starts true and can only turn false: one mono block with sound in its second channel settles
    // it for the rest of the run.
    bool secondChannelWasSilent = true;

    const juce::String getName() const override { return "Recording"; }
    void prepareToPlay (double rate, int block) override
    {
        preparedRate = rate;
        preparedBlockSize = block;
        ++prepareCalls;
    }
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // Recorded before anything else, so an empty block would be seen as an entry of 0.
        blockSizes.push_back (buffer.getNumSamples());
        // Asks the bus layout, not the buffer. With a stereo output the buffer has two channels
        // even for mono input, so its channel count would hide the difference.
        inputChannelsSeen = getTotalNumInputChannels();
        if (inputChannelsSeen == 1)
            secondChannelWasSilent = secondChannelWasSilent && buffer.getMagnitude (1, 0, buffer.getNumSamples()) == 0.0f;
        // Mark the output so the test can tell input from output.
        buffer.applyGain (0.5f);
    }
    using juce::AudioProcessor::processBlock;
    // Lets the renderer choose between mono and stereo input but insists on stereo output. That is
    // why a mono file still gives a two-channel result in the host promise test.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        const auto in = layouts.getMainInputChannelSet();
        return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
            && (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
    }
    // At 22050 Hz this asks for 2205 extra samples, the number the host promise test adds to the
    // input length.
    double getTailLengthSeconds() const override { return 0.1; }
};
} // namespace

//==============================================================================
// --set takes values in the parameter's own terms and refuses everything else.
TEST (RendererParameters, AcceptsNumbersInTheirUnitAndChoicesByTextOrIndex)
{
    // One accepted assignment and the value it must leave behind.
    struct Case
    {
        const char* assignment;
        // The parameter's ID, even where the assignment uses the display name: "Low Cut=200" is
        // read back through "lowcut".
        const char* id;
        // In the parameter's own unit, or the index for a choice. "voices=4" expects 1.0 because
        // "4 Voices" is the second choice, while "dry=1" expects 1.0 because 1 is itself the
        // index.
        float expected;
    };

    const Case cases[] = {
        { "detune=60", "detune", 60.0f },
        { "doubles=-6", "doubles", -6.0f },
        { "doubles=-6 dB", "doubles", -6.0f },
        { "lowcut=150Hz", "lowcut", 150.0f },
        { "lowcut=800", "lowcut", 800.0f },
        { "out=-24", "out", -24.0f },
        { "timing=0", "timing", 0.0f },
        { "width=55%", "width", 55.0f },
        { "voices=4 Voices", "voices", 1.0f },
        { "dry=Off", "dry", 0.0f },
        // A choice without a number in its text by its index, as hosts store it.
        { "dry=1", "dry", 1.0f },
        { "dry=0", "dry", 0.0f },
        { "dry=on", "dry", 1.0f },
        { "bypass=Bypass", "bypass", 1.0f },
        // A choice by the number its text starts with.
        { "voices=2", "voices", 0.0f },
        { "voices=4", "voices", 1.0f },
        { "voices= 4 ", "voices", 1.0f },
        // A parameter by the name hosts show, in any case.
        { "Low Cut=200", "lowcut", 200.0f },
        { "low cut=300 Hz", "lowcut", 300.0f },
        { "Output=-3", "out", -3.0f },
        { "DETUNE=12", "detune", 12.0f },
    };

    for (const auto& c : cases)
    {
        // Built anew for each case, so a value set by an earlier assignment to the same parameter
        // cannot make a later one pass.
        DoublerProcessor processor;
        const auto result = parameters::applyParameterAssignment (processor, c.assignment);
        EXPECT_TRUE (result.wasOk()) << c.assignment << ": " << result.getErrorMessage();
        // The value has been through the 0 to 1 range and back, which may cost a last bit.
        // EXPECT_FLOAT_EQ allows that small rounding where an exact comparison might not.
        EXPECT_FLOAT_EQ (realValue (processor, c.id), c.expected) << c.assignment;
    }
}

// Covers the ways an assignment can be refused: an unknown name, a missing '=', text that is no
// finite number, a wrong unit, a value outside the range and a choice that does not exist. A
// refusal has to be complete, so the parameters are compared before and after.
TEST (RendererParameters, RefusesBadAssignmentsWithAMessageAndChangesNothing)
{
    struct Case
    {
        const char* assignment;
        // A part of the message is enough. Some cases give the full range or list of choices,
        // others just the words that tell one kind of refusal from another.
        const char* message;
    };

    const Case cases[] = {
        { "nosuch=1", "unknown parameter 'nosuch'" },
        { "detune", "expects ID=VALUE" },
        { "detune=101", "out of range (0 to 100 %)" },
        { "detune=-0.5", "out of range" },
        { "lowcut=19", "out of range (20 to 800 Hz)" },
        { "doubles=6.5", "out of range (-24 to 6 dB)" },
        { "detune=abc", "is not a number" },
        { "detune=", "is not a number" },
        { "detune=60abc", "is not a number" },
        { "detune=nan", "is not a number" },
        { "detune=inf", "is not a number" },
        { "lowcut=150 kHz", "is not a number" },
        { "voices=3 Voices", "unknown choice '3 Voices'" },
        { "voices=3", "unknown choice" },
        { "voices=5", "voices: unknown choice '5' (choose \"2 Voices\", \"4 Voices\" or their numbers 2 or 4)" },
        // An index would be taken for a number of voices: "voices=1" is not 4 voices.
        { "voices=1", "voices: unknown choice '1' (choose \"2 Voices\", \"4 Voices\" or their numbers 2 or 4)" },
        { "voices=0", "unknown choice '0'" },
        { "dry=2", "dry: unknown choice '2' (choose \"Off\", \"On\" or an index from 0 to 1)" },
        { "voices=04", "unknown choice" },
        { "Low-Cut=200", "unknown parameter 'Low-Cut'" },
        { "voices=-1", "unknown choice" },
        { "dry=maybe", "unknown choice" },
    };

    for (const auto& c : cases)
    {
        DoublerProcessor processor;
        // Taken after construction and before the attempt, so it holds the defaults the refused
        // assignment must leave in place.
        const auto before = allRealValues (processor);
        const auto result = parameters::applyParameterAssignment (processor, c.assignment);
        EXPECT_TRUE (result.failed()) << c.assignment;
        EXPECT_THAT (result.getErrorMessage().toStdString(), HasSubstr (c.message)) << c.assignment;
        // Compared exactly and over the whole set: a bad value that was clamped and stored, or
        // that landed on another parameter, would show here.
        EXPECT_EQ (allRealValues (processor), before) << c.assignment;
    }
}

//==============================================================================
// State files: what the processor would silently ignore is an error here.
TEST (RendererState, RefusesMalformedStateBlobs)
{
    // Well-formed text for the header cases. With the XML in order, the refusal in those cases
    // must come from the header.
    const juce::String goodXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VXDoubler><PARAM id=\"detune\" value=\"12\"/></VXDoubler>";

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
        const char* message;
    };

    // Replaces the 'V' of the magic with 'X' and leaves the length and the text as they were.
    juce::MemoryBlock wrongMagic = blobAround (goodXml);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    // A lead byte of a two-byte UTF-8 sequence followed by no continuation byte.
    juce::MemoryBlock brokenUtf8 = blobAround ("<VXDoubler>x</VXDoubler>");
    // The header takes 8 bytes and "<VXDoubler>" takes 11, so index 19 is the 'x' between the
    // tags. The byte after it is '<', which cannot continue a UTF-8 sequence.
    static_cast<char*> (brokenUtf8.getData())[8 + 11] = '\xc3';

    // The order follows the blob: size, magic, length, then the XML and its values. Eight bytes
    // make a bare header with no text, 0xffffff00 is -256 when read as a signed number, and 1e999
    // is too large for a double and becomes infinite.
    const Case cases[] = {
        { "empty", {}, "too short" },
        { "eight bytes", juce::MemoryBlock ("VC2!\x05\0\0\0", 8), "too short" },
        { "wrong magic", wrongMagic, "wrong header" },
        { "zero length", blobAround (goodXml, 0u), "length" },
        { "length beyond the data", blobAround (goodXml, (juce::uint32) goodXml.length() + 100), "length" },
        { "negative length", blobAround (goodXml, 0xffffff00u), "length" },
        { "unparsable XML", blobAround ("VXDoubler detune=12"), "does not parse" },
        { "other root", blobAround ("<Other><PARAM id=\"detune\" value=\"12\"/></Other>"), "root element is <Other>" },
        { "NaN value", blobAround ("<VXDoubler><PARAM id=\"detune\" value=\"nan\"/></VXDoubler>"), "not a finite number" },
        { "infinite value", blobAround ("<VXDoubler><PARAM id=\"out\" value=\"1e999\"/></VXDoubler>"), "not a finite number" },
        { "text value", blobAround ("<VXDoubler><PARAM id=\"width\" value=\"wide\"/></VXDoubler>"), "not a finite number" },
        // The same rules the processor restores by, not a copy of some of them.
        { "value on another tag", blobAround ("<VXDoubler><PARA2 id=\"detune\" value=\"nan\"/></VXDoubler>"), "not a finite number" },
        { "repeated attribute", blobAround ("<VXDoubler><PARAM id=\"dry\" value=\"0\" value=\"1\"/></VXDoubler>"), "repeats an attribute" },
        { "broken UTF-8", brokenUtf8, "does not parse" },
    };

    for (const auto& c : cases)
    {
        // The check needs no processor, so a blob can be refused before any parameter has been
        // touched.
        const auto result = render::validateStateBlob (c.blob);
        EXPECT_TRUE (result.failed()) << c.name;
        EXPECT_THAT (result.getErrorMessage().toStdString(), HasSubstr (c.message)) << c.name;
    }
}

// Saves a processor's state to disk, loads it into a second processor and compares the parameters.
// Also covers a blob with foreign data behind it and a file that does not exist.
TEST (RendererState, LoadsASavedStateAndAcceptsTheRootTagInAnyCase)
{
    TempFolder temp;

    DoublerProcessor source;
    // Uses values away from the defaults, such as detune 73 where the default is 40, so a load
    // that quietly did nothing would leave a visible difference. ASSERT stops the test, because a
    // half-configured source would prove little.
    for (const auto* assignment : { "voices=4 Voices", "detune=73", "lowcut=333", "doubles=-7.5", "dry=Off", "out=3.2" })
        ASSERT_TRUE (parameters::applyParameterAssignment (source, assignment).wasOk());
    // The processor writes this blob itself, so the test follows the real format instead of the
    // hand-made one from blobAround.
    juce::MemoryBlock saved;
    source.getStateInformation (saved);
    ASSERT_TRUE (temp.file ("saved.state").replaceWithData (saved.getData(), saved.getSize()));

    DoublerProcessor restored;
    const auto loaded = render::loadStateFile (restored, temp.file ("saved.state"));
    EXPECT_TRUE (loaded.wasOk()) << loaded.getErrorMessage();
    // Exact equality is intended: saving and loading must bring back the same floats, not merely
    // close ones.
    EXPECT_EQ (allRealValues (restored), allRealValues (source));

    // Hosts may append their own data after the blob; the header's length bounds it.
    auto withTrailer = blobAround ("<vxdoubler><PARAM id=\"detune\" value=\"12\"/></vxdoubler>");
    // Fifteen bytes, the length of the text without its terminator. They lie behind the length
    // given in the header, so the validator has to stop there instead of parsing to the end of the
    // block.
    withTrailer.append ("JUCEPrivateData", 15);
    EXPECT_TRUE (render::validateStateBlob (withTrailer).wasOk());

    DoublerProcessor untouched;
    // A missing file comes back as a failed result with a message, so the caller can tell it from
    // a file that exists but is malformed.
    const auto missing = render::loadStateFile (untouched, temp.file ("missing.state"));
    EXPECT_THAT (missing.getErrorMessage().toStdString(), HasSubstr ("no such file"));
}

//==============================================================================
// The command line.
TEST (RendererArguments, ReadsEveryOptionInBothSpellings)
{
    // Relative names are resolved against the working directory, so the expected files are built
    // from it instead of being compared as bare text.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // clang-format off
    const juce::ArgumentList args ("zuvozez", juce::StringArray { "render", "in.wav", "out.wav",
                                                                  "--set", "voices=4 Voices", "--set=detune=60",
                                                                  "--state", "a.state", "--save-state=b.state",
                                                                  "--block", "256", "--no-tail", "--float" });
    // clang-format on
    render::RenderOptions options;
    // The list still begins with the word "render", which the parser must not count as the input
    // name.
    const auto result = render::parseRenderArguments (args, options);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    EXPECT_EQ (options.input.file(), cwd.getChildFile ("in.wav"));
    EXPECT_EQ (options.output.file(), cwd.getChildFile ("out.wav"));
    // Both spellings end up in one list, in the order given. The order matters where a parameter
    // is set twice.
    EXPECT_EQ (options.assignments, (juce::StringArray { "voices=4 Voices", "detune=60" }));
    EXPECT_EQ (options.stateToLoad, cwd.getChildFile ("a.state"));
    EXPECT_EQ (options.stateToSave, cwd.getChildFile ("b.state"));
    // These three differ from the defaults checked further down (512, tail on, integer output), so
    // an option that was ignored would be noticed.
    EXPECT_EQ (options.settings.blockSize, 256);
    EXPECT_FALSE (options.settings.renderTail);
    EXPECT_TRUE (options.settings.floatOutput);

    // A second object with just the two file names shows what applies when an option is left out.
    // The optional state files must be absent, not empty paths.
    render::RenderOptions defaults;
    ASSERT_TRUE (render::parseRenderArguments (juce::ArgumentList ("zuvozez", juce::StringArray { "render", "a.flac", "b.wav" }), defaults).wasOk());
    EXPECT_EQ (defaults.settings.blockSize, 512);
    EXPECT_TRUE (defaults.settings.renderTail);
    EXPECT_FALSE (defaults.settings.floatOutput);
    EXPECT_FALSE (defaults.stateToLoad.has_value());
    EXPECT_FALSE (defaults.stateToSave.has_value());
    EXPECT_FALSE (defaults.quiet);
    EXPECT_FALSE (defaults.isBatch());

    // Leading zeros change no count, however many.
    for (const auto& [text, expected] : std::vector<std::pair<const char*, int>> { { "0001", 1 }, { "0000512", 512 }, { "00000000000065536", 65536 } })
    {
        render::RenderOptions zeros;
        // The limit applies to the value, not to the number of digits: "00000000000065536" has
        // seventeen characters and still means 65536, the largest block size accepted.
        const auto parsed = render::parseRenderArguments (juce::StringArray { "render", "a.wav", "b.wav", "--block", text }, zeros);
        ASSERT_TRUE (parsed.wasOk()) << text << ": " << parsed.getErrorMessage();
        EXPECT_EQ (zeros.settings.blockSize, expected) << text;
    }
}

// After "--" the remaining words are file names, whatever they look like. Names are also kept
// exactly as typed, with their spaces and quotation marks.
TEST (RendererArguments, TakesFileNamesAsGivenAndEndsOptionsAtTwoDashes)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    struct Case
    {
        juce::StringArray args;
        const char* input;
        const char* output;
    };

    // In the first case "--float" is the output file, and in the second "-h" is. The last one
    // shows that "./-" names a file called "-".
    const Case cases[] = {
        { { "render", "--", "-1.wav", "--float" }, "-1.wav", "--float" },
        { { "render", "in.wav", "--", "-h" }, "in.wav", "-h" },
        { { "render", " spaced .wav", "\"quoted\".wav" }, " spaced .wav", "\"quoted\".wav" },
        { { "render", "in.wav", "./-" }, "in.wav", "-" },
    };

    for (const auto& c : cases)
    {
        render::RenderOptions options;
        const auto result = render::parseRenderArguments (c.args, options);
        ASSERT_TRUE (result.wasOk()) << c.args.joinIntoString (" ") << ": " << result.getErrorMessage();
        // fromUTF8 reads the expected name as bytes in UTF-8, matching how file names reach the
        // program.
        EXPECT_EQ (options.input.file(), cwd.getChildFile (juce::String::fromUTF8 (c.input))) << c.args.joinIntoString (" ");
        EXPECT_EQ (options.output.file(), cwd.getChildFile (juce::String::fromUTF8 (c.output))) << c.args.joinIntoString (" ");
        // If a word after "--" were still read as an option, it would show in one of these two
        // flags even when the file names came out right.
        EXPECT_FALSE (options.settings.floatOutput);
        EXPECT_FALSE (options.showHelp);
    }
}

// A lone dash means standard input in the first place and standard output in the second,
// independently of each other. With a path in front it is an ordinary file name.
TEST (RendererArguments, TakesADashForTheStandardStreams)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    struct Case
    {
        juce::StringArray args;
        bool fromStandardInput;
        bool toStandardOutput;
        // Null when the output is a stream, which is also how the check below picks the endpoint
        // to compare with.
        const char* fileOut; // when OUT is a file
    };

    const Case cases[] = {
        { { "render", "-", "out.wav" }, true, false, "out.wav" },
        { { "render", "in.wav", "-" }, false, true, nullptr },
        { { "render", "-", "-", "--float" }, true, true, nullptr },
        { { "render", "in.wav", "./-" }, false, false, "-" }, // a file called "-"
    };

    for (const auto& c : cases)
    {
        render::RenderOptions options;
        const auto result = render::parseRenderArguments (c.args, options);
        ASSERT_TRUE (result.wasOk()) << c.args.joinIntoString (" ") << ": " << result.getErrorMessage();
        // The flags are checked first and the whole endpoints after them, so an endpoint must have
        // both the right kind and the right file.
        EXPECT_EQ (options.input.isStandardStream(), c.fromStandardInput) << c.args.joinIntoString (" ");
        EXPECT_EQ (options.output.isStandardStream(), c.toStandardOutput) << c.args.joinIntoString (" ");
        // The rows that do not read standard input all use in.wav, so the table needs no column
        // for the input name.
        EXPECT_TRUE (options.input == (c.fromStandardInput ? render::Endpoint::standardStream() : render::Endpoint (cwd.getChildFile ("in.wav"))))
            << c.args.joinIntoString (" ");
        EXPECT_TRUE (options.output == (c.fileOut == nullptr ? render::Endpoint::standardStream() : render::Endpoint (cwd.getChildFile (c.fileOut))))
            << c.args.joinIntoString (" ");
    }
}

// First parses a batch command line, then plans batches directly to see how output names are
// chosen with and without a common format.
TEST (RendererArguments, ReadsABatch)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    render::RenderOptions options;
    // With --out-dir every plain argument is an input. Without it the third name would be refused
    // as unexpected.
    const auto result = render::parseRenderArguments (juce::StringArray { "render", "a.wav", "b.aif", "c.flac", "--out-dir", "done",
                                                                          "--format=FLAC", "--jobs", "3", "--quiet" },
                                                      options);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_TRUE (options.isBatch());
    EXPECT_EQ (options.batchInputs, (juce::Array<juce::File> { cwd.getChildFile ("a.wav"), cwd.getChildFile ("b.aif"), cwd.getChildFile ("c.flac") }));
    EXPECT_EQ (options.outputFolder, cwd.getChildFile ("done"));
    // The format is stored as an extension: "FLAC" is lowered and given a dot, ready to be put
    // behind each input's name.
    EXPECT_EQ (options.outputExtension, ".flac");
    EXPECT_EQ (options.jobs, 3);
    EXPECT_TRUE (options.quiet);

    // Outputs take each input's name; the format is --format's or the input's own.
    TempFolder temp;
    // The three files hold WAV data whatever their extension says. The expected names below follow
    // from the file names alone.
    for (const auto* name : { "take 1.wav", "take 2.aif", "odd.bwf" })
        ASSERT_TRUE (offline::writeWav (temp.file (name), offline::makeSignal (1, 100, kRate), kRate));
    // The empty text stands for a command line without --format.
    for (const auto* format : { "", "ogg" })
    {
        render::RenderOptions batch;
        batch.batchInputs = { temp.file ("take 1.wav"), temp.file ("take 2.aif"), temp.file ("odd.bwf") };
        batch.outputFolder = temp.file ("out");
        // Planning expects the extension with its dot, or an empty string to let each input keep
        // its own.
        batch.outputExtension = *format == 0 ? juce::String() : juce::String (".") + format;
        juce::Array<render::BatchItem> items;
        // Planning succeeds even though one input may have no usable output format. That is noted
        // on its item, so the other files can still be rendered.
        const auto planned = render::planBatch (batch, items);
        ASSERT_TRUE (planned.wasOk()) << planned.getErrorMessage();
        // The output folder did not exist before, so planning must have created it.
        EXPECT_TRUE (temp.file ("out").isDirectory());
        ASSERT_EQ (items.size(), 3);
        // With "ogg" the old extension is replaced, not extended: "take 1.wav" becomes "take
        // 1.ogg".
        EXPECT_EQ (items[0].output, temp.file (*format == 0 ? "out/take 1.wav" : "out/take 1.ogg"));
        EXPECT_EQ (items[1].output, temp.file (*format == 0 ? "out/take 2.aif" : "out/take 2.ogg"));
        // The renderer does not write .bwf, so without a chosen format this item carries a
        // problem. With one, the input's extension no longer matters and the item gets an output
        // like the others.
        if (*format == 0)
            EXPECT_THAT (items[2].problem.toStdString(), HasSubstr ("choose one with --format"));
        else
            EXPECT_EQ (items[2].output, temp.file ("out/odd.ogg"));
    }
}

// Some mistakes would spoil a whole batch, so planBatch refuses the batch as a whole instead of
// marking single items.
TEST (RendererArguments, RefusesBatchesThatWouldFailEveryFileOrOverwriteTheirOwnOutputs)
{
    TempFolder temp;
    // "linked" leads to the folder itself: linked/take.wav is take.wav.
    ASSERT_TRUE (temp.file ("take.wav").create());
    // The link's target is ".", relative to the link itself, so a path through "linked" has
    // different text but reaches the same file. Comparing path text could not tell that the two
    // inputs are one.
    ASSERT_EQ (::symlink (".", temp.file ("linked").getFullPathName().toRawUTF8()), 0);

    struct Case
    {
        const char* name;
        juce::Array<juce::File> inputs;
        juce::StringArray assignments;
        bool floatOutput;
        // An extension with its dot, or empty to keep the inputs' own.
        const char* format;
        const char* message;
    };

    // The files in a/ and b/ are never created: the clash follows from both being called take.wav
    // and going to one folder. The two cases about the same input must get their own message,
    // although they too would end in the same output.
    const Case cases[] = {
        { "same output twice", { temp.file ("a/take.wav"), temp.file ("b/take.wav") }, {}, false, "", "would both be written to" },
        { "same input twice", { temp.file ("take.wav"), temp.file ("take.wav") }, {}, false, "", "take.wav' is named twice among the inputs" },
        { "same input twice, spelt two ways", { temp.file ("take.wav"), temp.file ("linked/take.wav") }, {}, false, "", "are the same file, named twice among the inputs" },
        { "bad parameter", { temp.file ("take.wav") }, { "detune=500" }, false, "", "out of range" },
        { "float into FLAC", { temp.file ("take.wav") }, {}, true, ".flac", "--float writes 32-bit float WAV only" },
    };

    for (const auto& c : cases)
    {
        // The options are filled in directly, without the parser, so these refusals must come from
        // planning.
        render::RenderOptions options;
        options.batchInputs = c.inputs;
        options.outputFolder = temp.file ("out");
        options.assignments = c.assignments;
        options.settings.floatOutput = c.floatOutput;
        options.outputExtension = c.format;
        juce::Array<render::BatchItem> items;
        const auto planned = render::planBatch (options, items);
        EXPECT_TRUE (planned.failed()) << c.name;
        EXPECT_THAT (planned.getErrorMessage().toStdString(), HasSubstr (c.message)) << c.name;
    }

    // An output folder that is a file.
    ASSERT_TRUE (temp.file ("plain").replaceWithText ("x"));
    // Uses fresh options with one valid input, so the output folder is the only thing left to
    // object to.
    render::RenderOptions options;
    options.batchInputs = { temp.file ("take.wav") };
    options.outputFolder = temp.file ("plain");
    juce::Array<render::BatchItem> items;
    EXPECT_THAT (render::planBatch (options, items).getErrorMessage().toStdString(), HasSubstr ("is a file, not a folder"));
}

// Runs the parser over command lines it must turn down and checks that the message names the
// actual mistake. None of the named files needs to exist, since the parser is expected to object
// before opening anything.
TEST (RendererArguments, RefusesMalformedCommandLines)
{
    struct Case
    {
        juce::StringArray args;
        const char* message;
    };

    // The block sizes surround the limits: 0 and 65537 lie one outside 1 to 65536. The padded
    // zeros show that ten digits can still mean 0, and the twenty-digit number is larger than a
    // 64-bit integer can hold, so it must not wrap round into the valid range.
    const Case cases[] = {
        { { "render" }, "needs an input and an output" },
        { { "render", "in.wav" }, "needs an input and an output" },
        { { "render", "in.wav", "out.wav", "more.wav" }, "unexpected argument 'more.wav'" },
        { { "render", "in.wav", "out.wav", "--block", "0" }, "--block expects a whole number" },
        { { "render", "in.wav", "out.wav", "--block", "65537" }, "--block expects a whole number" },
        { { "render", "in.wav", "out.wav", "--block", "12x" }, "--block expects a whole number" },
        { { "render", "in.wav", "out.wav", "--block", "0000000000" }, "--block expects a whole number" },
        { { "render", "in.wav", "out.wav", "--block", "000065537" }, "--block expects a whole number" },
        { { "render", "in.wav", "out.wav", "--block", "99999999999999999999" }, "--block expects a whole number" },
        { { "render", "in.wav", "out.wav", "--block", "-5" }, "--block expects a whole number" },
        { { "render", "in.wav", "out.wav", "--block" }, "--block needs a value" },
        { { "render", "in.wav", "out.wav", "--set" }, "--set needs a value" },
        { { "render", "in.wav", "out.wav", "--state=" }, "--state needs a value" },
        { { "render", "in.wav", "out.wav", "--loud" }, "unknown option '--loud'" },
        // A value beginning with '-' is the option's value, checked like any other.
        { { "render", "in.wav", "out.wav", "--block", "-1" }, "--block expects a whole number of samples from 1 to 65536, got '-1'" },
        { { "render", "in.wav", "out.wav", "--block=-1" }, "got '-1'" },
        // A file name beginning with '-' needs "--" before it.
        { { "render", "in.wav", "-1.wav" }, "unknown option '-1.wav'" },
        { { "render", "-1.wav", "out.wav" }, "put -- before file names" },
        { { "render", "in.wav", "out.wav", "-hx" }, "unknown option '-hx'" },
        { { "render", "in.wav", "out.wav", "--format", "flac" }, "--format goes with --out-dir" },
        { { "render", "a.wav", "--out-dir", "d", "--format", "mp3" }, "--format expects one of wav, aif, aiff, flac, ogg, got 'mp3'" },
        { { "render", "a.wav", "--out-dir", "d", "--format", ".wav" }, "--format expects one of" },
        { { "render", "a.wav", "--out-dir", "d", "--jobs", "0" }, "--jobs expects a whole number from 1 to 256" },
        { { "render", "a.wav", "--out-dir", "d", "--jobs", "-2" }, "--jobs expects" },
        { { "render", "a.wav", "--out-dir", "d", "--jobs" }, "--jobs needs a value" },
        { { "render", "--out-dir", "d" }, "needs at least one input file" },
        { { "render", "a.wav", "--out-dir", "d", "--save-state", "s.state" }, "--save-state works with one IN and one OUT" },
        { { "render", "a.wav", "b.wav", "c.wav" }, "for many files use --out-dir" },
    };

    for (const auto& c : cases)
    {
        // Whatever the parser stored before it refused is of no interest, so the object is
        // discarded after each case.
        render::RenderOptions options;
        const auto result = render::parseRenderArguments (c.args, options);
        EXPECT_TRUE (result.failed()) << c.args.joinIntoString (" ");
        EXPECT_THAT (result.getErrorMessage().toStdString(), HasSubstr (c.message)) << c.args.joinIntoString (" ");
    }
}

//==============================================================================
// The host promise, checked on a processor that records what it is given.
TEST (RendererHostPromise, PreparesAtTheFileRateAndRunsFixedBlocksThenTheTail)
{
    // The shape of the input and the way it is rendered. The blocks to expect are computed from
    // these.
    struct Case
    {
        int channels;
        int samples;
        int blockSize;
        bool tail;
    };

    const Case cases[] = {
        { 2, 1000, 256, true }, // 1000 + 2205 = 3205 = 12 x 256 + 133
        { 1, 1000, 256, true },
        { 2, 1024, 256, false }, // exact multiple: no short block
        { 1, 7, 512, false },    // shorter than one block
    };

    for (const auto& c : cases)
    {
        TempFolder temp;
        const auto input = offline::makeSignal (c.channels, c.samples, kRate);
        ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), input, kRate));

        // openInput explains a failure through this string and returns null, hence the assertion
        // before the reader is used.
        juce::String error;
        auto reader = render::openInput (temp.file ("in.wav"), error);
        ASSERT_NE (reader, nullptr) << error;

        // Passed to writeRender directly, which accepts a processor from the caller. The render
        // function used elsewhere takes no processor.
        RecordingProcessor processor;
        render::RenderSettings settings;
        settings.blockSize = c.blockSize;
        settings.renderTail = c.tail;
        // Float output keeps the halved samples as they are, so the last check is not blurred by
        // rounding to 24 bits.
        settings.floatOutput = true;
        const auto result = render::writeRender (processor, *reader, temp.file ("out.wav"), settings);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        // The first case gives 1000 + 2205 = 3205 samples, the last one just 7.
        const int total = c.samples + (c.tail ? 2205 : 0);
        // Preparing again during a render would reset a real processor in mid-file, so exactly one
        // call is allowed.
        EXPECT_EQ (processor.prepareCalls, 1);
        EXPECT_EQ (processor.preparedRate, kRate);
        EXPECT_EQ (processor.preparedBlockSize, c.blockSize);
        EXPECT_EQ (processor.inputChannelsSeen, c.channels);
        // For stereo cases this flag is never touched and stays true. It says something only about
        // the mono ones.
        EXPECT_TRUE (processor.secondChannelWasSilent);

        // Must come before the call to back() below, which is undefined on an empty vector.
        ASSERT_FALSE (processor.blockSizes.empty());
        int sum = 0;
        for (size_t i = 0; i < processor.blockSizes.size(); ++i)
        {
            sum += processor.blockSizes[i];
            // The last block is left out because it may be short: 133 samples in the first case, 7
            // in the last. With 1024 samples in blocks of 256 it is full like the others.
            if (i + 1 < processor.blockSizes.size())
            {
                EXPECT_EQ (processor.blockSizes[i], c.blockSize) << "block " << i;
            }
        }
        // Together with the fixed size of the earlier blocks this pins the count as well: no
        // sample is lost, processed twice or padded.
        EXPECT_EQ (sum, total);
        EXPECT_LE (processor.blockSizes.back(), c.blockSize);

        const auto written = offline::readAudio (temp.file ("out.wav"));
        ASSERT_NE (written, nullptr);
        // Two channels even from a mono file, because the output bus is stereo in either layout.
        EXPECT_EQ (written->samples.getNumChannels(), 2);
        EXPECT_EQ (written->samples.getNumSamples(), total);
        EXPECT_EQ (written->sampleRate, kRate);
        // The processor halves its buffer: the file holds the output, not the input.
        EXPECT_FLOAT_EQ (written->samples.getSample (0, 0), 0.5f * input.getSample (0, 0));
    }
}

//==============================================================================
// Rendering a file equals processing the same audio in-process.
TEST (RendererOutput, EqualsTheInProcessProcessorForMonoAndStereoFiles)
{
    // Several settings away from the defaults, so that a render which lost one of them would
    // differ from the reference.
    const juce::StringArray assignments { "voices=4 Voices", "detune=70", "timing=60", "doubles=-2" };

    // Mono and stereo take different input layouts in the renderer and in inProcessRender, so each
    // is compared with its own reference.
    for (const int channels : { 1, 2 })
    {
        TempFolder temp;
        const auto input = offline::makeSignal (channels, 9000, kRate);
        ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), input, kRate));

        render::RenderOptions options;
        options.input = temp.file ("in.wav");
        options.output = temp.file ("out.wav");
        options.assignments = assignments;
        // 9000 samples plus the tail of 2205 make 37 blocks of 300 and one of 105. The reference
        // must use 300 too, or a result that depends on the block size could differ.
        options.settings.blockSize = 300;
        options.settings.floatOutput = true;
        // jobFor picks the job's files out of the options. The same options are passed along for
        // the settings.
        const auto result = render::render (options, render::jobFor (options));
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        const auto written = offline::readAudio (temp.file ("out.wav"));
        ASSERT_NE (written, nullptr);
        EXPECT_TRUE (written->usesFloatingPointData);
        // No tolerance: with float output nothing is rounded after the processor, so any
        // difference means other settings, other blocks or another input.
        EXPECT_EQ (offline::maxDifference (written->samples, inProcessRender (input, 300, true, assignments)), 0.0f)
            << channels << " channel(s)";
    }
}

// Leaves the output format alone and expects 24-bit integers, close to the reference within the
// rounding that format brings.
TEST (RendererOutput, WritesTwentyFourBitsByDefault)
{
    TempFolder temp;
    const auto input = offline::makeSignal (2, 5000, kRate);
    ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), input, kRate, 24));
    // The renderer sees samples already rounded to 24 bits. Reading the file back gives the
    // reference that same input, so the input's rounding is not counted as an error of the render.
    const auto input24 = offline::readAudio (temp.file ("in.wav"));
    ASSERT_NE (input24, nullptr);

    // Kept well below full scale so no sample clips in the file.
    const juce::StringArray assignments { "out=-12" };
    render::RenderOptions options;
    options.input = temp.file ("in.wav");
    options.output = temp.file ("out.wav");
    options.assignments = assignments;
    // The reference below is asked for no tail either. Both must agree or the lengths would
    // differ.
    options.settings.renderTail = false;
    ASSERT_TRUE (render::render (options, render::jobFor (options)).wasOk());

    const auto written = offline::readAudio (temp.file ("out.wav"));
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->bitsPerSample, 24u);
    EXPECT_FALSE (written->usesFloatingPointData);
    // 8388608 is 2 to the power of 23, so 1/8388608 is one step of a signed 24-bit sample. The
    // limit is two such steps.
    EXPECT_LE (offline::maxDifference (written->samples, inProcessRender (input24->samples, 512, false, assignments)),
               2.0f / 8388608.0f);
}

//==============================================================================
// The program: success is quiet and matches in-process output; every failure
// is one line on standard error, a non-zero status and no file left behind.
TEST (RendererProgram, RendersSavesAndReloadsState)
{
    TempFolder temp;
    const auto input = offline::makeSignal (2, 6000, kRate);
    ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), input, kRate));

    // Full paths are passed, so the result does not depend on the working directory of the child
    // process. --quiet silences the summary line, which lets the test demand that both streams
    // stay empty.
    const auto first = runProgram ({ "render", temp.file ("in.wav").getFullPathName(), temp.file ("first.wav").getFullPathName(),
                                     "--set", "voices=4 Voices", "--set", "detune=60", "--float", "--block", "256",
                                     "--save-state", temp.file ("used.state").getFullPathName(), "--quiet" });
    ASSERT_EQ (first.exitCode, 0) << first.standardError;
    EXPECT_TRUE (first.standardError.isEmpty()) << first.standardError;
    EXPECT_TRUE (first.standardOutput.isEmpty()) << first.standardOutput;

    const auto written = offline::readAudio (temp.file ("first.wav"));
    ASSERT_NE (written, nullptr);
    // Must repeat the block size and the settings of the command line above. Float output permits
    // the exact comparison.
    EXPECT_EQ (offline::maxDifference (written->samples, inProcessRender (input, 256, true, { "voices=4 Voices", "detune=60" })), 0.0f);

    DoublerProcessor restored;
    // Loads the file written by the child process into a new processor, so the saved state is
    // judged by its effect and not by its bytes.
    ASSERT_TRUE (render::loadStateFile (restored, temp.file ("used.state")).wasOk());
    // 1.0 is the index of "4 Voices".
    EXPECT_FLOAT_EQ (realValue (restored, "voices"), 1.0f);
    EXPECT_FLOAT_EQ (realValue (restored, "detune"), 60.0f);

    // --state applies first, --set after it.
    const auto second = runProgram ({ "render", temp.file ("in.wav").getFullPathName(), temp.file ("second.wav").getFullPathName(),
                                      "--state", temp.file ("used.state").getFullPathName(), "--set", "detune=10", "--float" });
    // The state holds detune 60 and the command line says 10. The reference expects 10 together
    // with the four voices that only the state supplies, so it fails if the state is skipped or if
    // it is applied last.
    ASSERT_EQ (second.exitCode, 0) << second.standardError;
    const auto secondWritten = offline::readAudio (temp.file ("second.wav"));
    ASSERT_NE (secondWritten, nullptr);
    // No --block was given in the second run, hence the default of 512 here.
    EXPECT_EQ (offline::maxDifference (secondWritten->samples, inProcessRender (input, 512, true, { "voices=4 Voices", "detune=10" })), 0.0f);
}

// Starts the real program once per mistake and checks the status, the message and the folder. The
// folder is filled with the same set of files each time, including some that are awkward to open.
TEST (RendererProgram, EveryErrorExitsNonZeroWithOneLineAndLeavesNothingBehind)
{
    struct Case
    {
        const char* name;
        juce::StringArray extraArgs; // after IN OUT; "IN"/"OUT" placeholders replaced
        const char* input;
        const char* output;
        const char* message;
        // A wrong setting or an unusable output name gives 2, because it can be told from the
        // arguments. An input or state file that cannot be read gives 1.
        int exitCode; // 2: the command line's fault; 1: a file failed
    };

    // In the last case both names become batch inputs. They are the same file, yet the parameter
    // is what must be reported, so parameters have to be checked before duplicates.
    const Case cases[] = {
        { "missing input", {}, "missing.wav", "out.wav", "no such file", 1 },
        { "input is a folder", {}, "folder", "out.wav", "it is a folder", 1 },
        { "unsupported format", {}, "notes.txt", "out.wav", "supported format", 1 },
        { "unknown parameter", { "--set", "sparkle=3" }, "in.wav", "out.wav", "unknown parameter 'sparkle'", 2 },
        { "out of range", { "--set", "detune=150" }, "in.wav", "out.wav", "out of range", 2 },
        { "not a number", { "--set", "doubles=loud" }, "in.wav", "out.wav", "not a number", 2 },
        { "unknown choice", { "--set", "voices=8 Voices" }, "in.wav", "out.wav", "unknown choice", 2 },
        { "malformed state", { "--state", "bad.state" }, "in.wav", "out.wav", "malformed state file", 1 },
        { "missing state", { "--state", "none.state" }, "in.wav", "out.wav", "no such file", 1 },
        { "state is a FIFO", { "--state", "fifo.state" }, "in.wav", "out.wav", "it is not a regular file", 1 },
        { "state is a device", { "--state", "zero.state" }, "in.wav", "out.wav", "it is not a regular file", 1 },
        { "output folder missing", {}, "in.wav", "nowhere/out.wav", "does not exist", 2 },
        { "output is a folder", {}, "in.wav", "folder", "it is a folder", 2 },
        { "output is the input", {}, "in.wav", "in.wav", "is the input file", 2 },
        { "state target is the input", { "--save-state", "in.wav" }, "in.wav", "out.wav", "other than IN and OUT", 2 },
        { "bad block size", { "--block", "0" }, "in.wav", "out.wav", "--block", 2 },
        { "unknown option", { "--fast" }, "in.wav", "out.wav", "unknown option", 2 },
        { "negative block size", { "--block", "-1" }, "in.wav", "out.wav", "--block expects a whole number", 2 },
        { "unknown extension", {}, "in.wav", "out.mp3", "'.mp3' is not a format the renderer writes (supported: .wav, .aif, .aiff, .flac, .ogg)", 2 },
        { "no extension", {}, "in.wav", "out", "no extension to pick the format by", 2 },
        { "float into FLAC", { "--float" }, "in.wav", "out.flac", "--float writes 32-bit float WAV only", 2 },
        { "batch with a bad parameter", { "--out-dir", "done", "--set", "detune=-3" }, "in.wav", "in.wav", "out of range", 2 },
    };

    for (const auto& c : cases)
    {
        TempFolder temp;
        ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), offline::makeSignal (2, 3000, kRate), kRate));
        ASSERT_TRUE (temp.file ("notes.txt").replaceWithText ("not audio"));
        // The magic is right, so the refusal has to come from what follows it.
        ASSERT_TRUE (temp.file ("bad.state").replaceWithText ("VC2!garbage"));
        // Opening a FIFO for reading normally waits for a writer, and none ever comes. The program
        // must look at the kind of file first or this case would hang.
        ASSERT_EQ (::mkfifo (temp.file ("fifo.state").getFullPathName().toRawUTF8(), 0600), 0);
        // A link to a device that never ends. Reading it whole would not finish, so here too the
        // kind of file has to decide, after following the link.
        ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (temp.file ("zero.state"), false));
        ASSERT_TRUE (temp.file ("folder").createDirectory());
        // Keeps the input's bytes for the end of the case. This matters most where the output or
        // the state file is the input itself.
        juce::MemoryBlock inputBefore;
        ASSERT_TRUE (temp.file ("in.wav").loadFileAsData (inputBefore));
        // Taken once everything is in place, so whatever appears after this point was left by the
        // program.
        const auto filesBefore = temp.fileNames();

        juce::StringArray args { "render", temp.file (c.input).getFullPathName(), temp.file (c.output).getFullPathName() };
        // Extra arguments that end in .state or .wav are turned into full paths in the test
        // folder. Options and assignments are passed on unchanged.
        for (const auto& extra : c.extraArgs)
            args.add (extra.endsWith (".state") || extra.endsWith (".wav") ? temp.file (extra).getFullPathName() : extra);

        const auto run = runProgram (args);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.name;
        EXPECT_THAT (run.standardError.toStdString(), HasSubstr (c.message)) << c.name;
        EXPECT_TRUE (run.standardError.startsWith ("zuvozez: ")) << c.name << ": " << run.standardError;
        // Trailing line ends are trimmed first, so a line break found after that means a second
        // line of output.
        EXPECT_EQ (run.standardError.trimEnd().indexOfChar ('\n'), -1) << c.name << ": " << run.standardError;

        EXPECT_EQ (temp.fileNames(), filesBefore) << c.name;
        juce::MemoryBlock inputAfter;
        ASSERT_TRUE (temp.file ("in.wav").loadFileAsData (inputAfter));
        EXPECT_TRUE (inputAfter == inputBefore) << c.name;
    }
}

// An earlier result must survive a run that fails, so the program may not clear or replace the
// output before it has something to put there.
TEST (RendererProgram, AFailedRunLeavesAnExistingOutputAlone)
{
    TempFolder temp;
    ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), offline::makeSignal (1, 2000, kRate), kRate));
    ASSERT_TRUE (temp.file ("out.wav").replaceWithText ("previous render"));

    const auto run = runProgram ({ "render", temp.file ("in.wav").getFullPathName(), temp.file ("out.wav").getFullPathName(),
                                   "--set", "width=200" });
    // The exact status is left open here. The state of the files is what counts.
    EXPECT_NE (run.exitCode, 0);
    EXPECT_EQ (temp.file ("out.wav").loadFileAsString(), "previous render");
    // Also shows that no partly written file was left beside the old one.
    EXPECT_EQ (temp.fileNames(), (juce::StringArray { "in.wav", "out.wav" }));
}

TEST (RendererProgram, PrintsHelpAndVersion)
{
    TempFolder temp;
    // Asking for help is a success: status 0 and the text on standard output, not on standard
    // error.
    const auto help = runProgram ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_THAT (help.standardOutput.toStdString(), HasSubstr ("zuvozez render IN OUT"));
    EXPECT_THAT (help.standardOutput.toStdString(), HasSubstr ("--save-state FILE"));

    const auto version = runProgram ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_THAT (version.standardOutput.toStdString(), HasSubstr ("zuvozez 1."));

    // Running without arguments is a mistake, unlike --help, so it ends with a non-zero status and
    // points to --help on standard error.
    const auto nothing = runProgram ({});
    EXPECT_NE (nothing.exitCode, 0);
    EXPECT_THAT (nothing.standardError.toStdString(), HasSubstr ("--help"));

    // Each parameter with its values, default and meaning; the limits of the options.
    const char* const parts[] = {
        "detune              0 to 100 %, default 40 %",
        "100 % = 20 cents peak",
        "0-100 % = 7-45 ms",
        "lowcut (\"Low Cut\")  20 to 800 Hz, default 150 Hz",
        "voices              2 Voices | 4 Voices, default 2 Voices",
        "out (\"Output\")      -24.0 to 12.0 dB, default 0.0 dB",
        "1 to 65536 (default 512)",
        "the 0.1 s tail",
        "--out-dir DIR",
        "--jobs N",
        "--quiet",
        ".flac (24-bit),",
        ".ogg (Ogg Vorbis",
    };
    // Looks for pieces instead of comparing the whole text, so the help can be reworded around
    // them. The ranges and defaults inside the pieces must match the parameters, so changing one
    // of those means changing this list.
    for (const auto* part : parts)
        EXPECT_THAT (help.standardOutput.toStdString(), HasSubstr (part));

    // The inputs as the reader's own table names them (MP3 and Opus among them).
    EXPECT_THAT (help.standardOutput.toStdString(), HasSubstr (render::supportedInputs()));
    EXPECT_THAT (help.standardOutput.toStdString(), HasSubstr ("Opus, MP3"));

    // Help asked for after the command gives the same text as before it, byte for byte.
    EXPECT_EQ (runProgram ({ "render", "--help" }).standardOutput, help.standardOutput);
}

// Words such as -1 or -86 look like short options but are none. They must be reported as what they
// are, an unknown command, a bad value or an unknown option, and must not bring up the help or the
// version.
TEST (RendererProgram, AnArgumentBeginningWithADigitIsNeverTakenForHelp)
{
    TempFolder temp;
    ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), offline::makeSignal (1, 1000, kRate), kRate));

    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    };

    // Full paths, because the child process need not share the test's idea of the current folder.
    const auto in = temp.file ("in.wav").getFullPathName();
    const auto out = temp.file ("out.wav").getFullPathName();
    // The last rows put "-1" where a value belongs. There it is the value of --block or --set and
    // is checked as such.
    const Case cases[] = {
        { { "-1" }, 2, "unknown command '-1'" },
        { { "-1h" }, 2, "unknown command '-1h'" },
        { { "-86" }, 2, "unknown command '-86'" }, // not --version either
        { { "render", in, out, "--block", "-1" }, 2, "--block expects a whole number" },
        { { "render", in, "-1.wav" }, 2, "unknown option '-1.wav'" },
        { { "render", in, out, "--set", "-1" }, 2, "expects ID=VALUE" },
    };

    for (const auto& c : cases)
    {
        const auto run = runProgram (c.args);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.args.joinIntoString (" ");
        // Help and version text go to standard output, so an empty stream shows that neither was
        // printed.
        EXPECT_TRUE (run.standardOutput.isEmpty()) << c.args.joinIntoString (" ");
        EXPECT_THAT (run.standardError.toStdString(), HasSubstr (c.message)) << c.args.joinIntoString (" ");
        EXPECT_EQ (run.standardError.trimEnd().indexOfChar ('\n'), -1) << run.standardError;
        // Neither an output nor a leftover file may appear beside the input.
        EXPECT_EQ (temp.fileNames(), (juce::StringArray { "in.wav" }));
    }
}

//==============================================================================
// Output formats: OUT's extension picks the writer.
TEST (RendererFormats, WritesTheFormatTheOutputsExtensionNames)
{
    // One output name and the file format it has to lead to.
    struct Case
    {
        const char* output;
        bool floatOutput;
        // The name JUCE's own reader gives the finished file, which shows the real format
        // independently of the extension.
        const char* formatName;
        unsigned int bitsPerSample; // 0: not checked (a lossy codec)
        // What the reader reports for the finished file. For Vorbis it just decides the expected
        // value of report.fixedPoint.
        bool isFloat;
        float tolerance; // against the in-process render
    };

    // One step of a signed 24-bit sample, 2 to the power of -23. The integer formats are allowed
    // two steps of difference.
    constexpr float lsb24 = 1.0f / 8388608.0f;
    // OUT.AIFF shows that the extension is recognised in capitals too. The one exact case is the
    // float WAV, where nothing is rounded.
    const Case cases[] = {
        { "out.wav", false, "WAV file", 24, false, 2.0f * lsb24 },
        { "out.wav", true, "WAV file", 32, true, 0.0f },
        { "out.aif", false, "AIFF file", 24, false, 2.0f * lsb24 },
        { "OUT.AIFF", false, "AIFF file", 24, false, 2.0f * lsb24 },
        { "out.flac", false, "FLAC file", 24, false, 2.0f * lsb24 },
        // Lossy: the shape and the rough waveform, not the bits.
        { "out.ogg", false, "Ogg-Vorbis file", 0, true, 0.05f },
    };

    // Lowers the level, so the integer formats have no samples to clip and can be held to the
    // narrow tolerance.
    const juce::StringArray assignments { "out=-12" };
    const auto input = offline::makeSignal (2, 6000, kRate);
    // Computed once, since the input and the processor settings are the same for each format. 512
    // and the tail are the renderer's defaults, which the options below leave alone.
    const auto reference = inProcessRender (input, 512, true, assignments);

    for (const auto& c : cases)
    {
        TempFolder temp;
        ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), input, kRate));

        render::RenderOptions options;
        options.input = temp.file ("in.wav");
        options.output = temp.file (c.output);
        options.assignments = assignments;
        options.settings.floatOutput = c.floatOutput;
        // Filled in by the render when its address is passed. It reports whether the output holds
        // integer samples.
        render::RenderReport report;
        const auto result = render::render (options, render::jobFor (options), {}, &report);
        ASSERT_TRUE (result.wasOk()) << c.output << ": " << result.getErrorMessage();

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (temp.file (c.output)));
        ASSERT_NE (reader, nullptr) << c.output;
        EXPECT_EQ (reader->getFormatName(), c.formatName) << c.output;
        if (c.bitsPerSample != 0)
        {
            EXPECT_EQ (reader->bitsPerSample, c.bitsPerSample) << c.output;
            EXPECT_EQ (reader->usesFloatingPointData, c.isFloat) << c.output;
        }
        // Closes the file before it is opened again below.
        reader.reset();

        const auto written = offline::readAudio (temp.file (c.output));
        ASSERT_NE (written, nullptr);
        EXPECT_EQ (written->sampleRate, kRate) << c.output;
        EXPECT_LE (offline::maxDifference (written->samples, reference), c.tolerance) << c.output;
        // Integer files count as fixed point. Float WAV and Vorbis do not, which is what the
        // summary relies on when it decides whether samples can clip.
        EXPECT_EQ (report.fixedPoint, ! c.isFloat) << c.output;
        // Sorted by character code to match the order in which the folder is listed: "OUT.AIFF"
        // comes before "in.wav" because capitals sort first.
        juce::StringArray expectedFiles { "in.wav", c.output };
        expectedFiles.sort (false);
        EXPECT_EQ (temp.fileNames(), expectedFiles) << c.output;
    }
}

//==============================================================================
// The summary line: standard error, what was written, how loud, what clipped.
namespace
{
// What the summary line should say about a render, worked out from the reference audio instead of
// the program's output.
struct Loudness
{
    juce::String peakText;
    // Samples counted over all channels, so one frame that is too loud on both sides counts twice.
    int clipped = 0;
};

// The peak as the summary shows it and the samples beyond full scale.
Loudness loudnessOf (const juce::AudioBuffer<float>& buffer)
{
    Loudness result;
    float peak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // The sign is dropped, so negative peaks count like positive ones.
            const float magnitude = std::abs (buffer.getSample (channel, i));
            peak = std::max (peak, magnitude);
            // Exactly 1.0 is full scale and does not count as clipped.
            result.clipped += magnitude > 1.0f ? 1 : 0;
        }

    // Rounds to tenths before the sign is chosen. A peak of 0.5 gives -6.02 and becomes "-6.0
    // dBFS", 1.5 gives "+3.5 dBFS", and 1.001 rounds to 0.0 and so gets no plus. The buffer must
    // not be silent, since the logarithm of 0 is minus infinity.
    const double db = std::round (20.0 * std::log10 ((double) peak) * 10.0) / 10.0;
    result.peakText = (db > 0.0 ? "+" : "") + juce::String (db, 1) + " dBFS";
    return result;
}
} // namespace

// Runs the program at a level that is too high and at one that fits, and compares its summary line
// with loudness figures computed here. Where clipping is reported, the advice in the line is tried
// out as well.
TEST (RendererSummary, SaysOnStandardErrorWhatWasWrittenHowLoudAndWhatClipped)
{
    struct Case
    {
        const char* name;
        const char* output;
        // The first two entries must stay "--set" and the level, because the check below takes the
        // assignment from index 1.
        juce::StringArray args;
        bool clips;     // the line counts clipped samples
        bool floatHint; // and suggests --float
        bool quiet;
    };

    // The same level of 9 dB clips in integer formats but not in float WAV or Vorbis. For FLAC the
    // line must not suggest --float, which is refused for that format.
    const Case cases[] = {
        { "24-bit WAV clips", "out.wav", { "--set", "out=9" }, true, true, false },
        { "FLAC clips, no --float for it", "out.flac", { "--set", "out=9" }, true, false, false },
        { "float WAV keeps every value", "out.wav", { "--set", "out=9", "--float" }, false, false, false },
        { "Vorbis is not integer", "out.ogg", { "--set", "out=9" }, false, false, false },
        { "within full scale", "out.wav", { "--set", "out=-12" }, false, false, false },
        { "quiet", "out.wav", { "--set", "out=9", "--quiet" }, false, false, true },
    };

    // 8000 samples plus the tail of 2205 are 10205 samples, and 10205 / 22050 is 0.4628, hence the
    // "0.46 s" expected in the line.
    const auto input = offline::makeSignal (2, 8000, kRate);

    for (const auto& c : cases)
    {
        TempFolder temp;
        ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), input, kRate));
        juce::StringArray args { "render", temp.file ("in.wav").getFullPathName(), temp.file (c.output).getFullPathName() };
        args.addArray (c.args);

        const auto run = runProgram (args);
        EXPECT_EQ (run.exitCode, 0) << c.name << ": " << run.standardError; // clipping does not change the status
        EXPECT_TRUE (run.standardOutput.isEmpty()) << c.name;
        // Ends the test if there is no output, since a summary would then describe nothing.
        ASSERT_TRUE (temp.file (c.output).existsAsFile()) << c.name;

        if (c.quiet)
        {
            EXPECT_TRUE (run.standardError.isEmpty()) << c.name << ": " << run.standardError;
            continue;
        }

        const auto line = run.standardError.trimEnd();
        EXPECT_EQ (line.indexOfChar ('\n'), -1) << c.name << ": " << line;
        // The peak is that of the processor's output before it is written. In the file itself the
        // clipped samples would be cut to full scale and the overshoot could no longer be
        // measured.
        const auto expected = loudnessOf (inProcessRender (input, 512, true, { c.args[1] }));
        EXPECT_TRUE (line.startsWith ("zuvozez: wrote '" + temp.file (c.output).getFullPathName() + "': 0.46 s, peak "
                                      + expected.peakText))
            << c.name << ": " << line << " (peak " << expected.peakText << ")";

        // A float or Vorbis output may well show a peak above 0 dBFS in its line, but must not
        // speak of clipping.
        if (! c.clips)
        {
            EXPECT_FALSE (line.contains ("clipped")) << c.name << ": " << line;
            continue;
        }

        // Makes sure the case really clips. With a count of 0 the checks below would have nothing
        // to show.
        ASSERT_GT (expected.clipped, 0) << c.name;
        EXPECT_THAT (line.toStdString(), HasSubstr (", " + std::to_string (expected.clipped) + " samples clipped (lower the level with --set out="))
            << c.name;
        EXPECT_EQ (line.contains ("--float"), c.floatHint) << c.name << ": " << line;

        // The suggested level does what it says.
        // clang-format off
        const auto suggested = line.fromFirstOccurrenceOf ("--set ", false, false).upToFirstOccurrenceOf (" ", false, false)
                                   // clang-format on
                                   .upToFirstOccurrenceOf (")", false, false);
        // The text after "--set " is cut at the next space or closing bracket, whichever comes
        // first, which leaves a bare assignment. It goes straight into a new reference render, so
        // it must be valid as well as helpful.
        const auto lowered = loudnessOf (inProcessRender (input, 512, true, { suggested }));
        EXPECT_EQ (lowered.clipped, 0) << c.name << ": " << suggested;
        // The lowered peak must lie less than 1 dB under full scale. Advice that avoids clipping
        // by turning the level down much further would fail here.
        EXPECT_TRUE (lowered.peakText.startsWith ("-0.")) << c.name << ": " << suggested << " gives " << lowered.peakText;
    }
}

//==============================================================================
// File names: bytes in UTF-8, any script; "--" for names that begin with '-'.
TEST (RendererProgram, TakesFileNamesInAnyScript)
{
    // Names written as UTF-8 bytes, so the test does not depend on the encoding the compiler
    // assumes for source text.
    struct Case
    {
        const char* folder;
        const char* input;
        const char* output;
    };

    const Case cases[] = {
        { "caf\xc3\xa9", "caf\xc3\xa9.wav", "caf\xc3\xa9 doubl\xc3\xa9.wav" },
        { "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xe5\xa3\xb0.wav", "\xe5\x87\xba\xe5\x8a\x9b.flac" },
        { "takes", "\xf0\x9f\x8e\xa4 take 1.wav", "\xf0\x9f\x8e\xa4 \"doubled\".wav" },
    };

    // One signal serves all the cases here, since the names vary and not the sound. The empty list
    // of assignments in the reference means default settings, as in the runs below.
    const auto input = offline::makeSignal (1, 4000, kRate);
    const auto reference = inProcessRender (input, 512, true, {});

    for (const auto& c : cases)
    {
        TempFolder temp;
        // fromUTF8 is needed because a plain juce::String made from a char pointer expects ASCII.
        const auto folder = temp.file (juce::String::fromUTF8 (c.folder));
        ASSERT_TRUE (folder.createDirectory().wasOk());
        const auto in = folder.getChildFile (juce::String::fromUTF8 (c.input));
        const auto out = folder.getChildFile (juce::String::fromUTF8 (c.output));
        ASSERT_TRUE (offline::writeWav (in, input, kRate));

        const auto run = runProgram ({ "render", in.getFullPathName(), out.getFullPathName(), "--quiet" });
        EXPECT_EQ (run.exitCode, 0) << c.output << ": " << run.standardError;
        const auto written = offline::readAudio (out);
        ASSERT_NE (written, nullptr) << c.output;
        // The default output has 24 bits, so the result may differ from the float reference by two
        // steps of that format.
        EXPECT_LE (offline::maxDifference (written->samples, reference), 2.0f / 8388608.0f) << c.output;
    }

    // Relative names that begin with '-', after "--"; and a missing one named as given.
    TempFolder temp;
    ASSERT_TRUE (offline::writeWav (temp.file ("-1.wav"), input, kRate));
    // Goes in front of the command, so the program starts inside the test folder and a relative
    // name can really begin with '-'. A full path never would. temp.file ({}) is the folder
    // itself, and the quotation marks keep its path in one piece.
    const auto cd = "cd '" + temp.file ({}).getFullPathName() + "' && ";
    // --quiet stands before the "--" because after it the word would be read as a file name.
    const auto dashed = runProgram ({ "render", "--quiet", "--", "-1.wav", "-2.wav" }, cd);
    EXPECT_EQ (dashed.exitCode, 0) << dashed.standardError;
    EXPECT_TRUE (temp.file ("-2.wav").existsAsFile());

    const auto missing = runProgram ({ "render", juce::String::fromUTF8 ("ni\xc3\xb1o.wav"), "out.wav" }, cd);
    // Status 1, as the command line is in order and the file is what failed.
    EXPECT_EQ (missing.exitCode, 1);
    EXPECT_THAT (missing.standardError.toStdString(), HasSubstr ("ni\xc3\xb1o.wav': no such file"));
}

//==============================================================================
// Interrupted renders: no temporary file left, the shell's status.
namespace
{
// The hidden temporary file beside OUT, once it holds data.
bool temporaryFileHasData (const juce::File& folder)
{
    // The pattern matches names that begin with a dot, in this folder and not below it. The input
    // and the outputs have ordinary names and are passed over. Requiring a size above 0 waits
    // until samples have been written, not just until the file exists.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*", juce::File::findFiles))
        if (entry.getFileSize() > 0)
            return true;

    return false;
}
} // namespace

// Starts a long render, waits until its temporary file is filling and then sends a signal.
// Interrupting any earlier could pass without the program ever having had something to remove.
TEST (RendererProgram, AnInterruptedRenderRemovesItsFilesAndExitsWithTheShellsStatus)
{
    struct Case
    {
        int signalNumber;
        // The shell's convention is 128 plus the signal's number: SIGINT is 2 and gives 130,
        // SIGTERM is 15 and gives 143.
        int status;
    };

    // A closed terminal or ssh session (SIGHUP), SIGQUIT and a reader gone
    // away (SIGPIPE) too. The program is made to use a named temporary file
    // (the fallback where unnamed files are refused), which it must remove.
    const Case cases[] = { { SIGINT, 130 }, { SIGTERM, 143 }, { SIGHUP, 129 }, { SIGQUIT, 131 }, { SIGPIPE, 141 } };

    for (const auto& c : cases)
    {
        TempFolder temp;
        // Long enough, in one-sample blocks, to be caught in the middle.
        ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), offline::makeSignal (2, 40 * (int) kRate, kRate), kRate));

        // Lives outside the test folder, so the program's own messages do not appear among the
        // files checked at the end.
        const juce::TemporaryFile log (".txt");
        // Does not wait for the program, unlike runProgram, so the test can act while it is still
        // rendering. --save-state adds a second file that must not appear after an interruption.
        const auto pid = startProgram ({ "render", temp.file ("in.wav").getFullPathName(), temp.file ("out.wav").getFullPathName(),
                                         "--block", "1", "--save-state", temp.file ("used.state").getFullPathName() },
                                       log.getFile(), { "VX_RENDER_NAMED_TEMPORARY=1" });
        // A pid of 0 or less must not go any further, because kill would treat it as a group of
        // processes.
        ASSERT_GT (pid, 0);

        int status = 0;
        bool exitedEarly = false;
        // Looks about once per millisecond instead of sleeping for a fixed time, so a slow machine
        // gets longer and a fast one is still caught in the middle. It gives up after roughly 30
        // seconds.
        for (int waited = 0; ! temporaryFileHasData (temp.file ({})); ++waited)
        {
            // With WNOHANG waitpid returns 0 while the program is running and its pid once it has
            // ended. In that case there is nothing left to interrupt.
            if (waitpid (pid, &status, WNOHANG) == pid || waited > 30000)
            {
                exitedEarly = true;
                break;
            }
            juce::Thread::sleep (1);
        }
        // Stops before the signal is sent, since the pid of a process already waited for may
        // belong to another one. The log tells why the render ended.
        ASSERT_FALSE (exitedEarly) << "the render ended before it could be interrupted: " << log.getFile().loadFileAsString();

        ASSERT_EQ (kill (pid, c.signalNumber), 0);
        // Waits until the program is gone, so the folder is examined after its cleanup and not
        // during it.
        ASSERT_EQ (waitpid (pid, &status, 0), pid);
        // True only if the program ended by exiting. One killed by the signal would fail here, so
        // the program has to catch the signal, clean up and exit with the status itself.
        ASSERT_TRUE (WIFEXITED (status)) << "signal " << c.signalNumber;
        EXPECT_EQ (WEXITSTATUS (status), c.status);
        // Neither the output nor the saved state may exist: an interrupted render leaves just its
        // input.
        EXPECT_EQ (temp.fileNames(), (juce::StringArray { "in.wav" })) << "signal " << c.signalNumber;
    }
}

//==============================================================================
// A failed write names OUT and says why, in the system's words.
TEST (RendererWriteFailures, NameTheOutputAndTheSystemsReason)
{
    // Shared by the three blocks below. They run in turn and each has to leave the folder fit for
    // the next.
    TempFolder temp;
    ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), offline::makeSignal (2, 40000, kRate), kRate));

    // A full disk, in-process: /dev/full refuses every write.
    {
        juce::String error;
        auto reader = render::openInput (temp.file ("in.wav"), error);
        ASSERT_NE (reader, nullptr) << error;
        DoublerProcessor processor;
        // The device receives the data, but the last argument is the name to report. The message
        // must show that name, just as a render into a temporary file has to speak of the file the
        // user asked for.
        const auto result = render::writeRender (processor, *reader, juce::File ("/dev/full"), {}, {}, nullptr, temp.file ("out.wav"));
        EXPECT_EQ (result.getErrorMessage(), "cannot write output '" + temp.file ("out.wav").getFullPathName() + "': No space left on device");
    }

    // A file size limit (ulimit -f): the write fails, the program goes on to say so.
    {
        // The output would hold 42205 frames of 6 bytes, about 253 kB. The limit of 64 blocks is
        // far below that whether the shell counts blocks of 512 or of 1024 bytes.
        const auto run = runProgram ({ "render", temp.file ("in.wav").getFullPathName(), temp.file ("out.wav").getFullPathName() },
                                     "ulimit -f 64; ");
        EXPECT_EQ (run.exitCode, 1);
        // Exceeding this limit normally ends a process by a signal. The exact message shows that
        // the program outlived it and reported the system's reason.
        EXPECT_EQ (run.standardError.trimEnd(), "zuvozez: cannot write output '" + temp.file ("out.wav").getFullPathName() + "': File too large");
        // The part written up to the limit must be gone too.
        EXPECT_EQ (temp.fileNames(), (juce::StringArray { "in.wav" }));
    }

    // A folder the user may not write to (root may write anywhere).
    if (geteuid() != 0)
    {
        const auto locked = temp.file ("locked");
        ASSERT_TRUE (locked.createDirectory().wasOk());
        // Without write permission no file can be created in the folder, temporary or final, so
        // the program has to fail before it writes any samples.
        ASSERT_TRUE (locked.setReadOnly (true));
        const auto run = runProgram ({ "render", temp.file ("in.wav").getFullPathName(), locked.getChildFile ("out.wav").getFullPathName() });
        // Undone right after the run and before the checks, so the folder is not left locked when
        // the test ends.
        locked.setReadOnly (false);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_EQ (run.standardError.trimEnd(), "zuvozez: cannot write output '" + locked.getChildFile ("out.wav").getFullPathName() + "': Permission denied");
    }
}

// An AIFF output longer than its 32-bit sizes allow is refused before the
// render starts, naming WAV (RF64) as the way; the input here is a sparse
// 720 MB WAV (12 minutes at 1 kHz, 8-bit mono), so nothing is read from disk.
TEST (RendererWriteFailures, AnAiffOverFourGigabytesIsRefusedBeforeRendering)
{
    TempFolder temp;
    // One byte per sample in the mono input gives 720 million frames. The output has two channels
    // of 3 bytes each, 4,320,000,000 bytes, which is just over the 4,294,967,296 of a 32-bit size.
    constexpr std::uint32_t kDataBytes = 720000000u;
    const auto input = temp.file ("long.wav");
    {
        juce::MemoryOutputStream header;
        header.write ("RIFF", 4);
        // A RIFF size leaves out its own first 8 bytes: the header has 44, so 36 of them count,
        // plus the data.
        header.writeInt ((int) (kDataBytes + 36));
        header.write ("WAVEfmt ", 8);
        // Size of the format fields that follow: PCM, one channel, 1000 samples per second, 1000
        // bytes per second, 1 byte per frame and 8 bits per sample. They must agree with one
        // another for the file to be read as intended.
        header.writeInt (16);
        header.writeShort (1);
        header.writeShort (1);
        header.writeInt (1000);
        header.writeInt (1000);
        header.writeShort (1);
        header.writeShort (8);
        header.write ("data", 4);
        header.writeInt ((int) kDataBytes);
        ASSERT_TRUE (input.replaceWithData (header.getData(), header.getDataSize()));
        // Extends the file to the length its header promises without writing the data. The system
        // fills the gap with zeros and need not store them.
        ASSERT_EQ (::truncate (input.getFullPathName().toRawUTF8(), (off_t) (44 + (juce::int64) kDataBytes)), 0);
    }

    for (const auto* name : { "long.aif", "long.aiff" })
    {
        const auto run = runProgram ({ "render", input.getFullPathName(), temp.file (name).getFullPathName() });
        // The input is readable and the arguments are valid, so this counts as a failed file and
        // not as a command line mistake.
        EXPECT_EQ (run.exitCode, 1) << name;
        EXPECT_THAT (run.standardError.toStdString(), HasSubstr ("more than the 4 GiB an AIFF file can hold; write a WAV file instead (.wav, which becomes RF64 past 4 GiB)")) << name;
        // Not even an empty file may remain, since the size is known from the input's length
        // before anything is written.
        EXPECT_FALSE (temp.file (name).exists()) << name;
    }

    // The same in a batch: that file fails, named.
    const auto batch = runProgram ({ "render", input.getFullPathName(), "--out-dir", temp.file ("done").getFullPathName(), "--format", "aiff" });
    // One failed file is enough for status 1, even when it is the only one in the batch.
    EXPECT_EQ (batch.exitCode, 1);
    EXPECT_THAT (batch.standardError.toStdString(), HasSubstr ("an AIFF file can hold"));
    EXPECT_FALSE (temp.file ("done/long.aiff").exists());
}

//==============================================================================
// Batches: many files at once, each as if rendered alone.
TEST (RendererBatch, RendersEachFileAsAloneReportsTheOneThatFailsAndGoesOn)
{
    // One folder holds the inputs, the batch results in "done" and "flac", and the files rendered
    // one by one.
    TempFolder temp;
    // The broken file sits in the middle, so there is work both before and after it when it fails.
    const juce::StringArray names { "a.wav", "b.wav", "broken.wav", "c.wav", "d.wav" };
    // Channels and lengths vary with the index: a.wav is mono with 3000 samples, b.wav is stereo
    // with 3997. If two results were swapped, or one job's settings leaked into another, the
    // comparison below would show it.
    for (int i = 0; i < names.size(); ++i)
    {
        if (names[i] == "broken.wav")
            ASSERT_TRUE (temp.file (names[i]).replaceWithText ("not audio"));
        else
            ASSERT_TRUE (offline::writeWav (temp.file (names[i]), offline::makeSignal (1 + i % 2, 3000 + 997 * i, kRate, i), kRate));
    }

    // Used for the batch and for the single renders alike. They must stay the same for the files
    // to come out identical.
    const juce::StringArray settings { "--set", "voices=4", "--set", "Low Cut=210", "--block", "300" };
    juce::StringArray args { "render" };
    for (const auto& name : names)
        args.add (temp.file (name).getFullPathName());
    // Three jobs for five files, so renders run side by side and a worker has to take up another
    // file when it is done.
    args.addArray ({ "--out-dir", temp.file ("done").getFullPathName(), "--jobs", "3" });
    args.addArray (settings);

    const auto batch = runProgram (args);
    // Status 1 because a file failed, although the other four were written.
    EXPECT_EQ (batch.exitCode, 1);
    EXPECT_TRUE (batch.standardOutput.isEmpty());
    EXPECT_THAT (batch.standardError.toStdString(), HasSubstr ("cannot read input '" + temp.file ("broken.wav").getFullPathName().toStdString()));
    EXPECT_THAT (batch.standardError.toStdString(), HasSubstr ("zuvozez: 1 of 5 files failed"));
    // Four good results and nothing else: no stub for the broken input and no temporary file.
    EXPECT_EQ (temp.file ("done").findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 4);

    for (const auto& name : names)
    {
        if (name == "broken.wav")
            continue;

        EXPECT_THAT (batch.standardError.toStdString(), HasSubstr ("wrote '" + temp.file ("done/" + name).getFullPathName().toStdString() + "'"));

        // Written beside the input under another name, so it cannot touch the batch's results.
        juce::StringArray alone { "render", temp.file (name).getFullPathName(), temp.file ("alone-" + name).getFullPathName(), "--quiet" };
        alone.addArray (settings);
        ASSERT_EQ (runProgram (alone).exitCode, 0) << name;

        juce::MemoryBlock fromBatch, fromAlone;
        ASSERT_TRUE (temp.file ("done/" + name).loadFileAsData (fromBatch)) << name;
        ASSERT_TRUE (temp.file ("alone-" + name).loadFileAsData (fromAlone)) << name;
        // Compares whole files, header included, and not just the samples. Rendering in parallel
        // must not change a single byte.
        EXPECT_TRUE (fromBatch == fromAlone) << name;
    }

    // Another format for all, every core, nothing said: the same audio.
    juce::StringArray flacArgs { "render" };
    for (const auto* name : { "a.wav", "b.wav", "c.wav" })
        flacArgs.add (temp.file (name).getFullPathName());
    // With --quiet and no broken input, the run must say nothing at all and return 0.
    flacArgs.addArray ({ "--out-dir", temp.file ("flac").getFullPathName(), "--format", "flac", "--quiet" });
    flacArgs.addArray (settings);
    const auto flac = runProgram (flacArgs);
    EXPECT_EQ (flac.exitCode, 0) << flac.standardError;
    EXPECT_TRUE (flac.standardError.isEmpty()) << flac.standardError;
    for (const auto* name : { "a", "b", "c" })
    {
        const auto fromFlac = offline::readAudio (temp.file ("flac").getChildFile (juce::String (name) + ".flac"));
        const auto fromWav = offline::readAudio (temp.file ("done").getChildFile (juce::String (name) + ".wav"));
        ASSERT_NE (fromFlac, nullptr) << name;
        ASSERT_NE (fromWav, nullptr) << name;
        // Both files come from the same float render and are stored with 24 bits, and FLAC loses
        // nothing. The samples must therefore be equal, not merely close.
        EXPECT_EQ (offline::maxDifference (fromFlac->samples, fromWav->samples), 0.0f) << name;
    }
}

// Calls planBatch and runBatch directly, without the program, to check the callbacks and the
// returned count as well as the audio.
TEST (RendererBatch, TheLibraryRendersEveryItemAndCountsTheFailures)
{
    TempFolder temp;
    render::RenderOptions options;
    // The signals differ in length and in their last argument, so a result stored under the wrong
    // name would not match its reference.
    for (int i = 0; i < 6; ++i)
    {
        const auto name = "take" + juce::String (i) + ".wav";
        ASSERT_TRUE (offline::writeWav (temp.file (name), offline::makeSignal (2, 2000 + 100 * i, kRate, i), kRate));
        options.batchInputs.add (temp.file (name));
    }
    // Added last, so it has index 6, the one index that is expected to fail.
    options.batchInputs.add (temp.file ("missing.wav"));
    options.outputFolder = temp.file ("out");
    options.jobs = 4;
    // Float output lets the results be compared exactly further down.
    options.settings.floatOutput = true;

    juce::Array<render::BatchItem> items;
    // Planning accepts the missing input. Whether a file can be read is found out when its turn
    // comes, so the rest of the batch still runs.
    ASSERT_TRUE (render::planBatch (options, items).wasOk());

    // The callbacks below write to these locals without a lock, so they must not be called at the
    // same time, however many jobs are running.
    std::vector<int> finished;
    double lastShare = -1.0;
    const int failed = render::runBatch (
        options, items,
        [&] (const render::BatchResult& result) {
            finished.push_back (result.index);
            EXPECT_EQ (result.result.failed(), result.index == 6) << result.index;
        },
        [&] (double share, int) { lastShare = share; });
    // The return value counts files, which is what the program needs for its closing line and its
    // status.
    EXPECT_EQ (failed, 1);
    // With four jobs the files finish in no fixed order. Sorting leaves the question that matters,
    // whether each index was reported exactly once.
    std::sort (finished.begin(), finished.end());
    EXPECT_EQ (finished, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6 }));
    // The last share reported must be the whole, so a failed file has to count as finished work
    // too. Otherwise the progress would stop short of 1.
    EXPECT_DOUBLE_EQ (lastShare, 1.0);

    for (int i = 0; i < 6; ++i)
    {
        // Stops before index 6, which has no result to read. The output is dereferenced because an
        // item without a usable format has none.
        const auto written = offline::readAudio (*items[i].output);
        ASSERT_NE (written, nullptr) << i;
        // The input is generated again from the same arguments instead of being kept, which works
        // because makeSignal gives the same samples for the same arguments.
        EXPECT_EQ (offline::maxDifference (written->samples,
                                           inProcessRender (offline::makeSignal (2, 2000 + 100 * i, kRate, i), 512, true, {})),
                   0.0f)
            << i;
    }
}
