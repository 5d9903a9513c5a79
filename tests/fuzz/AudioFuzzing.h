#pragma once

// The audio path the renderer runs on an input file, shared by the libFuzzer
// target (tests/fuzz/AudioFuzzer.cpp) and the unit tests that replay its seeds
// and regression inputs in every build: bytes -> the renderer's reader (from
// memory) -> a few blocks through the processor -> JUCE's WAV writer into
// memory. The property: no crash, and a reader that opens keeps its promises
// (mono or stereo, a supported rate, a length it can deliver).
//
// The seeds are tiny files of every container and sample format read, written
// by libsndfile itself, plus the crafted files that once broke the renderer.

#include "AudioInput.h"
#include "Processor.h"

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vxtest
{
// Returns an empty string when the property holds, else what broke.
inline std::string runAudioInput (DoublerProcessor& processor, const std::uint8_t* data, size_t size)
{
    constexpr int kBlock = 256;
    constexpr int kMaxBlocks = 8;

    juce::String error;
    auto reader = render::openInputFromMemory (juce::MemoryBlock (data, size), "fuzz input", false, error);
    if (reader == nullptr)
        return error.isNotEmpty() ? std::string() : "refused without a reason";

    const int channels = (int) reader->numChannels;
    const double rate = reader->sampleRate;
    if (channels < 1 || channels > 2)
        return "opened with " + std::to_string (channels) + " channels";
    if (! (rate >= render::kLowestInputRate && rate <= render::kHighestInputRate))
        return "opened at " + std::to_string (rate) + " Hz";
    if (reader->lengthInSamples < 0)
        return "negative length";

    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    if (! processor.setBusesLayout (layout))
        return "layout refused";

    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, kBlock);

    juce::MemoryBlock encoded;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::MemoryOutputStream (encoded, false), rate, 2, 24, {}, 0));
    if (writer == nullptr)
        return "no writer at " + std::to_string (rate) + " Hz";

    juce::AudioBuffer<float> block (2, kBlock);
    juce::MidiBuffer midi;
    std::string problem;
    const auto blocks = std::min<juce::int64> (kMaxBlocks, (reader->lengthInSamples + kBlock - 1) / kBlock);
    for (juce::int64 b = 0; b < blocks && problem.empty(); ++b)
    {
        const auto start = b * kBlock;
        const int n = (int) std::min<juce::int64> (kBlock, reader->lengthInSamples - start);
        block.setSize (2, n, false, false, true);
        block.clear();
        // Every sample the reader says it has must be there.
        if (! reader->read (&block, 0, n, start, true, channels == 2))
            problem = "cannot read block " + std::to_string (b) + " of a length of " + std::to_string (reader->lengthInSamples);
        processor.processBlock (block, midi);
        writer->writeFromAudioSampleBuffer (block, 0, n);
    }

    writer.reset();
    processor.releaseResources();
    return problem;
}

//==============================================================================
struct SeedFile
{
    std::string name;
    std::vector<std::uint8_t> bytes;
};

inline std::vector<std::uint8_t> fromHex (const char* hex)
{
    std::vector<std::uint8_t> bytes;
    for (const char* p = hex; p[0] != 0 && p[1] != 0; p += 2)
        bytes.push_back ((std::uint8_t) std::stoi (std::string (p, 2), nullptr, 16));
    return bytes;
}

// A short tone written by libsndfile in `format`; empty if it cannot write it.
inline std::vector<std::uint8_t> writtenBySndfile (int format, int channels, int rate, int frames)
{
    const auto file = juce::File::createTempFile (".audio-seed");
    SF_INFO info {};
    info.format = format;
    info.channels = channels;
    info.samplerate = rate;

    std::vector<std::uint8_t> bytes;
    if (auto* out = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info))
    {
        std::vector<float> samples ((size_t) (frames * channels));
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                samples[(size_t) (i * channels + c)] = 0.5f * (float) std::sin (0.05 * (i + 1) * (c + 1));
        sf_writef_float (out, samples.data(), frames);
        sf_close (out);

        juce::MemoryBlock block;
        if (file.loadFileAsData (block))
            bytes.assign (static_cast<const std::uint8_t*> (block.getData()),
                          static_cast<const std::uint8_t*> (block.getData()) + block.getSize());
    }
    file.deleteFile();
    return bytes;
}

// The crafted inputs that broke the renderer's earlier reader, a few bytes each.
inline std::vector<SeedFile> craftedInputs()
{
    return {
        { "aiff-under-8-bits-per-frame.aif", fromHex ("464f524d0000001e41494646434f4d4d000000120001000003e80001400ebb80000000000000") },
        { "wav-over-64-bits.wav", fromHex ("524946463400000057415645666d7420100000000100010001000000020000200200640064617461f0ffffff00000000000000000000000000000000") },
        { "aiff-2-pow-31-frames.aif", fromHex ("464f524d0000001e41494646434f4d4d00000012000180000000001040"
                                               "0eac44000000000000") },
        { "wav-2-pow-31-frames.wav", fromHex ("52494646ffffff7f57415645666d74201000000001000100401f0000803e000002001000646174610000feff00000000000000000000") },
    };
}

inline std::vector<SeedFile> seedFiles()
{
    struct Kind
    {
        const char* name;
        int format;
        int channels;
        int rate;
    };

    const Kind kinds[] = {
        { "pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000 },
        { "pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 8000 },
        { "u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000 },
        { "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 8000 },
        { "extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_32, 2, 8000 },
        { "ima-adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, 8000 },
        { "ms-adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 2, 8000 },
        { "gsm.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, 1, 8000 },
        { "ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 8000 },
        { "pcm16.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, 8000 },
        { "pcm16.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, 8000 },
        { "pcm16.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 8000 },
        { "double.aifc", SF_FORMAT_AIFF | SF_FORMAT_DOUBLE, 1, 8000 },
        { "pcm16.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 2, 8000 },
        { "pcm16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 8000 },
        { "pcm24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 8000 },
        { "vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 8000 },
        { "opus.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 1, 8000 },
        { "layer3.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 8000 },
    };

    std::vector<SeedFile> seeds;
    for (const auto& kind : kinds)
        seeds.push_back ({ kind.name, writtenBySndfile (kind.format, kind.channels, kind.rate, 200) });
    for (auto& crafted : craftedInputs())
        seeds.push_back (std::move (crafted));
    return seeds;
}
} // namespace vxtest
