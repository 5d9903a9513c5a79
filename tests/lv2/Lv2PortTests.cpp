// The LV2 as hosts that speak only control ports see it: its Turtle read by
// lilv (every parameter a port with its range, default, steps and unit; the
// features it needs; its class), and an instance driven through those ports by
// a host that offers nothing but a URID map, compared to the bit with the
// processor in-process and with the VST3 given the same automation.

#include "LilvHost.h"
#include "OfflineProcessing.h"
#include "Processor.h"
#include "Vst3TestHost.h"

#include <lilv/lilv.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/units/units.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

// The host's run loop interface ID (the SDK sources compiled in define the others).
namespace Steinberg
{
DEF_CLASS_IID (Linux::IRunLoop)
}

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kBlocks = 40;

lv2host::World& world()
{
    static lv2host::World w (VX_LV2_BUNDLE);
    return w;
}

std::string asString (const LilvNode* node) { return node != nullptr ? lilv_node_as_string (node) : ""; }

const LilvPort* portFor (const char* symbol)
{
    const lv2host::Node sym (lilv_new_string (world().world, symbol));
    return lilv_plugin_get_port_by_symbol (world().plugin, sym.node);
}

bool hasProperty (const LilvPort* port, const char* property)
{
    const auto uri = world().uri (property);
    return lilv_port_has_property (world().plugin, port, uri.node);
}

juce::AudioBuffer<float> input() { return offline::makeSignal (2, kBlock * kBlocks, kRate); }

// The input through the LV2, in runs of `frames`, with `beforeRun` setting the
// ports before each run (given the run's first frame).
template <typename BeforeRun>
juce::AudioBuffer<float> renderLv2 (lv2host::Instance& plugin, int frames, BeforeRun&& beforeRun)
{
    const auto in = input();
    juce::AudioBuffer<float> out (2, in.getNumSamples());
    for (int start = 0; start < in.getNumSamples(); start += frames)
    {
        const int n = std::min (frames, in.getNumSamples() - start);
        beforeRun (start);
        plugin.run (in.getReadPointer (0, start), in.getReadPointer (1, start), out.getWritePointer (0, start),
                    out.getWritePointer (1, start), n);
    }
    return out;
}

juce::AudioBuffer<float> renderLv2 (lv2host::Instance& plugin, int frames = kBlock)
{
    return renderLv2 (plugin, frames, [] (int) {});
}

using offline::bitIdentical;

struct Setting
{
    const char* id;
    float value; // in the parameter's own units, as on its port
};

// The processor in-process, each setting given as a host's automation would
// give its port value, before the first block.
juce::AudioBuffer<float> renderInProcess (const std::vector<Setting>& settings, int blockSize = kBlock)
{
    DoublerProcessor processor;
    for (const auto& s : settings)
    {
        auto* param = processor.apvts.getParameter (s.id);
        param->setValueNotifyingHost (param->convertTo0to1 (s.value));
    }
    return offline::processInBlocks (processor, input(), kRate, blockSize);
}
} // namespace

//==============================================================================
// Every parameter is a control input port named by its ID, with the values a
// host's generic control needs, in the parameter's own units; the host's own
// bypass is the port designated lv2:enabled. The table pins them; the loop
// below it finds any parameter the table or the Turtle missed.
TEST (Lv2Turtle, EveryParameterIsAControlPortWithItsRangeDefaultStepsAndUnit)
{
    ASSERT_NE (world().plugin, nullptr) << "no " << lv2host::kPluginUri << " in " << VX_LV2_BUNDLE;

    enum class Kind
    {
        linear,
        logarithmic,
        choice,
        toggle
    };
    struct Row
    {
        const char* symbol;
        const char* name;
        float minimum, maximum, defaultValue;
        Kind kind;
        const char* unit;
        std::vector<std::string> labels;
    };
    const std::vector<Row> rows {
        { "bypass", "Bypass", 0, 1, 0, Kind::choice, "", { "Active", "Bypass" } },
        { "voices", "Voices", 0, 1, 0, Kind::choice, "", { "2 Voices", "4 Voices" } },
        { "detune", "Detune", 0, 100, 40, Kind::linear, LV2_UNITS__pc, {} },
        { "timing", "Timing", 0, 100, 35, Kind::linear, LV2_UNITS__pc, {} },
        { "width", "Width", 0, 100, 100, Kind::linear, LV2_UNITS__pc, {} },
        { "lowcut", "Low Cut", 20, 800, 150, Kind::logarithmic, LV2_UNITS__hz, {} },
        { "doubles", "Doubles", -24, 6, -4, Kind::linear, LV2_UNITS__db, {} },
        { "dry", "Dry", 0, 1, 1, Kind::toggle, "", { "Off", "On" } },
        { "out", "Output", -24, 12, 0, Kind::linear, LV2_UNITS__db, {} },
    };

    const auto unitPredicate = world().uri (LV2_UNITS__unit);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.symbol);
        const auto* port = portFor (row.symbol);
        ASSERT_NE (port, nullptr);
        const auto inputClass = world().uri (LV2_CORE__InputPort), controlClass = world().uri (LV2_CORE__ControlPort);
        EXPECT_TRUE (lilv_port_is_a (world().plugin, port, inputClass.node));
        EXPECT_TRUE (lilv_port_is_a (world().plugin, port, controlClass.node));

        const lv2host::Node name (lilv_port_get_name (world().plugin, port));
        EXPECT_EQ (asString (name.node), row.name);

        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (world().plugin, port, &def, &min, &max);
        const lv2host::Node d (def), lo (min), hi (max);
        ASSERT_TRUE (def != nullptr && min != nullptr && max != nullptr);
        EXPECT_EQ (lilv_node_as_float (lo.node), row.minimum);
        EXPECT_EQ (lilv_node_as_float (hi.node), row.maximum);
        EXPECT_EQ (lilv_node_as_float (d.node), row.defaultValue);

        const bool stepped = row.kind == Kind::choice || row.kind == Kind::toggle;
        EXPECT_EQ (hasProperty (port, LV2_CORE__integer), stepped);
        EXPECT_EQ (hasProperty (port, LV2_CORE__enumeration), row.kind == Kind::choice);
        EXPECT_EQ (hasProperty (port, LV2_CORE__toggled), row.kind == Kind::toggle);
        EXPECT_EQ (hasProperty (port, LV2_PORT_PROPS__logarithmic), row.kind == Kind::logarithmic);

        const lv2host::Node unit (lilv_port_get (world().plugin, port, unitPredicate.node));
        EXPECT_EQ (asString (unit.node), row.unit);

        std::vector<std::pair<float, std::string>> points;
        if (auto* scalePoints = lilv_port_get_scale_points (world().plugin, port))
        {
            LILV_FOREACH (scale_points, i, scalePoints)
            {
                const auto* point = lilv_scale_points_get (scalePoints, i);
                points.emplace_back (lilv_node_as_float (lilv_scale_point_get_value (point)),
                                     asString (lilv_scale_point_get_label (point)));
            }
            lilv_scale_points_free (scalePoints);
        }
        std::sort (points.begin(), points.end());
        ASSERT_EQ (points.size(), row.labels.size());
        for (size_t i = 0; i < points.size(); ++i)
        {
            EXPECT_EQ (points[i].first, (float) i);
            EXPECT_EQ (points[i].second, row.labels[i]);
        }
    }

    // Every parameter of the processor has its port, with the parameter's own range and default.
    DoublerProcessor processor;
    std::set<std::string> symbols;
    for (auto* param : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        ASSERT_NE (ranged, nullptr);
        const auto id = ranged->getParameterID().toStdString();
        SCOPED_TRACE (id);
        const auto* port = portFor (id.c_str());
        ASSERT_NE (port, nullptr);
        symbols.insert (id);
        float def = 0, min = 0, max = 0;
        LilvNode *d = nullptr, *lo = nullptr, *hi = nullptr;
        lilv_port_get_range (world().plugin, port, &d, &lo, &hi);
        def = lilv_node_as_float (d), min = lilv_node_as_float (lo), max = lilv_node_as_float (hi);
        lilv_node_free (d), lilv_node_free (lo), lilv_node_free (hi);
        EXPECT_EQ (min, ranged->getNormalisableRange().start);
        EXPECT_EQ (max, ranged->getNormalisableRange().end);
        EXPECT_EQ (def, ranged->convertFrom0to1 (ranged->getDefaultValue()));
    }
    EXPECT_EQ (symbols.size(), rows.size());

    const auto enabled = portFor ("enabled");
    ASSERT_NE (enabled, nullptr);
    const auto designation = world().uri (LV2_CORE__designation);
    const lv2host::Node designated (lilv_port_get (world().plugin, enabled, designation.node));
    EXPECT_EQ (asString (designated.node), LV2_CORE_PREFIX "enabled");
}

// What a host's plug-in list and preset menu show before instantiating: a
// chorus-like effect (hosts sort by class), needing nothing but a URID map,
// and no preset without a name.
TEST (Lv2Turtle, AChorusPluginThatNeedsOnlyAUridMapAndHasNoUnnamedPreset)
{
    ASSERT_NE (world().plugin, nullptr);
    const auto* pluginClass = lilv_plugin_get_class (world().plugin);
    EXPECT_EQ (asString (lilv_plugin_class_get_uri (pluginClass)), LV2_CORE__ChorusPlugin);

    auto* required = lilv_plugin_get_required_features (world().plugin);
    std::vector<std::string> features;
    LILV_FOREACH (nodes, i, required)
    features.push_back (asString (lilv_nodes_get (required, i)));
    lilv_nodes_free (required);
    EXPECT_THAT (features, ::testing::ElementsAre (LV2_URID__map));

    const auto presetClass = world().uri (LV2_PRESETS__Preset);
    const auto label = world().uri (LILV_NS_RDFS "label");
    auto* presets = lilv_plugin_get_related (world().plugin, presetClass.node);
    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        lilv_world_load_resource (world().world, preset);
        const lv2host::Node name (lilv_world_get (world().world, preset, label.node, nullptr));
        EXPECT_FALSE (asString (name.node).empty()) << asString (preset) << " has no name";
    }
    lilv_nodes_free (presets);
}

//==============================================================================
// Ports set before the first run (as `lv2file -p` or `jalv -c` set them) set
// the parameters: the render equals the processor's in-process with the same
// values, to the bit. The host announces no block length, so the plug-in
// prepares for a usual one; a host's run longer than that is processed in
// slices (the last rows), and gives the same bits.
TEST (Lv2ControlPorts, SetBeforeTheFirstRunTheyRenderAsTheProcessorDoes)
{
    struct Row
    {
        const char* name;
        std::vector<Setting> settings;
        int frames;
    };
    const std::vector<Row> rows {
        { "defaults", {}, kBlock },
        { "4 voices", { { "voices", 1 } }, kBlock },
        { "low cut", { { "lowcut", 400 } }, kBlock },
        { "every parameter moved",
          { { "voices", 1 }, { "detune", 85 }, { "timing", 12 }, { "width", 40 }, { "lowcut", 300 }, { "doubles", -9.5f }, { "dry", 0 }, { "out", -6.5f } },
          kBlock },
        { "runs longer than the size prepared for", { { "voices", 1 }, { "detune", 70 } }, 10000 },
        { "one run of the whole input", { { "timing", 80 } }, kBlock * kBlocks },
    };

    lv2host::UridMap uridMap;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        lv2host::Instance plugin (world(), uridMap, kRate, row.frames);
        ASSERT_TRUE (plugin.isValid()) << "a host offering only urid:map gets no instance";
        for (const auto& s : row.settings)
            plugin.control (s.id) = s.value;
        const auto lv2 = renderLv2 (plugin, row.frames);
        EXPECT_TRUE (bitIdentical (lv2, renderInProcess (row.settings)))
            << "largest difference " << offline::maxDifference (lv2, renderInProcess (row.settings));
    }
}

// A port's NaN or infinity is no value: the parameter keeps the one in force,
// as from every other route. Values beyond the range are the range's end, a
// choice's in-between value its nearest entry. Each bad value arrives after
// some blocks and is compared with a render given the equivalent value then.
TEST (Lv2ControlPorts, NonFiniteValuesAreIgnoredAndOthersTakenAsTheNearestValid)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        const char* symbol;
        float bad, equivalent;
    };
    const std::vector<Row> rows {
        { "detune", nan, 40 },
        { "detune", inf, 40 },
        { "detune", -inf, 40 },
        { "voices", nan, 0 },
        { "dry", nan, 1 },
        { "lowcut", -inf, 150 },
        { "detune", 1000, 100 },
        { "detune", -5, 0 },
        { "lowcut", 5, 20 },
        { "lowcut", 1e9f, 800 },
        { "voices", 7, 1 },
        { "voices", 0.7f, 1 },
        { "dry", 0.3f, 0 },
        { "out", 40, 12 },
        { "doubles", -1e30f, -24 },
    };
    constexpr int badFrom = 10 * kBlock;

    lv2host::UridMap uridMap;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::string (row.symbol) + " = " + std::to_string (row.bad));
        const auto render = [&] (float value) {
            lv2host::Instance plugin (world(), uridMap, kRate, kBlock);
            return renderLv2 (plugin, kBlock, [&] (int start) {
                if (start == badFrom)
                    plugin.control (row.symbol) = value;
            });
        };
        const auto bad = render (row.bad);
        const auto equivalent = render (row.equivalent);
        EXPECT_TRUE (bitIdentical (bad, equivalent)) << "largest difference " << offline::maxDifference (bad, equivalent);
    }
}

// A host's automation moving several ports at every block while it plays gives
// the same bits as the VST3 given the same automation (one point per parameter
// at each block's start).
TEST (Lv2ControlPorts, MovedAtEveryBlockTheyRenderAsTheVst3WithTheSameAutomation)
{
    // The first block plays the defaults: from then on the ports move at every block.
    const auto valuesFor = [] (int block) {
        if (block == 0)
            return std::vector<Setting> {};
        return std::vector<Setting> { { "voices", (float) ((block / 5) % 2) },
                                      { "detune", (float) ((block * 7) % 101) },
                                      { "width", (float) (100 - (block * 3) % 100) },
                                      { "lowcut", (float) (20 + (block * 37) % 780) },
                                      { "doubles", -24.0f + (float) (block % 30) },
                                      { "dry", (float) ((block / 3) % 2) } };
    };

    lv2host::UridMap uridMap;
    lv2host::Instance lv2 (world(), uridMap, kRate, kBlock);
    ASSERT_TRUE (lv2.isValid());
    const auto lv2Render = renderLv2 (lv2, kBlock, [&] (int start) {
        for (const auto& s : valuesFor (start / kBlock))
            lv2.control (s.id) = s.value;
    });

    DoublerProcessor ranges; // the parameters' ranges, to give the VST3 its normalised values
    vst3host::Instance vst3 (VX_VST3_BINARY);
    ASSERT_TRUE (vst3.isValid());
    vst3.start (kRate, kBlock);
    const auto in = input();
    juce::AudioBuffer<float> vst3Render (2, in.getNumSamples()), block (2, kBlock);
    for (int b = 0; b < kBlocks; ++b)
    {
        vst3host::BlockStartChanges changes;
        for (const auto& s : valuesFor (b))
            changes.add ((Steinberg::Vst::ParamID) juce::VST3ClientExtensions::convertJuceParameterId (s.id, true),
                         ranges.apvts.getParameter (s.id)->convertTo0to1 (s.value));
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, in, channel, b * kBlock, kBlock);
        ASSERT_EQ (vst3.process ({ block.getWritePointer (0), block.getWritePointer (1) },
                                 { block.getWritePointer (0), block.getWritePointer (1) }, kBlock, &changes),
                   Steinberg::kResultOk);
        for (int channel = 0; channel < 2; ++channel)
            vst3Render.copyFrom (channel, b * kBlock, block, channel, 0, kBlock);
    }
    vst3.stop();

    EXPECT_TRUE (bitIdentical (lv2Render, vst3Render)) << "largest difference " << offline::maxDifference (lv2Render, vst3Render);
}

// A host that restores a saved state before activating and leaves the ports
// alone (a session saved before the ports existed, or a host that keeps no
// port values) keeps the state's values: a port's value reaches the parameter
// only when it changes. Moving one afterwards works as ever.
TEST (Lv2ControlPorts, PortsLeftAloneKeepARestoredState)
{
    const std::vector<Setting> saved { { "voices", 1 }, { "detune", 70 }, { "lowcut", 300 }, { "dry", 0 } };
    constexpr int moveFrom = 20 * kBlock;

    lv2host::UridMap uridMap;
    LilvState* state = nullptr;
    {
        lv2host::Instance original (world(), uridMap, kRate, kBlock);
        ASSERT_TRUE (original.isValid());
        for (const auto& s : saved)
            original.control (s.id) = s.value;
        std::vector<float> silence (kBlock, 0.0f), out (kBlock);
        original.run (silence.data(), silence.data(), out.data(), out.data(), kBlock);
        state = lilv_state_new_from_instance (world().plugin, original.instance, &uridMap.map, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, 0, nullptr);
    }
    ASSERT_NE (state, nullptr);

    lv2host::Instance restored (world(), uridMap, kRate, kBlock, false);
    ASSERT_TRUE (restored.isValid());
    lilv_state_restore (state, restored.instance, nullptr, nullptr, 0, nullptr);
    lilv_state_free (state);
    restored.activate();
    const auto afterRestore = renderLv2 (restored, kBlock, [&] (int start) {
        if (start == moveFrom)
            restored.control ("detune") = 20;
    });

    lv2host::Instance set (world(), uridMap, kRate, kBlock, false);
    for (const auto& s : saved)
        set.control (s.id) = s.value;
    set.activate();
    const auto expected = renderLv2 (set, kBlock, [&] (int start) {
        if (start == moveFrom)
            set.control ("detune") = 20;
    });

    EXPECT_TRUE (bitIdentical (afterRestore, expected)) << "largest difference " << offline::maxDifference (afterRestore, expected);
}
