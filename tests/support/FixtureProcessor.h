#pragma once

#include "StubProcessor.h"

// A processor with one parameter of every kind the editor's layout grammar
// distinguishes, so editor tests need not depend on the product's parameters.
//
//   "gain"   float 0..1, default 0.25          "mix"    float -24..6 dB, default 0
//   "tone"   float 0..100, default 50
//   "mode"   2 choices (Soft, Hard)            "power"  2 choices (On, Off), default On
//   "enable" 2 choices (Off, On), default Off
//   "tri"    3 choices (Off, Low, High)        "abc"    3 choices (A, B, C)
//   "shape"  5 choices (Sine ... Noise)        "flag"   bool
class FixtureProcessor final : public StubProcessor
{
public:
    FixtureProcessor()
        : StubProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          apvts (*this, nullptr, "Fixture", layout())
    {
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        using Choice = juce::AudioParameterChoice;
        using Float = juce::AudioParameterFloat;

        juce::AudioProcessorValueTreeState::ParameterLayout params;
        params.add (std::make_unique<Float> (juce::ParameterID { "gain", 1 }, "Gain", juce::NormalisableRange<float> (0.0f, 1.0f), 0.25f));
        params.add (std::make_unique<Float> (juce::ParameterID { "mix", 1 }, "Mix", juce::NormalisableRange<float> (-24.0f, 6.0f, 0.1f), 0.0f,
                                             juce::AudioParameterFloatAttributes().withLabel ("dB")));
        params.add (std::make_unique<Float> (juce::ParameterID { "tone", 1 }, "Tone", juce::NormalisableRange<float> (0.0f, 100.0f, 1.0f), 50.0f));
        params.add (std::make_unique<Choice> (juce::ParameterID { "mode", 1 }, "Mode", juce::StringArray { "Soft", "Hard" }, 0));
        params.add (std::make_unique<Choice> (juce::ParameterID { "power", 1 }, "Power", juce::StringArray { "On", "Off" }, 0));
        params.add (std::make_unique<Choice> (juce::ParameterID { "enable", 1 }, "Enable", juce::StringArray { "Off", "On" }, 0));
        params.add (std::make_unique<Choice> (juce::ParameterID { "tri", 1 }, "Tri", juce::StringArray { "Off", "Low", "High" }, 0));
        params.add (std::make_unique<Choice> (juce::ParameterID { "abc", 1 }, "Abc", juce::StringArray { "A", "B", "C" }, 0));
        params.add (std::make_unique<Choice> (juce::ParameterID { "shape", 1 }, "Shape",
                                              juce::StringArray { "Sine", "Triangle", "Saw", "Square", "Noise" }, 0));
        params.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "flag", 1 }, "Flag", false));
        return params;
    }

    juce::RangedAudioParameter& param (const juce::String& id) { return *apvts.getParameter (id); }

    const juce::String getName() const override { return "Fixture"; }

    juce::AudioProcessorValueTreeState apvts;
};
