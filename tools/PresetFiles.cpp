// Writes the factory presets (presets/*.preset, built into the program) as
// each format's own preset files:
//   VxPresetFiles lv2 BUNDLE    presets.ttl in the LV2 bundle, named from its manifest.ttl
//   VxPresetFiles vst3 FOLDER   FOLDER/<category>/<name>.vstpreset, FOLDER replaced
// Run after the bundle is built (JUCE's helper writes manifest.ttl afresh at
// every link, so the manifest's preset block is appended here each time).
#include "FactoryPresets.h"
#include "Parameters.h"
#include "Processor.h"

#include <cstdio>

namespace
{
// A preset's state as the plug-in saves it, with its parameters' values.
struct PresetState
{
    juce::MemoryBlock blob;
    std::array<float, parameters::kCount> values {};
};

PresetState stateOf (const factorypresets::Preset& preset)
{
    DoublerProcessor processor;
    if (const auto result = factorypresets::apply (preset, processor); result.failed())
        throw std::runtime_error (result.getErrorMessage().toStdString());

    PresetState state;
    processor.getStateInformation (state.blob);
    for (std::size_t i = 0; i < parameters::kCount; ++i)
        state.values[i] = processor.apvts.getRawParameterValue (parameters::kAll[i].id)->load();
    return state;
}

juce::String turtleString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

// A number as Turtle reads a decimal, whatever the C locale says.
juce::String turtleNumber (float value)
{
    auto text = juce::String (value, 6, false);
    if (! text.containsChar ('.'))
        text << ".0";
    return text;
}

//==============================================================================
// LV2: each preset is a pset:Preset holding both the plug-in's state (what the
// state interface restores) and every control port's value, so a host that
// only sets ports applies it as well. Banks carry the categories.
const juce::String kPluginUri = JucePlugin_LV2URI;
const juce::String kStateKey = kPluginUri + ":StateString"; // the key JUCE's LV2 wrapper stores its state under
const juce::String kManifestMarker = "# Factory presets (written after the build)";

juce::String presetUri (const factorypresets::Preset& preset) { return kPluginUri + ":preset:" + preset.id; }

juce::String bankUri (const juce::String& category)
{
    return kPluginUri + ":bank:" + category.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");
}

void writeLv2 (const juce::File& bundle)
{
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    if (! manifest.existsAsFile())
        throw std::runtime_error ("no manifest.ttl in " + bundle.getFullPathName().toStdString());

    juce::String presets;
    presets << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
            << "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
            << "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
            << "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
            << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
            << "\n";

    presets << "<" << kStateKey << ">\n"
            << "\ta rdf:Property ;\n"
            << "\trdfs:label \"State\" ;\n"
            << "\trdfs:comment \"The plug-in's saved state, as its state interface stores it.\" .\n"
            << "\n";

    juce::StringArray categories;
    for (const auto& preset : factorypresets::all())
        categories.addIfNotAlreadyThere (preset.category);
    for (const auto& category : categories)
        presets << "<" << bankUri (category) << ">\n"
                << "\ta pset:Bank ;\n"
                << "\trdfs:label " << turtleString (category) << " .\n"
                << "\n";

    juce::String manifestBlock;
    manifestBlock << "\n"
                  << kManifestMarker << "\n";

    for (const auto& preset : factorypresets::all())
    {
        const auto state = stateOf (preset);
        presets << "<" << presetUri (preset) << ">\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" << kPluginUri << "> ;\n"
                << "\trdfs:label " << turtleString (preset.name) << " ;\n"
                << "\trdfs:comment " << turtleString (preset.about) << " ;\n"
                << "\tpset:bank <" << bankUri (preset.category) << "> ;\n";
        for (std::size_t i = 0; i < parameters::kCount; ++i)
            presets << "\tlv2:port [\n"
                    << "\t\tlv2:symbol " << turtleString (parameters::kAll[i].id) << " ;\n"
                    << "\t\tpset:value " << turtleNumber (state.values[i]) << "\n"
                    << "\t] ;\n";
        presets << "\tstate:state [\n"
                << "\t\t<" << kStateKey << "> " << turtleString (state.blob.toBase64Encoding()) << "\n"
                << "\t] .\n"
                << "\n";

        manifestBlock << "\n<" << presetUri (preset) << ">\n"
                      << "\ta pset:Preset ;\n"
                      << "\tlv2:appliesTo <" << kPluginUri << "> ;\n"
                      << "\trdfs:seeAlso <presets.ttl> .\n";
    }

    if (! bundle.getChildFile ("presets.ttl").replaceWithText (presets, false, false, "\n"))
        throw std::runtime_error ("cannot write presets.ttl");

    // Whatever an earlier run appended goes first, so the block is there once.
    auto text = manifest.loadFileAsString().upToFirstOccurrenceOf ("\n" + kManifestMarker, false, false);
    if (! manifest.replaceWithText (text + manifestBlock, false, false, "\n"))
        throw std::runtime_error ("cannot write manifest.ttl");
}

//==============================================================================
// VST3: the preset file format of the VST3 SDK (its PresetFile): a header
// naming the component's class, the component state chunk ("Comp") holding
// what the plug-in's IComponent::getState writes, then the chunk list.
juce::String componentClassId()
{
    const auto id = juce::VST3ClientExtensions::convertJucePluginId (JucePlugin_ManufacturerCode, JucePlugin_PluginCode,
                                                                     juce::VST3ClientExtensions::InterfaceType::component);
    juce::String text;
    for (auto byte : id)
        text << juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toUpperCase();
    return text;
}

// JUCE's VST3 wrapper writes the plug-in's state followed by its own private
// data block: empty for a plug-in with a bypass parameter, then the block's
// size (0) and "JUCEPrivateData".
juce::MemoryBlock componentState (const juce::MemoryBlock& blob)
{
    juce::MemoryOutputStream out;
    out << blob;
    out.writeInt64 (0);
    out.writeInt64 (0);
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}

juce::MemoryBlock vstPreset (const juce::MemoryBlock& blob)
{
    const auto classId = componentClassId();
    jassert (classId.length() == 32);
    const auto component = componentState (blob);
    const juce::int64 headerSize = 4 + 4 + 32 + 8;

    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (classId.toRawUTF8(), 32);
    out.writeInt64 (headerSize + (juce::int64) component.getSize()); // where the chunk list starts
    out << component;
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (headerSize);
    out.writeInt64 ((juce::int64) component.getSize());
    return out.getMemoryBlock();
}

void writeVst3 (const juce::File& folder)
{
    if (folder.exists() && ! folder.deleteRecursively())
        throw std::runtime_error ("cannot clear " + folder.getFullPathName().toStdString());

    for (const auto& preset : factorypresets::all())
    {
        const auto file = folder.getChildFile (preset.category).getChildFile (preset.name + ".vstpreset");
        const auto data = vstPreset (stateOf (preset).blob);
        if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (data.getData(), data.getSize()))
            throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3 || (juce::String (argv[1]) != "lv2" && juce::String (argv[1]) != "vst3"))
    {
        std::fputs ("usage: VxPresetFiles lv2 BUNDLE | vst3 FOLDER\n", stderr);
        return 2;
    }

    // The processor's parameter tree expects a message manager to exist.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2]));

    try
    {
        if (juce::String (argv[1]) == "lv2")
            writeLv2 (target);
        else
            writeVst3 (target);
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "VxPresetFiles: %s\n", e.what());
        return 1;
    }
    return 0;
}
