#pragma once

// The doubler's numbers, named once: the engine computes with them, the screen
// and the renderer's help show them. Every value is the exact float (or
// double) the engine has always used; changing one changes the sound.
namespace engine
{
constexpr int kNumVoices = 4;

// The sample rates the engine renders at: from 1 kHz to 1 GHz its output is
// finite and bounded. Far outside, a rate is no rate the engine can work at
// (at 1e39 Hz the float rate overflows, at 1e-30 Hz every oscillator step is
// infinite: every sample would be NaN); the engine then runs at 48 kHz, and a
// host whose format lets the plug-in refuse a rate is refused.
constexpr double kLowestSampleRate = 1000.0;
constexpr double kHighestSampleRate = 1.0e9;
constexpr double kFallbackSampleRate = 48000.0;

// Written so that NaN is not renderable either.
constexpr bool isRenderableSampleRate (double sampleRate) noexcept
{
    return sampleRate >= kLowestSampleRate && sampleRate <= kHighestSampleRate;
}

// Delay line: a power-of-two ring, indexed with a mask.
constexpr int kDelayLineSize = 32768;
constexpr int kDelayLineMask = kDelayLineSize - 1;

constexpr double kPiDouble = 3.141592653589793;
constexpr float kPi = (float) kPiDouble;
constexpr float kTwoPi = 2.0f * kPi;
static_assert (kPi == 3.14159265358979323846f);

// Delay of a voice: the base, plus up to twice the modulation depth, plus its
// share of the timing range.
constexpr float kBaseDelayMs = 7.0f;
constexpr float kTimingRangeMs = 38.0f;   // "timing" at 100 %
constexpr float kTimingShareBase = 0.45f; // share = base + spread * offset
constexpr float kTimingShareSpread = 0.55f;
inline constexpr float kTimingOffset[kNumVoices] { 0.0f, 0.37f, 0.66f, 1.0f };

// Pitch: the largest deviation at full "detune".
constexpr float kDetuneRangeCents = 20.0f;
constexpr float kLn2Over1200 = 0.000578f; // cents to a natural-log frequency ratio

// Two sine oscillators per voice swing its delay, mixed with these weights.
constexpr float kModulationWeightA = 0.6f;
constexpr float kModulationWeightB = 0.4f;
inline constexpr float kOscillatorRateA[kNumVoices] { 0.29f, 0.37f, 0.23f, 0.33f }; // Hz
inline constexpr float kOscillatorRateB[kNumVoices] { 0.53f, 0.71f, 0.61f, 0.47f }; // Hz
// Initial phases in cycles; those of one cycle or more are wrapped on the first sample.
inline constexpr float kOscillatorPhaseA[kNumVoices] { 0.0f, 0.17f, 0.34f, 0.51f };
inline constexpr float kOscillatorPhaseB[kNumVoices] { 0.2f, 0.61f, 1.02f, 1.43f };

// Pan direction of voices 1..4 at full "width" (-1 left, +1 right).
inline constexpr float kPanDirection[kNumVoices] { -1.0f, 1.0f, -0.5f, 0.5f };

// Filters of each voice: the "lowcut" high-pass and the fixed tone low-pass,
// whose corner is 11 kHz or 0.45 of the sample rate, whichever is lower.
constexpr float kLowCutQ = 0.7071f;
constexpr float kLowCutRemakeThresholdHz = 0.5f; // a smaller move keeps the coefficients
// The high-pass corner is kept below this share of the sample rate: nearer to
// Nyquist its single-precision design puts the poles on or outside the unit
// circle. Only rates below 1.6 kHz or a hair above (the corner is at most
// 800 Hz) meet the limit.
constexpr double kLowCutHighestShareOfRate = 0.499;
// A corner far below this share of the sample rate puts the poles nearer to
// z = 1 than single-precision coefficients can say, and rounding may put one
// outside the unit circle: the low cut at some corners between 20 and 43 Hz
// from 384 kHz up and at many corners at a few MHz, the tone filter at some
// rates above 200 MHz.
// Only where a design would diverge is its corner raised to this share, whose
// designs are stable at any rate; everywhere else the design is as asked.
constexpr double kLowestStableShareOfRate = 1.0 / 8192.0;
constexpr float kToneQ = 0.6f;
constexpr double kToneCornerHz = 11000.0;
constexpr double kToneCornerShareOfRate = 0.45;
static_assert (kToneCornerShareOfRate < 0.5, "the tone corner stays below Nyquist");

// Linear ramp of the continuous controls and of the four-voice fade.
constexpr double kRampSeconds = 0.08;

// Voices 3 and 4 are skipped while their gain is below this.
constexpr float kSilentVoiceGain = 0.001f;

// Mix: the doubles are summed through an equal-power pan; the square root of
// two gives a centred voice its full amplitude in each channel.
constexpr float kSqrtTwo = 1.4142135f;

// Published in place of a pan for a voice that is not in use; readers take
// any pan above 9 for that mark.
constexpr float kUnusedVoicePan = 99.0f;
static_assert (kUnusedVoicePan > 9.0f);

// Levels: decibels with a floor; the held meters fall this much per block.
constexpr float kSilenceDb = -100.0f;
constexpr float kMeterFallDbPerBlock = 1.5f;

// Longer than any delay a voice asks for (7 + 2 x 4.82 + 38 ms).
constexpr float kLongestDelayMs = 55.0f;
} // namespace engine
