#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace render
{
// The sample rates a file may have to be rendered.
constexpr double kLowestInputRate = 1000.0;
constexpr double kHighestInputRate = 768000.0;

// Opens an input for rendering, decoded by libsndfile: WAV, RF64, W64, AIFF,
// AIFF-C, CAF, FLAC, Ogg Vorbis, Opus or MP3, mono or stereo, read as float.
// Everything is checked before a sample is rendered: a file whose audio is
// shorter than its header says (a cut download), a compressed stream that
// breaks off or cannot be decoded to its end, a sample format or container
// outside that list, and a rate outside kLowestInputRate..kHighestInputRate
// are refused. On failure returns nullptr and says why.
std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& input, juce::String& error);

// The containers read, for messages and --help: "WAV, RF64, ..., MP3".
const char* supportedInputs();

// Reads standard input to its end (a pipe, e.g. `sox ... -t wav -`) and opens
// it like openInput. A writer that cannot seek back leaves a placeholder
// length of a gigabyte or more in the header; such a length is not held
// against the data that arrived.
std::unique_ptr<juce::AudioFormatReader> openStandardInput (juce::String& error);

// Opens bytes already in memory; `shownAs` names them in messages. Placeholder
// lengths are accepted as for standard input when `fromStream` is true.
std::unique_ptr<juce::AudioFormatReader> openInputFromMemory (juce::MemoryBlock bytes,
                                                              const juce::String& shownAs,
                                                              bool fromStream,
                                                              juce::String& error);

// How many of the samples a reader from this file has delivered so far were
// NaN or infinite (each sample position counted once); 0 for other readers.
juce::int64 nonFiniteSamplesRead (const juce::AudioFormatReader& reader);

// How many finite samples of a 64-bit float file were too large for a float
// (1e300: they render as infinite), counted like nonFiniteSamplesRead and not
// among those.
juce::int64 samplesBeyondFloatRead (const juce::AudioFormatReader& reader);
} // namespace render
