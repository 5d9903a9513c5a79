#include "FileRenderer.h"

#include "FileSink.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace render
{
juce::Result renderInto (juce::AudioProcessor& processor,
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

    const auto writeError = [&shownAs] (const juce::String& why)
    {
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

        if (! writer->writeFromAudioSampleBuffer (ioBlock, 0, numSamples))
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
    }

    return result;
}

juce::Result renderToFile (juce::AudioProcessor& processor,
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

    auto result = renderInto (processor, input, fd, shown, settings, onProgress, report);
    if (::close (fd) != 0 && result.wasOk())
        result = juce::Result::fail ("cannot write " + shown + ": " + juce::String (std::strerror (errno)));

    return result;
}
} // namespace render
