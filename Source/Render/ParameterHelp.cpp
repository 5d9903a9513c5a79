#include "ParameterHelp.h"

#include "DoublerConstants.h"

namespace render
{
namespace
{
// The doubler's fixed numbers as a user hears them: each double is delayed by
// a base delay plus its share of the timing range, and its pitch swings by up
// to the detune depth at 100 %.
const juce::String kBaseDelayText { juce::roundToInt (engine::kBaseDelayMs) };
const juce::String kLongestTimingText { juce::roundToInt (engine::kBaseDelayMs + engine::kTimingRangeMs) };
const juce::String kDetuneCentsText { juce::roundToInt (engine::kDetuneRangeCents) };

struct Meaning
{
    const char* id;
    juce::String text;
};

const Meaning* meanings()
{
    static const Meaning table[] {
        { "bypass", "Bypass passes the input through unchanged" },
        { "voices", "the number of doubles added to the input" },
        { "detune", "pitch wander of each double: 100 % = " + kDetuneCentsText + " cents peak" },
        { "timing", "delay of the doubles: 0-100 % = " + kBaseDelayText + "-" + kLongestTimingText
                        + " ms, shared out over the voices" },
        { "width", "stereo spread of the doubles: 0 % centre, 100 % hard left and right" },
        { "lowcut", "high-pass corner for the doubles only (the dry signal keeps its lows)" },
        { "doubles", "level of the doubles" },
        { "dry", "On mixes the unprocessed input with the doubles" },
        { "out", "level of the whole output" },
        { nullptr, {} },
    };
    return table;
}

juce::String withUnit (const juce::String& number, const juce::String& unit)
{
    return unit.isEmpty() ? number : number + " " + unit;
}

juce::String valuesOf (juce::RangedAudioParameter& param)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&param))
        return choice->choices.joinIntoString (" | ");

    return withUnit (param.getText (0.0f, 32) + " to " + param.getText (1.0f, 32), param.getLabel());
}

juce::String defaultOf (juce::RangedAudioParameter& param)
{
    const auto text = param.getText (param.getDefaultValue(), 32);
    return dynamic_cast<juce::AudioParameterChoice*> (&param) != nullptr ? text : withUnit (text, param.getLabel());
}
} // namespace

juce::String parameterMeaning (const juce::String& parameterId)
{
    for (const auto* meaning = meanings(); meaning->id != nullptr; ++meaning)
        if (parameterId == meaning->id)
            return meaning->text;

    return {};
}

juce::String describeParameters (juce::AudioProcessor& processor)
{
    juce::String text;

    for (auto* raw : processor.getParameters())
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (raw);
        if (param == nullptr)
            continue;

        const auto name = param->getName (64);
        const auto heading = param->paramID + (name.equalsIgnoreCase (param->paramID) ? juce::String() : " (\"" + name + "\")");
        constexpr int column = 20;
        text << "    " << (heading + " ").paddedRight (' ', column) << valuesOf (*param) << ", default " << defaultOf (*param) << "\n";

        if (const auto meaning = parameterMeaning (param->paramID); meaning.isNotEmpty())
            text << "    " << juce::String().paddedRight (' ', column) << meaning << "\n";
    }

    return text;
}
} // namespace render
