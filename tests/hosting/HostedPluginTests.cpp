// Loads the built VST3 and LV2 bundles through JUCE's own plug-in hosting,
// as a host we did not write would, and compares them with the processor
// compiled into this test.

#include "JuceHosting.h"
#include "OfflineProcessing.h"
#include "Processor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace
{
using hostedtest::Format;
using hostedtest::formatName;
using hostedtest::hasProductId;
using hostedtest::JuceHosting;
using hostedtest::kLv2PortSymbolPrefix;

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

struct Expected
{
    const char* id;
    const char* name;
    float min, max, defaultValue;
    juce::StringArray choices;
};

const std::vector<Expected>& expectedParameters()
{
    static const std::vector<Expected> table {
        { "bypass", "Bypass", 0, 1, 0, { "Active", "Bypass" } },
        { "voices", "Voices", 0, 1, 0, { "2 Voices", "4 Voices" } },
        { "detune", "Detune", 0, 100, 40, {} },
        { "timing", "Timing", 0, 100, 35, {} },
        { "width", "Width", 0, 100, 100, {} },
        { "lowcut", "Low Cut", 20, 800, 150, {} },
        { "doubles", "Doubles", -24, 6, -4, {} },
        { "dry", "Dry", 0, 1, 1, { "Off", "On" } },
        { "out", "Output", -24, 12, 0, {} },
    };
    return table;
}

// The product's nine parameters in the product's order. A bypass control a
// format adds of its own (LV2's "enabled" port) is not one of them. VST3 keeps
// the plug-in's order; JUCE's LV2 host lists its ports' parameters in its own
// order, so they are put in order by their IDs. A parameter that cannot be found
// leaves the list short.
std::vector<juce::AudioProcessorParameter*> productParameters (juce::AudioProcessor& processor)
{
    std::vector<juce::AudioProcessorParameter*> ordered;
    for (const auto& expected : expectedParameters())
        for (auto* param : processor.getParameters())
            if (hasProductId (param, expected.id))
                ordered.push_back (param);
    return ordered;
}

// A parameter's value in the product's own terms (choice index or number in
// its unit), read through the text the plug-in shows, as a host user sees it.
float shownValue (juce::AudioProcessorParameter& param, const Expected& expected)
{
    const auto text = param.getText (param.getValue(), 64).trim();
    if (! expected.choices.isEmpty())
        return (float) expected.choices.indexOf (text);
    return text.getFloatValue();
}

void setByText (juce::AudioProcessorParameter& param, const juce::String& text)
{
    // JUCE's LV2 host shows a switch port ("Dry") as "Off" or "On" but reads
    // only numbers back.
    if (param.isBoolean() && (text == "Off" || text == "On"))
    {
        param.setValueNotifyingHost (text == "On" ? 1.0f : 0.0f);
        return;
    }
    param.setValueNotifyingHost (param.getValueForText (text));
}

// The settings used by the state and audio tests, by parameter index.
const std::vector<std::pair<int, juce::String>>& nonDefaultSettings()
{
    static const std::vector<std::pair<int, juce::String>> settings {
        { 1, "4 Voices" },
        { 2, "73" },
        { 3, "12" },
        { 4, "64" },
        { 5, "333" },
        { 6, "-7.5" },
        { 7, "Off" },
        { 8, "3.2" },
    };
    return settings;
}

//==============================================================================
// A format's saved state with the product's blob in it replaced by `blob`.
juce::MemoryBlock hostStateWithBlob (Format format, const juce::MemoryBlock& hostState, const juce::MemoryBlock& blob)
{
    juce::MemoryBlock result;

    if (format == Format::vst3)
    {
        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")->addTextElement (blob.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary (state, result);
        return result;
    }

    const auto text = hostState.toString();
    const auto start = text.indexOf ("StateString>");
    const auto open = text.indexOfChar (start, '"');
    const auto close = text.indexOfChar (open + 1, '"');
    const auto replaced = text.substring (0, open + 1) + blob.toBase64Encoding() + text.substring (close);
    result.append (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
    return result;
}

//==============================================================================
class HostedPlugin : public ::testing::TestWithParam<Format>
{
protected:
    static void SetUpTestSuite() { formats = std::make_unique<JuceHosting>(); }
    static void TearDownTestSuite() { formats.reset(); }

    static std::unique_ptr<JuceHosting> formats;

    // Runs one block of silence so that a plug-in and its host exchange any
    // pending parameter values (LV2 reports them from its run call).
    static void runOneBlock (juce::AudioProcessor& processor)
    {
        processor.prepareToPlay (kRate, kBlock);
        processPreparedBlock (processor);
        processor.releaseResources();
    }

    // One block of silence through a processor already prepared.
    static void processPreparedBlock (juce::AudioProcessor& processor)
    {
        juce::AudioBuffer<float> silence (2, kBlock);
        silence.clear();
        juce::MidiBuffer midi;
        processor.processBlock (silence, midi);
    }
};

std::unique_ptr<JuceHosting> HostedPlugin::formats;

INSTANTIATE_TEST_SUITE_P (Bundles, HostedPlugin, ::testing::Values (Format::vst3, Format::lv2), formatName);
} // namespace

//==============================================================================
TEST_P (HostedPlugin, IsFoundByNameWithoutLatency)
{
    const auto& found = formats->describe (GetParam());
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "VO Zuvozez");
    EXPECT_FALSE (found[0]->isInstrument);

    const auto plugin = formats->load (GetParam());
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "VO Zuvozez");
    plugin->prepareToPlay (kRate, kBlock);
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    plugin->releaseResources();
}

TEST_P (HostedPlugin, ReportsTheTailWhereTheFormatCarriesOne)
{
    if (GetParam() == Format::lv2)
        GTEST_SKIP() << "LV2 has no tail property; JUCE's LV2 host always reports 0";

    const auto plugin = formats->load (GetParam());
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (kRate, kBlock);
    EXPECT_NEAR (plugin->getTailLengthSeconds(), 0.1, 1.0 / kRate);
    plugin->releaseResources();
}

TEST_P (HostedPlugin, ListsTheNineParametersWithTheirRangesAndDefaults)
{
    const auto plugin = formats->load (GetParam());
    ASSERT_NE (plugin, nullptr);

    const auto params = productParameters (*plugin);
    const auto& expected = expectedParameters();
    ASSERT_EQ (params.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        auto& param = *params[i];
        const auto& e = expected[i];
        SCOPED_TRACE (e.id);

        EXPECT_EQ (param.getName (64), e.name);

        // Hosts store session values against these IDs: VST3 numbers derived
        // from the parameter ID, LV2 control ports whose symbol it is.
        const auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (&param);
        ASSERT_NE (withId, nullptr);
        const auto expectedId = GetParam() == Format::vst3
            ? juce::String (juce::VST3ClientExtensions::convertJuceParameterId (e.id, true))
            : kLv2PortSymbolPrefix + juce::String (e.id);
        EXPECT_EQ (withId->getParameterID(), expectedId);

        if (! e.choices.isEmpty())
        {
            EXPECT_EQ (param.getNumSteps(), e.choices.size());
            EXPECT_EQ (param.getText (0.0f, 64), e.choices[0]);
            EXPECT_EQ (param.getText (1.0f, 64), e.choices[1]);
            EXPECT_EQ (param.getText (param.getDefaultValue(), 64), e.choices[(int) e.defaultValue]);
        }
        else
        {
            const float tolerance = 1.0e-4f * (e.max - e.min);
            EXPECT_NEAR (param.getText (0.0f, 64).getFloatValue(), e.min, tolerance);
            EXPECT_NEAR (param.getText (1.0f, 64).getFloatValue(), e.max, tolerance);
            EXPECT_NEAR (param.getText (param.getDefaultValue(), 64).getFloatValue(), e.defaultValue, tolerance);
        }

        EXPECT_NEAR (shownValue (param, e), e.defaultValue, 1.0e-4f * (e.max - e.min));
    }
}

TEST_P (HostedPlugin, AcceptsMonoAndStereoInWithStereoOutOnly)
{
    const auto plugin = formats->load (GetParam());
    ASSERT_NE (plugin, nullptr);

    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        Set in, out;
        bool vst3, lv2;
    };

    // LV2 ports are fixed in the bundle's manifest: the wrapper declares the
    // default stereo pair, so a mono source reaches LV2 on both inputs.
    const Case cases[] = {
        { "stereo to stereo", Set::stereo(), Set::stereo(), true, true },
        { "mono to stereo", Set::mono(), Set::stereo(), true, false },
        // A VST3 host may always deactivate a bus; the wrapper then keeps the
        // processor in a layout it supports and feeds it silence.
        { "no input to stereo", Set::disabled(), Set::stereo(), true, false },
        { "LCR to stereo", Set::createLCR(), Set::stereo(), false, false },
        { "5.1 to stereo", Set::create5point1(), Set::stereo(), false, false },
        { "two discrete to stereo", Set::discreteChannels (2), Set::stereo(), false, false },
        { "stereo to mono", Set::stereo(), Set::mono(), false, false },
        { "mono to mono", Set::mono(), Set::mono(), false, false },
        { "stereo to 5.1", Set::stereo(), Set::create5point1(), false, false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), GetParam() == Format::vst3 ? c.vst3 : c.lv2) << c.name;
    }

    // The layout a host asks for is the one it then runs.
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::stereo());
    if (GetParam() == Format::vst3)
    {
        ASSERT_TRUE (plugin->setBusesLayout (mono));
        EXPECT_EQ (plugin->getTotalNumInputChannels(), 1);
        EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    }
}

//==============================================================================
// The same input and the same parameter changes give the same audio through
// the hosted plug-in as through the processor in-process.
TEST_P (HostedPlugin, SoundsLikeTheInProcessProcessor)
{
    // Changes as a user would type them, applied at block boundaries.
    const std::vector<std::pair<int, std::vector<std::pair<int, juce::String>>>> automation {
        { 0, { { 1, "4 Voices" }, { 2, "70" }, { 3, "60" } } },
        { 8192, { { 4, "30" }, { 5, "400" } } },
        { 16384, { { 7, "Off" }, { 6, "-8.5" }, { 1, "2 Voices" } } },
        { 24576, { { 8, "-6" }, { 2, "15" } } },
        { 28672, { { 0, "Bypass" } } },
        { 30720, { { 0, "Active" }, { 7, "On" } } },
    };

    for (const int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels == 2 ? "stereo source" : "mono source");
        const auto input = offline::makeSignal (channels, 36000, kRate);

        // The LV2 takes the values on its control ports at its first run after
        // activation as its starting values (a host that fills its ports only
        // then, as lv2file does, gets them from the first sample): its
        // reference has the first changes before it is prepared.
        const auto run = [&] (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& source, bool monoLayout,
                              bool firstChangesAreStartingValues = false) {
            if (monoLayout)
            {
                juce::AudioProcessor::BusesLayout layout;
                layout.inputBuses.add (juce::AudioChannelSet::mono());
                layout.outputBuses.add (juce::AudioChannelSet::stereo());
                EXPECT_TRUE (processor.setBusesLayout (layout));
            }

            const auto params = productParameters (processor);
            std::vector<offline::ParameterChange> changes;
            for (const auto& [atSample, settings] : automation)
            {
                const auto apply = [params, batch = settings] {
                    for (const auto& [index, text] : batch)
                        setByText (*params[(size_t) index], text);
                };
                if (atSample == 0 && firstChangesAreStartingValues)
                    apply();
                else
                    changes.push_back ({ atSample, apply });
            }

            return offline::processInBlocks (processor, source, kRate, kBlock, 4410, changes);
        };

        DoublerProcessor inProcess;
        const auto expected = run (inProcess, input, channels == 1, GetParam() == Format::lv2);

        const auto plugin = formats->load (GetParam());
        ASSERT_NE (plugin, nullptr);
        ASSERT_EQ (productParameters (*plugin).size(), expectedParameters().size());

        // A host gives a mono source to the VST3 through the mono-in layout and
        // to the LV2, whose ports are fixed to stereo, on both inputs.
        const bool lv2Mono = channels == 1 && GetParam() == Format::lv2;
        auto hostInput = input;
        if (lv2Mono)
        {
            hostInput.setSize (2, input.getNumSamples(), true);
            hostInput.copyFrom (1, 0, input, 0, 0, input.getNumSamples());
        }

        const auto actual = run (*plugin, hostInput, channels == 1 && ! lv2Mono);

        ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples());
        EXPECT_GT (expected.getMagnitude (0, expected.getNumSamples()), 0.1f);
        EXPECT_LE (offline::maxDifference (actual, expected), 1.0e-5f);
    }
}

//==============================================================================
// State saved by the host restores in-process, and the other way round.
TEST_P (HostedPlugin, StateSavedByTheHostRestoresInProcess)
{
    const auto plugin = formats->load (GetParam());
    ASSERT_NE (plugin, nullptr);

    // Set while the plug-in plays: JUCE's LV2 host makes a new instance at
    // each preparation and carries over only what the old instance's ports
    // held, which values set since its last run are not yet.
    const auto params = productParameters (*plugin);
    ASSERT_EQ (params.size(), expectedParameters().size());
    plugin->prepareToPlay (kRate, kBlock);
    for (const auto& [index, text] : nonDefaultSettings())
        setByText (*params[(size_t) index], text);
    processPreparedBlock (*plugin);
    plugin->releaseResources();

    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    const auto blob = JuceHosting::blob (GetParam(), hostState);
    ASSERT_GT (blob.getSize(), 8u);

    DoublerProcessor restored;
    restored.setStateInformation (blob.getData(), (int) blob.getSize());

    const auto restoredParams = productParameters (restored);
    const auto& expected = expectedParameters();
    ASSERT_EQ (restoredParams.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto wanted = [&] {
            for (const auto& [index, text] : nonDefaultSettings())
                if ((size_t) index == i)
                    return expected[i].choices.isEmpty() ? text.getFloatValue() : (float) expected[i].choices.indexOf (text);
            return expected[i].defaultValue;
        }();
        EXPECT_FLOAT_EQ (shownValue (*restoredParams[i], expected[i]), wanted) << expected[i].id;
    }
}

TEST_P (HostedPlugin, StateSavedInProcessRestoresInTheHost)
{
    DoublerProcessor source;
    const auto sourceParams = productParameters (source);
    for (const auto& [index, text] : nonDefaultSettings())
        setByText (*sourceParams[(size_t) index], text);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    const auto plugin = formats->load (GetParam());
    ASSERT_NE (plugin, nullptr);

    // A host hands the blob back inside its own state format.
    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    const auto toRestore = hostStateWithBlob (GetParam(), hostState, blob);
    plugin->setStateInformation (toRestore.getData(), (int) toRestore.getSize());
    runOneBlock (*plugin);

    // What the host shows: the VST3's parameters follow the state. An LV2
    // host's control ports are the host's own (a state from elsewhere does not
    // move them; the plug-in's editor writes them when it opens), so there the
    // state the host saves again shows what the plug-in took.
    const auto& expected = expectedParameters();
    if (GetParam() == Format::vst3)
    {
        const auto params = productParameters (*plugin);
        ASSERT_EQ (params.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR (shownValue (*params[i], expected[i]), shownValue (*sourceParams[i], expected[i]),
                         1.0e-4f * (expected[i].max - expected[i].min))
                << expected[i].id;
    }
    else
    {
        juce::MemoryBlock savedAgain;
        plugin->getStateInformation (savedAgain);
        const auto blobAgain = JuceHosting::blob (GetParam(), savedAgain);
        DoublerProcessor taken;
        taken.setStateInformation (blobAgain.getData(), (int) blobAgain.getSize());
        const auto takenParams = productParameters (taken);
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ (shownValue (*takenParams[i], expected[i]), shownValue (*sourceParams[i], expected[i])) << expected[i].id;
    }

    // And the restored plug-in sounds like the processor it came from.
    const auto input = offline::makeSignal (2, 12000, kRate);
    // The VST3 instance keeps running across preparations (its modulation too),
    // so the reference first runs the same silent block. JUCE's LV2 host makes
    // a new instance at every prepareToPlay and hands it the state before
    // activating it, so the plug-in starts afresh with the state's values: the
    // reference too.
    DoublerProcessor reference;
    reference.setStateInformation (blob.getData(), (int) blob.getSize());
    if (GetParam() == Format::vst3)
        runOneBlock (reference);
    const auto expectedAudio = offline::processInBlocks (reference, input, kRate, kBlock, 0);
    const auto actualAudio = offline::processInBlocks (*plugin, input, kRate, kBlock, 0);
    EXPECT_LE (offline::maxDifference (actualAudio, expectedAudio), 1.0e-5f);
}

//==============================================================================
// One bypass: the host's bypass control is the product's "bypass", and a
// bypassed plug-in gives its input, a mono input on both output channels.
namespace
{
// Runs `input` through in blocks as a host does while it bypasses the plug-in
// itself (processBlockBypassed) or plays it (processBlock). The channels
// beyond the input start cleared, as a host hands them over.
juce::AudioBuffer<float> runBlocks (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input, bool hostBypassed,
                                    const std::function<void()>& afterPreparing = {})
{
    processor.setRateAndBufferSizeDetails (kRate, kBlock);
    processor.prepareToPlay (kRate, kBlock);
    if (afterPreparing)
        afterPreparing();

    // A JUCE host bypassing a node also sets its bypass parameter, after the
    // preparation (JUCE's LV2 host makes a new instance there).
    if (hostBypassed)
        if (auto* hostBypass = processor.getBypassParameter())
            hostBypass->setValueNotifyingHost (1.0f);

    const int numIn = processor.getTotalNumInputChannels();
    const int numOut = processor.getTotalNumOutputChannels();
    juce::AudioBuffer<float> output (numOut, input.getNumSamples());
    juce::AudioBuffer<float> block (std::max (numIn, numOut), kBlock);
    juce::MidiBuffer midi;

    for (int position = 0; position < input.getNumSamples(); position += kBlock)
    {
        const int n = std::min (kBlock, input.getNumSamples() - position);
        block.setSize (block.getNumChannels(), n, false, false, true);
        block.clear();
        for (int channel = 0; channel < std::min (numIn, input.getNumChannels()); ++channel)
            block.copyFrom (channel, 0, input, channel, position, n);

        if (hostBypassed)
            processor.processBlockBypassed (block, midi);
        else
            processor.processBlock (block, midi);

        for (int channel = 0; channel < numOut; ++channel)
            output.copyFrom (channel, position, block, channel, 0, n);
    }

    processor.releaseResources();
    return output;
}

bool setMonoIn (juce::AudioProcessor& processor)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    return processor.setBusesLayout (layout);
}

// How a bypass reaches the plug-in: the host's own bypass, or the product's
// "bypass" parameter set to "Bypass".
struct BypassCase
{
    const char* name;
    int sourceChannels;
    bool byHost;
};

const BypassCase kBypassCases[] {
    { "mono source, host's bypass", 1, true },
    { "mono source, Bypass parameter", 1, false },
    { "stereo source, host's bypass", 2, true },
    { "stereo source, Bypass parameter", 2, false },
};

// The largest difference between each output channel and the source channel
// it should carry (the mono source on both).
float bypassError (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& source)
{
    float worst = 0.0f;
    for (int channel = 0; channel < output.getNumChannels(); ++channel)
    {
        const int from = std::min (channel, source.getNumChannels() - 1);
        for (int i = 0; i < output.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (output.getSample (channel, i) - source.getSample (from, i)));
    }
    return worst;
}
} // namespace

TEST_P (HostedPlugin, BypassedGivesTheInputOnBothChannels)
{
    for (const auto& c : kBypassCases)
    {
        SCOPED_TRACE (c.name);
        const auto source = offline::makeSignal (c.sourceChannels, 6000, kRate);

        const auto plugin = formats->load (GetParam());
        ASSERT_NE (plugin, nullptr);

        // A mono source reaches the VST3 through its mono-in layout and the
        // LV2, whose ports are fixed to stereo, on both inputs.
        auto hostInput = source;
        if (c.sourceChannels == 1)
        {
            if (GetParam() == Format::vst3)
            {
                ASSERT_TRUE (setMonoIn (*plugin));
            }
            else
            {
                hostInput.setSize (2, source.getNumSamples(), true);
                hostInput.copyFrom (1, 0, source, 0, 0, source.getNumSamples());
            }
        }

        if (c.byHost)
        {
            // As a JUCE host bypasses a node: its bypass parameter on, then
            // processBlockBypassed (the LV2's is its "enabled" port, inverted).
            auto* hostBypass = plugin->getBypassParameter();
            ASSERT_NE (hostBypass, nullptr);
            hostBypass->setValueNotifyingHost (1.0f);
        }
        // The product's "Bypass" is set once the plug-in is prepared (JUCE's LV2
        // host makes a new instance there, keeping what its ports held).
        const auto params = productParameters (*plugin);
        ASSERT_EQ (params.size(), expectedParameters().size());
        const auto setBypass = [&] {
            if (! c.byHost)
                setByText (*params[0], "Bypass");
        };

        const auto output = runBlocks (*plugin, hostInput, c.byHost, setBypass);
        ASSERT_EQ (output.getNumChannels(), 2);
        EXPECT_GT (source.getMagnitude (0, source.getNumSamples()), 0.1f);
        EXPECT_EQ (bypassError (output, source), 0.0f);
    }
}

TEST_P (HostedPlugin, TheHostsBypassIsTheProductsBypass)
{
    const auto plugin = formats->load (GetParam());
    ASSERT_NE (plugin, nullptr);
    const auto params = productParameters (*plugin);
    ASSERT_EQ (params.size(), expectedParameters().size());
    auto* hostBypass = plugin->getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);

    const auto oneBlock = offline::makeSignal (2, kBlock, kRate);
    const auto shownBypass = [&] { return shownValue (*params[0], expectedParameters()[0]); };
    // The plug-in's own "bypass", as its saved state carries it.
    const auto savedBypass = [&] {
        juce::MemoryBlock hostState;
        plugin->getStateInformation (hostState);
        const auto blob = JuceHosting::blob (GetParam(), hostState);
        DoublerProcessor restored;
        restored.setStateInformation (blob.getData(), (int) blob.getSize());
        return restored.apvts.getRawParameterValue ("bypass")->load();
    };

    if (GetParam() == Format::lv2)
    {
        // JUCE's LV2 wrapper would pin a designated bypass parameter to the
        // host's "enabled" port on every run, so the LV2 keeps that port apart
        // from "bypass": the host's bypass still passes the input (see above)
        // and leaves the product's parameter as it was.
        EXPECT_FALSE (hasProductId (hostBypass, "bypass"));
        hostBypass->setValueNotifyingHost (1.0f);
        runBlocks (*plugin, oneBlock, true);
        EXPECT_EQ (shownBypass(), 0.0f);
        EXPECT_EQ (savedBypass(), 0.0f);
        return;
    }

    // No second "Bypass": the nine parameters are all there is, and the one
    // the host bypasses with is the product's.
    EXPECT_EQ (plugin->getParameters().size(), (int) expectedParameters().size());
    EXPECT_EQ (hostBypass, params[0]);
    EXPECT_TRUE (hasProductId (hostBypass, "bypass"));
    EXPECT_EQ (hostBypass->getName (64), "Bypass");

    // The host bypassing the plug-in switches "bypass", and playing it again
    // switches it back.
    runBlocks (*plugin, oneBlock, true);
    EXPECT_EQ (shownBypass(), 1.0f);
    EXPECT_EQ (savedBypass(), 1.0f);
    runBlocks (*plugin, oneBlock, false);
    EXPECT_EQ (shownBypass(), 0.0f);
    EXPECT_EQ (savedBypass(), 0.0f);

    // And the host's bypass control follows the product's parameter.
    setByText (*params[0], "Bypass");
    EXPECT_GE (hostBypass->getValue(), 0.5f);
}

//==============================================================================
// The processor in-process: what each plug-in wrapper and a host hosting it
// directly (an audio graph) see.
TEST (InProcessBypass, BypassParameterIsTheHostsExceptUnderTheLv2Wrapper)
{
    struct Case
    {
        const char* name;
        juce::AudioProcessor::WrapperType wrapper;
        bool designated;
    };
    const Case cases[] {
        { "no wrapper", juce::AudioProcessor::wrapperType_Undefined, true },
        { "VST3", juce::AudioProcessor::wrapperType_VST3, true },
        { "AU", juce::AudioProcessor::wrapperType_AudioUnit, true },
        { "Standalone", juce::AudioProcessor::wrapperType_Standalone, true },
        { "LV2", juce::AudioProcessor::wrapperType_LV2, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // What each wrapper does before it creates the processor.
        juce::AudioProcessor::setTypeOfNextNewPlugin (c.wrapper);
        DoublerProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        EXPECT_EQ (processor.wrapperType, c.wrapper);
        EXPECT_EQ (processor.getBypassParameter(), c.designated ? processor.apvts.getParameter ("bypass") : nullptr);
    }
}

TEST (InProcessBypass, BypassedGivesTheInputOnBothChannels)
{
    for (const auto& c : kBypassCases)
    {
        SCOPED_TRACE (c.name);
        const auto source = offline::makeSignal (c.sourceChannels, 6000, kRate);

        DoublerProcessor processor;
        if (c.sourceChannels == 1)
        {
            ASSERT_TRUE (setMonoIn (processor));
        }
        if (! c.byHost)
            setByText (*processor.apvts.getParameter ("bypass"), "Bypass");

        const auto output = runBlocks (processor, source, c.byHost);
        ASSERT_EQ (output.getNumChannels(), 2);
        EXPECT_EQ (bypassError (output, source), 0.0f);
    }
}
