#pragma once

#include <cstddef>

// What the CLAP wrapper (third_party/clap-juce-extensions, built with
// CLAP_SUPPORTS_STATE_CHECK and CLAP_SUPPORTS_RATE_CHECK) asks the product.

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
