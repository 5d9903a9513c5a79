// The factory presets: every file in presets/ reads as a preset that passes
// the processor's state check, broken files are refused, and every preset
// sounds the same to the bit in every format that carries it: in-process,
// the LV2 preset restored through lilv's state API, the CLAP's
// preset-discovery factory with its preset-load extension, and the
// renderer's --preset. (The VST3's .vstpreset files are read through JUCE's
// VST3 hosting, with the SDK's own preset reader: tests/hosting.)

#include "ClapHost.h"
#include "FactoryPresets.h"
#include "LilvHost.h"
#include "OfflineProcessing.h"
#include "Processor.h"
#include "SavedState.h"

#include <lilv/lilv.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// Every render path is given this rate, length and block size. 24000 frames do not divide evenly
// by 512: 46 full blocks cover 23552 frames and a last one of 448 follows, so each comparison also
// covers a short final block.
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kFrames = 24000;
constexpr const char* kClapId = "com.tollervane.vo-zuvozez";
constexpr const char* kPluginUriForPresets = "urn:tollervane:vo-zuvozez:preset:";

// Hands out a reference, so each caller sees the same list elements. The first test depends on
// that when it compares the address find() returns with the address of the element it is looping
// over.
const auto& presets() { return factorypresets::all(); }

// The in-process processor with the preset applied, on a fixed stereo input.
juce::AudioBuffer<float> referenceRender (const factorypresets::Preset& preset, const juce::AudioBuffer<float>& input)
{
    // A new processor for each call, so neither audio history nor settings from the preset before
    // can reach this render. The check below is an EXPECT because GoogleTest's fatal ASSERT macros
    // can only be used in functions that return void; the other render helpers call ADD_FAILURE
    // and return for the same reason.
    DoublerProcessor processor;
    EXPECT_TRUE (factorypresets::apply (preset, processor).wasOk());
    return offline::processInBlocks (processor, input, kRate, kBlock);
}

juce::File presetFolder() { return juce::File (VX_SOURCE_DIR).getChildFile ("presets"); }

//==============================================================================
TEST (FactoryPresets, EveryFileIsAPresetWithAllNineValuesThatPassesTheStateCheck)
{
    const auto files = presetFolder().findChildFiles (juce::File::findFiles, false, "*.preset");
    ASSERT_EQ ((size_t) files.size(), presets().size()) << "a file in presets/ failed to read";
    EXPECT_GE (presets().size(), 10u);
    EXPECT_LE (presets().size(), 16u);

    // Names are compared in lower case because lookup ignores case (the upper-case find() below
    // must reach the same preset), so two names differing only in case would clash. Ids must be
    // unique too: they form the end of the LV2 preset URI and serve as the CLAP load key.
    std::set<juce::String> names, ids;
    const std::set<juce::String> categories { "Vocals", "Guitars", "Keys", "Drums", "Bass", "Special" };
    for (const auto& preset : presets())
    {
        SCOPED_TRACE (preset.name);
        EXPECT_TRUE (names.insert (preset.name.toLowerCase()).second) << "two presets share the name";
        EXPECT_TRUE (ids.insert (preset.id).second);
        EXPECT_TRUE (preset.id.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789-")) << preset.id;
        EXPECT_TRUE (categories.count (preset.category)) << preset.category;
        EXPECT_TRUE (preset.about.isNotEmpty());
        // Compares addresses, not contents: find() has to return the very element in the list,
        // which a copy with equal fields would not satisfy.
        EXPECT_EQ (factorypresets::find (preset.name.toUpperCase()), &preset);

        DoublerProcessor processor;
        ASSERT_TRUE (factorypresets::apply (preset, processor).wasOk());

        // The state it makes is one the processor reads back to the same values,
        // so the formats that restore it (the LV2's and VST3's preset files) and
        // those that set the parameters (the CLAP, the renderer) agree. (A value
        // next to a parameter's default, such as "Low Cut" at 150 Hz, would not:
        // the framework keeps the default's unrounded value in the saved state.)
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        std::unique_ptr<juce::XmlElement> xml;
        ASSERT_TRUE (savedstate::read (blob.getData(), (int) blob.getSize(), xml).wasOk());

        // The saved state goes into a second processor that has never seen the preset, so a value
        // missing from the state would show up as a difference wherever the preset moves that
        // parameter off its starting value.
        DoublerProcessor restored;
        restored.setStateInformation (blob.getData(), (int) blob.getSize());
        for (const auto& row : parameters::kAll)
            EXPECT_EQ (restored.apvts.getRawParameterValue (row.id)->load(),
                       processor.apvts.getRawParameterValue (row.id)->load())
                << row.id;

        // Each setting is the value the processor took: a number on its
        // parameter's steps, a choice by its text.
        for (const auto& setting : preset.settings)
        {
            // Splits a setting such as "detune=25" into the id "detune" and the text "25". Only
            // the text is trimmed, so a space left in front of '=' would stay in the id and
            // getParameter() would find nothing.
            const auto id = setting.upToFirstOccurrenceOf ("=", false, false);
            const auto text = setting.fromFirstOccurrenceOf ("=", false, false).trim();
            auto* param = processor.apvts.getParameter (id);
            ASSERT_NE (param, nullptr);
            // The raw value of a choice parameter is the index of the chosen item, not a number
            // taken from its label. "2 Voices" read as a float gives 2 whatever its index is, so
            // choices are compared by their text and the other parameters by exact float equality.
            if (dynamic_cast<juce::AudioParameterChoice*> (param) != nullptr)
                EXPECT_EQ (param->getCurrentValueAsText(), text) << setting;
            else
                EXPECT_EQ (processor.apvts.getRawParameterValue (id)->load(), text.getFloatValue()) << setting;
        }
    }
    EXPECT_EQ (factorypresets::find ("no such preset"), nullptr);
}

TEST (FactoryPresets, TheReadmeTableHasARowForEachPresetAsItsFileSays)
{
    const auto readme = juce::File (VX_SOURCE_DIR).getChildFile ("README.md").loadFileAsString();
    int rows = 0;
    // For a line "| A | Vocals | text |" the first cut leaves "A | Vocals | text |" and the second
    // leaves "A", which must be a known preset for the line to count. Rows of other tables in the
    // README therefore add nothing, while a preset listed twice makes the total too high.
    for (const auto& line : juce::StringArray::fromLines (readme))
        rows += line.startsWith ("| ") && line.contains (" | ") && ! line.startsWith ("| preset |")
            && factorypresets::find (line.fromFirstOccurrenceOf ("| ", false, false).upToFirstOccurrenceOf (" | ", false, false)) != nullptr;
    EXPECT_EQ ((size_t) rows, presets().size());
    for (const auto& preset : presets())
        EXPECT_TRUE (readme.contains ("| " + preset.name + " | " + preset.category + " | " + preset.about + " |"))
            << preset.name << ": its README row differs from its file";
}

TEST (FactoryPresets, ABrokenFileIsRefusedWithTheReason)
{
    const juce::String nine = "bypass = Active\nvoices = 2 Voices\ndetune = 25\ntiming = 20\nwidth = 60\n"
                              "lowcut = 180\ndoubles = -6\ndry = On\nout = 0\n";
    const juce::String head = "name = A\ncategory = Vocals\n";
    struct Case
    {
        const char* what;
        juce::String text;
        // A part of the expected message, matched as a substring, so the wording around it may
        // change. The start of the message is checked separately: it has to be the file name
        // handed to parse().
        const char* reason;
    };
    const std::vector<Case> cases {
        { "no name", "category = Vocals\n" + nine, "no name" },
        { "no category", "name = A\n" + nine, "no category" },
        { "a parameter left out", head + nine.replace ("width = 60\n", ""), "no value for width" },
        { "a parameter twice", head + nine + "detune = 30\n", "line 12: detune is given twice" },
        { "the name twice", head + "name = B\n" + nine, "line 3: name is given twice" },
        { "an unknown key", head + "colour = red\n" + nine, "line 3: unknown key 'colour'" },
        { "a parameter by its shown name", head + nine.replace ("lowcut", "Low Cut"), "unknown key 'Low Cut'" },
        { "a line without '='", head + "detune 25\n" + nine, "line 3: expected \"key = value\"" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        factorypresets::Preset preset;
        const auto result = factorypresets::parse ("99-broken.preset", c.text, preset);
        ASSERT_TRUE (result.failed());
        EXPECT_THAT (result.getErrorMessage().toStdString(), ::testing::HasSubstr (c.reason));
        EXPECT_THAT (result.getErrorMessage().toStdString(), ::testing::StartsWith ("99-broken.preset: "));
    }

    // Comments, blank lines and spaces around '=' are fine; values are checked when applied.
    factorypresets::Preset preset;
    ASSERT_TRUE (factorypresets::parse ("07-x.preset", "# a comment\n\n" + head + nine.replace ("detune = 25", "detune = 250"), preset).wasOk());
    // The id comes from the file name, without the leading number and the extension: "07-x.preset"
    // gives "x". Renaming a preset's file past its number therefore changes its LV2 URI and its
    // CLAP load key.
    EXPECT_EQ (preset.id, "x");
    DoublerProcessor processor;
    const auto applied = factorypresets::apply (preset, processor);
    // A detune of 250 got through parse() because it is well formed; the range is known only to
    // the parameter, so apply() is what refuses it. By then the message names the preset, "A", and
    // no longer the file.
    ASSERT_TRUE (applied.failed());
    EXPECT_THAT (applied.getErrorMessage().toStdString(), ::testing::HasSubstr ("preset \"A\": detune: 250 is out of range"));
}

//==============================================================================
// The LV2: the bundle's presets as lilv reads them.
struct Lv2Preset
{
    std::string label, bank;
    // Owned by whoever called lv2Presets(), and freed with lilv_state_free(). The struct has no
    // destructor and copying it copies only the pointer, so each state must be freed once, from
    // the map, after its last use.
    LilvState* state = nullptr;
};

// One world, made on first use and shared by the tests. lv2Presets() loads preset data into it,
// and lv2Render() makes its instances from the same world.
lv2host::World& lv2World()
{
    static lv2host::World w (VX_LV2_BUNDLE);
    return w;
}

// The map has to be shared. A LilvState holds types and keys as the integers this map gave out
// when the state was read, and the plug-in must resolve the same integers to the same URIs when
// that state is restored.
lv2host::UridMap& uridMap()
{
    static lv2host::UridMap map;
    return map;
}

// Finds the presets that refer to the plug-in, loads each one's own data, then reads its label,
// its bank's label and its state. The result is keyed by preset URI, and the caller must free
// every state in it.
std::map<std::string, Lv2Preset> lv2Presets()
{
    auto& world = lv2World();
    const auto presetClass = world.uri (LV2_PRESETS__Preset), label = world.uri (LILV_NS_RDFS "label"),
               bank = world.uri (LV2_PRESETS__bank);
    std::map<std::string, Lv2Preset> found;
    auto* related = lilv_plugin_get_related (world.plugin, presetClass.node);
    LILV_FOREACH (nodes, i, related)
    {
        const auto* node = lilv_nodes_get (related, i);
        // Has to come before the queries below. A bundle's manifest usually only names a preset
        // and points to another file for the rest, and lilv reads that file when the resource is
        // loaded; without this the label and the state could be missing.
        lilv_world_load_resource (world.world, node);
        const lv2host::Node name (lilv_world_get (world.world, node, label.node, nullptr));
        const lv2host::Node bankNode (lilv_world_get (world.world, node, bank.node, nullptr));
        // A bank is a resource of its own, so its name takes a second lookup, from preset to bank
        // and from bank to label. A preset without a bank skips that lookup and ends up with an
        // empty bank name, which the listing test would report.
        const lv2host::Node bankLabel (bankNode.node != nullptr ? lilv_world_get (world.world, bankNode.node, label.node, nullptr) : nullptr);
        Lv2Preset preset;
        preset.label = name.node != nullptr ? lilv_node_as_string (name.node) : "";
        preset.bank = bankLabel.node != nullptr ? lilv_node_as_string (bankLabel.node) : "";
        preset.state = lilv_state_new_from_world (world.world, &uridMap().map, node);
        found[lilv_node_as_uri (node)] = preset;
    }
    lilv_nodes_free (related);
    return found;
}

// Called by lilv for each port value stored in a state, with the instance as user data. The value
// is copied into the control of that symbol if it is the size of a float; a value of another size
// leaves the control as it was. The type id in the last argument is not looked at.
void setPortValue (const char* symbol, void* instance, const void* value, uint32_t size, uint32_t)
{
    if (size == sizeof (float))
        std::memcpy (&static_cast<lv2host::Instance*> (instance)->control (symbol), value, sizeof (float));
}

// A host that loads the preset before it activates the plug-in, then plays.
juce::AudioBuffer<float> lv2Render (const LilvState* state, const juce::AudioBuffer<float>& input)
{
    lv2host::Instance instance (lv2World(), uridMap(), kRate, kBlock, false);
    juce::AudioBuffer<float> output (2, input.getNumSamples());
    if (! instance.isValid())
    {
        ADD_FAILURE() << "no LV2 instance";
        return output;
    }
    // The feature list ends with a null pointer, as LV2 requires. It carries the same URID map the
    // state was read with, because a plug-in's restore needs one to look up its keys.
    const LV2_Feature* features[] { &uridMap().feature, nullptr };
    lilv_state_restore (state, instance.instance, setPortValue, &instance, 0, features);
    instance.activate();
    for (int position = 0; position < input.getNumSamples(); position += kBlock)
    {
        const int n = std::min (kBlock, input.getNumSamples() - position);
        instance.run (input.getReadPointer (0, position), input.getReadPointer (1, position),
                      output.getWritePointer (0, position), output.getWritePointer (1, position), n);
    }
    return output;
}

//==============================================================================
// The CLAP: what its preset-discovery factory declares, through an indexer
// and a metadata receiver that record it.
struct ClapPreset
{
    std::string name, loadKey, description;
    std::vector<std::string> features, creators, pluginIds;
    uint32_t flags = 0;
};

struct Discovery
{
    // These are shallow copies, so the pointers inside still refer to the provider's own strings.
    // The names are copied into locationNames for that reason, and after discover() returns, the
    // tests read only the kind, the flags and whether the location is null.
    std::vector<clap_preset_discovery_location_t> locations;
    std::vector<std::string> locationNames;
    std::vector<ClapPreset> presets;
    std::vector<std::string> errors;
};

// The callbacks are stored as plain C function pointers, so their lambdas can't capture anything.
// They get back to the Discovery being filled through the receiver's data pointer.
Discovery& self (const clap_preset_discovery_metadata_receiver_t* receiver)
{
    return *static_cast<Discovery*> (receiver->receiver_data);
}

claphost::Library& clapLibrary()
{
    static claphost::Library library (VX_CLAP_BINARY);
    return library;
}

// Plays the host's side of CLAP preset discovery: get the factory, create a provider, let init()
// declare its locations to the indexer, then ask for the metadata of each location, which arrives
// through the receiver's callbacks. Both sets of callbacks write into the one Discovery that is
// returned.
Discovery discover()
{
    Discovery found;
    const auto* factory = static_cast<const clap_preset_discovery_factory_t*> (
        clapLibrary().entry->get_factory (CLAP_PRESET_DISCOVERY_FACTORY_ID));
    if (factory == nullptr)
    {
        ADD_FAILURE() << "no preset-discovery factory";
        return found;
    }
    EXPECT_EQ (clapLibrary().entry->get_factory (CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT), factory);
    EXPECT_EQ (factory->count (factory), 1u);
    const auto* descriptor = factory->get_descriptor (factory, 0);
    EXPECT_EQ (factory->get_descriptor (factory, 1), nullptr);

    clap_preset_discovery_indexer_t indexer {};
    indexer.clap_version = CLAP_VERSION;
    indexer.name = "test indexer";
    indexer.indexer_data = &found;
    indexer.declare_filetype = [] (auto*, auto*) { return true; };
    indexer.declare_location = [] (const clap_preset_discovery_indexer_t* self, const clap_preset_discovery_location_t* location) {
        auto& d = *static_cast<Discovery*> (self->indexer_data);
        d.locations.push_back (*location);
        d.locationNames.push_back (location->name != nullptr ? location->name : "");
        return true;
    };
    indexer.declare_soundpack = [] (auto*, auto*) { return true; };
    indexer.get_extension = [] (auto*, auto*) -> const void* { return nullptr; };

    // An id the factory does not list must yield no provider. The next call uses the id from the
    // descriptor, as a host would.
    EXPECT_EQ (factory->create (factory, &indexer, "another.provider"), nullptr);
    const auto* provider = factory->create (factory, &indexer, descriptor->id);
    if (provider == nullptr || ! provider->init (provider))
    {
        ADD_FAILURE() << "the provider did not start";
        return found;
    }

    clap_preset_discovery_metadata_receiver_t receiver {};
    receiver.receiver_data = &found;
    receiver.on_error = [] (auto* r, int32_t, const char* message) { self (r).errors.push_back (message); };
    // The metadata arrives as a stream: begin_preset adds an entry, and the calls that follow
    // describe that entry, which is why they write to presets.back(). They rely on begin_preset
    // having come first, since back() on an empty vector is undefined. Returning true asks the
    // provider to go on.
    receiver.begin_preset = [] (auto* r, const char* name, const char* key) {
        self (r).presets.push_back ({ name != nullptr ? name : "", key != nullptr ? key : "", {}, {}, {}, {}, 0 });
        return true;
    };
    receiver.add_plugin_id = [] (auto* r, const clap_universal_plugin_id_t* id) {
        self (r).presets.back().pluginIds.push_back (std::string (id->abi) + ":" + id->id);
    };
    receiver.set_soundpack_id = [] (auto*, auto*) {};
    receiver.set_flags = [] (auto* r, uint32_t flags) { self (r).presets.back().flags = flags; };
    receiver.add_creator = [] (auto* r, const char* creator) { self (r).presets.back().creators.push_back (creator); };
    receiver.set_description = [] (auto* r, const char* text) { self (r).presets.back().description = text; };
    receiver.set_timestamps = [] (auto*, clap_timestamp, clap_timestamp) {};
    receiver.add_feature = [] (auto* r, const char* feature) { self (r).presets.back().features.push_back (feature); };
    receiver.add_extra_info = [] (auto*, auto*, auto*) {};

    // Loops over a copy of the list, because declare_location appends to the original. A
    // declaration made during get_metadata() could move its storage and leave the loop with
    // invalid iterators.
    for (const auto& location : std::vector<clap_preset_discovery_location_t> (found.locations))
        EXPECT_TRUE (provider->get_metadata (provider, location.kind, location.location, &receiver));
    EXPECT_FALSE (provider->get_metadata (provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/tmp/x.preset", &receiver));
    // The provider was given pointers to the indexer and, through it, to found, both local to this
    // function, so it has to go before they do.
    provider->destroy (provider);
    return found;
}

// An instance of the CLAP: the preset loaded through preset-load before it is
// activated, then played in blocks.
juce::AudioBuffer<float> clapRender (const char* loadKey, const juce::AudioBuffer<float>& input, bool& loaded)
{
    // Declared before the instance so that it is destroyed after it: the plug-in may use its host
    // for as long as it exists.
    claphost::Host host;
    claphost::Instance instance (clapLibrary(), host, kClapId);
    juce::AudioBuffer<float> output (2, input.getNumSamples());
    const auto* presetLoad = instance.extension<clap_plugin_preset_load_t> (CLAP_EXT_PRESET_LOAD);
    if (presetLoad == nullptr)
    {
        ADD_FAILURE() << "no preset-load extension";
        return output;
    }
    // A location inside the plug-in has no path, hence the null; the key alone picks the preset.
    // The outcome goes back through loaded and the render carries on either way. An early return
    // above leaves loaded untouched, so the caller starts it at false.
    loaded = presetLoad->from_location (instance.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, loadKey);
    if (! instance.activate (kRate, kBlock))
    {
        ADD_FAILURE() << "activation failed";
        return output;
    }
    // The pointer lists refer to the storage of these vectors, so the vectors must not be resized
    // while they are in use. Each channel has room for a full block; the last block fills and
    // reads back only its first 448 frames.
    std::vector<std::vector<float>> in (2, std::vector<float> (kBlock)), out (2, std::vector<float> (kBlock));
    std::vector<float*> ins { in[0].data(), in[1].data() }, outs { out[0].data(), out[1].data() };
    claphost::InputEvents events;
    claphost::OutputEvents sent;
    for (int position = 0; position < input.getNumSamples(); position += kBlock)
    {
        const int n = std::min (kBlock, input.getNumSamples() - position);
        for (int ch = 0; ch < 2; ++ch)
            std::copy_n (input.getReadPointer (ch, position), n, in[(size_t) ch].begin());
        EXPECT_EQ (instance.process (ins, outs, (uint32_t) n, events, sent, position), CLAP_PROCESS_CONTINUE);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, position, out[(size_t) ch].data(), n);
    }
    instance.deactivate();
    return output;
}

// `zuvozez render IN OUT --preset NAME` as a child process.
juce::AudioBuffer<float> rendererRender (const juce::String& name, const juce::AudioBuffer<float>& input)
{
    // Both files are deleted when these objects go out of scope, so the output has to be read into
    // memory before the function returns.
    const juce::TemporaryFile in (".wav"), out (".wav");
    EXPECT_TRUE (offline::writeWav (in.getFile(), input, kRate));
    juce::ChildProcess process;
    // The comparison is to the bit and over the same number of frames, hence --float and
    // --no-tail, and the block size is the one the other paths use.
    const juce::StringArray command { VX_ZUVOZEZ_PATH, "render", in.getFile().getFullPathName(), out.getFile().getFullPathName(),
                                      "--float", "--no-tail", "--quiet", "--block", juce::String (kBlock), "--preset", name };
    if (! process.start (command, juce::ChildProcess::wantStdErr))
        return {};
    // Reads until the child closes its output, and only then waits for it to end. The other way
    // round, a child with enough to say could fill the pipe and block while this process waited
    // for it. The wait allows two minutes.
    const auto messages = process.readAllProcessOutput();
    EXPECT_TRUE (process.waitForProcessToFinish (120000) && process.getExitCode() == 0) << messages;
    const auto audio = offline::readAudio (out.getFile());
    return audio != nullptr ? audio->samples : juce::AudioBuffer<float>();
}

//==============================================================================
TEST (FactoryPresetFormats, EachFormatListsEveryPresetWithItsNameAndCategory)
{
    // LV2: one pset:Preset per preset, labelled, in a bank named by its category.
    const auto lv2 = lv2Presets();
    ASSERT_EQ (lv2.size(), presets().size());
    for (const auto& preset : presets())
    {
        // Looked up by URI, so the order of the LV2 presets is not checked. The CLAP and the
        // renderer are compared by index further down and must keep the order of presets().
        const auto found = lv2.find (std::string (kPluginUriForPresets) + preset.id.toStdString());
        ASSERT_NE (found, lv2.end()) << preset.id;
        EXPECT_EQ (found->second.label, preset.name.toStdString());
        EXPECT_EQ (found->second.bank, preset.category.toStdString());
        EXPECT_NE (found->second.state, nullptr);
    }
    for (const auto& [uri, preset] : lv2)
        lilv_state_free (preset.state);

    // CLAP: one location inside the plug-in, factory content; every preset
    // for this plug-in, with its category as a feature.
    const auto clap = discover();
    ASSERT_EQ (clap.locations.size(), 1u);
    EXPECT_EQ (clap.locations[0].kind, (uint32_t) CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN);
    EXPECT_EQ (clap.locations[0].location, nullptr);
    EXPECT_EQ (clap.locations[0].flags, (uint32_t) CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
    EXPECT_TRUE (clap.errors.empty());
    ASSERT_EQ (clap.presets.size(), presets().size());
    for (size_t i = 0; i < presets().size(); ++i)
    {
        const auto& preset = presets()[i];
        const auto& declared = clap.presets[i];
        EXPECT_EQ (declared.name, preset.name.toStdString());
        EXPECT_EQ (declared.loadKey, preset.id.toStdString());
        EXPECT_EQ (declared.description, preset.about.toStdString());
        EXPECT_EQ (declared.pluginIds, std::vector<std::string> { std::string ("clap:") + kClapId });
        // The whole vector is compared, so the category must be the only feature declared, in
        // lower case: "Vocals" becomes "vocals".
        EXPECT_EQ (declared.features, std::vector<std::string> { preset.category.toLowerCase().toStdString() });
        EXPECT_EQ (declared.flags, (uint32_t) CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
    }

    // The renderer: name, tab, category, one a line.
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { VX_ZUVOZEZ_PATH, "--list-presets" }));
    juce::StringArray lines;
    lines.addLines (process.readAllProcessOutput().trimEnd());
    ASSERT_EQ ((size_t) lines.size(), presets().size());
    for (size_t i = 0; i < presets().size(); ++i)
        EXPECT_EQ (lines[(int) i], presets()[i].name + "\t" + presets()[i].category);
}

TEST (FactoryPresetFormats, EveryPresetSoundsTheSameToTheBitInEveryFormat)
{
    const auto input = offline::makeSignal (2, kFrames, kRate);
    auto lv2 = lv2Presets();

    for (const auto& preset : presets())
    {
        SCOPED_TRACE (preset.name);
        const auto expected = referenceRender (preset, input);
        // Guards against an empty result: if a preset gave silence everywhere, the comparisons
        // below would all pass without showing anything.
        EXPECT_GT (expected.getMagnitude (0, expected.getNumSamples()), 0.01f);

        // Indexing a map inserts an empty entry for a missing key, so an absent preset turns up
        // here as a null state and the next line stops the test before lilv is handed it. This is
        // also why the map is not const.
        const auto& lv2Preset = lv2[std::string (kPluginUriForPresets) + preset.id.toStdString()];
        ASSERT_NE (lv2Preset.state, nullptr);
        EXPECT_TRUE (offline::bitIdentical (lv2Render (lv2Preset.state, input), expected)) << "LV2";

        bool loaded = false;
        EXPECT_TRUE (offline::bitIdentical (clapRender (preset.id.toRawUTF8(), input, loaded), expected)) << "CLAP";
        EXPECT_TRUE (loaded);

        // The name is passed in lower case, so --preset has to find it whatever its case, as
        // find() does.
        EXPECT_TRUE (offline::bitIdentical (rendererRender (preset.name.toLowerCase(), input), expected)) << "renderer";
    }
    for (const auto& [uri, preset] : lv2)
        lilv_state_free (preset.state);
}

TEST (FactoryPresetFormats, TheClapRefusesAKeyOrPlaceItDidNotDeclareAndKeepsItsValues)
{
    claphost::Host host;
    claphost::Instance instance (clapLibrary(), host, kClapId);
    const auto* presetLoad = instance.extension<clap_plugin_preset_load_t> (CLAP_EXT_PRESET_LOAD);
    ASSERT_NE (presetLoad, nullptr);
    const auto* params = instance.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    ASSERT_NE (params, nullptr);

    // Reads every parameter in index order, so two snapshots can be compared as vectors, with
    // exact equality.
    const auto values = [&] {
        std::vector<double> all;
        for (uint32_t i = 0; i < params->count (instance.plugin); ++i)
        {
            clap_param_info_t info {};
            params->get_info (instance.plugin, i, &info);
            double value = 0;
            params->get_value (instance.plugin, info.id, &value);
            all.push_back (value);
        }
        return all;
    };
    const auto before = values();
    // Three refusals in a row: an unknown key, no key at all, and a file location, which must be
    // turned down whatever key comes with it. One snapshot after all three shows that none of them
    // changed a value.
    EXPECT_FALSE (presetLoad->from_location (instance.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "no-such-preset"));
    EXPECT_FALSE (presetLoad->from_location (instance.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, nullptr));
    EXPECT_FALSE (presetLoad->from_location (instance.plugin, CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/etc/passwd", "tight-vocal-double"));
    EXPECT_EQ (values(), before);

    // A declared one changes them.
    EXPECT_TRUE (presetLoad->from_location (instance.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr,
                                            presets().back().id.toRawUTF8()));
    // Holds only while the last preset in the list differs from the plug-in's starting values in
    // at least one parameter. Keep that in mind when adding or reordering presets.
    EXPECT_NE (values(), before);
}
} // namespace
