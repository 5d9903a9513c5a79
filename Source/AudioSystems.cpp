#include "AudioSystems.h"

#include <dlfcn.h>

namespace vx
{
bool sharedLibraryLoads (const char* name)
{
    // A library that loads stays loaded: JUCE's device type opens the same
    // one next, and unloading the JACK library would leave its static
    // objects behind.
    return ::dlopen (name, RTLD_LAZY | RTLD_LOCAL) != nullptr;
}

void removeAudioSystemsThatCannotWork (juce::AudioDeviceManager& devices,
                                       const std::function<bool (const char*)>& libraryLoads)
{
    juce::AudioIODeviceType* jack = nullptr;
    for (auto* type : devices.getAvailableDeviceTypes())
        if (type->getTypeName() == "JACK")
            jack = type;

    if (jack == nullptr || libraryLoads (kJackLibrary))
        return;

    // A JACK set-up stored while the library was there cannot open now: the
    // manager falls back to the first system left.
    const bool jackWasCurrent = devices.getCurrentAudioDeviceType() == jack->getTypeName();
    devices.removeAudioDeviceType (jack);
    if (jackWasCurrent && ! devices.getAvailableDeviceTypes().isEmpty())
        devices.setCurrentAudioDeviceType (devices.getAvailableDeviceTypes().getFirst()->getTypeName(), true);
}
} // namespace vx
