#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace render
{
// Checks that a saved state blob is one the processor would accept: the
// binary header's magic, a length that fits the data, XML that parses, the
// root element "VXDoubler" (in any letter case) and finite PARAM values.
// The processor itself ignores a bad blob silently; a command-line run must
// say why instead of rendering with settings the user did not ask for.
juce::Result validateStateBlob (const juce::MemoryBlock& blob);

// Reads and validates a state file, then gives it to the processor.
juce::Result loadStateFile (juce::AudioProcessor& processor, const juce::File& file);
} // namespace render
