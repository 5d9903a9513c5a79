#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// What LiteralDoubler takes from JUCE: its linear smoother, its IIR filter
// and coefficient designs, and its denormal mode.
struct LiteralJuceParts
{
    using Smoother = juce::SmoothedValue<float>;
    using Filter = juce::dsp::IIR::Filter<float>;
    using NoDenormals = juce::ScopedNoDenormals;

    static auto highPass (double sampleRate, float corner, float q) { return juce::dsp::IIR::Coefficients<float>::makeHighPass (sampleRate, corner, q); }
    static auto lowPass (double sampleRate, float corner, float q) { return juce::dsp::IIR::Coefficients<float>::makeLowPass (sampleRate, corner, q); }
};
