#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace render
{
// The parameter list of the help text, made from the processor's own
// parameters: ID and host name, values (range and unit, or the choices),
// default, and what the values mean.
juce::String describeParameters (juce::AudioProcessor& processor);

// What one parameter's values mean in sound, or empty for an unknown ID.
juce::String parameterMeaning (const juce::String& parameterId);
} // namespace render
