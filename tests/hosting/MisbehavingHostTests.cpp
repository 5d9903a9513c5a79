// The built plug-ins driven as careless hosts drive them: blocks longer than
// announced, NaN and infinite parameter values, an editor left open while the
// plug-in goes away, calls out of order, odd rates and channel counts, a
// state restored while audio runs. The VST3 is driven straight through its
// interfaces by a small host of our own (Vst3TestHost.h); both bundles also
// through JUCE's own hosting.

#include "BadParameterValues.h"
#include "JuceHosting.h"
#include "MessageLoop.h"
#include "OfflineProcessing.h"
#include "Processor.h"
#include "SavedState.h"
#include "Vst3TestHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

namespace
{
constexpr double kRate = 44100.0;

//==============================================================================
// The raw VST3: runs `input` through a fresh instance prepared for
// `announced` samples, in blocks of `blockSize`, with separate input and
// output buffers. Returns the output, or nothing if the plug-in could not be
// loaded or refused a call.
std::optional<juce::AudioBuffer<float>> renderVst3 (const juce::AudioBuffer<float>& input, double sampleRate,
                                                    int announced, int blockSize)
{
    vst3host::Instance plugin (VX_VST3_BINARY);
    if (! plugin.isValid())
        return std::nullopt;
    plugin.start (sampleRate, announced);

    const int total = input.getNumSamples();
    juce::AudioBuffer<float> output (2, total);
    juce::AudioBuffer<float> in (2, blockSize), out (2, blockSize);

    for (int position = 0; position < total; position += blockSize)
    {
        const int n = std::min (blockSize, total - position);
        out.clear();
        for (int channel = 0; channel < 2; ++channel)
            in.copyFrom (channel, 0, input, channel, position, n);

        if (plugin.process ({ in.getWritePointer (0), in.getWritePointer (1) },
                            { out.getWritePointer (0), out.getWritePointer (1) }, n)
            != Steinberg::kResultTrue)
            return std::nullopt;

        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, position, out, channel, 0, n);
    }

    plugin.stop();
    return output;
}

bool allFinite (const float* samples, int n)
{
    return std::all_of (samples, samples + n, [] (float x) { return std::isfinite (x); });
}

//==============================================================================
// JUCE's own hosting of both bundles (JuceHosting.h).
using hostedtest::Format;
using hostedtest::formatName;
using hostedtest::JuceHosting;

class MisbehavingHost : public ::testing::TestWithParam<Format>
{
protected:
    static void SetUpTestSuite() { hosting = std::make_unique<JuceHosting>(); }
    static void TearDownTestSuite() { hosting.reset(); }

    static std::unique_ptr<JuceHosting> hosting;
};

std::unique_ptr<JuceHosting> MisbehavingHost::hosting;

INSTANTIATE_TEST_SUITE_P (Bundles, MisbehavingHost, ::testing::Values (Format::vst3, Format::lv2), formatName);
} // namespace

//==============================================================================
// Blocks longer than the maximum announced in setupProcessing (forbidden by
// the VST3 rules, sent by hosts all the same in variable-size and offline
// renders) sound as the same audio in blocks of the announced size.
TEST (Vst3LongerBlocksThanAnnounced, SoundAsTheAnnouncedSizeWould)
{
    struct Case
    {
        int announced, sent;
    };
    const Case cases[] { { 64, 65 }, { 512, 1000 }, { 64, 64 * 9 + 5 }, { 1, 7 }, { 0, 100 }, { -5, 100 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("announced " + std::to_string (c.announced) + ", sent " + std::to_string (c.sent));
        const auto input = offline::makeSignal (2, c.sent * 12, kRate);

        const auto expected = renderVst3 (input, kRate, c.announced, std::max (1, c.announced));
        const auto actual = renderVst3 (input, kRate, c.announced, c.sent);
        ASSERT_TRUE (expected.has_value() && actual.has_value());
        EXPECT_GT (expected->getMagnitude (0, expected->getNumSamples()), 0.1f);
        EXPECT_EQ (offline::maxDifference (*actual, *expected), 0.0f);
    }
}

//==============================================================================
// What JUCE's hosting hands the plug-in when its user sets a parameter to NaN
// or an infinity: its LV2 host clamps an infinity to the end of the control
// port's range before it leaves the host. Nothing when the value reaches the
// plug-in as it is (a NaN on an LV2 port; anything from its VST3 host, which
// clamped only while announcing the value, and a NaN or an infinity is no
// longer announced).
std::optional<float> sentByJuceHost (Format format, const badvalues::Row& row)
{
    if (format != Format::lv2)
        return std::nullopt;
    if (std::isinf (row.normalised))
        return row.normalised > 0.0f ? 1.0f : 0.0f;
    return std::nullopt;
}

// A NaN or an infinity from the host for one parameter, for a few blocks: the
// plug-in keeps the value in force where the bad value reaches it, and takes
// what the host made of it otherwise, so the output equals that of an
// instance that was sent the host's finite stand-in (or nothing) to the bit,
// and a state saved meanwhile reopens with the same value as that instance's.
TEST_P (MisbehavingHost, NonFiniteParameterValuesNeverReachTheEngineNorTheSavedState)
{
    for (const auto& row : badvalues::rows())
    {
        SCOPED_TRACE (std::string (row.id) + " set to " + row.name);

        const auto sent = sentByJuceHost (GetParam(), row);
        auto standIn = row;
        standIn.normalised = sent.value_or (0.0f);

        const auto reference = hosting->load (GetParam());
        ASSERT_NE (reference, nullptr);
        auto* referenceParam = JuceHosting::parameter (*reference, row.id);
        ASSERT_NE (referenceParam, nullptr);
        juce::MemoryBlock referenceState;
        const auto expected = badvalues::render (*reference, *referenceParam, row.id, sent ? &standIn : nullptr,
                                                 [&] { reference->getStateInformation (referenceState); });
        if (! sent)
            reference->getStateInformation (referenceState);

        const auto plugin = hosting->load (GetParam());
        ASSERT_NE (plugin, nullptr);
        auto* param = JuceHosting::parameter (*plugin, row.id);
        ASSERT_NE (param, nullptr);
        juce::MemoryBlock hostState;
        const auto actual = badvalues::render (*plugin, *param, row.id, &row, [&] { plugin->getStateInformation (hostState); });

        EXPECT_TRUE (badvalues::allFinite (actual));
        EXPECT_EQ (offline::maxDifference (actual, expected), 0.0f);

        const auto reopen = [&] (const juce::MemoryBlock& saved) {
            const auto blob = JuceHosting::blob (GetParam(), saved);
            std::unique_ptr<juce::XmlElement> state;
            EXPECT_TRUE (savedstate::read (blob.getData(), (int) blob.getSize(), state).wasOk());
            DoublerProcessor reopened;
            reopened.setStateInformation (blob.getData(), (int) blob.getSize());
            return reopened.apvts.getRawParameterValue (row.id)->load();
        };
        EXPECT_EQ (reopen (hostState), reopen (referenceState));
    }
}

// The same values sent straight through the VST3 interface, as a host that
// does not clamp them sends them: the NaN or infinity reaches the plug-in's
// wrapper, and the plug-in keeps the value in force from then on.
TEST (Vst3NonFiniteParameterValues, ReachingThePlugInChangeNothing)
{
    const auto input = badvalues::input();
    const auto render = [&input] (const badvalues::Row& row, bool sendBad) {
        vst3host::Instance plugin (VX_VST3_BINARY);
        juce::AudioBuffer<float> output (2, input.getNumSamples());
        if (! plugin.isValid())
        {
            ADD_FAILURE() << "cannot load the VST3";
            return output;
        }

        const auto id = (Steinberg::Vst::ParamID) juce::VST3ClientExtensions::convertJuceParameterId (row.id, true);
        plugin.start (badvalues::kRate, badvalues::kBlock);
        juce::AudioBuffer<float> block (2, badvalues::kBlock);
        for (int b = 0; b < badvalues::kBlocks; ++b)
        {
            for (int channel = 0; channel < 2; ++channel)
                block.copyFrom (channel, 0, input, channel, b * badvalues::kBlock, badvalues::kBlock);
            vst3host::OneParameterChange start (id, badvalues::startValue (row.id)), bad (id, row.normalised);
            auto* changes = b == 0 ? &start : (sendBad && b == badvalues::kBadFrom ? &bad : nullptr);
            EXPECT_EQ (plugin.process ({ block.getWritePointer (0), block.getWritePointer (1) },
                                       { block.getWritePointer (0), block.getWritePointer (1) }, badvalues::kBlock,
                                       changes),
                       Steinberg::kResultOk);
            for (int channel = 0; channel < 2; ++channel)
                output.copyFrom (channel, b * badvalues::kBlock, block, channel, 0, badvalues::kBlock);
        }
        plugin.stop();
        return output;
    };

    for (const auto& row : badvalues::rows())
    {
        SCOPED_TRACE (std::string (row.id) + " set to " + row.name);
        const auto expected = render (row, false);
        const auto actual = render (row, true);
        EXPECT_TRUE (badvalues::allFinite (actual));
        EXPECT_EQ (offline::maxDifference (actual, expected), 0.0f);
    }
}

// The edit controller's side: a host's (or a host script's) NaN or infinity
// handed to setParamNormalized is not a value, so the controller goes on
// reporting the value in force, which is what the host shows and saves.
TEST (Vst3NonFiniteParameterValues, TheControllerKeepsReportingTheValueInForce)
{
    vst3host::Instance plugin (VX_VST3_BINARY);
    ASSERT_TRUE (plugin.isValid());
    ASSERT_NE (plugin.controller, nullptr);

    for (const auto* id : badvalues::kParameterIds)
    {
        SCOPED_TRACE (id);
        const auto vstId = (Steinberg::Vst::ParamID) juce::VST3ClientExtensions::convertJuceParameterId (id, true);
        const auto before = plugin.controller->getParamNormalized (vstId);
        ASSERT_TRUE (std::isfinite (before));
        for (const double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity() })
        {
            plugin.controller->setParamNormalized (vstId, bad);
            EXPECT_EQ (plugin.controller->getParamNormalized (vstId), before) << bad;
        }
    }
}

//==============================================================================
// A host that releases the plug-in while its editor is open (a track deleted
// with its window open): the editor's timers go on firing until the host
// closes the view, and neither they nor the closing touch a deleted processor.
TEST (Vst3EditorLeftOpen, OutlivesTheComponentsRelease)
{
    auto& host = vst3host::HostContext::get();
    auto plugin = std::make_unique<vst3host::Instance> (VX_VST3_BINARY);
    ASSERT_TRUE (plugin->isValid());
    ASSERT_NE (plugin->controller, nullptr);

    plugin->start (kRate, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    for (int block = 0; block < 8; ++block)
    {
        buffer.clear();
        buffer.setSample (0, 0, 0.5f);
        plugin->process ({ buffer.getWritePointer (0), buffer.getWritePointer (1) },
                         { buffer.getWritePointer (0), buffer.getWritePointer (1) }, 256);
    }

    auto view = Steinberg::owned (plugin->controller->createView (Steinberg::Vst::ViewType::kEditor));
    ASSERT_NE (view, nullptr);
    host.pump (150); // the editor ticks: meter, screen

    plugin->stop();
    plugin.reset();  // controller and component terminated and released
    host.pump (300); // the editor's timers fire on

    view = nullptr; // the host closes the window at last
    host.pump (50);
}

//==============================================================================
// Calls out of the VST3 order: processing before activation, after
// deactivation and without a setupProcessing at all, and blocks of no samples.
TEST (Vst3CarelessHost, ProcessingOutOfOrderGivesFiniteOutput)
{
    juce::AudioBuffer<float> buffer (2, 256);
    const auto processBlock = [&buffer] (vst3host::Instance& plugin, int numSamples) {
        buffer.clear();
        buffer.setSample (0, 0, 0.5f);
        plugin.process ({ buffer.getWritePointer (0), buffer.getWritePointer (1) },
                        { buffer.getWritePointer (0), buffer.getWritePointer (1) }, numSamples);
        return allFinite (buffer.getReadPointer (0), 256) && allFinite (buffer.getReadPointer (1), 256);
    };

    {
        SCOPED_TRACE ("never set up or activated");
        vst3host::Instance plugin (VX_VST3_BINARY);
        ASSERT_TRUE (plugin.isValid());
        EXPECT_TRUE (processBlock (plugin, 256));
    }
    {
        SCOPED_TRACE ("set up, not activated");
        vst3host::Instance plugin (VX_VST3_BINARY);
        ASSERT_TRUE (plugin.isValid());
        plugin.setup (kRate, 256);
        EXPECT_TRUE (processBlock (plugin, 256));
    }
    {
        SCOPED_TRACE ("after deactivation, and after processing was switched off");
        vst3host::Instance plugin (VX_VST3_BINARY);
        ASSERT_TRUE (plugin.isValid());
        plugin.start (kRate, 256);
        EXPECT_TRUE (processBlock (plugin, 256));
        plugin.processor->setProcessing (false);
        EXPECT_TRUE (processBlock (plugin, 256));
        plugin.component->setActive (false);
        EXPECT_TRUE (processBlock (plugin, 256));
    }
}

TEST (Vst3CarelessHost, BlocksOfNoSamplesChangeNothing)
{
    const auto input = offline::makeSignal (2, 256 * 20, kRate);
    const auto expected = renderVst3 (input, kRate, 256, 256);
    ASSERT_TRUE (expected.has_value());

    vst3host::Instance plugin (VX_VST3_BINARY);
    ASSERT_TRUE (plugin.isValid());
    plugin.start (kRate, 256);
    juce::AudioBuffer<float> output (2, input.getNumSamples()), in (2, 256), out (2, 256);
    for (int position = 0; position < input.getNumSamples(); position += 256)
    {
        for (int channel = 0; channel < 2; ++channel)
            in.copyFrom (channel, 0, input, channel, position, 256);
        // An empty block with buffers, and a parameter flush with none.
        EXPECT_EQ (plugin.process ({ in.getWritePointer (0), in.getWritePointer (1) },
                                   { out.getWritePointer (0), out.getWritePointer (1) }, 0),
                   Steinberg::kResultTrue);
        EXPECT_EQ (plugin.process ({}, {}, 0), Steinberg::kResultTrue);
        plugin.process ({ in.getWritePointer (0), in.getWritePointer (1) },
                        { out.getWritePointer (0), out.getWritePointer (1) }, 256);
        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, position, out, channel, 0, 256);
    }
    plugin.stop();
    EXPECT_EQ (offline::maxDifference (output, *expected), 0.0f);
}

// A host that hands over 1 to 8 channels in and out whatever the layout: the
// channels it gets back are finite.
TEST (Vst3CarelessHost, AnyChannelCountsInAndOut)
{
    vst3host::Instance plugin (VX_VST3_BINARY);
    ASSERT_TRUE (plugin.isValid());
    plugin.start (kRate, 128);

    juce::AudioBuffer<float> in (8, 128), out (8, 128);
    for (int numIn = 1; numIn <= 8; ++numIn)
        for (int numOut = 1; numOut <= 8; ++numOut)
        {
            SCOPED_TRACE (std::to_string (numIn) + " in, " + std::to_string (numOut) + " out");
            in.clear();
            for (int channel = 0; channel < numIn; ++channel)
                in.setSample (channel, 3, 0.5f);
            for (int channel = 0; channel < 8; ++channel)
                juce::FloatVectorOperations::fill (out.getWritePointer (channel), std::numeric_limits<float>::quiet_NaN(), 128);

            std::vector<float*> inputs, outputs;
            for (int channel = 0; channel < numIn; ++channel)
                inputs.push_back (in.getWritePointer (channel));
            for (int channel = 0; channel < numOut; ++channel)
                outputs.push_back (out.getWritePointer (channel));
            plugin.process (inputs, outputs, 128);

            for (int channel = 0; channel < numOut; ++channel)
                EXPECT_TRUE (allFinite (out.getReadPointer (channel), 128)) << "output channel " << channel;
        }
    plugin.stop();
}

// Sample rates no host should announce: the plug-in runs on; at 0 and NaN
// (taken as no rate) its output stays finite.
TEST (Vst3CarelessHost, OddSampleRatesAtSetup)
{
    struct Case
    {
        const char* name;
        double rate;
        bool finite; // whether the output must stay finite
    };
    // At 1e9 only surviving is asked: the engine's own limits at extreme
    // rates are another matter.
    const Case cases[] { { "0", 0.0, true }, { "NaN", std::numeric_limits<double>::quiet_NaN(), true }, { "1e9", 1.0e9, false }, { "-44100", -44100.0, true }, { "+inf", std::numeric_limits<double>::infinity(), true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vst3host::Instance plugin (VX_VST3_BINARY);
        ASSERT_TRUE (plugin.isValid());
        plugin.start (c.rate, 256);

        juce::AudioBuffer<float> buffer (2, 256);
        bool finite = true;
        for (int block = 0; block < 16; ++block)
        {
            buffer.clear();
            buffer.setSample (0, block, 0.5f);
            buffer.setSample (1, 255 - block, -0.5f);
            plugin.process ({ buffer.getWritePointer (0), buffer.getWritePointer (1) },
                            { buffer.getWritePointer (0), buffer.getWritePointer (1) }, 256);
            finite = finite && allFinite (buffer.getReadPointer (0), 256) && allFinite (buffer.getReadPointer (1), 256);
        }
        plugin.stop();
        if (c.finite)
            EXPECT_TRUE (finite);
        else if (! finite)
            std::cout << "[ NOTE     ] non-finite output at a rate of " << c.name << " Hz\n";
    }
}

//==============================================================================
// Through JUCE's hosting of both bundles: processing before the first
// preparation and after releaseResources, empty blocks, and a state restored
// on another thread while the audio thread processes.
TEST_P (MisbehavingHost, ProcessingBeforePreparationAndAfterReleaseIsHarmless)
{
    const auto plugin = hosting->load (GetParam());
    ASSERT_NE (plugin, nullptr);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto processBlock = [&] (int numSamples) {
        buffer.setSize (2, numSamples, false, false, true);
        buffer.clear();
        if (numSamples > 0)
            buffer.setSample (0, 0, 0.5f);
        plugin->processBlock (buffer, midi);
        return numSamples == 0 || (allFinite (buffer.getReadPointer (0), numSamples) && allFinite (buffer.getReadPointer (1), numSamples));
    };

    EXPECT_TRUE (processBlock (512));
    plugin->prepareToPlay (kRate, 512);
    EXPECT_TRUE (processBlock (0));
    EXPECT_TRUE (processBlock (512));
    EXPECT_TRUE (processBlock (0));
    plugin->releaseResources();
    EXPECT_TRUE (processBlock (512));
}

TEST_P (MisbehavingHost, StateRestoredWhileTheAudioThreadProcesses)
{
    const auto plugin = hosting->load (GetParam());
    ASSERT_NE (plugin, nullptr);

    // Two states to switch between: the default one and one with other values.
    juce::MemoryBlock defaults, changed;
    plugin->getStateInformation (defaults);
    const std::pair<const char*, float> settings[] { { "voices", 1.0f }, { "detune", 0.9f }, { "width", 0.2f }, { "out", 0.1f } };
    for (const auto& [id, normalised] : settings)
        if (auto* param = JuceHosting::parameter (*plugin, id))
            param->setValueNotifyingHost (normalised);
    plugin->prepareToPlay (kRate, 256);
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        buffer.clear();
        plugin->processBlock (buffer, midi);
    }
    plugin->getStateInformation (changed);

    // The audio thread processes while this (the message) thread restores.
    std::atomic<bool> done { false }, finite { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        const auto input = offline::makeSignal (2, 256, kRate);
        while (! done)
        {
            buffer.makeCopyOf (input, true);
            plugin->processBlock (buffer, midi);
            if (! allFinite (buffer.getReadPointer (0), 256) || ! allFinite (buffer.getReadPointer (1), 256))
                finite = false;
            ++blocks;
        }
    });

    for (int i = 0; i < 100; ++i)
    {
        const auto& state = i % 2 == 0 ? defaults : changed;
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        vxtest::runMessageLoop (2);
    }
    done = true;
    audio.join();
    plugin->releaseResources();
    EXPECT_TRUE (finite);
    EXPECT_GT (blocks.load(), 0);
}

//==============================================================================
// A host's program scan (what Steinberg's validator does in "Scan Programs"):
// the plug-in's only program has no name, which is how a plug-in has none, so
// there is no program list for a host to show as an unnamed preset, no unit
// points at one, and no parameter changes programs.
TEST (Vst3Programs, NoProgramListForTheSingleUnnamedProgram)
{
    using namespace Steinberg;
    vst3host::Instance plugin (VX_VST3_BINARY);
    ASSERT_TRUE (plugin.isValid());
    ASSERT_NE (plugin.controller, nullptr);
    FUnknownPtr<Vst::IUnitInfo> units (plugin.controller);
    ASSERT_NE (units, nullptr);

    EXPECT_EQ (units->getProgramListCount(), 0);
    ASSERT_GE (units->getUnitCount(), 1);
    for (int32 i = 0; i < units->getUnitCount(); ++i)
    {
        Vst::UnitInfo info {};
        ASSERT_EQ (units->getUnitInfo (i, info), kResultTrue);
        EXPECT_EQ (info.programListId, Vst::kNoProgramListId) << "unit " << i;
    }
    for (int32 i = 0; i < plugin.controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        ASSERT_EQ (plugin.controller->getParameterInfo (i, info), kResultTrue);
        EXPECT_EQ (info.flags & Vst::ParameterInfo::kIsProgramChange, 0) << "parameter " << i;
    }
}
