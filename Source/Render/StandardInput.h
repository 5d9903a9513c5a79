#pragma once

// TEMPORARY: a stand-in for openStandardInput until the input
// side (AudioInput.h, libsndfile) lands; on merge this file and
// StandardInput.cpp go, and callers include AudioInput.h instead.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace render
{
// Reads standard input to its end, then opens the WAV it holds. A WAV from a
// pipe may not state its length (0 or 0xFFFFFFFF in its header): the data
// runs to the end of the stream. On failure returns nullptr and says why.
std::unique_ptr<juce::AudioFormatReader> openStandardInput (juce::String& error);
} // namespace render
