// Loads the built CLAP with dlopen through a host of our own (ClapHost.h, on
// the CLAP headers alone) and checks it against the product: the entry and
// factory, the descriptor, the parameters, the state, activation, the audio
// ports and the sound, which must equal the renderer's and the in-process
// processor's (the VST3's, see tests/hosting) to the bit.

#include "ClapHost.h"
#include "ClapTestSupport.h"

#include "BadParameterValues.h"
#include "OfflineProcessing.h"
#include "Processor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <set>

using claphost::InputEvents;
using claphost::OutputEvents;

namespace
{
//==============================================================================
// The parameters as a CLAP host sees them. The ids are the 32-bit hashes of
// the parameter IDs the other formats use; sessions store them, so they are
// written out here and must never change.
struct ExpectedParameter
{
    const char* stringId;
    clap_id id;
    const char* name;
    const char* defaultText;
    uint32_t flags;
};

constexpr uint32_t kAutomatable = CLAP_PARAM_IS_AUTOMATABLE;
constexpr uint32_t kTwoState = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED;

const std::vector<ExpectedParameter>& expectedParameters()
{
    static const std::vector<ExpectedParameter> table {
        { "bypass", 2920836328u, "Bypass", "Active", kTwoState | CLAP_PARAM_IS_BYPASS },
        { "voices", 3483977089u, "Voices", "2 Voices", kTwoState },
        { "detune", 2959762425u, "Detune", "40 %", kAutomatable },
        { "timing", 3421302858u, "Timing", "35 %", kAutomatable },
        { "width", 113126854u, "Width", "100 %", kAutomatable },
        { "lowcut", 3198103150u, "Low Cut", "150 Hz", kAutomatable },
        { "doubles", 1844969154u, "Doubles", "-4.0 dB", kAutomatable },
        { "dry", 99755u, "Dry", "On", kTwoState },
        { "out", 110414u, "Output", "0.0 dB", kAutomatable },
    };
    return table;
}

clap_id clapIdOf (const char* stringId)
{
    for (const auto& p : expectedParameters())
        if (std::strcmp (p.stringId, stringId) == 0)
            return p.id;
    ADD_FAILURE() << "no parameter " << stringId;
    return CLAP_INVALID_ID;
}

// A setting as a user types it: the parameter's ID and a text in its own terms.
struct Setting
{
    const char* id;
    const char* text;
};

// A change at a sample of the stream, applied as the host's event there: the
// setting's text read by the plug-in, or a value as the host sends it.
struct Change
{
    int atSample;
    Setting setting;
    std::optional<double> value {};
};

const std::vector<Setting>& nonDefaultSettings()
{
    static const std::vector<Setting> settings {
        { "voices", "4 Voices" },
        { "detune", "73" },
        { "timing", "12" },
        { "width", "64" },
        { "lowcut", "333" },
        { "doubles", "-7.5" },
        { "dry", "Off" },
        { "out", "3.2" },
    };
    return settings;
}

// Changes inside blocks of every size used below, and across them: several
// in one block (the last one counts), at a block's first and last sample.
const std::vector<Change>& automation()
{
    static const std::vector<Change> changes {
        { 0, { "voices", "4 Voices" } },
        { 0, { "detune", "70" } },
        { 3, { "timing", "60" } },
        { 4000, { "width", "30" } },
        { 4999, { "lowcut", "400" } },
        { 5001, { "lowcut", "200" } },
        { 9000, { "dry", "Off" } },
        { 9017, { "doubles", "-8.5" } },
        { 9999, { "voices", "2 Voices" } },
        { 14000, { "out", "-6" } },
        { 14000, { "detune", "15" } },
        { 17000, { "bypass", "Bypass" } },
        { 19000, { "bypass", "Active" } },
        { 19001, { "dry", "On" } },
    };
    return changes;
}

//==============================================================================
// One plug-in instance with its extensions, on a fresh host.
class ClapPlugin : public ::testing::Test
{
protected:
    void SetUp() override { loadInstance(); }

    // A fresh instance, as a host makes for a new track.
    void loadInstance()
    {
        instance.reset();
        instance = std::make_unique<claphost::Instance> (clapLibrary(), host, kClapId);
        params = instance->extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
        state = instance->extension<clap_plugin_state_t> (CLAP_EXT_STATE);
        ASSERT_NE (params, nullptr);
        ASSERT_NE (state, nullptr);
    }

    const clap_plugin_t* plugin() const { return instance->plugin; }

    clap_param_info_t info (clap_id id) const
    {
        for (uint32_t i = 0; i < params->count (plugin()); ++i)
        {
            clap_param_info_t found {};
            if (params->get_info (plugin(), i, &found) && found.id == id)
                return found;
        }
        ADD_FAILURE() << "no parameter with id " << id;
        return {};
    }

    double value (clap_id id) const
    {
        double v = std::numeric_limits<double>::quiet_NaN();
        EXPECT_TRUE (params->get_value (plugin(), id, &v));
        return v;
    }

    std::string text (clap_id id, double v) const
    {
        char buffer[CLAP_NAME_SIZE] {};
        EXPECT_TRUE (params->value_to_text (plugin(), id, v, buffer, sizeof (buffer)));
        return buffer;
    }

    double valueForText (clap_id id, const char* t) const
    {
        double v = std::numeric_limits<double>::quiet_NaN();
        EXPECT_TRUE (params->text_to_value (plugin(), id, t, &v)) << t;
        return v;
    }

    double valueFor (const Setting& s) const { return valueForText (clapIdOf (s.id), s.text); }

    // Hands settings to the plug-in through params.flush, as a host does while
    // the plug-in is not processing.
    void flush (const std::vector<Setting>& settings)
    {
        InputEvents in;
        for (const auto& s : settings)
            in.addValue (0, clapIdOf (s.id), info (clapIdOf (s.id)).cookie, valueFor (s));
        OutputEvents out;
        params->flush (plugin(), &in.list, &out.list);
    }

    std::vector<unsigned char> save() const
    {
        claphost::OutStream out;
        EXPECT_TRUE (state->save (plugin(), &out.stream));
        return out.bytes;
    }

    bool load (std::vector<unsigned char> bytes, size_t chunk = 1 << 20, size_t failAfter = SIZE_MAX)
    {
        claphost::InStream in (std::move (bytes), chunk, failAfter);
        return state->load (plugin(), &in.stream);
    }

    std::vector<double> allValues() const
    {
        std::vector<double> values;
        for (const auto& p : expectedParameters())
            values.push_back (value (p.id));
        return values;
    }

    // Renders `input` in blocks of `blockSize` at `rate`, the changes arriving
    // as events at their samples, followed by `extra` samples of silence.
    // Each block's input and output are separate buffers, as most hosts give,
    // or with `inPlace` the input is handed over in the output's buffers.
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, double rate, int blockSize,
                                     const std::vector<Change>& changes = {}, int extra = 0, bool inPlace = false)
    {
        const int total = input.getNumSamples() + extra;
        juce::AudioBuffer<float> output (2, total);
        if (! instance->activate (rate, (uint32_t) blockSize))
        {
            ADD_FAILURE() << "activation failed";
            return output;
        }

        const int numIn = input.getNumChannels();
        std::vector<std::vector<float>> inBlock ((size_t) numIn, std::vector<float> ((size_t) blockSize));
        std::vector<std::vector<float>> outBlock (2, std::vector<float> ((size_t) blockSize));
        std::vector<float*> ins, outs;
        for (auto& c : inPlace ? outBlock : inBlock)
            if ((int) ins.size() < numIn)
                ins.push_back (c.data());
        for (auto& c : outBlock)
            outs.push_back (c.data());

        InputEvents events;
        OutputEvents out;
        size_t nextChange = 0;
        for (int position = 0; position < total; position += blockSize)
        {
            const int n = std::min (blockSize, total - position);
            events.clear();
            while (nextChange < changes.size() && changes[nextChange].atSample < position + n)
            {
                const auto& c = changes[nextChange++];
                const auto id = clapIdOf (c.setting.id);
                events.addValue ((uint32_t) (c.atSample - position), id, info (id).cookie,
                                 c.value ? *c.value : valueFor (c.setting));
            }

            for (int ch = 0; ch < numIn; ++ch)
                for (int i = 0; i < n; ++i)
                    ins[(size_t) ch][i] = position + i < input.getNumSamples() ? input.getSample (ch, position + i) : 0.0f;

            EXPECT_EQ (instance->process (ins, outs, (uint32_t) n, events, out, position), CLAP_PROCESS_CONTINUE);

            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, position, outBlock[(size_t) ch].data(), n);
        }

        instance->deactivate();
        return output;
    }

    claphost::Host host;
    std::unique_ptr<claphost::Instance> instance;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
};

// The in-process processor driven as the VST3 wrapper drives it: each change
// set before the block it falls in, by the same text.
juce::AudioBuffer<float> renderInProcess (DoublerProcessor& processor, const juce::AudioBuffer<float>& input, double rate,
                                          int blockSize, const std::vector<Setting>& settings,
                                          const std::vector<Change>& changes = {}, int extra = 0)
{
    if (input.getNumChannels() == 1)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        EXPECT_TRUE (processor.setBusesLayout (layout));
    }

    const auto set = [&processor] (const Setting& s) {
        auto* param = processor.apvts.getParameter (s.id);
        param->setValueNotifyingHost (param->getValueForText (s.text));
    };
    for (const auto& s : settings)
        set (s);

    std::vector<offline::ParameterChange> timed;
    for (const auto& c : changes)
        timed.push_back ({ c.atSample, [set, s = c.setting] { set (s); } });
    return offline::processInBlocks (processor, input, rate, blockSize, extra, timed);
}

juce::AudioBuffer<float> renderInProcess (const juce::AudioBuffer<float>& input, double rate, int blockSize,
                                          const std::vector<Setting>& settings, const std::vector<Change>& changes = {},
                                          int extra = 0)
{
    DoublerProcessor processor;
    return renderInProcess (processor, input, rate, blockSize, settings, changes, extra);
}

using offline::bitIdentical;

std::vector<unsigned char> bytesOf (const juce::MemoryBlock& block)
{
    const auto* first = static_cast<const unsigned char*> (block.getData());
    return { first, first + block.getSize() };
}

std::vector<unsigned char> inProcessState (const std::vector<Setting>& settings)
{
    DoublerProcessor processor;
    for (const auto& s : settings)
    {
        auto* param = processor.apvts.getParameter (s.id);
        param->setValueNotifyingHost (param->getValueForText (s.text));
    }
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return bytesOf (blob);
}
} // namespace

//==============================================================================
TEST (ClapEntry, OffersOnePluginWithTheProductsDescriptor)
{
    const auto& library = clapLibrary();
    ASSERT_NE (library.factory, nullptr);
    EXPECT_EQ (library.entry->get_factory ("no.such.factory"), nullptr);
    ASSERT_EQ (library.factory->get_plugin_count (library.factory), 1u);

    const auto* desc = library.factory->get_plugin_descriptor (library.factory, 0);
    ASSERT_NE (desc, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (desc->clap_version));
    EXPECT_STREQ (desc->id, "com.tollervane.vo-zuvozez");
    EXPECT_STREQ (desc->name, "VO Zuvozez");
    EXPECT_STREQ (desc->vendor, "Tollervane");
    EXPECT_STREQ (desc->version, "1.0.0");
    EXPECT_STREQ (desc->description, "Doubler: two or four detuned, delayed and panned copies of the input");

    std::vector<std::string> features;
    for (auto* f = desc->features; f != nullptr && *f != nullptr; ++f)
        features.emplace_back (*f);
    // clang-format off
    EXPECT_THAT (features, ::testing::ElementsAre (CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_CHORUS,
                                                   CLAP_PLUGIN_FEATURE_STEREO, CLAP_PLUGIN_FEATURE_MONO));
    // clang-format on

    claphost::Host host;
    EXPECT_EQ (library.factory->create_plugin (library.factory, &host.host, "com.tollervane.other"), nullptr);
}

//==============================================================================
TEST_F (ClapPlugin, ListsTheNineParametersWithPinnedIdsNamesAndDefaults)
{
    ASSERT_EQ (params->count (plugin()), expectedParameters().size());

    DoublerProcessor inProcess;
    std::set<clap_id> seen;
    for (uint32_t i = 0; i < params->count (plugin()); ++i)
    {
        const auto& expected = expectedParameters()[i];
        SCOPED_TRACE (expected.stringId);
        clap_param_info_t p {};
        ASSERT_TRUE (params->get_info (plugin(), i, &p));

        // In the product's order, each under the id derived from its ID.
        EXPECT_EQ (p.id, expected.id);
        EXPECT_EQ (p.id, (clap_id) juce::String (expected.stringId).hashCode());
        EXPECT_TRUE (seen.insert (p.id).second);
        EXPECT_STREQ (p.name, expected.name);
        EXPECT_STREQ (p.module, "");
        EXPECT_EQ (p.flags, expected.flags);
        EXPECT_NE (p.cookie, nullptr);

        // Normalised, as in the VST3, with the same default.
        EXPECT_EQ (p.min_value, 0.0);
        EXPECT_EQ (p.max_value, 1.0);
        EXPECT_EQ (p.default_value, (double) inProcess.apvts.getParameter (expected.stringId)->getDefaultValue());
        EXPECT_EQ (value (p.id), p.default_value);
        EXPECT_EQ (text (p.id, p.default_value), expected.defaultText);
    }

    clap_param_info_t beyond {};
    EXPECT_FALSE (params->get_info (plugin(), params->count (plugin()), &beyond));
}

TEST_F (ClapPlugin, ShowsValuesAsTheOtherFormatsDoWithTheirUnits)
{
    struct Case
    {
        const char* id;
        const char* typed;
        const char* shown;
    };
    const std::vector<Case> cases {
        { "bypass", "Bypass", "Bypass" },
        { "voices", "4 Voices", "4 Voices" },
        { "detune", "73", "73 %" },
        { "timing", "0", "0 %" },
        { "width", "64 %", "64 %" },
        { "lowcut", "333", "333 Hz" },
        { "lowcut", "20 Hz", "20 Hz" },
        { "lowcut", "800", "800 Hz" },
        { "doubles", "-7.5", "-7.5 dB" },
        { "doubles", "6", "6.0 dB" },
        { "dry", "Off", "Off" },
        { "out", "-24", "-24.0 dB" },
        { "out", "3.2 dB", "3.2 dB" },
    };

    DoublerProcessor inProcess;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " " + c.typed);
        const auto id = clapIdOf (c.id);
        const double v = valueForText (id, c.typed);
        EXPECT_EQ (text (id, v), c.shown);
        // The same normalised value the other formats take for the same text.
        auto* param = inProcess.apvts.getParameter (c.id);
        EXPECT_EQ (v, (double) param->getValueForText (c.typed));
        // And the shown text reads back to the same value.
        EXPECT_EQ (valueForText (id, c.shown), v);
    }

    // A buffer too short for the text gets as much as fits, terminated.
    char small[4];
    std::memset (small, 'x', sizeof (small));
    ASSERT_TRUE (params->value_to_text (plugin(), clapIdOf ("lowcut"), 1.0, small, sizeof (small)));
    EXPECT_EQ (std::string (small), "800");
}

TEST_F (ClapPlugin, FlushWhileInactiveSetsTheValues)
{
    flush (nonDefaultSettings());

    for (const auto& s : nonDefaultSettings())
    {
        SCOPED_TRACE (s.id);
        EXPECT_EQ (value (clapIdOf (s.id)), valueFor (s));
    }
    EXPECT_EQ (text (clapIdOf ("lowcut"), value (clapIdOf ("lowcut"))), "333 Hz");

    // An empty flush changes nothing.
    const auto before = allValues();
    InputEvents none;
    OutputEvents out;
    params->flush (plugin(), &none.list, &out.list);
    EXPECT_EQ (allValues(), before);
}

//==============================================================================
TEST_F (ClapPlugin, SavesTheSameBlobAsTheProcessorAndTheRenderer)
{
    flush (nonDefaultSettings());
    const auto saved = save();

    EXPECT_EQ (saved, inProcessState (nonDefaultSettings()));

    // The renderer's --save-state writes the same bytes for the same settings.
    const auto rendered = renderWithZuvozez (offline::makeSignal (2, 1000, 44100.0), 44100.0, 512, nonDefaultSettings(), true);
    EXPECT_EQ (rendered.state, saved);
}

TEST_F (ClapPlugin, LoadsStatesOfTheOtherFormatsAndItsOwn)
{
    flush (nonDefaultSettings());
    const auto settingsValues = allValues();
    const auto own = save();

    struct Source
    {
        const char* what;
        std::vector<unsigned char> blob;
    };
    const std::vector<Source> sources {
        { "its own", own },
        { "the renderer's --save-state", renderWithZuvozez (offline::makeSignal (2, 1000, 44100.0), 44100.0, 512, nonDefaultSettings(), true).state },
        // The processor's own blob, which the VST3 keeps as its component state
        // (tests/hosting/HostedPluginTests.cpp loads it from a VST3 session).
        { "the processor's (a VST3 session's)", inProcessState (nonDefaultSettings()) },
    };

    for (const auto& source : sources)
    {
        SCOPED_TRACE (source.what);
        claphost::Host otherHost;
        claphost::Instance other (clapLibrary(), otherHost, kClapId);
        const auto* otherState = other.extension<clap_plugin_state_t> (CLAP_EXT_STATE);
        const auto* otherParams = other.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);

        // Read in small pieces, as a host streaming from a file may hand it over.
        claphost::InStream in (source.blob, 7);
        ASSERT_TRUE (otherState->load (other.plugin, &in.stream));
        for (size_t i = 0; i < expectedParameters().size(); ++i)
        {
            double v = -1.0;
            ASSERT_TRUE (otherParams->get_value (other.plugin, expectedParameters()[i].id, &v));
            EXPECT_EQ (v, settingsValues[i]) << expectedParameters()[i].stringId;
        }

        // Saved again, it is the same blob.
        claphost::OutStream out;
        ASSERT_TRUE (otherState->save (other.plugin, &out.stream));
        EXPECT_EQ (out.bytes, own);
    }
}

TEST_F (ClapPlugin, RefusesABadStateAndKeepsItsOwn)
{
    flush (nonDefaultSettings());
    const auto before = allValues();
    const auto good = save();

    auto truncated = good;
    truncated.resize (good.size() / 2);
    auto wrongMagic = good;
    wrongMagic[0] = (unsigned char) (wrongMagic[0] ^ 0xffu);

    DoublerProcessor other;
    juce::MemoryBlock blob;
    other.getStateInformation (blob);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    auto* detune = xml->getChildByAttribute ("id", "detune");
    ASSERT_NE (detune, nullptr);
    detune->setAttribute ("value", "nan");
    juce::MemoryBlock nanBlob;
    juce::AudioProcessor::copyXmlToBinary (*xml, nanBlob);
    auto renamed = *xml;
    renamed.setTagName ("SomethingElse");
    juce::MemoryBlock renamedBlob;
    juce::AudioProcessor::copyXmlToBinary (renamed, renamedBlob);

    struct Case
    {
        const char* what;
        std::vector<unsigned char> blob;
    };
    const std::vector<Case> cases {
        { "empty", {} },
        { "truncated", truncated },
        { "not a state blob", wrongMagic },
        { "plain text", { 'h', 'e', 'l', 'l', 'o' } },
        { "a non-finite value", bytesOf (nanBlob) },
        { "another root tag", bytesOf (renamedBlob) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (load (c.blob));
        EXPECT_EQ (allValues(), before);
        EXPECT_EQ (save(), good);
    }

    // A stream that fails part way is a failed load too.
    EXPECT_FALSE (load (good, 16, 40));
    EXPECT_EQ (allValues(), before);
}

//==============================================================================
TEST_F (ClapPlugin, ActivatesAtCommonRatesWithoutLatencyAndATenthOfASecondTail)
{
    const auto* latency = instance->extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY);
    const auto* tail = instance->extension<clap_plugin_tail_t> (CLAP_EXT_TAIL);
    ASSERT_NE (latency, nullptr);
    ASSERT_NE (tail, nullptr);

    const auto input = offline::makeSignal (2, 2048, 48000.0);
    DoublerProcessor reference;
    for (const double rate : { 44100.0, 48000.0, 96000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        ASSERT_TRUE (instance->activate (rate, 512));
        EXPECT_EQ (latency->get (plugin()), 0u);
        EXPECT_EQ (tail->get (plugin()), (uint32_t) std::lround (rate / 10.0));
        instance->deactivate();

        // Each activation prepares the processor again, at the new rate: the
        // output is what the processor prepared the same way gives (the
        // delay line starts silent, the doubles' slow oscillators go on).
        const auto output = render (input, rate, 256);
        EXPECT_GT (output.getMagnitude (0, output.getNumSamples()), 0.1f);
        EXPECT_TRUE (bitIdentical (output, renderInProcess (reference, input, rate, 256, {})));
    }
    EXPECT_EQ (host.latencyChanges, 0);
    EXPECT_EQ (host.restartRequests, 0);
}

//==============================================================================
TEST_F (ClapPlugin, OffersStereoAndMonoInWithStereoOut)
{
    const auto* ports = instance->extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
    const auto* configs = instance->extension<clap_plugin_audio_ports_config_t> (CLAP_EXT_AUDIO_PORTS_CONFIG);
    ASSERT_NE (ports, nullptr);
    ASSERT_NE (configs, nullptr);

    const auto portChannels = [&] (bool isInput) {
        EXPECT_EQ (ports->count (plugin(), isInput), 1u);
        clap_audio_port_info_t info {};
        EXPECT_TRUE (ports->get (plugin(), 0, isInput, &info));
        EXPECT_NE (info.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
        EXPECT_STREQ (info.port_type, info.channel_count == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO);
        return info.channel_count;
    };
    EXPECT_EQ (portChannels (true), 2u);
    EXPECT_EQ (portChannels (false), 2u);

    // Stereo first (the default), then mono in; nothing with a mono output.
    ASSERT_EQ (configs->count (plugin()), 2u);
    clap_audio_ports_config_t stereo {}, mono {};
    ASSERT_TRUE (configs->get (plugin(), 0, &stereo));
    ASSERT_TRUE (configs->get (plugin(), 1, &mono));
    clap_audio_ports_config_t beyond {};
    EXPECT_FALSE (configs->get (plugin(), 2, &beyond));
    EXPECT_STREQ (stereo.name, "Stereo");
    EXPECT_EQ (stereo.main_input_channel_count, 2u);
    EXPECT_EQ (stereo.main_output_channel_count, 2u);
    EXPECT_STREQ (mono.name, "Mono in, stereo out");
    EXPECT_TRUE (mono.has_main_input && mono.has_main_output);
    EXPECT_EQ (mono.main_input_channel_count, 1u);
    EXPECT_STREQ (mono.main_input_port_type, CLAP_PORT_MONO);
    EXPECT_EQ (mono.main_output_channel_count, 2u);
    EXPECT_STREQ (mono.main_output_port_type, CLAP_PORT_STEREO);
    EXPECT_NE (mono.id, stereo.id);

    EXPECT_FALSE (configs->select (plugin(), 12345));
    ASSERT_TRUE (configs->select (plugin(), mono.id));
    EXPECT_EQ (portChannels (true), 1u);
    EXPECT_EQ (portChannels (false), 2u);

    // No change of configuration while active.
    ASSERT_TRUE (instance->activate (48000.0, 512));
    EXPECT_FALSE (configs->select (plugin(), stereo.id));
    instance->deactivate();
    EXPECT_EQ (portChannels (true), 1u);

    // A mono source sounds as in the other formats' mono-in layout, also
    // when the host processes in place.
    // (The second run is compared with a second run of the same processor.)
    const auto input = offline::makeSignal (1, 24000, 48000.0);
    DoublerProcessor reference;
    for (const bool inPlace : { false, true })
    {
        const auto expected = renderInProcess (reference, input, 48000.0, 512, {}, automation(), 4800);
        const auto output = render (input, 48000.0, 512, automation(), 4800, inPlace);
        EXPECT_GT (output.getMagnitude (1, 0, output.getNumSamples()), 0.1f);
        EXPECT_TRUE (bitIdentical (output, expected)) << (inPlace ? "in place" : "separate buffers");
    }

    ASSERT_TRUE (configs->select (plugin(), stereo.id));
    EXPECT_EQ (portChannels (true), 2u);
}

TEST_F (ClapPlugin, BypassPassesTheInputUnchanged)
{
    for (const int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        const auto* configs = instance->extension<clap_plugin_audio_ports_config_t> (CLAP_EXT_AUDIO_PORTS_CONFIG);
        ASSERT_TRUE (configs->select (plugin(), channels == 1 ? 1 : 0));

        const auto input = offline::makeSignal (channels, 6000, 44100.0);
        const auto output = render (input, 44100.0, 480, { { 0, { "bypass", "Bypass" } }, { 0, { "voices", "4 Voices" } } });
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (output.getReadPointer (ch), input.getReadPointer (std::min (ch, channels - 1)),
                                    sizeof (float) * (size_t) input.getNumSamples()),
                       0);
        flush ({ { "bypass", "Active" } });
    }
}

//==============================================================================
// The CLAP against the renderer: the same settings, handed over with
// params.flush before activation as the renderer sets them before preparing,
// the same blocks, the same bits.
class ClapSound : public ClapPlugin, public ::testing::WithParamInterface<int>
{
};

TEST_P (ClapSound, EqualsTheRenderersOutput)
{
    const int blockSize = GetParam();
    const double rate = 44100.0;
    const auto input = offline::makeSignal (2, blockSize == 1 ? 11025 : 30000, rate);

    flush (nonDefaultSettings());
    const auto output = render (input, rate, blockSize);
    const auto rendered = renderWithZuvozez (input, rate, blockSize, nonDefaultSettings(), false);

    ASSERT_EQ (rendered.audio.getNumSamples(), output.getNumSamples());
    EXPECT_GT (output.getMagnitude (0, output.getNumSamples()), 0.1f);
    EXPECT_TRUE (bitIdentical (output, rendered.audio));
}

// Parameter changes as events inside blocks: each takes effect for the whole
// block it arrives in (the last event of a parameter in a block wins), as in
// the VST3 and the in-process processor.
TEST_P (ClapSound, AppliesParameterEventsFromTheStartOfTheirBlock)
{
    const int blockSize = GetParam();
    const double rate = 48000.0;
    const auto input = offline::makeSignal (2, 21000, rate);

    DoublerProcessor reference;
    for (const bool inPlace : { false, true })
    {
        const auto expected = renderInProcess (reference, input, rate, blockSize, {}, automation(), 2000);
        const auto output = render (input, rate, blockSize, automation(), 2000, inPlace);
        EXPECT_GT (output.getMagnitude (0, output.getNumSamples()), 0.1f);
        EXPECT_TRUE (bitIdentical (output, expected)) << (inPlace ? "in place" : "separate buffers");
    }
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, ClapSound, ::testing::Values (1, 32, 512, 1000),
                          [] (const ::testing::TestParamInfo<int>& size) { return "block" + std::to_string (size.param); });

//==============================================================================
// A host's NaN or infinity for one parameter as an event, from the tenth block
// on: the plug-in keeps the value in force, so the output is the one that
// never saw the bad value, to the bit, and the state it saves holds that value.
TEST_F (ClapPlugin, KeepsTheValueInForceWhenAnEventBringsANonFiniteValue)
{
    const double rate = 44100.0;
    const auto input = offline::makeSignal (2, 40 * badvalues::kBlock, rate);
    for (const auto& row : badvalues::rows())
    {
        SCOPED_TRACE (std::string (row.id) + " set to " + row.name);
        const Change before { 0, { row.id, "" }, badvalues::startValue (row.id) };
        const Change bad { badvalues::kBadFrom * badvalues::kBlock, { row.id, "" }, row.normalised };

        loadInstance();
        const auto expected = render (input, rate, badvalues::kBlock, { before });
        const auto expectedState = save();
        const auto expectedValue = value (clapIdOf (row.id));
        loadInstance();
        const auto actual = render (input, rate, badvalues::kBlock, { before, bad });

        EXPECT_TRUE (bitIdentical (actual, expected));
        EXPECT_EQ (value (clapIdOf (row.id)), expectedValue);
        EXPECT_EQ (save(), expectedState);
    }
}

//==============================================================================
// A host that breaks the rules must not break the sound: a block longer than
// the activation promised is processed like any other.
TEST_F (ClapPlugin, ProcessesABlockLongerThanItWasActivatedFor)
{
    const double rate = 48000.0;
    const auto input = offline::makeSignal (2, 4096, rate);
    ASSERT_TRUE (instance->activate (rate, 256));

    std::vector<std::vector<float>> in (2, std::vector<float> (4096)), out (2, std::vector<float> (4096));
    for (int ch = 0; ch < 2; ++ch)
        std::copy (input.getReadPointer (ch), input.getReadPointer (ch) + 4096, in[(size_t) ch].begin());
    std::vector<float*> ins { in[0].data(), in[1].data() }, outs { out[0].data(), out[1].data() };

    InputEvents events;
    OutputEvents sent;
    EXPECT_EQ (instance->process (ins, outs, 4096, events, sent, 0), CLAP_PROCESS_CONTINUE);
    instance->deactivate();

    const auto expected = renderInProcess (input, rate, 4096, {});
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (out[(size_t) ch].data(), expected.getReadPointer (ch), sizeof (float) * 4096), 0);
}
