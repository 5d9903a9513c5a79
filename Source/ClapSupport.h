#pragma once

#include <cstddef>

// The CLAP wrapper (third_party/clap-juce-extensions, built with
// CLAP_SUPPORTS_STATE_CHECK) asks this before it hands a state to the
// processor: a blob the processor would reject is reported to the host as a
// failed load, and the processor keeps the state it has.
bool clapJuceExtensionAcceptsState (const void* data, size_t size);
