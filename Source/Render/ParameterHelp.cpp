/*
 * Builds the parameter section of the help text by asking the processor's own parameters for their
 * texts, so ranges and defaults cannot differ from what the processor uses. Each ranged parameter
 * gets a line with its heading, values and default, and a second line when a meaning is known for
 * its ID.
 */
#include "ParameterHelp.h"

#include "Parameters.h"

namespace render
{
namespace
{
juce::String withUnit (const juce::String& number, const juce::String& unit)
{
    return unit.isEmpty() ? number : number + " " + unit;
}

// getText takes a normalised value, so 0 and 1 are the two ends of the range whatever its real
// units are.
juce::String valuesOf (juce::RangedAudioParameter& param)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&param))
        return choice->choices.joinIntoString (" | ");

    return withUnit (param.getText (0.0f, 32) + " to " + param.getText (1.0f, 32), param.getLabel());
}

// getDefaultValue is normalised too and goes straight into getText. A choice shows its name
// without a unit.
juce::String defaultOf (juce::RangedAudioParameter& param)
{
    const auto text = param.getText (param.getDefaultValue(), 32);
    return dynamic_cast<juce::AudioParameterChoice*> (&param) != nullptr ? text : withUnit (text, param.getLabel());
}
} // namespace

juce::String parameterMeaning (const juce::String& parameterId)
{
    return parameters::meaning (parameterId);
}

juce::String describeParameters (juce::AudioProcessor& processor)
{
    juce::String text;

    for (auto* raw : processor.getParameters())
    {
        // Parameters of other classes have no paramID or range to print and are left out.
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (raw);
        if (param == nullptr)
            continue;

        const auto name = param->getName (64);
        // The host name is added only when it differs from the ID by more than upper and lower
        // case.
        const auto heading = param->paramID + (name.equalsIgnoreCase (param->paramID) ? juce::String() : " (\"" + name + "\")");
        constexpr int column = 20;
        // The extra space keeps a heading of 20 or more characters apart from its values, since
        // paddedRight adds nothing to a text that long.
        text << "    " << (heading + " ").paddedRight (' ', column) << valuesOf (*param) << ", default " << defaultOf (*param) << "\n";

        if (const auto meaning = parameterMeaning (param->paramID); meaning.isNotEmpty())
            text << "    " << juce::String().paddedRight (' ', column) << meaning << "\n";
    }

    return text;
}
} // namespace render
