#include "FileRenderer.h"
#include "OfflineProcessing.h"
#include "ParameterAssignment.h"
#include "Processor.h"
#include "RenderCommand.h"
#include "StateFile.h"
#include "StubProcessor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

using ::testing::HasSubstr;

namespace
{
constexpr double kRate = 22050.0;

float realValue (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* param : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param); ranged != nullptr && ranged->paramID == id)
            return ranged->convertFrom0to1 (ranged->getValue());

    ADD_FAILURE() << "no parameter " << id;
    return 0.0f;
}

std::vector<float> allRealValues (juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* param : processor.getParameters())
        values.push_back (dynamic_cast<juce::RangedAudioParameter*> (param)->convertFrom0to1 (param->getValue()));
    return values;
}

juce::MemoryBlock blobAround (const juce::String& xmlText, std::optional<juce::uint32> lengthField = {})
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    const auto length = (juce::uint32) xmlText.getNumBytesAsUTF8();
    out.writeInt ((int) lengthField.value_or (length));
    out.write (xmlText.toRawUTF8(), length);
    out.writeByte (0);
    return block;
}

// A fresh folder per test, removed afterwards.
class TempFolder
{
public:
    TempFolder()
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::StringArray fileNames() const
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        names.sort (false);
        return names;
    }

private:
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("zuvozez-tests-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
};

// The reference: a fresh processor set up by `setup`, given the input the way
// the renderer promises (layout by channel count, blocks, 0.1 s tail).
juce::AudioBuffer<float> inProcessRender (const juce::AudioBuffer<float>& input, int blockSize, bool tail,
                                          const juce::StringArray& assignments)
{
    DoublerProcessor processor;
    for (const auto& assignment : assignments)
        EXPECT_TRUE (render::applyParameterAssignment (processor, assignment).wasOk()) << assignment;

    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = input.getNumChannels() == 1 ? juce::AudioChannelSet::mono()
                                                                     : juce::AudioChannelSet::stereo();
    EXPECT_TRUE (processor.setBusesLayout (layout));
    return offline::processInBlocks (processor, input, kRate, blockSize, tail ? (int) std::lround (0.1 * kRate) : 0);
}

//==============================================================================
// A stand-in processor that records what the renderer does to it, to check
// the promise a host makes: layout, preparation, block sizes, tail.
class RecordingProcessor final : public StubProcessor
{
public:
    RecordingProcessor()
        : StubProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    double preparedRate = 0.0;
    int preparedBlockSize = 0;
    int prepareCalls = 0;
    int inputChannelsSeen = -1;
    std::vector<int> blockSizes;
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
        blockSizes.push_back (buffer.getNumSamples());
        inputChannelsSeen = getTotalNumInputChannels();
        if (inputChannelsSeen == 1)
            secondChannelWasSilent = secondChannelWasSilent && buffer.getMagnitude (1, 0, buffer.getNumSamples()) == 0.0f;
        // Mark the output so the test can tell input from output.
        buffer.applyGain (0.5f);
    }
    using juce::AudioProcessor::processBlock;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        const auto in = layouts.getMainInputChannelSet();
        return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
            && (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
    }
    double getTailLengthSeconds() const override { return 0.1; }
};

//==============================================================================
// Runs the built `zuvozez` program.
struct ProgramRun
{
    int exitCode = -1;
    juce::String standardError;
    juce::String standardOutput;
};

ProgramRun runProgram (const juce::StringArray& arguments)
{
    ProgramRun result;

    // Standard output through the pipe, standard error into a file, so each
    // can be checked on its own.
    const juce::TemporaryFile errorFile (".txt");
    juce::StringArray command { "/bin/sh", "-c", "err=\"$1\"; shift; exec \"$@\" 2>\"$err\"", "sh",
                                errorFile.getFile().getFullPathName(), VX_ZUVOZEZ_PATH };
    command.addArray (arguments);

    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut))
    {
        ADD_FAILURE() << "cannot start " << VX_ZUVOZEZ_PATH;
        return result;
    }

    result.standardOutput = process.readAllProcessOutput();
    EXPECT_TRUE (process.waitForProcessToFinish (60000));
    result.exitCode = (int) process.getExitCode();
    result.standardError = errorFile.getFile().loadFileAsString();
    return result;
}
} // namespace

//==============================================================================
// --set takes values in the parameter's own terms and refuses everything else.
TEST (RendererParameters, AcceptsNumbersInTheirUnitAndChoicesByTextOrIndex)
{
    struct Case
    {
        const char* assignment;
        const char* id;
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
        { "voices=1", "voices", 1.0f },
        { "voices=0", "voices", 0.0f },
        { "dry=Off", "dry", 0.0f },
        { "dry=on", "dry", 1.0f },
        { "bypass=Bypass", "bypass", 1.0f },
    };

    for (const auto& c : cases)
    {
        DoublerProcessor processor;
        const auto result = render::applyParameterAssignment (processor, c.assignment);
        EXPECT_TRUE (result.wasOk()) << c.assignment << ": " << result.getErrorMessage();
        EXPECT_FLOAT_EQ (realValue (processor, c.id), c.expected) << c.assignment;
    }
}

TEST (RendererParameters, RefusesBadAssignmentsWithAMessageAndChangesNothing)
{
    struct Case
    {
        const char* assignment;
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
        { "voices=2", "unknown choice" },
        { "voices=-1", "unknown choice" },
        { "dry=maybe", "unknown choice" },
    };

    for (const auto& c : cases)
    {
        DoublerProcessor processor;
        const auto before = allRealValues (processor);
        const auto result = render::applyParameterAssignment (processor, c.assignment);
        EXPECT_TRUE (result.failed()) << c.assignment;
        EXPECT_THAT (result.getErrorMessage().toStdString(), HasSubstr (c.message)) << c.assignment;
        EXPECT_EQ (allRealValues (processor), before) << c.assignment;
    }
}

//==============================================================================
// State files: what the processor would silently ignore is an error here.
TEST (RendererState, RefusesMalformedStateBlobs)
{
    const juce::String goodXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VXDoubler><PARAM id=\"detune\" value=\"12\"/></VXDoubler>";

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
        const char* message;
    };

    juce::MemoryBlock wrongMagic = blobAround (goodXml);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    // A lead byte of a two-byte UTF-8 sequence followed by no continuation byte.
    juce::MemoryBlock brokenUtf8 = blobAround ("<VXDoubler>x</VXDoubler>");
    static_cast<char*> (brokenUtf8.getData())[8 + 11] = '\xc3';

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
        const auto result = render::validateStateBlob (c.blob);
        EXPECT_TRUE (result.failed()) << c.name;
        EXPECT_THAT (result.getErrorMessage().toStdString(), HasSubstr (c.message)) << c.name;
    }
}

TEST (RendererState, LoadsASavedStateAndAcceptsTheRootTagInAnyCase)
{
    TempFolder temp;

    DoublerProcessor source;
    for (const auto* assignment : { "voices=4 Voices", "detune=73", "lowcut=333", "doubles=-7.5", "dry=Off", "out=3.2" })
        ASSERT_TRUE (render::applyParameterAssignment (source, assignment).wasOk());
    juce::MemoryBlock saved;
    source.getStateInformation (saved);
    ASSERT_TRUE (temp.file ("saved.state").replaceWithData (saved.getData(), saved.getSize()));

    DoublerProcessor restored;
    const auto loaded = render::loadStateFile (restored, temp.file ("saved.state"));
    EXPECT_TRUE (loaded.wasOk()) << loaded.getErrorMessage();
    EXPECT_EQ (allRealValues (restored), allRealValues (source));

    // Hosts may append their own data after the blob; the header's length bounds it.
    auto withTrailer = blobAround ("<vxdoubler><PARAM id=\"detune\" value=\"12\"/></vxdoubler>");
    withTrailer.append ("JUCEPrivateData", 15);
    EXPECT_TRUE (render::validateStateBlob (withTrailer).wasOk());

    DoublerProcessor untouched;
    const auto missing = render::loadStateFile (untouched, temp.file ("missing.state"));
    EXPECT_THAT (missing.getErrorMessage().toStdString(), HasSubstr ("no such file"));
}

//==============================================================================
// The command line.
TEST (RendererArguments, ReadsEveryOptionInBothSpellings)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const juce::ArgumentList args ("zuvozez", juce::StringArray { "render", "in.wav", "out.wav",
                                                                  "--set", "voices=4 Voices", "--set=detune=60",
                                                                  "--state", "a.state", "--save-state=b.state",
                                                                  "--block", "256", "--no-tail", "--float" });
    render::RenderOptions options;
    const auto result = render::parseRenderArguments (args, options);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    EXPECT_EQ (options.input, cwd.getChildFile ("in.wav"));
    EXPECT_EQ (options.output, cwd.getChildFile ("out.wav"));
    EXPECT_EQ (options.assignments, (juce::StringArray { "voices=4 Voices", "detune=60" }));
    EXPECT_EQ (options.stateToLoad, cwd.getChildFile ("a.state"));
    EXPECT_EQ (options.stateToSave, cwd.getChildFile ("b.state"));
    EXPECT_EQ (options.settings.blockSize, 256);
    EXPECT_FALSE (options.settings.renderTail);
    EXPECT_TRUE (options.settings.floatOutput);

    render::RenderOptions defaults;
    ASSERT_TRUE (render::parseRenderArguments (juce::ArgumentList ("zuvozez", juce::StringArray { "render", "a.flac", "b.wav" }), defaults).wasOk());
    EXPECT_EQ (defaults.settings.blockSize, 512);
    EXPECT_TRUE (defaults.settings.renderTail);
    EXPECT_FALSE (defaults.settings.floatOutput);
    EXPECT_EQ (defaults.stateToLoad, juce::File());
    EXPECT_EQ (defaults.stateToSave, juce::File());
}

TEST (RendererArguments, RefusesMalformedCommandLines)
{
    struct Case
    {
        juce::StringArray args;
        const char* message;
    };

    const Case cases[] = {
        { { "render" }, "needs an input and an output" },
        { { "render", "in.wav" }, "needs an input and an output" },
        { { "render", "in.wav", "out.wav", "more.wav" }, "unexpected argument 'more.wav'" },
        { { "render", "in.wav", "out.wav", "--block", "0" }, "--block expects a whole number" },
        { { "render", "in.wav", "out.wav", "--block", "65537" }, "--block expects a whole number" },
        { { "render", "in.wav", "out.wav", "--block", "12x" }, "--block expects a whole number" },
        { { "render", "in.wav", "out.wav", "--block", "-5" }, "--block expects a whole number" },
        { { "render", "in.wav", "out.wav", "--block" }, "--block needs a value" },
        { { "render", "in.wav", "out.wav", "--set" }, "--set needs a value" },
        { { "render", "in.wav", "out.wav", "--state=" }, "--state needs a value" },
        { { "render", "in.wav", "out.wav", "--loud" }, "unknown option '--loud'" },
    };

    for (const auto& c : cases)
    {
        render::RenderOptions options;
        const auto result = render::parseRenderArguments (juce::ArgumentList ("zuvozez", c.args), options);
        EXPECT_TRUE (result.failed()) << c.args.joinIntoString (" ");
        EXPECT_THAT (result.getErrorMessage().toStdString(), HasSubstr (c.message)) << c.args.joinIntoString (" ");
    }
}

//==============================================================================
// The host promise, checked on a processor that records what it is given.
TEST (RendererHostPromise, PreparesAtTheFileRateAndRunsFixedBlocksThenTheTail)
{
    struct Case
    {
        int channels;
        int samples;
        int blockSize;
        bool tail;
    };

    const Case cases[] = {
        { 2, 1000, 256, true },  // 1000 + 2205 = 3205 = 12 x 256 + 133
        { 1, 1000, 256, true },
        { 2, 1024, 256, false }, // exact multiple: no short block
        { 1, 7, 512, false },    // shorter than one block
    };

    for (const auto& c : cases)
    {
        TempFolder temp;
        const auto input = offline::makeSignal (c.channels, c.samples, kRate);
        ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), input, kRate));

        juce::String error;
        auto reader = render::openInput (temp.file ("in.wav"), error);
        ASSERT_NE (reader, nullptr) << error;

        RecordingProcessor processor;
        render::RenderSettings settings;
        settings.blockSize = c.blockSize;
        settings.renderTail = c.tail;
        settings.floatOutput = true;
        const auto result = render::renderToWav (processor, *reader, temp.file ("out.wav"), settings);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        const int total = c.samples + (c.tail ? 2205 : 0);
        EXPECT_EQ (processor.prepareCalls, 1);
        EXPECT_EQ (processor.preparedRate, kRate);
        EXPECT_EQ (processor.preparedBlockSize, c.blockSize);
        EXPECT_EQ (processor.inputChannelsSeen, c.channels);
        EXPECT_TRUE (processor.secondChannelWasSilent);

        ASSERT_FALSE (processor.blockSizes.empty());
        int sum = 0;
        for (size_t i = 0; i < processor.blockSizes.size(); ++i)
        {
            sum += processor.blockSizes[i];
            if (i + 1 < processor.blockSizes.size())
            {
                EXPECT_EQ (processor.blockSizes[i], c.blockSize) << "block " << i;
            }
        }
        EXPECT_EQ (sum, total);
        EXPECT_LE (processor.blockSizes.back(), c.blockSize);

        const auto written = offline::readAudio (temp.file ("out.wav"));
        ASSERT_NE (written, nullptr);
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
    const juce::StringArray assignments { "voices=4 Voices", "detune=70", "timing=60", "doubles=-2" };

    for (const int channels : { 1, 2 })
    {
        TempFolder temp;
        const auto input = offline::makeSignal (channels, 9000, kRate);
        ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), input, kRate));

        render::RenderOptions options;
        options.input = temp.file ("in.wav");
        options.output = temp.file ("out.wav");
        options.assignments = assignments;
        options.settings.blockSize = 300;
        options.settings.floatOutput = true;
        const auto result = render::runRender (options);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        const auto written = offline::readAudio (temp.file ("out.wav"));
        ASSERT_NE (written, nullptr);
        EXPECT_TRUE (written->usesFloatingPointData);
        EXPECT_EQ (offline::maxDifference (written->samples, inProcessRender (input, 300, true, assignments)), 0.0f)
            << channels << " channel(s)";
    }
}

TEST (RendererOutput, WritesTwentyFourBitsByDefault)
{
    TempFolder temp;
    const auto input = offline::makeSignal (2, 5000, kRate);
    ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), input, kRate, 24));
    const auto input24 = offline::readAudio (temp.file ("in.wav"));
    ASSERT_NE (input24, nullptr);

    // Kept well below full scale so no sample clips in the file.
    const juce::StringArray assignments { "out=-12" };
    render::RenderOptions options;
    options.input = temp.file ("in.wav");
    options.output = temp.file ("out.wav");
    options.assignments = assignments;
    options.settings.renderTail = false;
    ASSERT_TRUE (render::runRender (options).wasOk());

    const auto written = offline::readAudio (temp.file ("out.wav"));
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->bitsPerSample, 24u);
    EXPECT_FALSE (written->usesFloatingPointData);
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

    const auto first = runProgram ({ "render", temp.file ("in.wav").getFullPathName(), temp.file ("first.wav").getFullPathName(),
                                     "--set", "voices=4 Voices", "--set", "detune=60", "--float", "--block", "256",
                                     "--save-state", temp.file ("used.state").getFullPathName() });
    ASSERT_EQ (first.exitCode, 0) << first.standardError;
    EXPECT_TRUE (first.standardError.isEmpty()) << first.standardError;
    EXPECT_TRUE (first.standardOutput.isEmpty()) << first.standardOutput;

    const auto written = offline::readAudio (temp.file ("first.wav"));
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (offline::maxDifference (written->samples, inProcessRender (input, 256, true, { "voices=4 Voices", "detune=60" })), 0.0f);

    DoublerProcessor restored;
    ASSERT_TRUE (render::loadStateFile (restored, temp.file ("used.state")).wasOk());
    EXPECT_FLOAT_EQ (realValue (restored, "voices"), 1.0f);
    EXPECT_FLOAT_EQ (realValue (restored, "detune"), 60.0f);

    // --state applies first, --set after it.
    const auto second = runProgram ({ "render", temp.file ("in.wav").getFullPathName(), temp.file ("second.wav").getFullPathName(),
                                      "--state", temp.file ("used.state").getFullPathName(), "--set", "detune=10", "--float" });
    ASSERT_EQ (second.exitCode, 0) << second.standardError;
    const auto secondWritten = offline::readAudio (temp.file ("second.wav"));
    ASSERT_NE (secondWritten, nullptr);
    EXPECT_EQ (offline::maxDifference (secondWritten->samples, inProcessRender (input, 512, true, { "voices=4 Voices", "detune=10" })), 0.0f);
}

TEST (RendererProgram, EveryErrorExitsNonZeroWithOneLineAndLeavesNothingBehind)
{
    struct Case
    {
        const char* name;
        juce::StringArray extraArgs; // after IN OUT; "IN"/"OUT" placeholders replaced
        const char* input;
        const char* output;
        const char* message;
    };

    const Case cases[] = {
        { "missing input", {}, "missing.wav", "out.wav", "no such file" },
        { "input is a folder", {}, "folder", "out.wav", "it is a folder" },
        { "unsupported format", {}, "notes.txt", "out.wav", "supported format" },
        { "unknown parameter", { "--set", "sparkle=3" }, "in.wav", "out.wav", "unknown parameter 'sparkle'" },
        { "out of range", { "--set", "detune=150" }, "in.wav", "out.wav", "out of range" },
        { "not a number", { "--set", "doubles=loud" }, "in.wav", "out.wav", "not a number" },
        { "unknown choice", { "--set", "voices=8 Voices" }, "in.wav", "out.wav", "unknown choice" },
        { "malformed state", { "--state", "bad.state" }, "in.wav", "out.wav", "malformed state file" },
        { "missing state", { "--state", "none.state" }, "in.wav", "out.wav", "no such file" },
        { "output folder missing", {}, "in.wav", "nowhere/out.wav", "does not exist" },
        { "output is a folder", {}, "in.wav", "folder", "it is a folder" },
        { "output is the input", {}, "in.wav", "in.wav", "is the input file" },
        { "state target is the input", { "--save-state", "in.wav" }, "in.wav", "out.wav", "other than IN and OUT" },
        { "bad block size", { "--block", "0" }, "in.wav", "out.wav", "--block" },
        { "unknown option", { "--fast" }, "in.wav", "out.wav", "unknown option" },
    };

    for (const auto& c : cases)
    {
        TempFolder temp;
        ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), offline::makeSignal (2, 3000, kRate), kRate));
        ASSERT_TRUE (temp.file ("notes.txt").replaceWithText ("not audio"));
        ASSERT_TRUE (temp.file ("bad.state").replaceWithText ("VC2!garbage"));
        ASSERT_TRUE (temp.file ("folder").createDirectory());
        juce::MemoryBlock inputBefore;
        ASSERT_TRUE (temp.file ("in.wav").loadFileAsData (inputBefore));
        const auto filesBefore = temp.fileNames();

        juce::StringArray args { "render", temp.file (c.input).getFullPathName(), temp.file (c.output).getFullPathName() };
        for (const auto& extra : c.extraArgs)
            args.add (extra.endsWith (".state") || extra.endsWith (".wav") ? temp.file (extra).getFullPathName() : extra);

        const auto run = runProgram (args);
        EXPECT_NE (run.exitCode, 0) << c.name;
        EXPECT_THAT (run.standardError.toStdString(), HasSubstr (c.message)) << c.name;
        EXPECT_TRUE (run.standardError.startsWith ("zuvozez: ")) << c.name << ": " << run.standardError;
        EXPECT_EQ (run.standardError.trimEnd().indexOfChar ('\n'), -1) << c.name << ": " << run.standardError;

        EXPECT_EQ (temp.fileNames(), filesBefore) << c.name;
        juce::MemoryBlock inputAfter;
        ASSERT_TRUE (temp.file ("in.wav").loadFileAsData (inputAfter));
        EXPECT_TRUE (inputAfter == inputBefore) << c.name;
    }
}

TEST (RendererProgram, AFailedRunLeavesAnExistingOutputAlone)
{
    TempFolder temp;
    ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), offline::makeSignal (1, 2000, kRate), kRate));
    ASSERT_TRUE (temp.file ("out.wav").replaceWithText ("previous render"));

    const auto run = runProgram ({ "render", temp.file ("in.wav").getFullPathName(), temp.file ("out.wav").getFullPathName(),
                                   "--set", "width=200" });
    EXPECT_NE (run.exitCode, 0);
    EXPECT_EQ (temp.file ("out.wav").loadFileAsString(), "previous render");
    EXPECT_EQ (temp.fileNames(), (juce::StringArray { "in.wav", "out.wav" }));
}

TEST (RendererProgram, PrintsHelpAndVersion)
{
    TempFolder temp;
    const auto help = runProgram ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_THAT (help.standardOutput.toStdString(), HasSubstr ("zuvozez render IN OUT"));
    EXPECT_THAT (help.standardOutput.toStdString(), HasSubstr ("--save-state FILE"));

    const auto version = runProgram ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_THAT (version.standardOutput.toStdString(), HasSubstr ("zuvozez 1."));

    const auto nothing = runProgram ({});
    EXPECT_NE (nothing.exitCode, 0);
    EXPECT_THAT (nothing.standardError.toStdString(), HasSubstr ("--help"));
}
