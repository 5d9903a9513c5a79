#pragma once

#include "DoublerConstants.h"

#include <algorithm>
#include <cmath>

namespace engine
{
// A meter's held level in dB: each block it rises at once to the block's peak
// or falls by kMeterFallDbPerBlock, whichever is higher, and never goes below
// kSilenceDb:
//     held = max (held - fall, max (kSilenceDb, 20 log10 (peak)))
// The gain the held level stands for is kept beside it, so that a block whose
// peak lies clearly below the falling level (most blocks) skips the
// logarithm; the result is the same float either way.
class HeldLevel final
{
public:
    static float decibelsOf (float gain) noexcept
    {
        return gain > 0.0f ? std::max (kSilenceDb, std::log10 (gain) * 20.0f) : kSilenceDb;
    }

    float next (float peak) noexcept
    {
        const float falling = heldDb - kMeterFallDbPerBlock;
        const double fallingGain = heldGain * kFallFactor;

        // heldGain follows heldDb to within 0.02 dB (the roundings of up to
        // 600 falls and of one logarithm), and the peak must lie a margin of
        // 0.09 dB lower still: its logarithm is then surely below `falling`.
        if (falling > kSilenceDb && (double) peak < fallingGain * (1.0 - kMargin))
        {
            heldDb = falling;
            heldGain = fallingGain;
            return heldDb;
        }

        const float peakDb = decibelsOf (peak);
        heldDb = std::max (falling, peakDb);
        heldGain = ! (falling < peakDb) ? fallingGain : peakDb > kSilenceDb ? (double) peak
                                                                            : kSilenceGain;
        return heldDb;
    }

    float decibels() const noexcept { return heldDb; }

private:
    static constexpr double kSilenceGain = 1.0e-5;             // 10^(kSilenceDb / 20)
    static constexpr double kFallFactor = 0.84139514164519513; // 10^(-kMeterFallDbPerBlock / 20)
    static constexpr double kMargin = 0.01;

    static_assert (kSilenceDb == -100.0f && kMeterFallDbPerBlock == 1.5f, "kSilenceGain and kFallFactor follow these");

    float heldDb = kSilenceDb;
    double heldGain = kSilenceGain;
};
} // namespace engine
