// TEMPORARY: see StandardInput.h.
#include "StandardInput.h"

#include <cerrno>
#include <algorithm>
#include <cstring>

#include <unistd.h>

namespace render
{
namespace
{
// Sets the RIFF size and the data chunk's size to what the stream held when
// they are missing (a pipe's writer could not go back to fill them in).
void fillInStreamedSizes (juce::MemoryBlock& wav)
{
    auto* bytes = static_cast<char*> (wav.getData());
    const auto size = wav.getSize();
    // Data under 12 bytes or without both tags stays as it is, for the WAV reader to judge.
    if (size < 12 || std::memcmp (bytes, "RIFF", 4) != 0 || std::memcmp (bytes + 8, "WAVE", 4) != 0)
        return;

    const auto putSize = [] (char* where, size_t value)
    {
        // The field has 32 bits, so a larger size is capped at 0xffffffff instead of wrapping to a
        // small one.
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian ((juce::uint32) std::min<size_t> (value, 0xffffffffu));
        std::memcpy (where, &littleEndian, 4);
    };

    putSize (bytes + 4, size - 8);

    // Chunks follow the 12-byte RIFF header; the loop ends when no whole 8-byte chunk header is
    // left.
    for (size_t chunk = 12; chunk + 8 <= size;)
    {
        const auto length = juce::ByteOrder::littleEndianInt (bytes + chunk + 4);
        if (std::memcmp (bytes + chunk, "data", 4) == 0)
        {
            // With the data chunk at 36 in a stream of 1044 bytes, 1000 are available: a length of
            // 0 or 0xffffffff becomes 1000, while 600 is kept, so chunks after the audio are not
            // taken for samples.
            const auto available = size - chunk - 8;
            if (length == 0 || length > available)
                putSize (bytes + chunk + 4, available);
            return;
        }

        // Chunks are padded to an even length: one of 5 bytes moves on by 8 + 5 + 1 = 14.
        chunk += 8 + (size_t) length + (length & 1);
    }
}
} // namespace

std::unique_ptr<juce::AudioFormatReader> openStandardInput (juce::String& error)
{
    const juce::String name = "cannot read standard input: ";

    juce::MemoryBlock data;
    juce::HeapBlock<char> buffer (1 << 16);
    for (;;)
    {
        const auto got = ::read (STDIN_FILENO, buffer.get(), 1 << 16);
        // A signal arrived before any byte did; nothing is lost by reading again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            error = name + juce::String (std::strerror (errno));
            return nullptr;
        }
        // A pipe may deliver less than the buffer holds, so only 0 marks the end.
        if (got == 0)
            break;
        data.append (buffer.get(), (size_t) got);
    }

    if (data.isEmpty())
    {
        error = name + "it is empty";
        return nullptr;
    }

    fillInStreamedSizes (data);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (std::move (data)), true));

    if (reader == nullptr)
    {
        error = name + "not a WAV stream";
        return nullptr;
    }

    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        error = "standard input has " + juce::String (reader->numChannels)
              + " channels; only mono and stereo audio can be rendered";
        return nullptr;
    }

    // Negating the comparison refuses a NaN rate too.
    if (! (reader->sampleRate > 0.0) || reader->lengthInSamples < 0)
    {
        error = name + "its header is damaged";
        return nullptr;
    }

    return reader;
}
} // namespace render
