#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace render
{
struct RenderSettings
{
    int blockSize = 512;     // samples per processBlock call; the last block may be shorter
    bool renderTail = true;  // append the processor's tail (silence in, effect out)
    bool floatOutput = false; // 32-bit float WAV instead of 24-bit
};

// Called now and then during a render with the share done (0..1) and the
// length of the whole render in seconds.
using ProgressCallback = std::function<void (double fractionDone, double totalSeconds)>;

// Opens an input file in any format the framework reads here (WAV, AIFF, FLAC,
// Ogg Vorbis), mono or stereo. On failure returns nullptr and says why.
std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& input, juce::String& error);

// Runs the whole input, then the tail, through the processor the way a host
// does: the layout chosen for the input's channel count, prepareToPlay with
// the input's rate and the block size, then blocks of that size. Writes a
// stereo WAV at the input's rate to `destination`, which should be a fresh
// temporary file: on failure it may hold a partial render.
juce::Result renderToWav (juce::AudioProcessor& processor,
                          juce::AudioFormatReader& input,
                          const juce::File& destination,
                          const RenderSettings& settings,
                          const ProgressCallback& onProgress = {});
} // namespace render
