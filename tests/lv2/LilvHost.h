#pragma once

// A small LV2 host of our own on lilv, the library LV2 hosts build on: it reads
// the built bundle as a host's plug-in scan does, and drives one instance port
// by port, offering only the features a minimal host offers (urid:map), so the
// tests see what command-line, console and embedded hosts see.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv2host
{
inline constexpr const char* kPluginUri = "urn:tollervane:vo-zuvozez";

// Owns one lilv node.
struct Node
{
    explicit Node (LilvNode* n = nullptr) : node (n) {}
    Node (const Node&) = delete;
    Node& operator= (const Node&) = delete;
    ~Node() { lilv_node_free (node); }

    LilvNode* node;
};

// The URID map a host provides: strings to consecutive numbers.
class UridMap final
{
public:
    UridMap() : feature { LV2_URID__map, &map } {}

    LV2_URID urid (const char* uri) { return mapUri (this, uri); }

    LV2_URID_Map map { this, mapUri };
    LV2_Feature feature;

private:
    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UridMap*> (handle)->ids;
        return ids.emplace (uri, (LV2_URID) ids.size() + 1).first->second;
    }

    std::map<std::string, LV2_URID> ids;
};

// The world with the LV2 standard's own bundles (Debian's lv2-dev) and our
// bundle alone: other installed plug-ins, an installed copy of ours among
// them, are not ours to read.
class World final
{
public:
    explicit World (const std::string& bundleDir) : world (lilv_world_new())
    {
        for (const char* spec : { "core", "units", "port-props", "port-groups", "presets", "state", "ui", "atom", "midi",
                                  "time", "urid", "options", "buf-size", "parameters", "patch", "resize-port" })
        {
            const Node bundle (lilv_new_file_uri (world, nullptr, (std::string ("/usr/lib/lv2/") + spec + ".lv2/").c_str()));
            lilv_world_load_bundle (world, bundle.node);
        }
        lilv_world_load_specifications (world);
        lilv_world_load_plugin_classes (world);
        const Node bundle (lilv_new_file_uri (world, nullptr, (bundleDir + "/").c_str()));
        lilv_world_load_bundle (world, bundle.node);
        const Node uri (lilv_new_uri (world, kPluginUri));
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri.node);
    }

    World (const World&) = delete;
    World& operator= (const World&) = delete;
    ~World() { lilv_world_free (world); }

    Node uri (const char* text) const { return Node (lilv_new_uri (world, text)); }

    LilvWorld* world;
    const LilvPlugin* plugin = nullptr;
};

// One instance with every port connected to storage of its own: stereo audio,
// empty atom sequences, and each control port at its default. It is activated
// at once unless `activateNow` is false (for a host that sets ports or restores
// a state first), then by activate().
class Instance final
{
public:
    Instance (World& w, UridMap& u, double sampleRate, int maxFrames, bool activateNow = true)
        : world (w), uridMap (u), capacity (maxFrames)
    {
        const LV2_Feature* features[] { &uridMap.feature, nullptr };
        instance = lilv_plugin_instantiate (world.plugin, sampleRate, features);
        if (instance == nullptr)
            return;

        const auto numPorts = lilv_plugin_get_num_ports (world.plugin);
        controls.assign (numPorts, 0.0f);
        audio.resize (numPorts);
        std::vector<float> defaults (numPorts, 0.0f);
        lilv_plugin_get_port_ranges_float (world.plugin, nullptr, nullptr, defaults.data());

        const auto audioClass = world.uri (LV2_CORE__AudioPort), controlClass = world.uri (LV2_CORE__ControlPort),
                   atomClass = world.uri (LV2_ATOM__AtomPort), inputClass = world.uri (LV2_CORE__InputPort);

        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (world.plugin, i);
            if (lilv_port_is_a (world.plugin, port, audioClass.node))
            {
                audio[i].assign ((size_t) maxFrames, 0.0f);
                lilv_instance_connect_port (instance, i, audio[i].data());
                (lilv_port_is_a (world.plugin, port, inputClass.node) ? audioInputs : audioOutputs).push_back (i);
            }
            else if (lilv_port_is_a (world.plugin, port, controlClass.node))
            {
                controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
            else if (lilv_port_is_a (world.plugin, port, atomClass.node))
            {
                const bool isInput = lilv_port_is_a (world.plugin, port, inputClass.node);
                auto& buffer = isInput ? atomIn : atomOut;
                buffer.assign (8192 + 65536, 0);
                lilv_instance_connect_port (instance, i, buffer.data());
            }
        }
        if (activateNow)
            activate();
    }

    void activate()
    {
        lilv_instance_activate (instance);
        active = true;
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    ~Instance()
    {
        if (instance != nullptr)
        {
            if (active)
                lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool isValid() const { return instance != nullptr; }

    // The value on the control port with this symbol (a parameter's ID).
    float& control (const char* symbol)
    {
        const Node sym (lilv_new_string (world.world, symbol));
        const auto* port = lilv_plugin_get_port_by_symbol (world.plugin, sym.node);
        static float none = 0.0f;
        return port != nullptr ? controls[lilv_port_get_index (world.plugin, port)] : none;
    }

    // One run over `frames` frames from `inL`/`inR`, the output into `outL`/`outR`.
    void run (const float* inL, const float* inR, float* outL, float* outR, int frames)
    {
        auto* in = reinterpret_cast<LV2_Atom_Sequence*> (atomIn.data());
        in->atom.type = uridMap.urid (LV2_ATOM__Sequence);
        in->atom.size = sizeof (LV2_Atom_Sequence_Body);
        in->body.unit = 0;
        in->body.pad = 0;
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
        out->atom.type = uridMap.urid (LV2_ATOM__Chunk);
        out->atom.size = (uint32_t) (atomOut.size() - sizeof (LV2_Atom));

        const float* inputs[] { inL, inR };
        float* outputs[] { outL, outR };
        for (size_t i = 0; i < audioInputs.size() && i < 2; ++i)
            std::copy (inputs[i], inputs[i] + frames, audio[audioInputs[i]].begin());
        lilv_instance_run (instance, (uint32_t) frames);
        for (size_t i = 0; i < audioOutputs.size() && i < 2; ++i)
            std::copy (audio[audioOutputs[i]].begin(), audio[audioOutputs[i]].begin() + frames, outputs[i]);
    }

    int getCapacity() const { return capacity; }

    World& world;
    UridMap& uridMap;
    LilvInstance* instance = nullptr;
    std::vector<float> controls;

private:
    int capacity;
    bool active = false;
    std::vector<std::vector<float>> audio;
    std::vector<uint32_t> audioInputs, audioOutputs;
    std::vector<uint8_t> atomIn, atomOut;
};
} // namespace lv2host
