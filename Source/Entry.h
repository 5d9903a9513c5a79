#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Wraps the product editor in the window the host receives: the scaled window
// with its size bar, at the size the user chose last.
juce::AudioProcessorEditor* createScaledWindow (juce::AudioProcessor& processor,
                                                std::unique_ptr<juce::AudioProcessorEditor> productEditor);
