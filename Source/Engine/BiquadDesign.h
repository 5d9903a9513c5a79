#pragma once

#include "DoublerConstants.h"

#include <cmath>

namespace engine
{
// Second-order filter coefficients, normalised so that a0 = 1.
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;  // pass-through until designed
};

// Butterworth-style high-pass and low-pass designs by the bilinear transform,
// in single precision and in the order juce::dsp::IIR::ArrayCoefficients
// computes them (so the coefficients are JUCE's to the bit).
inline Biquad highPass (double sampleRate, float corner, float q) noexcept
{
    const float n = std::tan (kPi * corner / (float) sampleRate);
    const float nSquared = n * n;
    const float invQ = 1.0f / q;
    const float c = 1.0f / (1.0f + invQ * n + nSquared);
    return { c, c * -2.0f, c, c * 2.0f * (nSquared - 1.0f), c * (1.0f - invQ * n + nSquared) };
}

inline Biquad lowPass (double sampleRate, float corner, float q) noexcept
{
    const float n = 1.0f / std::tan (kPi * corner / (float) sampleRate);
    const float nSquared = n * n;
    const float invQ = 1.0f / q;
    const float c = 1.0f / (1.0f + invQ * n + nSquared);
    return { c, c * 2.0f, c, c * 2.0f * (1.0f - nSquared), c * (1.0f - invQ * n + nSquared) };
}
} // namespace engine
