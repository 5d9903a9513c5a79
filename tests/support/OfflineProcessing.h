#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

// Helpers that run audio through a processor the way a host renders a file,
// shared by the renderer tests and the real-host tests.
namespace offline
{
// A deterministic test signal: a gliding tone plus a little noise, different
// on each channel, with a click every 0.25 s so delayed copies show up.
inline juce::AudioBuffer<float> makeSignal (int numChannels, int numSamples, double sampleRate, juce::int64 seed = 1234)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random random (seed);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        double phase = 0.0;
        auto* data = buffer.getWritePointer (channel);

        for (int i = 0; i < numSamples; ++i)
        {
            const double frequency = 180.0 + 40.0 * channel + 300.0 * (double) i / (double) numSamples;
            phase += juce::MathConstants<double>::twoPi * frequency / sampleRate;
            const bool click = i % (int) (0.25 * sampleRate) == 0;
            data[i] = 0.4f * (float) std::sin (phase) + 0.05f * (random.nextFloat() - 0.5f) + (click ? 0.5f : 0.0f);
        }
    }

    return buffer;
}

// A parameter change applied before the block that starts at `atSample`.
struct ParameterChange
{
    int atSample = 0;
    std::function<void()> apply;
};

// Prepares the processor for `sampleRate` and `blockSize`, then runs the input
// followed by `extraSamples` of silence through it in blocks of `blockSize`
// (the last one shorter), applying each change before the block it falls in.
// The buffer handed to the processor has max(in, out) channels: the input in
// the first channels, the rest cleared. Returns the output channels.
inline juce::AudioBuffer<float> processInBlocks (juce::AudioProcessor& processor,
                                                 const juce::AudioBuffer<float>& input,
                                                 double sampleRate,
                                                 int blockSize,
                                                 int extraSamples = 0,
                                                 const std::vector<ParameterChange>& changes = {})
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const int numIn = processor.getTotalNumInputChannels();
    const int numOut = processor.getTotalNumOutputChannels();
    const int total = input.getNumSamples() + extraSamples;

    juce::AudioBuffer<float> output (numOut, total);
    juce::AudioBuffer<float> block (std::max (numIn, numOut), blockSize);
    juce::MidiBuffer midi;
    size_t nextChange = 0;

    for (int position = 0; position < total; position += blockSize)
    {
        const int n = std::min (blockSize, total - position);
        while (nextChange < changes.size() && changes[nextChange].atSample < position + n)
            changes[nextChange++].apply();

        block.setSize (block.getNumChannels(), n, false, false, true);
        block.clear();
        const int fromInput = std::clamp (input.getNumSamples() - position, 0, n);
        for (int channel = 0; channel < std::min (numIn, input.getNumChannels()); ++channel)
            if (fromInput > 0)
                block.copyFrom (channel, 0, input, channel, position, fromInput);

        processor.processBlock (block, midi);

        for (int channel = 0; channel < numOut; ++channel)
            output.copyFrom (channel, position, block, channel, 0, n);
    }

    processor.releaseResources();
    return output;
}

inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample = 32)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

struct AudioFile
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;
    bool usesFloatingPointData = false;
};

inline std::unique_ptr<AudioFile> readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return nullptr;

    auto result = std::make_unique<AudioFile>();
    result->samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&result->samples, 0, (int) reader->lengthInSamples, 0, true, true);
    result->sampleRate = reader->sampleRate;
    result->bitsPerSample = reader->bitsPerSample;
    result->usesFloatingPointData = reader->usesFloatingPointData;
    return result;
}

// Whether two renders hold the same bits, sample for sample.
inline bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

// Largest absolute sample difference; a different shape counts as infinite.
inline float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return std::numeric_limits<float>::infinity();

    float worst = 0.0f;
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const float x = a.getSample (channel, i), y = b.getSample (channel, i);
            if (std::isnan (x) != std::isnan (y))
                return std::numeric_limits<float>::infinity();
            if (! std::isnan (x))
                worst = std::max (worst, std::abs (x - y));
        }

    return worst;
}
} // namespace offline
