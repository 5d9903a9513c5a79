// The CLAP's preset-discovery factory: one provider that declares the factory
// presets as content of the plug-in itself (no files to find), each with its
// name, category (as a feature) and what it is for. The host loads one
// through the plug-in's preset-load extension (clapJuceExtensionLoadPreset),
// with the preset's ID as its load key.
#include "ClapSupport.h"

#include "FactoryPresets.h"

#include <clap/clap.h>

#include <cstring>

namespace
{
const clap_preset_discovery_provider_descriptor_t descriptor {
    CLAP_VERSION,
    CLAP_ID ".factory-presets",
    "VO Zuvozez factory presets",
    "Tollervane",
};

bool init (const clap_preset_discovery_provider* provider)
{
    // provider_data is the indexer that create() stored there, so this cast must name the same
    // type.
    const auto* indexer = static_cast<const clap_preset_discovery_indexer_t*> (provider->provider_data);
    // The plug-in kind goes with a null location, as there is no path to give. getMetadata() and
    // clapJuceExtensionLoadPreset() accept this same pair and refuse others, so the three must
    // change together.
    const clap_preset_discovery_location_t location {
        CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT,
        "VO Zuvozez factory presets",
        CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN,
        nullptr,
    };
    return indexer->declare_location (indexer, &location);
}

void destroy (const clap_preset_discovery_provider* provider)
{
    // Pairs with the new in create(): the provider is gone after this call.
    delete provider;
}

bool getMetadata (const clap_preset_discovery_provider*, uint32_t kind, const char* location,
                  const clap_preset_discovery_metadata_receiver_t* receiver)
{
    if (kind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN || location != nullptr || receiver == nullptr)
        return false;

    const clap_universal_plugin_id_t plugin { "clap", CLAP_ID };
    for (const auto& preset : factorypresets::all())
    {
        // The calls below describe the preset begun here, so this one comes first. A false return
        // means the receiver wants no more: the loop ends, and the result is still true.
        if (! receiver->begin_preset (receiver, preset.name.toRawUTF8(), preset.id.toRawUTF8()))
            break;
        receiver->add_plugin_id (receiver, &plugin);
        receiver->set_flags (receiver, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
        receiver->add_creator (receiver, "Tollervane");
        receiver->set_description (receiver, preset.about.toRawUTF8());
        // CLAP features are written in lower case, so a category "Wide" would go out as "wide".
        // The temporary string lives only until the call returns.
        receiver->add_feature (receiver, preset.category.toLowerCase().toRawUTF8());
    }
    return true;
}

const void* getExtension (const clap_preset_discovery_provider*, const char*)
{
    return nullptr;
}

uint32_t count (const clap_preset_discovery_factory*)
{
    return 1;
}

const clap_preset_discovery_provider_descriptor_t* getDescriptor (const clap_preset_discovery_factory*, uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}

const clap_preset_discovery_provider_t* create (const clap_preset_discovery_factory*,
                                                const clap_preset_discovery_indexer_t* indexer,
                                                const char* providerId)
{
    // The ID must be the one in the descriptor, which getDescriptor() hands out at index 0.
    if (indexer == nullptr || providerId == nullptr || std::strcmp (providerId, descriptor.id) != 0)
        return nullptr;

    // The caller owns the result and releases it through its destroy pointer. provider_data is a
    // plain void pointer, hence the const_cast; init() makes it const again.
    return new clap_preset_discovery_provider_t { &descriptor, const_cast<clap_preset_discovery_indexer_t*> (indexer),
                                                  init, destroy, getMetadata, getExtension };
}

const clap_preset_discovery_factory_t factory { count, getDescriptor, create };
} // namespace

const void* clapJuceExtensionCustomFactory (const char* factoryId)
{
    if (factoryId != nullptr
        && (std::strcmp (factoryId, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0
            || std::strcmp (factoryId, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0))
        return &factory;

    return nullptr;
}

bool clapJuceExtensionLoadPreset (juce::AudioProcessor& processor, uint32_t kind, const char* location, const char* loadKey)
{
    if (kind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN || location != nullptr || loadKey == nullptr)
        return false;

    // The key is compared with the preset ID that getMetadata() passed to begin_preset, so
    // changing an ID breaks keys a host has kept. The first match decides: if applying it fails,
    // the result is false.
    for (const auto& preset : factorypresets::all())
        if (preset.id == juce::String::fromUTF8 (loadKey))
            return factorypresets::apply (preset, processor).wasOk();

    return false;
}
