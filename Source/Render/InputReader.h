/*
 * Joins a chain of links inside one byte source into a single continuous stream of float samples.
 * A read first places the decoder, either by carrying on from the last position or through moveTo,
 * and then decodes chunk by chunk into a shared interleaved buffer, opening the next link when one
 * runs out. Each chunk is checked for samples that are not finite before it is split into the
 * caller's channels. The position, the current link and its decoder are shared by successive
 * reads, so calls must not overlap.
 */
#pragma once

#include "InputContainers.h"
#include "InputDecoders.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace render::input
{
// Chosen once per reader: every link of a chain is opened with the same kind of decoder.
enum class DecoderKind
{
    sndfile,
    mpeg
};

//==============================================================================
// The reader the render uses: the links in order, each decoded when reached.
class InputReader final : public juce::AudioFormatReader
{
public:
    // The base class gets no stream, as all bytes come from source. Nothing is decoded here; the
    // length is the sum of the frame counts the links already carry.
    InputReader (std::unique_ptr<ByteSource> bytes, DecoderKind decoderKind, std::vector<Link> chain,
                 const juce::String& nameOfFormat, int rate, int channels)
        : juce::AudioFormatReader (nullptr, nameOfFormat),
          source (std::move (bytes)),
          kind (decoderKind),
          links (std::move (chain)),
          interleaved ((size_t) kChunkFrames * (size_t) channels)
    {
        sampleRate = rate;
        numChannels = (unsigned int) channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = 0;
        for (const auto& link : links)
            lengthInSamples += link.frames;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        // Clears what lies past the end and shortens numSamples to match, so the loop below asks
        // only for frames the links claim to have.
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                           startSampleInFile, numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;

        // A read that continues where the last one stopped needs no seek.
        if ((decoder == nullptr || startSampleInFile != position) && ! moveTo (startSampleInFile))
            return false;

        const int channels = (int) numChannels;
        while (numSamples > 0)
        {
            // A loop, so that empty links are passed too: with links of 1000, 0 and 500 frames,
            // position 1000 opens the second and then the third.
            while (position == linkStart + links[current].frames)
                if (! openLink (current + 1))
                    return false;

            // A chunk stops at the link's end, because the next link needs its own decoder. A
            // short decode fails the read.
            const int frames = (int) std::min<juce::int64> ({ numSamples, kChunkFrames, linkStart + links[current].frames - position });
            if (decoder->read (interleaved.data(), frames) != frames)
                return false;

            // Each position's samples are counted once, however often it is read.
            const auto fresh = std::min<juce::int64> (frames, std::max<juce::int64> (0, position + frames - countedUpTo));
            const auto* tooLarge = decoder->beyondFloat();
            // Starts at the first frame not yet counted: with countedUpTo 1000, 300 frames read
            // from 900 give 200 fresh ones, so the scan begins at frame 100. A flagged sample adds
            // to beyondFloatRange, any other to nonFinite, never to both.
            for (juce::int64 i = (frames - fresh) * channels; i < (juce::int64) frames * channels; ++i)
                if (! std::isfinite (interleaved[(size_t) i]))
                    ++(tooLarge != nullptr && (*tooLarge)[(size_t) i] != 0 ? beyondFloatRange : nonFinite);
            countedUpTo = std::max (countedUpTo, position + frames);

            for (int channel = 0; channel < std::min (channels, numDestChannels); ++channel)
                if (auto* dest = reinterpret_cast<float*> (destChannels[channel]))
                    for (int i = 0; i < frames; ++i)
                        dest[startOffsetInDestBuffer + i] = interleaved[(size_t) (i * channels + channel)];

            position += frames;
            startOffsetInDestBuffer += frames;
            numSamples -= frames;
        }
        return true;
    }

    juce::int64 nonFiniteSamples() const { return nonFinite; }
    juce::int64 samplesBeyondFloat() const { return beyondFloatRange; }

private:
    bool openLink (size_t index)
    {
        if (index >= links.size())
            return false;
        // The decoder goes first, as it was opened on the slice that the next line replaces.
        decoder.reset();
        slice = std::make_unique<SliceBytes> (*source, links[index].offset, links[index].bytes);
        if (kind == DecoderKind::mpeg)
        {
            juce::String why;
            decoder = MpegDecoder::open (*slice, why);
        }
        else
        {
            SF_INFO info {};
            decoder = SndfileDecoder::open (*slice, info);
        }
        linkStart = 0;
        for (size_t i = 0; i < index; ++i)
            linkStart += links[i].frames;
        current = index;
        position = linkStart;
        // After a failed open the null decoder makes the next readSamples go through moveTo again.
        return decoder != nullptr;
    }

    bool moveTo (juce::int64 target)
    {
        size_t index = 0;
        juce::int64 start = 0;
        // Stops at the last link at the latest. With links of 1000 and 500 frames, target 1200
        // selects the second and seeks to its frame 200.
        while (index + 1 < links.size() && target >= start + links[index].frames)
            start += links[index++].frames;
        if (! openLink (index))
            return false;
        if (target > start && ! decoder->seek (target - start))
            return false;
        position = target;
        return true;
    }

    const std::unique_ptr<ByteSource> source;
    const DecoderKind kind;
    const std::vector<Link> links;
    // Declared after source and before decoder: members are destroyed in reverse, so the decoder
    // goes before the bytes it was opened on.
    std::unique_ptr<SliceBytes> slice;
    std::unique_ptr<Decoder> decoder;
    size_t current = 0;
    juce::int64 linkStart = 0;
    std::vector<float> interleaved;
    // The frame the next sequential read starts at, counted over the whole chain and not within
    // the link.
    juce::int64 position = 0;
    juce::int64 countedUpTo = 0;
    juce::int64 nonFinite = 0;
    juce::int64 beyondFloatRange = 0;
};
} // namespace render::input
