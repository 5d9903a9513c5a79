#pragma once

#include "AudioInput.h"
#include "OutputFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace render
{
struct RenderSettings
{
    int blockSize = 512;      // samples per processBlock call; the last block may be shorter
    bool renderTail = true;   // append the processor's tail (silence in, effect out)
    bool floatOutput = false; // 32-bit float WAV instead of 24-bit
    OutputFormat format = OutputFormat::wav;
};

// What a finished render wrote, for the summary line.
struct RenderReport
{
    double seconds = 0.0;                    // length of the written audio
    float peak = 0.0f;                       // largest absolute sample value written
    juce::int64 clippedSamples = 0;          // samples beyond full scale in an integer format
    bool fixedPoint = true;                  // the file stores integer samples
    float outputLevelDb = 0.0f;              // the "out" parameter it ran with (set by render)
    juce::int64 nonFiniteInputSamples = 0;   // NaN or infinite samples in the input
    juce::int64 inputSamplesBeyondFloat = 0; // finite input samples too large for a float
};

// Called now and then during a render with the share done (0..1) and the
// length of the whole render in seconds.
using ProgressCallback = std::function<void (double fractionDone, double totalSeconds)>;

// Runs the whole input, then the tail, through the processor the way a host
// does: the layout chosen for the input's channel count, prepareToPlay with
// the input's rate and the block size, then blocks of that size. Writes a
// stereo file in the settings' format at the input's rate into
// `destination`, an open, empty file (read and write) the caller owns, and
// reads it back to be sure it holds the whole render. Write failures say
// "cannot write " + `shownAs` ("output '/x/out.wav'") with the system's reason.
juce::Result writeRender (juce::AudioProcessor& processor,
                          juce::AudioFormatReader& input,
                          int destination,
                          const juce::String& shownAs,
                          const RenderSettings& settings,
                          const ProgressCallback& onProgress = {},
                          RenderReport* report = nullptr);

// writeRender into the file at `destination`, created or truncated: for tests
// and tools that write where they are told. (The renderer itself writes
// through an OutputFile, which replaces a file only when it is complete.)
// Failures name `shownAs` when given, else `destination`.
juce::Result writeRender (juce::AudioProcessor& processor,
                          juce::AudioFormatReader& input,
                          const juce::File& destination,
                          const RenderSettings& settings,
                          const ProgressCallback& onProgress = {},
                          RenderReport* report = nullptr,
                          const juce::File& shownAs = {});
} // namespace render
