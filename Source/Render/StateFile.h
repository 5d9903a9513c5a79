#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace render
{
// Checks that a saved state blob is one the processor would restore (by the
// processor's own rules) and that its length field fits the data. The
// processor ignores a bad blob silently; a command-line run must say why
// instead of rendering with settings the user did not ask for.
juce::Result validateStateBlob (const juce::MemoryBlock& blob);

// Reads and validates a state file, then gives it to the processor.
juce::Result loadStateFile (juce::AudioProcessor& processor, const juce::File& file);
} // namespace render
