/*
 * Checks the processor the way a host sees it: its identity and buses, its parameters, what NaN
 * and infinity do to them, and its destruction while a window is open. Each test builds its own
 * DoublerProcessor, so no state passes from one test to the next. The parameter checks compare
 * against a hand-written table. The non-finite checks run a reference and a disturbed processor
 * through the same calls, compare the sound, then load the saved state into a third processor. The
 * lifetime check needs the message loop, because JUCE timers run on it.
 */
#include "BadParameterValues.h"
#include "MessageLoop.h"
#include "Processor.h"
#include "SavedState.h"

#include <gtest/gtest.h>

namespace
{
// One expected parameter. The range and the default are in real units, not normalised. For a
// choice they are indices: "dry" has default 1, which is the second entry, "On".
struct ParamRow
{
    const char* id;
    const char* name;
    bool isChoice;
    float start, end, interval, skew;
    float defaultValue;
    const char* label;
    juce::StringArray choices;
    const char* defaultText; // the value text a host shows for the default
};

// The order of the rows counts, because the test compares row i with the processor's parameter i.
// Moving a row here without moving the parameter fails the test, and so does the reverse.
const std::vector<ParamRow>& parameterTable()
{
    static const std::vector<ParamRow> rows {
        { "bypass", "Bypass", true, 0, 1, 1, 1, 0, "", { "Active", "Bypass" }, "Active" },
        { "voices", "Voices", true, 0, 1, 1, 1, 0, "", { "2 Voices", "4 Voices" }, "2 Voices" },
        { "detune", "Detune", false, 0, 100, 1, 1, 40, "%", {}, "40" },
        { "timing", "Timing", false, 0, 100, 1, 1, 35, "%", {}, "35" },
        { "width", "Width", false, 0, 100, 1, 1, 100, "%", {}, "100" },
        { "lowcut", "Low Cut", false, 20, 800, 1, 0.3868528f, 150, "Hz", {}, "150" },
        { "doubles", "Doubles", false, -24, 6, 0.1f, 1, -4, "dB", {}, "-4.0" },
        { "dry", "Dry", true, 0, 1, 1, 1, 1, "", { "Off", "On" }, "On" },
        { "out", "Output", false, -24, 12, 0.1f, 1, 0, "dB", {}, "0.0" },
    };
    return rows;
}
} // namespace

TEST (ProcessorIdentity, ReportsNameProgramsTailLatencyAndMidi)
{
    DoublerProcessor p;
    EXPECT_EQ (p.getName(), "VO Zuvozez");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.1);
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    // "bypass" is also the host's bypass (one bypass in a host's list).
    EXPECT_EQ (p.getBypassParameter(), p.apvts.getParameter ("bypass"));
}

TEST (ProcessorIdentity, DeclaresOneStereoInputAndOutputBus)
{
    DoublerProcessor p;
    // These two stop the test on failure, because the bus pointers are dereferenced below and
    // getBus gives null for an index that does not exist.
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.getBus (true, 0)->isEnabled());
}

TEST (ProcessorIdentity, ProgramCallsChangeNothing)
{
    DoublerProcessor p;
    juce::MemoryBlock before;
    p.getStateInformation (before);

    // Only index 0 exists, so -1, 1 and 7 try the calls outside the range on both sides. The state
    // is compared as bytes, so a change that reached it would show even if the getters hid it.
    for (int index : { -1, 0, 1, 7 })
    {
        p.setCurrentProgram (index);
        p.changeProgramName (index, "Renamed");
    }

    juce::MemoryBlock after;
    p.getStateInformation (after);
    EXPECT_EQ (before, after);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");
}

TEST (ProcessorIdentity, PublishedValuesStartAtRest)
{
    // Nothing is prepared or processed first, so these are the values a window would read from a
    // processor that has not run yet.
    DoublerProcessor p;
    EXPECT_FLOAT_EQ (p.outLevelDb.load(), -100.0f);
    EXPECT_FLOAT_EQ (p.inLevelDb.load(), -100.0f);
    for (int v = 0; v < DoublerProcessor::kNumVoices; ++v)
    {
        EXPECT_EQ (p.voicePan[(size_t) v].load(), 0.0f);
        EXPECT_EQ (p.voiceCents[(size_t) v].load(), 0.0f);
        EXPECT_EQ (p.voiceDelayMs[(size_t) v].load(), 0.0f);
    }
}

TEST (Parameters, MatchTheTableInHostOrder)
{
    DoublerProcessor p;
    const auto& params = p.getParameters();
    const auto& table = parameterTable();
    // The loop below indexes the parameters by table row, so a differing count has to end the test
    // here.
    ASSERT_EQ (params.size(), (int) table.size());

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& row = table[i];
        SCOPED_TRACE (row.id);
        // The host's list holds plain AudioProcessorParameter pointers; the ID and the range need
        // the ranged type.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->getParameterID(), row.id);
        EXPECT_EQ (ranged->getName (64), row.name);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_EQ (ranged->getLabel(), row.label);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        EXPECT_FLOAT_EQ (range.skew, row.skew);
        EXPECT_FALSE (range.symmetricSkew);

        // The default is stored normalised, so it is converted before the comparison: 0.4 for
        // "detune" becomes 40 on its 0 to 100 range. The raw value checked next is already in real
        // units.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue (row.id)->load(), row.defaultValue);
        EXPECT_EQ (ranged->getCurrentValueAsText(), row.defaultText);

        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged);
        EXPECT_EQ (choice != nullptr, row.isChoice);
        // A parameter that is not a choice must be a float parameter, so a bool or int type would
        // fail even with a matching range.
        if (choice != nullptr)
            EXPECT_EQ (choice->choices, row.choices);
        else
            EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr);
    }
}

TEST (Parameters, TextRoundTripsThroughTheHostConversions)
{
    DoublerProcessor p;
    struct Case
    {
        const char* id;
        const char* text;
        float expected;
    };
    const Case cases[] {
        { "doubles", "-7.5", -7.5f },
        { "out", "3.2", 3.2f },
        { "detune", "61", 61.0f },
        { "voices", "4 Voices", 1.0f },
        { "dry", "Off", 0.0f },
        { "bypass", "Bypass", 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* param = p.apvts.getParameter (c.id);
        // The text is turned into a normalised value, not a real one: "-7.5" on the range -24 to 6
        // gives 16.5 / 30 = 0.55, which converts back to -7.5.
        const float normalised = param->getValueForText (c.text);
        EXPECT_NEAR (param->convertFrom0to1 (normalised), c.expected, 1e-5f);
        param->setValueNotifyingHost (normalised);
        // The same text must come back, which also pins the number of decimals: one for "3.2",
        // none for "61".
        EXPECT_EQ (param->getCurrentValueAsText(), c.text);
    }
}

TEST (Parameters, LowCutSkewPutsTheDefaultInTheMiddle)
{
    DoublerProcessor p;
    auto* lowcut = p.apvts.getParameter ("lowcut");
    EXPECT_FLOAT_EQ (lowcut->convertFrom0to1 (0.0f), 20.0f);
    // The skew follows from this point: ln 0.5 / ln ((150 - 20) / (800 - 20)) = 0.38685. In the
    // other direction, 0.5 to the power 1 / 0.38685 is 0.1667, and 20 + 0.1667 * 780 = 150.
    EXPECT_FLOAT_EQ (lowcut->convertFrom0to1 (0.5f), 150.0f);
    EXPECT_FLOAT_EQ (lowcut->convertFrom0to1 (1.0f), 800.0f);
    EXPECT_NEAR (lowcut->getDefaultValue(), 0.5f, 1e-6f);
}

//==============================================================================
// A host sends NaN or an infinity as a parameter's normalised value for a few
// blocks, then the value before: the parameter keeps the value in force, so
// the output is the one that never saw the bad value, to the bit, and a state
// saved meanwhile reopens with the value in force.
TEST (NonFiniteParameterValues, NeverReachTheEngineNorTheSavedState)
{
    for (const auto& row : badvalues::rows())
    {
        SCOPED_TRACE (std::string (row.id) + " set to " + row.name);

        DoublerProcessor reference;
        // The null row makes this the undisturbed run. Both processors are new for each row, so an
        // earlier bad value cannot affect a later comparison.
        const auto expected = badvalues::render (reference, *reference.apvts.getParameter (row.id), row.id, nullptr);

        DoublerProcessor processor;
        auto& param = *processor.apvts.getParameter (row.id);
        juce::MemoryBlock saved;
        const auto actual = badvalues::render (processor, param, row.id, &row, [&] { processor.getStateInformation (saved); });

        EXPECT_TRUE (badvalues::allFinite (actual));
        // The limit is exactly zero: any deviation means the bad value touched the sound.
        EXPECT_EQ (offline::maxDifference (actual, expected), 0.0f);

        const auto& range = param.getNormalisableRange();
        std::unique_ptr<juce::XmlElement> state;
        // Makes sure the state can be read before its value is judged, so a wrong value below is
        // not just a blob that failed to parse.
        ASSERT_TRUE (savedstate::read (saved.getData(), (int) saved.getSize(), state).wasOk());
        DoublerProcessor reopened;
        reopened.setStateInformation (saved.getData(), (int) saved.getSize());
        // The tolerance grows with the range, at a ten-thousandth of its length: 0.01 for a range
        // of 100.
        EXPECT_NEAR (reopened.apvts.getRawParameterValue (row.id)->load(), badvalues::valueWhileBad (param, row),
                     1.0e-4f * range.getRange().getLength());
    }
}

// Built against a JUCE without our parameter fix (tools/juce-patches), a NaN
// from the host lands in the parameter's raw value: the processor then goes on
// with the last finite value, also across a new preparation, and saves that.
TEST (NonFiniteParameterValues, ARawNaNKeepsTheLastFiniteValueThroughPreparation)
{
    // Both runs make the same calls and differ only in the poisoning. The first block is processed
    // with detune at 0.7, so the processor has met a finite value before the NaN arrives.
    const auto run = [] (DoublerProcessor& processor, bool poison) {
        processor.apvts.getParameter ("detune")->setValueNotifyingHost (0.7f);
        processor.prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        block.clear();
        processor.processBlock (block, midi);

        if (poison)
        {
            // Written straight into the raw value and the state tree, the two places a value is
            // kept, without going through the parameter's own setter.
            processor.apvts.getRawParameterValue ("detune")->store (std::numeric_limits<float>::quiet_NaN());
            processor.apvts.state.getChildWithProperty ("id", "detune").setProperty ("value", std::numeric_limits<double>::quiet_NaN(), nullptr);
        }
        processor.prepareToPlay (48000.0, 256);

        block.clear();
        // One unit sample gives the second block something to work on; with silence alone the two
        // outputs could agree whatever detune was in use.
        block.setSample (0, 0, 1.0f);
        processor.processBlock (block, midi);
        return block;
    };

    DoublerProcessor reference, processor;
    const auto expected = run (reference, false);
    const auto actual = run (processor, true);
    EXPECT_TRUE (badvalues::allFinite (actual));
    EXPECT_EQ (offline::maxDifference (actual, expected), 0.0f);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    DoublerProcessor reopened;
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());
    // 0.7 of the 0 to 100 range is 70, well away from the default of 40, so falling back to the
    // default would be noticed.
    EXPECT_FLOAT_EQ (reopened.apvts.getRawParameterValue ("detune")->load(), 70.0f);
}

//==============================================================================
// A host may destroy the processor while its window is still open (a track
// deleted with its window open). The window's parts read the processor: they
// go with it, and the window left behind runs no timer and paints safely
// until the host closes it.
namespace
{
// Walks the component tree and counts the components that are timers themselves. A timer held as a
// member of a component is not seen.
int runningTimers (juce::Component& root)
{
    int running = 0;
    const std::function<void (juce::Component&)> visit = [&] (juce::Component& c) {
        if (auto* timer = dynamic_cast<juce::Timer*> (&c); timer != nullptr && timer->isTimerRunning())
            ++running;
        for (auto* child : c.getChildren())
            visit (*child);
    };
    visit (root);
    return running;
}
} // namespace

TEST (ProcessorLifetime, AWindowLeftOpenStopsWhenTheProcessorGoes)
{
    auto processor = std::make_unique<DoublerProcessor>();
    processor->prepareToPlay (48000.0, 256);
    std::unique_ptr<juce::AudioProcessorEditor> window (processor->createEditorIfNeeded());
    ASSERT_NE (window, nullptr);
    vxtest::runMessageLoop (100);
    // Shows that timers were running at all; without this, the zero expected after the processor
    // is gone would prove nothing.
    EXPECT_GT (runningTimers (*window), 0);

    processor.reset();
    EXPECT_EQ (runningTimers (*window), 0);
    vxtest::runMessageLoop (100);
    // The snapshot makes the window and its children paint with the processor already destroyed.
    const auto picture = window->createComponentSnapshot (window->getLocalBounds());
    EXPECT_EQ (picture.getWidth(), window->getWidth());
    // The window is closed last, so its destructor also runs without a processor.
    window.reset();
}
