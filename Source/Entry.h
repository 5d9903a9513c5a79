#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Wraps the product editor in the window the host receives: the scaled window
// with its size bar, at the size the user chose last.
juce::AudioProcessorEditor* createScaledWindow (juce::AudioProcessor& processor,
                                                std::unique_ptr<juce::AudioProcessorEditor> productEditor);

// Called by the processor as it is destroyed, with its open window if any
// (hosts may destroy a processor whose window is still open): the window
// drops everything that reads the processor while the processor still exists.
void releaseScaledWindowContent (juce::AudioProcessorEditor* window);
