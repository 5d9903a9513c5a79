#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace engine
{
// A value ramped linearly towards its target over a fixed number of samples,
// with exactly the arithmetic of juce::SmoothedValue<float> (Linear): the step
// is (target - current) / steps, added once per sample, and the last step
// lands on the target itself. A new target within float tolerance of the
// current one changes nothing.
class LinearSmoother final
{
public:
    // Ramps last rampSeconds at sampleRate (whole samples, rounded down); the
    // value jumps to its target at once.
    void reset (double sampleRate, double rampSeconds) noexcept
    {
        stepsToTarget = (int) std::floor (rampSeconds * sampleRate);
        setCurrentAndTargetValue (target);
    }

    void setCurrentAndTargetValue (float value) noexcept
    {
        target = current = value;
        countdown = 0;
    }

    void setTargetValue (float value) noexcept
    {
        if (nearlyEqual (value, target))
            return;

        if (stepsToTarget <= 0)
        {
            setCurrentAndTargetValue (value);
            return;
        }

        target = value;
        countdown = stepsToTarget;
        step = (target - current) / (float) countdown;
    }

    float getNextValue() noexcept
    {
        if (! isSmoothing())
            return target;

        --countdown;
        current = isSmoothing() ? current + step : target;
        return current;
    }

    // The next n values of up to eight smoothers, value i of smoothers[k] into
    // rows[k][i]: the very sums of getNextValue, made side by side in two
    // four-lane vectors, so that the ramps do not each wait on their own chain
    // of additions. A smoother not moving gives its target throughout.
    template <size_t count>
    static void nextValues (std::array<LinearSmoother, count>& smoothers, float* const (&rows)[count], int n) noexcept
    {
        static_assert (count <= 8, "one lane per smoother");
        using Half = float __attribute__ ((vector_size (16)));

        // Adding -0 keeps every value as it is (0 and -0 included): the step
        // of a lane that does not move.
        alignas (16) float current[8] {}, step[8] { -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f };
        int countdown[8] {};
        for (size_t k = 0; k < count; ++k)
        {
            current[k] = smoothers[k].current;
            countdown[k] = smoothers[k].countdown;
            if (countdown[k] > 0)
                step[k] = smoothers[k].step;
        }

        for (int i = 0; i < n;)
        {
            // Up to the sample before the nearest end of a ramp, every value is
            // the last plus the step.
            int nearestEnd = std::numeric_limits<int>::max();
            for (size_t k = 0; k < count; ++k)
                if (countdown[k] > 0)
                    nearestEnd = std::min (nearestEnd, countdown[k]);

            const int start = i, end = nearestEnd - 1 < n - i ? i + nearestEnd - 1 : n;
            while (i < end)
            {
                // The sums stay in registers and are written out by rows after.
                constexpr int kRun = 64;
                alignas (16) float staged[kRun][8];
                const int run = std::min (end - i, kRun);
                Half low, high, lowStep, highStep;
                std::memcpy (&low, current, sizeof (low));
                std::memcpy (&high, current + 4, sizeof (high));
                std::memcpy (&lowStep, step, sizeof (lowStep));
                std::memcpy (&highStep, step + 4, sizeof (highStep));
                for (int j = 0; j < run; ++j)
                {
                    low = low + lowStep;
                    high = high + highStep;
                    std::memcpy (staged[j], &low, sizeof (low));
                    std::memcpy (staged[j] + 4, &high, sizeof (high));
                }
                std::memcpy (current, &low, sizeof (low));
                std::memcpy (current + 4, &high, sizeof (high));

                for (size_t k = 0; k < count; ++k)
                    for (int j = 0; j < run; ++j)
                        rows[k][i + j] = staged[j][k];
                i += run;
            }

            for (size_t k = 0; k < count; ++k)
                if (countdown[k] > 0)
                    countdown[k] -= end - start;

            if (i == n)
                break;

            // At sample i one ramp or more lands on its target.
            for (size_t k = 0; k < count; ++k)
            {
                if (countdown[k] > 0 && --countdown[k] == 0)
                {
                    current[k] = smoothers[k].target;
                    step[k] = -0.0f;
                }
                else if (countdown[k] > 0)
                {
                    current[k] = current[k] + step[k];
                }
                rows[k][i] = current[k];
            }
            ++i;
        }

        for (size_t k = 0; k < count; ++k)
        {
            smoothers[k].current = current[k];
            smoothers[k].countdown = countdown[k];
        }
    }

    bool isSmoothing() const noexcept { return countdown > 0; }
    float getCurrentValue() const noexcept { return current; }
    float getTargetValue() const noexcept { return target; }

private:
    // Equal within the smallest normal float or one float epsilon relative;
    // values that are not finite must be identical.
    static bool nearlyEqual (float a, float b) noexcept
    {
        if (! (std::isfinite (a) && std::isfinite (b)))
            return a == b;

        const float difference = std::abs (a - b);
        return difference <= std::numeric_limits<float>::min()
            || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
    }

    float current = 0.0f, target = 0.0f, step = 0.0f;
    int countdown = 0, stepsToTarget = 0;
};
} // namespace engine
