#pragma once

#include <cstddef>
#include <cstdint>

namespace juce
{
class AudioProcessor;
}

// What the CLAP wrapper (third_party/clap-juce-extensions, built with
// CLAP_SUPPORTS_STATE_CHECK, CLAP_SUPPORTS_RATE_CHECK, CLAP_SUPPORTS_CUSTOM_FACTORY
// and CLAP_SUPPORTS_FACTORY_PRESETS) asks the product.

// Before it hands a state to the processor: a blob the processor would reject
// is reported to the host as a failed load, and the processor keeps the state
// it has.
bool clapJuceExtensionAcceptsState (const void* data, size_t size);

// The longest state stream it reads: far beyond any state the processor
// writes (a few hundred bytes), so that an endless stream is refused rather
// than read until memory runs out.
size_t clapJuceExtensionLargestState();

// Before activation: a rate the engine cannot render is refused.
bool clapJuceExtensionAcceptsSampleRate (double sampleRate);

// The factories besides the plug-in factory: the preset-discovery factory
// (Source/ClapPresetDiscovery.cpp), under its current and its draft ID.
const void* clapJuceExtensionCustomFactory (const char* factoryId);

// The preset-load extension: a factory preset, named by the load key the
// discovery factory gave it, is set on the processor. False for any other
// location or key, and the processor keeps its values.
bool clapJuceExtensionLoadPreset (juce::AudioProcessor& processor, uint32_t locationKind, const char* location,
                                  const char* loadKey);
