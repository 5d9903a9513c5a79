// The CLAP loaded by a host that is careless, or outright broken, in the ways
// real hosts are: instances made on a worker thread, rates no engine renders,
// missing input channels, null lists and arrays, notes for a plug-in without
// a note port, state streams that never end, text that is not a number. The
// plug-in must keep the host alive, refuse what it cannot do, and never turn
// a host's mistake into sound or into a value the host did not send.

#include "ClapHost.h"
#include "ClapTestSupport.h"

#include "OfflineProcessing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <iostream>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

using claphost::InputEvents;
using claphost::OutputEvents;

namespace
{
using namespace std::chrono_literals;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr clap_id kDetuneId = 2959762425u;
constexpr clap_id kWidthId = 113126854u;
constexpr uint32_t kBlock = 256;

// The parameters' ids as the host sees them (pinned in ClapHostTests).
const std::vector<clap_id>& allIds()
{
    static const std::vector<clap_id> ids { 2920836328u, 3483977089u, 2959762425u, 3421302858u, 113126854u,
                                            3198103150u, 1844969154u, 99755u, 110414u };
    return ids;
}

class ClapCarelessHost : public ::testing::Test
{
protected:
    void SetUp() override { make(); }

    void make (claphost::Instance::CreatedOn createdOn = claphost::Instance::CreatedOn::thisThread)
    {
        instance.reset();
        instance = std::make_unique<claphost::Instance> (clapLibrary(), host, kClapId, createdOn);
        params = instance->extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
        state = instance->extension<clap_plugin_state_t> (CLAP_EXT_STATE);
        ASSERT_NE (params, nullptr);
        ASSERT_NE (state, nullptr);
    }

    const clap_plugin_t* plugin() const { return instance->plugin; }

    double value (clap_id id) const
    {
        double v = kNaN;
        EXPECT_TRUE (params->get_value (plugin(), id, &v));
        return v;
    }

    std::vector<double> allValues() const
    {
        std::vector<double> values;
        for (const auto id : allIds())
            values.push_back (value (id));
        return values;
    }

    // One process call with the ports exactly as given (a host may pass null
    // arrays or fewer channels than the configuration has).
    clap_process_status processRaw (const clap_audio_buffer_t* inputs, uint32_t inputCount, clap_audio_buffer_t* outputs,
                                    uint32_t outputCount, uint32_t frames, const clap_input_events_t* in,
                                    const clap_output_events_t* out)
    {
        clap_process_t call {};
        call.steady_time = -1;
        call.frames_count = frames;
        call.audio_inputs = inputs;
        call.audio_inputs_count = inputCount;
        call.audio_outputs = outputs;
        call.audio_outputs_count = outputCount;
        call.in_events = in;
        call.out_events = out;
        return plugin()->process (plugin(), &call);
    }

    claphost::Host host;
    std::unique_ptr<claphost::Instance> instance;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
};

bool allFinite (const std::vector<std::vector<float>>& channels)
{
    for (const auto& c : channels)
        for (const auto x : c)
            if (! std::isfinite (x))
                return false;
    return true;
}

// A stereo signal of `blocks` blocks, as per-block channel vectors.
std::vector<std::vector<float>> signalBlock (int block)
{
    const auto signal = offline::makeSignal (2, (block + 1) * (int) kBlock, 48000.0);
    std::vector<std::vector<float>> result (2, std::vector<float> (kBlock));
    for (int ch = 0; ch < 2; ++ch)
        std::copy (signal.getReadPointer (ch, block * (int) kBlock), signal.getReadPointer (ch, block * (int) kBlock) + kBlock,
                   result[(size_t) ch].begin());
    return result;
}

// One stereo block of the signal, an output for it, and a host's input and
// output ports over the two.
struct StereoBlock
{
    StereoBlock() : in (signalBlock (0)), out (2, std::vector<float> (kBlock))
    {
        ins = { in[0].data(), in[1].data() };
        outs = { out[0].data(), out[1].data() };
        ports.first.data32 = ins.data();
        ports.first.channel_count = 2;
        ports.second.data32 = outs.data();
        ports.second.channel_count = 2;
    }
    StereoBlock (const StereoBlock&) = delete;
    StereoBlock& operator= (const StereoBlock&) = delete;

    std::vector<std::vector<float>> in, out;
    std::vector<float*> ins, outs;
    std::pair<clap_audio_buffer_t, clap_audio_buffer_t> ports {};
};
} // namespace

//==============================================================================
// create_plugin is [thread-safe]: a host may make the first instance on a
// worker thread and then run it, its timers included, on its main thread.
TEST_F (ClapCarelessHost, FirstInstanceMadeOnAWorkerThreadRunsOnTheMainThread)
{
    instance.reset(); // no other instance: the next one is the library's first
    make (claphost::Instance::CreatedOn::anotherThread);

    // The main thread runs the plug-in's timers; a watchdog ends the process
    // if it hangs there (a hung thread cannot be joined).
    std::promise<void> finished;
    std::thread watchdog ([done = finished.get_future()] {
        if (done.wait_for (30s) != std::future_status::ready)
        {
            std::cerr << "the host's main thread hangs in the plug-in's timer\n";
            std::_Exit (1);
        }
    });
    host.runEventLoop (plugin(), 300ms);
    finished.set_value();
    watchdog.join();

    ASSERT_TRUE (instance->activate (48000.0, kBlock));
    auto in = signalBlock (0);
    std::vector<std::vector<float>> out (2, std::vector<float> (kBlock));
    std::vector<float*> ins { in[0].data(), in[1].data() }, outs { out[0].data(), out[1].data() };
    InputEvents events;
    OutputEvents sent;
    EXPECT_EQ (instance->process (ins, outs, kBlock, events, sent, 0), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE (allFinite (out));
    instance->deactivate();
}

//==============================================================================
// Activation: rates the engine renders are taken, every other one refused
// (far outside them every sample would be NaN, and the tail in samples wrap).
TEST_F (ClapCarelessHost, ActivatesOnlyAtRatesTheEngineRenders)
{
    const auto* tail = instance->extension<clap_plugin_tail_t> (CLAP_EXT_TAIL);
    ASSERT_NE (tail, nullptr);

    for (const double rate : { 1000.0, 8000.0, 44100.0, 192000.0, 768000.0, 5644800.0, 1.0e9 })
    {
        SCOPED_TRACE (rate);
        ASSERT_TRUE (plugin()->activate (plugin(), rate, 1, kBlock));
        EXPECT_EQ (tail->get (plugin()), (uint32_t) std::lround (0.1 * rate));
        plugin()->deactivate (plugin());
    }

    for (const double rate : { 0.0, -44100.0, kNaN, kInf, -kInf, 1e-30, 999.0, 1.000001e9, 1e12, 1e39, 1e300 })
    {
        SCOPED_TRACE (rate);
        EXPECT_FALSE (plugin()->activate (plugin(), rate, 1, kBlock));
    }

    // Still usable afterwards.
    EXPECT_TRUE (plugin()->activate (plugin(), 48000.0, 1, kBlock));
    plugin()->deactivate (plugin());
}

//==============================================================================
// Input channels the host does not give are silence: the output buffers'
// old contents (here 777) never become sound, now or in later blocks.
TEST_F (ClapCarelessHost, MissingInputChannelsAreSilence)
{
    struct Case
    {
        const char* name;
        int givenChannels; // of the stereo input: 2, 1 or 0
        bool port;         // whether an input port is passed at all
        bool nullArray;    // the port's channel array is null
    };
    const Case cases[] { { "no input port", 0, false, false },
                         { "a port with no channels", 0, true, false },
                         { "a port with a null channel array", 2, true, true },
                         { "one channel of two", 1, true, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The same blocks with the missing channels given as zeros.
        const auto render = [&] (bool withZeros) {
            make();
            EXPECT_TRUE (instance->activate (48000.0, kBlock));
            std::vector<std::vector<float>> result;
            for (int block = 0; block < 4; ++block)
            {
                auto in = signalBlock (block);
                const int given = c.nullArray ? 0 : c.givenChannels;
                for (int ch = given; ch < 2; ++ch)
                    std::fill (in[(size_t) ch].begin(), in[(size_t) ch].end(), 0.0f);
                std::vector<std::vector<float>> out (2, std::vector<float> (kBlock, 777.0f));
                std::vector<float*> ins { in[0].data(), in[1].data() }, outs { out[0].data(), out[1].data() };

                clap_audio_buffer_t input {}, output {};
                input.data32 = withZeros || ! c.nullArray ? ins.data() : nullptr;
                input.channel_count = withZeros ? 2u : (uint32_t) c.givenChannels;
                output.data32 = outs.data();
                output.channel_count = 2;
                const bool passPort = withZeros || c.port;
                InputEvents events;
                OutputEvents sent;
                EXPECT_EQ (processRaw (passPort ? &input : nullptr, passPort ? 1u : 0u, &output, 1, kBlock, &events.list, &sent.list),
                           CLAP_PROCESS_CONTINUE);
                for (auto& channel : out)
                    result.push_back (channel);
            }
            instance->deactivate();
            return result;
        };

        const auto expected = render (true);
        const auto actual = render (false);
        ASSERT_EQ (actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_EQ (std::memcmp (actual[i].data(), expected[i].data(), sizeof (float) * kBlock), 0) << "channel block " << i;
    }
}

//==============================================================================
// Outright host bugs that one cheap check survives: no event list, a list
// whose get gives null, no output array, a wrong cookie, no flush list.
TEST_F (ClapCarelessHost, NullListsArraysAndWrongCookiesKeepTheHostAlive)
{
    ASSERT_TRUE (instance->activate (48000.0, kBlock));
    StereoBlock block;
    auto& [input, output] = block.ports;
    OutputEvents sent;

    EXPECT_EQ (processRaw (&input, 1, &output, 1, kBlock, nullptr, &sent.list), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE (allFinite (block.out));

    clap_input_events_t nulls {};
    nulls.size = [] (const clap_input_events_t*) -> uint32_t { return 3; };
    nulls.get = [] (const clap_input_events_t*, uint32_t) -> const clap_event_header_t* { return nullptr; };
    EXPECT_EQ (processRaw (&input, 1, &output, 1, kBlock, &nulls, &sent.list), CLAP_PROCESS_CONTINUE);

    InputEvents none;
    EXPECT_EQ (processRaw (&input, 1, nullptr, 1, kBlock, &none.list, &sent.list), CLAP_PROCESS_CONTINUE);
    clap_audio_buffer_t noChannels {};
    noChannels.channel_count = 2;
    EXPECT_EQ (processRaw (&input, 1, &noChannels, 1, kBlock, &none.list, &sent.list), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ (processRaw (nullptr, 1, &output, 1, kBlock, nullptr, nullptr), CLAP_PROCESS_CONTINUE);

    // A cookie that is not the parameter's own: the value reaches the parameter by its ID.
    int notACookie = 0;
    InputEvents wrongCookie;
    wrongCookie.addValue (0, kDetuneId, &notACookie, 0.77);
    EXPECT_EQ (processRaw (&input, 1, &output, 1, kBlock, &wrongCookie.list, &sent.list), CLAP_PROCESS_CONTINUE);
    EXPECT_NEAR (value (kDetuneId), 0.77, 1e-6);
    instance->deactivate();

    params->flush (plugin(), nullptr, &sent.list);
    params->flush (plugin(), &wrongCookie.list, nullptr);
    InputEvents unknown;
    unknown.addValue (0, 12345u, nullptr, 0.5);
    params->flush (plugin(), &unknown.list, &sent.list);
    EXPECT_NEAR (value (kDetuneId), 0.77, 1e-6);
}

//==============================================================================
// No note port: notes and MIDI are ignored, however many arrive in a block
// (the benchmark host/clap/notes shows that the cost stays linear).
TEST_F (ClapCarelessHost, NotesAndMidiForAPlugInWithoutANotePortAreIgnored)
{
    const auto render = [this] (bool withNotes) {
        make();
        EXPECT_TRUE (instance->activate (48000.0, kBlock));
        std::vector<unsigned char> storage;
        std::vector<size_t> offsets;
        if (withNotes)
        {
            for (uint32_t i = 0; i < 20000; ++i)
            {
                offsets.push_back (storage.size());
                if (i % 2 == 0)
                {
                    clap_event_note_t note {};
                    note.header = { sizeof (note), (i * 7) % kBlock, CLAP_CORE_EVENT_SPACE_ID,
                                    (uint16_t) (i % 4 == 0 ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF), 0 };
                    note.note_id = -1;
                    note.port_index = 0;
                    note.channel = (int16_t) (i % 16);
                    note.key = (int16_t) (i % 128);
                    note.velocity = 0.5;
                    storage.insert (storage.end(), reinterpret_cast<unsigned char*> (&note),
                                    reinterpret_cast<unsigned char*> (&note) + sizeof (note));
                }
                else
                {
                    clap_event_midi_t midi {};
                    midi.header = { sizeof (midi), (i * 7) % kBlock, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0 };
                    midi.port_index = 0;
                    midi.data[0] = 0x90;
                    midi.data[1] = (uint8_t) (i % 128);
                    midi.data[2] = 100;
                    storage.insert (storage.end(), reinterpret_cast<unsigned char*> (&midi),
                                    reinterpret_cast<unsigned char*> (&midi) + sizeof (midi));
                }
            }
            // A list in time order, as the rules ask.
        }

        struct List
        {
            const std::vector<unsigned char>* storage;
            const std::vector<size_t>* offsets;
        } list { &storage, &offsets };
        clap_input_events_t events {};
        events.ctx = &list;
        events.size = [] (const clap_input_events_t* l) { return (uint32_t) static_cast<List*> (l->ctx)->offsets->size(); };
        events.get = [] (const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
            const auto& self = *static_cast<List*> (l->ctx);
            return reinterpret_cast<const clap_event_header_t*> (self.storage->data() + (*self.offsets)[i]);
        };

        StereoBlock block;
        OutputEvents sent;
        EXPECT_EQ (processRaw (&block.ports.first, 1, &block.ports.second, 1, kBlock, &events, &sent.list), CLAP_PROCESS_CONTINUE);
        instance->deactivate();
        return block.out;
    };

    const auto expected = render (false);
    const auto actual = render (true);
    for (size_t ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (actual[ch].data(), expected[ch].data(), sizeof (float) * kBlock), 0);
}

//==============================================================================
// State streams: one that takes nothing, one that never ends, one that claims
// more than it was asked for. Each call ends, fails, and changes nothing.
TEST_F (ClapCarelessHost, StateStreamsThatNeverEndFailAndChangeNothing)
{
    InputEvents set;
    set.addValue (0, kWidthId, nullptr, 12.0);
    OutputEvents sent;
    params->flush (plugin(), &set.list, &sent.list);
    const auto before = allValues();

    struct Counter
    {
        uint64_t calls = 0, bytes = 0;
    } counter;

    clap_ostream_t full {};
    full.ctx = &counter;
    full.write = [] (const clap_ostream_t* s, const void*, uint64_t) -> int64_t {
        ++static_cast<Counter*> (s->ctx)->calls;
        return 0;
    };
    EXPECT_FALSE (state->save (plugin(), &full));
    EXPECT_LE (counter.calls, 1u);

    counter = {};
    clap_istream_t endless {};
    endless.ctx = &counter;
    endless.read = [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
        auto& c = *static_cast<Counter*> (s->ctx);
        std::memset (buffer, 'x', (size_t) size);
        ++c.calls;
        c.bytes += size;
        return (int64_t) size;
    };
    EXPECT_FALSE (state->load (plugin(), &endless));
    EXPECT_LE (counter.bytes, (uint64_t) 5 << 20) << "an endless stream was read on and on";
    EXPECT_EQ (allValues(), before);

    clap_istream_t boastful {};
    boastful.read = [] (const clap_istream_t*, void*, uint64_t size) -> int64_t { return (int64_t) size + 1; };
    EXPECT_FALSE (state->load (plugin(), &boastful));
    EXPECT_EQ (allValues(), before);

    // A real state still loads afterwards.
    claphost::OutStream saved;
    ASSERT_TRUE (state->save (plugin(), &saved.stream));
    claphost::InStream again (saved.bytes);
    EXPECT_TRUE (state->load (plugin(), &again.stream));
    EXPECT_EQ (allValues(), before);
}

//==============================================================================
// Text and values: "nan" or "inf" is no parameter's value, NaN has no text,
// and an ID the plug-in never gave is refused.
TEST_F (ClapCarelessHost, TextThatIsNotANumberAndUnknownIdsAreRefused)
{
    for (const auto id : allIds())
    {
        SCOPED_TRACE (id);
        for (const char* text : { "nan", "NaN", "-nan", "inf", "-inf", "Infinity", "nan %", "1e999" })
        {
            double v = 0.25;
            if (params->text_to_value (plugin(), id, text, &v))
            {
                EXPECT_TRUE (std::isfinite (v)) << text;
            }
        }
        char display[CLAP_NAME_SIZE] {};
        for (const double bad : { kNaN, kInf, -kInf })
            EXPECT_FALSE (params->value_to_text (plugin(), id, bad, display, sizeof (display)));
    }

    for (const char* text : { "nan", "NaN", "-nan" })
    {
        double v = 0.25;
        EXPECT_FALSE (params->text_to_value (plugin(), kDetuneId, text, &v)) << text;
    }

    double v = 0.0;
    char display[CLAP_NAME_SIZE] {};
    EXPECT_FALSE (params->get_value (plugin(), 12345u, &v));
    EXPECT_FALSE (params->value_to_text (plugin(), 12345u, 0.5, display, sizeof (display)));
    EXPECT_FALSE (params->text_to_value (plugin(), 12345u, "0.5", &v));
    EXPECT_EQ (allValues().size(), allIds().size());
}

//==============================================================================
// A NaN or infinity from the host is neither applied nor sent back: no output
// event carries a value that is not a finite one in the parameter's range.
TEST_F (ClapCarelessHost, NonFiniteValuesAreNeverSentBack)
{
    ASSERT_TRUE (instance->activate (48000.0, kBlock));
    auto in = signalBlock (0);
    std::vector<std::vector<float>> out (2, std::vector<float> (kBlock));
    std::vector<float*> ins { in[0].data(), in[1].data() }, outs { out[0].data(), out[1].data() };
    OutputEvents sent;
    const auto before = allValues();

    for (const double bad : { kNaN, kInf, -kInf })
    {
        InputEvents events;
        for (const auto id : allIds())
            events.addValue (0, id, nullptr, bad);
        EXPECT_EQ (instance->process (ins, outs, kBlock, events, sent, 0), CLAP_PROCESS_CONTINUE);
        params->flush (plugin(), &events.list, &sent.list);
    }
    InputEvents none;
    EXPECT_EQ (instance->process (ins, outs, kBlock, none, sent, 0), CLAP_PROCESS_CONTINUE);
    instance->deactivate();

    EXPECT_EQ (allValues(), before);
    for (const auto& event : sent.values())
        EXPECT_TRUE (std::isfinite (event.value)) << "parameter " << event.param_id;
}

//==============================================================================
// Window systems: only X11 is offered on Linux (with a display; the editor
// tests check that), never another platform's or a floating window.
TEST_F (ClapCarelessHost, OffersNoOtherPlatformsWindowSystem)
{
    const auto* gui = instance->extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    ASSERT_NE (gui, nullptr);
    for (const char* api : { CLAP_WINDOW_API_COCOA, CLAP_WINDOW_API_WIN32, CLAP_WINDOW_API_WAYLAND, "", "x11 " })
    {
        SCOPED_TRACE (api);
        EXPECT_FALSE (gui->is_api_supported (plugin(), api, false));
        EXPECT_FALSE (gui->is_api_supported (plugin(), api, true));
        EXPECT_FALSE (gui->create (plugin(), api, false));
    }
    EXPECT_FALSE (gui->is_api_supported (plugin(), CLAP_WINDOW_API_X11, true));
}
