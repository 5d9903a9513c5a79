/*
 * Builds the host's parameter tree and the help texts from the table kAll, so both follow a change
 * to a row. A compile-time check ties the engine's own starting values to the same rows.
 */
#include "Parameters.h"

#include "DoublerConstants.h"

namespace parameters
{
namespace
{
// The engine starts from the same values as the parameter tree.
constexpr bool engineStartsAtTheDefaults()
{
    // Each row's member pointer picks the engine field to compare, exactly and without tolerance;
    // one differing default stops the build.
    constexpr engine::DoublerParameters engineDefaults {};
    for (const auto& row : kAll)
        if (engineDefaults.*row.engineValue != row.defaultValue)
            return false;
    return true;
}
static_assert (engineStartsAtTheDefaults(), "engine::DoublerParameters starts at each parameter's default");
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout params;
    for (const auto& row : kAll)
    {
        // The 1 is JUCE's version hint for the parameter, the same for each row.
        const juce::ParameterID id { row.id, 1 };
        if (row.isChoice())
        {
            juce::StringArray items;
            for (const auto* item : row.choices)
                items.add (item);
            // A choice row's default is its index held as a float, hence the cast.
            params.add (std::make_unique<juce::AudioParameterChoice> (id, row.name, items, (int) row.defaultValue));
        }
        else
        {
            params.add (std::make_unique<juce::AudioParameterFloat> (
                id, row.name, juce::NormalisableRange<float> (row.min, row.max, row.step, row.skew), row.defaultValue,
                juce::AudioParameterFloatAttributes().withLabel (row.unit)));
        }
    }
    return params;
}

juce::String detuneMeaning()
{
    return "pitch wander of each double: 100 % = " + juce::String (juce::roundToInt (engine::kDetuneRangeCents)) + " cents peak";
}

juce::String timingMeaning()
{
    // The upper figure is the sum of base delay and timing range, not the range alone.
    return "delay of the doubles: 0-100 % = " + juce::String (juce::roundToInt (engine::kBaseDelayMs)) + "-"
        + juce::String (juce::roundToInt (engine::kBaseDelayMs + engine::kTimingRangeMs)) + " ms, shared out over the voices";
}

juce::String meaning (const juce::String& id)
{
    // indexOf returns kCount for an unknown ID, which must not index the table.
    const auto index = indexOf (id.toStdString());
    return index < kCount ? kAll[index].meaning() : juce::String();
}
} // namespace parameters
