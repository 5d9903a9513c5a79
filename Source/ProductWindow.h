#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "PublishedValues.h"

// The window the host receives: the knob panel laid out for the doubler's
// parameters, the product editor around it, in the scaled window with its
// size bar at the size the user chose last.
juce::AudioProcessorEditor* createProductWindow (juce::AudioProcessor& processor,
                                                 juce::AudioProcessorValueTreeState& parameters,
                                                 const PublishedValues& published);
