#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace render
{
// The file formats the renderer writes, picked by the output's extension.
enum class OutputFormat
{
    wav,  // 24-bit, or 32-bit float on request
    aiff, // 24-bit
    flac, // 24-bit
    ogg   // Ogg Vorbis
};

// Integer formats are written with 24 bits: more than any converter resolves,
// and what every reader of these formats accepts.
constexpr int kFixedPointBits = 24;

// ".wav, .aif, .aiff, .flac, .ogg": for messages and the help text.
juce::String supportedOutputExtensions();

// The format for an extension (".flac", "FLAC" and "flac" alike), or nothing
// when the renderer cannot write it.
std::optional<OutputFormat> outputFormatForExtension (const juce::String& extension);

// The format for a file name by its extension.
std::optional<OutputFormat> outputFormatForFile (const juce::File& file);

// Whether the format stores integer samples, which clip above full scale.
bool isFixedPoint (OutputFormat format, bool floatOutput);

// The framework's writer for the format, or nullptr (with the reason in
// `error`) when it cannot write this rate or channel count. On success the
// writer owns `stream`; on failure the caller still does.
std::unique_ptr<juce::AudioFormatWriter> createOutputWriter (OutputFormat format,
                                                             bool floatOutput,
                                                             juce::OutputStream* stream,
                                                             double sampleRate,
                                                             int numChannels,
                                                             juce::String& error);

// A reader for a file written by createOutputWriter, to check it afterwards.
std::unique_ptr<juce::AudioFormatReader> createOutputReader (OutputFormat format, const juce::File& file);
std::unique_ptr<juce::AudioFormatReader> createOutputReader (OutputFormat format, std::unique_ptr<juce::InputStream> stream);
} // namespace render
