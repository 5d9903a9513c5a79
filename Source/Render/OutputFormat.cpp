/*
 * Maps file extensions to output formats and builds the JUCE writers and readers for them. One
 * table serves both the lookup and the list shown in messages, so the two cannot drift apart.
 * Writers and readers get their JUCE class from the same switch, and the sample type a writer asks
 * for follows from whether the format is fixed point.
 */
#include "OutputFormat.h"

namespace render
{
namespace
{
struct KnownExtension
{
    // Stored with its leading dot, the form File::getFileExtension returns and the lookup compares
    // with.
    const char* extension;
    OutputFormat format;
};

// Two spellings may share a format, as .aif and .aiff do. The order here is also the order in the
// supported list.
constexpr KnownExtension kExtensions[] {
    { ".wav", OutputFormat::wav },
    { ".aif", OutputFormat::aiff },
    { ".aiff", OutputFormat::aiff },
    { ".flac", OutputFormat::flac },
    { ".ogg", OutputFormat::ogg },
};

// About 192 kbit/s for stereo: transparent for a voice, a quarter of the
// size of a 24-bit WAV at 48 kHz.
constexpr const char* kVorbisQuality = "192 kbps";

// The final nullptr is reached only by a value outside the enumeration. Callers use the result
// unchecked, so a new format needs its own case here.
std::unique_ptr<juce::AudioFormat> makeFormat (OutputFormat format)
{
    switch (format)
    {
        case OutputFormat::wav: return std::make_unique<juce::WavAudioFormat>();
        case OutputFormat::aiff: return std::make_unique<juce::AiffAudioFormat>();
        case OutputFormat::flac: return std::make_unique<juce::FlacAudioFormat>();
        case OutputFormat::ogg: return std::make_unique<juce::OggVorbisAudioFormat>();
    }

    return nullptr;
}
} // namespace

juce::String supportedOutputExtensions()
{
    juce::StringArray names;
    for (const auto& known : kExtensions)
        names.add (known.extension);
    return names.joinIntoString (", ");
}

std::optional<OutputFormat> outputFormatForExtension (const juce::String& extension)
{
    // "flac" becomes ".flac" before the comparison; an empty extension becomes "." and matches no
    // entry.
    const auto wanted = extension.startsWithChar ('.') ? extension : "." + extension;
    for (const auto& known : kExtensions)
        if (wanted.equalsIgnoreCase (known.extension))
            return known.format;

    return std::nullopt;
}

std::optional<OutputFormat> outputFormatForFile (const juce::File& file)
{
    const auto extension = file.getFileExtension();
    if (extension.isEmpty())
        return std::nullopt;

    return outputFormatForExtension (extension);
}

bool isFixedPoint (OutputFormat format, bool floatOutput)
{
    // Ogg Vorbis counts as float whatever floatOutput says, and WAV only when it is set; AIFF and
    // FLAC ignore the flag.
    return format != OutputFormat::ogg && ! (format == OutputFormat::wav && floatOutput);
}

std::unique_ptr<juce::AudioFormatWriter> createOutputWriter (OutputFormat format,
                                                             bool floatOutput,
                                                             juce::OutputStream* stream,
                                                             double sampleRate,
                                                             int numChannels,
                                                             juce::String& error)
{
    auto audioFormat = makeFormat (format);
    const bool isFloat = ! isFixedPoint (format, floatOutput);
    const int bits = isFloat ? 32 : kFixedPointBits;
    // indexOf gives -1 when the quality name is not in the list; jmax turns that into 0, the first
    // option, so the index stays valid.
    const int quality = format == OutputFormat::ogg ? juce::jmax (0, audioFormat->getQualityOptions().indexOf (kVorbisQuality)) : 0;

    std::unique_ptr<juce::AudioFormatWriter> writer (
        audioFormat->createWriterFor (stream, sampleRate, (unsigned int) numChannels, bits, {}, quality));

    if (writer == nullptr)
        error = audioFormat->getFormatName() + " cannot be written at " + juce::String (sampleRate) + " Hz";

    return writer;
}

std::unique_ptr<juce::AudioFormatReader> createOutputReader (OutputFormat format, const juce::File& file)
{
    // createInputStream gives nullptr for a file that cannot be opened, which the overload below
    // passes on as a null reader.
    return createOutputReader (format, file.createInputStream());
}

std::unique_ptr<juce::AudioFormatReader> createOutputReader (OutputFormat format, std::unique_ptr<juce::InputStream> stream)
{
    if (stream == nullptr)
        return nullptr;

    // The false tells JUCE not to delete the stream when opening fails: the unique_ptr still owns
    // it then, and true would free it twice.
    std::unique_ptr<juce::AudioFormatReader> reader (makeFormat (format)->createReaderFor (stream.get(), false));
    if (reader != nullptr)
        stream.release(); // the reader owns it now

    return reader;
}
} // namespace render
