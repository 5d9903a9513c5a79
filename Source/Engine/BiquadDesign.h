#pragma once

#include "DoublerConstants.h"

#include <cmath>

namespace engine
{
// Second-order filter coefficients, normalised so that a0 = 1.
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f; // pass-through until designed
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

// Whether the filter's output grows exponentially: a pole outside the unit
// circle, or a pair on it. A single real pole exactly at z = 1 or z = -1 is
// not counted: the high-pass's double zero at z = 1 cancels it there, and
// elsewhere it grows at most linearly (the designs have always met it at some
// corners from 384 kHz up). The denominator at z = 1 and z = -1 tells where a
// real pole crosses the circle; in double the sums of these floats are exact.
inline bool diverges (const Biquad& c) noexcept
{
    const double a1 = c.a1, a2 = c.a2;
    return ! (std::abs (a2) < 1.0 && 1.0 + a1 + a2 >= 0.0 && 1.0 - a1 + a2 >= 0.0);
}
} // namespace engine
