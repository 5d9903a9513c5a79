#include "FileRenderer.h"

#include "FileSink.h"
#include "OutputFormat.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace render
{
namespace
{
// Gives a 32-bit float WAV written by JUCE the header an IEEE-float WAV
// carries: JUCE writes a 16-byte "fmt " without the extension size that every
// format but PCM has, and no "fact" chunk (sox warns), but leaves room before
// it for an RF64 header (a 52-byte JUNK chunk). The 84 bytes of JUNK and
// "fmt " become an 18-byte "fmt ", a "fact" chunk with the frame count and a
// smaller JUNK chunk; the audio stays where it is. A file past 4 GiB is RF64
// with an extensible format instead.
juce::Result writeFloatWavHeader (int descriptor, juce::int64 frames)
{
    std::uint8_t head[96] {};
    if (::pread (descriptor, head, sizeof (head), 0) != (ssize_t) sizeof (head))
        return juce::Result::fail (std::strerror (errno));
    if (std::memcmp (head, "RIFF", 4) != 0 || std::memcmp (head + 12, "JUNK", 4) != 0 || head[16] != 52
        || std::memcmp (head + 72, "fmt ", 4) != 0 || head[76] != 16 || head[80] != 3 || frames > 0xffffffffLL)
        return juce::Result::ok();

    std::uint8_t chunks[84] {};
    std::memcpy (chunks, "fmt ", 4);
    chunks[4] = 18;
    std::memcpy (chunks + 8, head + 80, 16); // WAVE_FORMAT_IEEE_FLOAT, channels, rate, bytes per second, block align, bits
    // chunks[24..25]: the extension's size, 0
    std::memcpy (chunks + 26, "fact", 4);
    chunks[30] = 4;
    for (int i = 0; i < 4; ++i)
        chunks[34 + i] = (std::uint8_t) (frames >> (8 * i));
    std::memcpy (chunks + 38, "JUNK", 4);
    chunks[42] = 38;

    if (::pwrite (descriptor, chunks, sizeof (chunks), 12) != (ssize_t) sizeof (chunks))
        return juce::Result::fail (std::strerror (errno));
    return juce::Result::ok();
}

// Integer samples on the scale they are read on (full scale 2^(bits-1), as
// libsndfile reads integer files): a sample of a 16- or 24-bit input comes
// back exactly where the processor passes it through. JUCE's writers take
// 32-bit words with the sample in the top bits; theirs scale floats by
// 2^31 - 1 and then drop the low bits, which puts every positive sample
// read from an integer file one step low.
bool writeIntegers (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& block, int numSamples, std::vector<int>& words)
{
    constexpr double fullScale = (double) (1 << (kFixedPointBits - 1));
    constexpr int shift = 32 - kFixedPointBits;
    const int* channels[3] { words.data(), words.data() + numSamples, nullptr };
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto* samples = block.getReadPointer (channel);
        auto* out = words.data() + channel * numSamples;
        for (int i = 0; i < numSamples; ++i)
        {
            const double scaled = std::round ((double) samples[i] * fullScale);
            const double limited = scaled != scaled ? 0.0 : std::clamp (scaled, -fullScale, fullScale - 1.0);
            out[i] = (int) ((std::uint32_t) (std::int32_t) limited << shift);
        }
    }
    return writer.write (channels, numSamples);
}
} // namespace

juce::Result writeRender (juce::AudioProcessor& processor,
                          juce::AudioFormatReader& input,
                          int destination,
                          const juce::String& shownAs,
                          const RenderSettings& settings,
                          const ProgressCallback& onProgress,
                          RenderReport* report)
{
    jassert (settings.blockSize > 0);

    const int inputChannels = (int) input.numChannels;
    const double sampleRate = input.sampleRate;
    const int blockSize = settings.blockSize;

    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = inputChannels == 1 ? juce::AudioChannelSet::mono()
                                                            : juce::AudioChannelSet::stereo();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    if (! processor.setBusesLayout (layout))
        return juce::Result::fail ("the processor does not accept a " + juce::String (inputChannels) + "-channel input");

    const auto inputLength = input.lengthInSamples;
    const auto tailLength = settings.renderTail
        ? (juce::int64) std::llround (processor.getTailLengthSeconds() * sampleRate)
        : juce::int64 { 0 };
    const auto totalLength = inputLength + tailLength;
    const double totalSeconds = (double) totalLength / sampleRate;

    const auto writeError = [&shownAs] (const juce::String& why) {
        return juce::Result::fail ("cannot write " + shownAs + ": " + why);
    };

    // AIFF's sizes are 32-bit: a longer render is refused before it starts
    // rather than failing at its end. WAV switches to RF64 past 4 GiB.
    constexpr juce::int64 kAiffLimit = 0xffffffffLL - 64;
    if (settings.format == OutputFormat::aiff && totalLength > kAiffLimit / (2 * 3))
        return writeError ("the render would be " + juce::String ((double) totalLength * 6.0 / (double) (juce::int64 { 1 } << 30), 1)
                           + " GiB (" + juce::String (totalSeconds, 0) + " s of 24-bit stereo), more than the 4 GiB an AIFF file "
                                                                         "can hold; write a WAV file instead (.wav, which becomes RF64 past 4 GiB)");

    auto stream = std::make_unique<FileSink> (destination);
    if (stream->failedToOpen())
        return writeError (stream->error());

    auto* sink = stream.get();
    juce::String formatError;
    auto writer = createOutputWriter (settings.format, settings.floatOutput, sink, sampleRate, 2, formatError);
    if (writer == nullptr)
        return writeError (formatError);
    stream.release(); // the writer owns the stream now

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const int numChannels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> inputBlock (inputChannels, blockSize);
    juce::AudioBuffer<float> ioBlock (numChannels, blockSize);
    juce::MidiBuffer midi;
    std::vector<int> words ((size_t) blockSize * 2);

    const bool fixedPoint = isFixedPoint (settings.format, settings.floatOutput);
    float peak = 0.0f;
    juce::int64 clipped = 0;

    auto result = juce::Result::ok();
    const auto progressStep = std::max<juce::int64> (totalLength / 200, blockSize);
    juce::int64 nextProgress = 0;

    for (juce::int64 position = 0; position < totalLength;)
    {
        const int numSamples = (int) std::min<juce::int64> (blockSize, totalLength - position);
        ioBlock.setSize (numChannels, numSamples, false, false, true);
        ioBlock.clear();

        if (position < inputLength)
        {
            const int numInput = (int) std::min<juce::int64> (numSamples, inputLength - position);
            if (! input.read (&inputBlock, 0, numInput, position, true, true))
            {
                result = juce::Result::fail ("reading the input failed at sample " + juce::String (position));
                break;
            }

            for (int channel = 0; channel < inputChannels; ++channel)
                ioBlock.copyFrom (channel, 0, inputBlock, channel, 0, numInput);
        }

        midi.clear();
        processor.processBlock (ioBlock, midi);

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* samples = ioBlock.getReadPointer (channel);
            for (int i = 0; i < numSamples; ++i)
            {
                const float magnitude = std::abs (samples[i]);
                peak = std::max (peak, magnitude);
                clipped += magnitude > 1.0f ? 1 : 0;
            }
        }

        if (! (fixedPoint ? writeIntegers (*writer, ioBlock, numSamples, words) : writer->writeFromAudioSampleBuffer (ioBlock, 0, numSamples)))
        {
            result = writeError (sink->error().isNotEmpty() ? sink->error() : juce::String ("the encoder failed"));
            break;
        }

        position += numSamples;

        if (onProgress != nullptr && (position >= nextProgress || position == totalLength))
        {
            onProgress ((double) position / (double) totalLength, totalSeconds);
            nextProgress = position + progressStep;
        }
    }

    processor.releaseResources();

    const auto sinkError = sink->errorRecord();
    writer.reset(); // writes the last data and the header, and closes the file

    if (result.wasOk() && sinkError->isNotEmpty())
        result = writeError (*sinkError);

    if (result.wasOk() && settings.format == OutputFormat::wav && settings.floatOutput)
        if (auto r = writeFloatWavHeader (destination, totalLength); r.failed())
            result = writeError (r.getErrorMessage());

    // The header is written on closing, where a failure cannot be reported:
    // read the file back to be sure it holds the whole render.
    if (result.wasOk())
    {
        const auto check = createOutputReader (settings.format, std::make_unique<DescriptorInputStream> (destination));
        if (check == nullptr || check->lengthInSamples != totalLength || check->numChannels != 2)
            result = writeError ("the written file is incomplete");
    }

    if (result.wasOk() && report != nullptr)
    {
        report->seconds = totalSeconds;
        report->peak = peak;
        report->clippedSamples = fixedPoint ? clipped : 0;
        report->fixedPoint = fixedPoint;
        report->nonFiniteInputSamples = nonFiniteSamplesRead (input);
        report->inputSamplesBeyondFloat = samplesBeyondFloatRead (input);
    }

    return result;
}

juce::Result writeRender (juce::AudioProcessor& processor,
                          juce::AudioFormatReader& input,
                          const juce::File& destination,
                          const RenderSettings& settings,
                          const ProgressCallback& onProgress,
                          RenderReport* report,
                          const juce::File& shownAs)
{
    const auto shown = "output '" + (shownAs == juce::File() ? destination : shownAs).getFullPathName() + "'";
    const int fd = ::open (destination.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return juce::Result::fail ("cannot write " + shown + ": " + juce::String (std::strerror (errno)));

    auto result = writeRender (processor, input, fd, shown, settings, onProgress, report);
    if (::close (fd) != 0 && result.wasOk())
        result = juce::Result::fail ("cannot write " + shown + ": " + juce::String (std::strerror (errno)));

    return result;
}
} // namespace render
