#pragma once

#include <algorithm>
#include <cmath>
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
