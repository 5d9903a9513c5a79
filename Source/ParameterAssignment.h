#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace parameters
{
// Sets one parameter from an "ID=VALUE" text in the parameter's own terms:
// a number in its unit for a float parameter (the unit may follow the number,
// as in "150 Hz"), a choice text, the number a choice text starts with ("4" for
// "4 Voices") or a choice index for a choice parameter. The parameter is named
// by its ID or by the name hosts show ("Low Cut"), in any case.
// Refuses unknown IDs, values outside the range, text that is not a number
// and unknown choices, naming the problem in the result's message; on a
// refusal the processor is left unchanged.
juce::Result applyParameterAssignment (juce::AudioProcessor& processor, const juce::String& assignment);
} // namespace parameters
