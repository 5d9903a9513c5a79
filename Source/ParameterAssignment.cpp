/*
 * Turns one ID=VALUE text into a host-notifying change of a processor parameter. The entry
 * function at the end splits the text, finds the parameter and hands the value to the float or
 * choice setter by the parameter's dynamic type. Each setter finishes its checks before it touches
 * the parameter, so a failed result means nothing was changed. The setters' messages carry the
 * parameter's own ID, however the caller spelled it.
 */
#include "ParameterAssignment.h"

#include "FiniteNumber.h"

#include <cmath>

namespace parameters
{
namespace
{
juce::String withoutUnit (const juce::String& text, const juce::String& unit)
{
    // With the unit "Hz", "150 Hz", "150Hz" and " 150 hz " all give "150"; the second trim removes
    // the space left before the unit.
    const auto trimmed = text.trim();
    if (unit.isNotEmpty() && trimmed.endsWithIgnoreCase (unit))
        return trimmed.dropLastCharacters (unit.length()).trim();

    return trimmed;
}

juce::String formatNumber (float value)
{
    // Whole values print without decimals, so a limit reads 20 rather than 20.0.
    return value == std::round (value) ? juce::String ((int) value) : juce::String (value);
}

juce::Result setFloat (juce::AudioParameterFloat& param, const juce::String& id, const juce::String& valueText)
{
    const auto unit = param.getLabel();
    const auto number = parseFiniteNumber (withoutUnit (valueText, unit));
    if (! number)
        return juce::Result::fail (id + ": '" + valueText + "' is not a number");

    const auto& range = param.range;
    // Both ends are allowed. Comparing as double, before the cast to float, refuses a value such
    // as 800.00000001, which the cast would round to a limit of 800.
    if (*number < (double) range.start || *number > (double) range.end)
        return juce::Result::fail (id + ": " + valueText.trim() + " is out of range (" + formatNumber (range.start)
                                   + " to " + formatNumber (range.end) + (unit.isEmpty() ? "" : " " + unit) + ")");

    param.setValueNotifyingHost (range.convertTo0to1 ((float) *number));
    return juce::Result::ok();
}

// The choice whose text is `number` followed by a space and a word, if any.
juce::String choiceForLeadingNumber (const juce::StringArray& choices, const juce::String& number)
{
    for (const auto& choice : choices)
        if (choice.upToFirstOccurrenceOf (" ", false, false) == number && choice.containsChar (' '))
            return choice;

    return {};
}

bool hasLeadingNumbers (const juce::StringArray& choices)
{
    for (const auto& choice : choices)
        if (! choice.upToFirstOccurrenceOf (" ", false, false).containsOnly ("0123456789") || ! choice.containsChar (' '))
            return false;

    // An empty list passes the loop untested, so it is ruled out here.
    return choices.size() > 0;
}

juce::Result setChoice (juce::AudioParameterChoice& param, const juce::String& id, const juce::String& valueText)
{
    const auto text = valueText.trim();
    int index = -1;

    // A match of the full text takes precedence over any reading as a number; among equal texts
    // the last one wins.
    for (int i = 0; i < param.choices.size(); ++i)
        if (param.choices[i].equalsIgnoreCase (text))
            index = i;

    // At most eight digits keep getIntValue within an int; a sign or a decimal point fails the
    // test too, so "-1" is never taken as an index.
    const bool isWholeNumber = text.isNotEmpty() && text.containsOnly ("0123456789") && text.length() < 9;
    const bool numbered = hasLeadingNumbers (param.choices);

    if (index < 0 && isWholeNumber)
    {
        // "4" for "4 Voices": where the choices' texts start with numbers, a
        // number names the choice it starts; an index (as hosts store it)
        // would be read as such a number ("voices=1" is no choice).
        if (numbered)
            index = param.choices.indexOf (choiceForLeadingNumber (param.choices, text));
        else if (const int asIndex = text.getIntValue(); asIndex < param.choices.size())
            index = asIndex;
    }

    if (index < 0)
    {
        // The first word of each choice: "2 Voices" and "4 Voices" make the message offer "their
        // numbers 2 or 4", the last one joined apart for the "or".
        juce::StringArray numbers;
        for (const auto& choice : param.choices)
            numbers.add (choice.upToFirstOccurrenceOf (" ", false, false));

        const auto ways = numbered ? "their numbers " + numbers.joinIntoString (", ", 0, numbers.size() - 1) + " or " + numbers[numbers.size() - 1]
                                   : "an index from 0 to " + juce::String (param.choices.size() - 1);
        return juce::Result::fail (id + ": unknown choice '" + text + "' (choose \""
                                   + param.choices.joinIntoString ("\", \"") + "\" or " + ways + ")");
    }

    // The host takes 0 to 1: of two choices, index 1 becomes 1.0.
    param.setValueNotifyingHost (param.convertTo0to1 ((float) index));
    return juce::Result::ok();
}

juce::String knownIds (const juce::AudioProcessor& processor)
{
    juce::StringArray ids;
    for (auto* param : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param))
            ids.add (withId->paramID);

    return ids.joinIntoString (", ");
}
} // namespace

juce::Result applyParameterAssignment (juce::AudioProcessor& processor, const juce::String& assignment)
{
    if (! assignment.containsChar ('='))
        return juce::Result::fail ("--set expects ID=VALUE, got '" + assignment + "'");

    // Only the first "=" splits, so the value may contain others. It keeps its outer spaces here
    // because the setters trim it.
    const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto valueText = assignment.fromFirstOccurrenceOf ("=", false, false);

    for (auto* param : processor.getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param);
        // The ID ("lowcut") or the name hosts show ("Low Cut"), in any case.
        if (withId == nullptr || ! (withId->paramID.equalsIgnoreCase (id) || withId->getName (256).equalsIgnoreCase (id)))
            continue;

        if (auto* asFloat = dynamic_cast<juce::AudioParameterFloat*> (param))
            return setFloat (*asFloat, withId->paramID, valueText);

        if (auto* asChoice = dynamic_cast<juce::AudioParameterChoice*> (param))
            return setChoice (*asChoice, withId->paramID, valueText);

        // A parameter of another type, such as a bool, is found by its ID but refused.
        return juce::Result::fail (withId->paramID + ": this parameter cannot be set from the command line");
    }

    return juce::Result::fail ("unknown parameter '" + id + "' (known: " + knownIds (processor) + ")");
}
} // namespace parameters
