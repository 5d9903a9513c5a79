#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

// The audio systems the Standalone offers. JUCE lists its JACK device type
// whether or not the JACK library is installed (it opens the library only
// when asked for devices), and choosing it then shows "<< none >>" with no
// hint why: where the library cannot be loaded, the type is taken out, so the
// settings offer what works (ALSA).
namespace vx
{
// Whether the shared library of that name can be loaded here (it then stays loaded).
bool sharedLibraryLoads (const char* name);

// The library JUCE's JACK device type opens.
constexpr const char* kJackLibrary = "libjack.so.0";

void removeAudioSystemsThatCannotWork (juce::AudioDeviceManager& devices,
                                       const std::function<bool (const char*)>& libraryLoads = sharedLibraryLoads);
} // namespace vx
