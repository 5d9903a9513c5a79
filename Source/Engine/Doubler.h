#pragma once

#include "BiquadDesign.h"
#include "DoublerConstants.h"
#include "DoublerVoices.h"
#include "HeldLevel.h"
#include "LinearSmoother.h"

#include <array>
#include <limits>

namespace engine
{
// The raw values of the nine parameters, as the host holds them (choices as
// their index).
struct DoublerParameters
{
    float bypass = 0.0f, voices = 0.0f, detune = 40.0f, timing = 35.0f, width = 100.0f;
    float lowcut = 150.0f, doubles = -4.0f, dry = 1.0f, out = 0.0f;

    // Equal in every value (NaN equals nothing).
    bool operator== (const DoublerParameters& o) const noexcept
    {
        return bypass == o.bypass && voices == o.voices && detune == o.detune && timing == o.timing && width == o.width
            && lowcut == o.lowcut && doubles == o.doubles && dry == o.dry && out == o.out;
    }
};

// What a block leaves for the editor side: each voice's pan, pitch offset and
// delay at the block's last sample (zeros for a voice not heard there) and
// the held peak levels of the output and of the input's mono sum.
struct DoublerReadout
{
    std::array<float, kNumVoices> pan {}, cents {}, delayMs {};
    float outLevelDb = kSilenceDb, inLevelDb = kSilenceDb;
};

// The doubling engine: mixes two or four delayed, slowly detuned, filtered and
// panned copies of the input's mono sum with the input. All state is held in
// fixed-size members; nothing here allocates, locks or blocks.
//
// Per block: setParameters once, then process. prepare (message thread)
// clears the line and the filters for a sample rate and snaps the ramps to
// the parameters last given; the oscillators keep running across it.
class Doubler final
{
public:
    Doubler() noexcept;

    Doubler (const Doubler&) = delete;
    Doubler& operator= (const Doubler&) = delete;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept; // prepare at the current rate

    void setParameters (const DoublerParameters& parameters) noexcept;

    // Processes n samples of left and right in place (both carry the input)
    // and returns the values to publish.
    DoublerReadout process (float* left, float* right, int n) noexcept;

    // Inspection, for tests and tools.
    double getSampleRate() const noexcept { return sampleRate; }
    const LinearSmoother& smoother (smoothed::Index which) const noexcept { return smoothers[(size_t) which]; }
    std::array<float, kNumOscillators> oscillatorPhases() const noexcept;
    std::array<float, 4 * kNumVoices> filterState() const noexcept; // low cut s1, s2, then tone s1, s2
    Biquad lowCutCoefficients (int voice) const noexcept;
    Biquad toneCoefficients (int voice) const noexcept;

private:
    // A level's gain with the last level and gain kept: hosts hold levels
    // still for long stretches, and pow is the dearest call in a block's set-up.
    struct CachedGain
    {
        float of (float decibels) noexcept;
        float lastDecibels = std::numeric_limits<float>::quiet_NaN(), lastGain = 0.0f;
    };

    using SmoothedTargets = std::array<float, smoothed::count>;
    SmoothedTargets smoothedTargets (const DoublerParameters& parameters) noexcept;

    void setLowCut (float corner) noexcept;
    float lowestStableCorner (float corner) const noexcept;
    void nextSmoothedValues (SmoothedChunk& chunk, int n) noexcept;

    double sampleRate = 48000.0;
    DoublerParameters parameters;
    std::array<float, kDelayLineSize> delayLine {};
    VoiceBlock voices; // oscillators, filters and write position between blocks
    float lastLowCut = -1.0f;
    bool parametersApplied = false; // `parameters` are in force since the last prepare
    std::array<LinearSmoother, smoothed::count> smoothers;
    std::array<SmoothedChunk, 2> smoothedChunks;
    HeldLevel outLevel, inLevel;
    CachedGain doublesGain, outGain;
};
} // namespace engine
