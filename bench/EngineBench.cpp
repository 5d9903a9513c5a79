// Speed of the doubling engine: processBlock at 48 kHz with 512-sample stereo
// blocks, "2 Voices" and "4 Voices", at the default settings and with every
// continuous parameter ramping all the time. The same cases run through the
// straightforward per-voice, per-sample version of the algorithm (library sinf
// and cosf for every oscillator and pan) as the baseline. The host/ cases run
// "4 Voices" through the plug-in interface at host block sizes of 16 to 512
// frames, where the per-block work shows.
//
// Each iteration times a run of kBlocksPerRun blocks, in CPU time of the
// calling thread (the machine is shared: wall time would count other
// programs); the refill of the inputs between runs is not timed, and reading
// the thread's clock once per run rather than once per block keeps that
// system call out of the figures. While ramping, the parameters change between
// blocks as a host would change them. Counters: ns_per_sample (per stereo
// sample frame) and realtime_x (seconds of audio per second of CPU). Each case
// is repeated; on a shared machine the median is the figure to quote.

#include "DoublerVoices.h"
#include "Processor.h"

#include "ClapHost.h"
#include "LiteralDoubler.h"
#include "LiteralJuceParts.h"
#include "RampingCase.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <memory>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr int kBlocksPerRun = 16;
constexpr int kRepetitions = 5;

enum class Case
{
    defaults,
    ramping
};

// Full-scale noise, identical on every run.
juce::AudioBuffer<float> makeInput()
{
    juce::AudioBuffer<float> input (2, kBlockSize * 64);
    juce::Random random (42);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, 2.0f * random.nextFloat() - 1.0f);

    return input;
}

// Alternates every continuous parameter between two values, so that its
// smoother restarts its 80 ms ramp on every block.
LiteralDoublerParameters parametersFor (bool fourVoices, Case c, long block)
{
    LiteralDoublerParameters p;
    p.voices = fourVoices ? 1.0f : 0.0f;

    if (c == Case::ramping)
        setRampingValues (p, block);

    return p;
}

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// Times runs of kBlocksPerRun * kBlockSize frames of the test input, in blocks
// of `blockSize`; `processBlock (buffer, blockIndex)` renders one block in
// place (and may change parameters first, as a host would).
template <typename ProcessBlock>
void timeBlocks (benchmark::State& state, int blockSize, ProcessBlock&& processBlock)
{
    const auto input = makeInput();
    const int blocksPerRun = kBlocksPerRun * kBlockSize / blockSize;
    const int blocksInInput = input.getNumSamples() / blockSize;
    std::vector<juce::AudioBuffer<float>> blocks ((size_t) blocksPerRun, juce::AudioBuffer<float> (2, blockSize));
    long block = 0;
    double totalSeconds = 0.0;

    for (auto _ : state)
    {
        for (size_t k = 0; k < blocks.size(); ++k)
        {
            const int offset = (int) ((block + (long) k) % blocksInInput) * blockSize;
            for (int ch = 0; ch < 2; ++ch)
                blocks[k].copyFrom (ch, 0, input, ch, offset, blockSize);
        }

        const double begin = threadSeconds();
        for (auto& buffer : blocks)
            processBlock (buffer, block++);
        const double seconds = threadSeconds() - begin;

        state.SetIterationTime (seconds);
        totalSeconds += seconds;
        benchmark::DoNotOptimize (blocks.back().getReadPointer (0));
    }

    const auto frames = (double) state.iterations() * blockSize * blocksPerRun;
    state.counters["ns_per_sample"] = 1.0e9 * totalSeconds / frames;
    state.counters["realtime_x"] = frames / kSampleRate / totalSeconds;
}

void setParameter (DoublerProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void applyTo (DoublerProcessor& processor, const LiteralDoublerParameters& p)
{
    setParameter (processor, "voices", p.voices);
    setParameter (processor, "detune", p.detune);
    setParameter (processor, "timing", p.timing);
    setParameter (processor, "width", p.width);
    setParameter (processor, "lowcut", p.lowcut);
    setParameter (processor, "doubles", p.doubles);
}

void doubler (benchmark::State& state, bool fourVoices, Case c)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    DoublerProcessor processor;
    applyTo (processor, parametersFor (fourVoices, c, 0));
    processor.prepareToPlay (kSampleRate, kBlockSize);
    juce::MidiBuffer midi;

    timeBlocks (state, kBlockSize, [&] (juce::AudioBuffer<float>& buffer, long block) {
        if (c == Case::ramping)
            applyTo (processor, parametersFor (fourVoices, c, block));
        processor.processBlock (buffer, midi);
    });
}

void literal (benchmark::State& state, bool fourVoices, Case c)
{
    auto reference = std::make_unique<LiteralDoubler<LiteralJuceParts, LibrarySine>>();
    reference->params = parametersFor (fourVoices, c, 0);
    reference->prepare (kSampleRate);

    timeBlocks (state, kBlockSize, [&] (juce::AudioBuffer<float>& buffer, long block) {
        reference->params = parametersFor (fourVoices, c, block);
        reference->process (buffer.getWritePointer (0), buffer.getWritePointer (1), kBlockSize);
    });
}

// "4 Voices" at the defaults driven the way a plug-in wrapper drives it: through
// the juce::AudioProcessor interface, in blocks of state.range (0) frames.
// JUCE's VST3 wrapper calls setValue for each point in the host's parameter
// queues before processBlock, and its LV2 wrapper for each parameter message;
// a parameter nobody moves gets no call. Here the host has one automation
// lane, the output level held flat, and sends its point with every block.
void hostBlocks (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const int blockSize = (int) state.range (0);
    auto processor = std::make_unique<DoublerProcessor>();
    juce::AudioProcessor& plugin = *processor;
    applyTo (*processor, parametersFor (true, Case::defaults, 0));
    plugin.setRateAndBufferSizeDetails (kSampleRate, blockSize);
    plugin.prepareToPlay (kSampleRate, blockSize);
    auto& automated = *processor->apvts.getParameter ("out");
    const float automatedValue = automated.getValue();
    juce::MidiBuffer midi;

    timeBlocks (state, blockSize, [&] (juce::AudioBuffer<float>& buffer, long) {
        automated.setValue (automatedValue);
        plugin.processBlock (buffer, midi);
    });
}

// The same through the built CLAP, loaded with dlopen by the test host
// (tests/clap/ClapHost.h): "4 Voices" handed over by a flush before
// activation, then blocks of state.range (0) frames processed in place, each
// with one event for the output level held flat, as the host above sends it.
void clapBlocks (benchmark::State& state)
{
    static claphost::Library library (VX_CLAP_BINARY);
    const int blockSize = (int) state.range (0);
    claphost::Host host;
    claphost::Instance instance (library, host, "com.tollervane.vo-zuvozez");
    const auto* params = instance.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);

    const auto infoFor = [params, &instance] (const char* name) {
        clap_param_info_t info {};
        for (uint32_t i = 0; i < params->count (instance.plugin); ++i)
            if (params->get_info (instance.plugin, i, &info) && std::string (info.name) == name)
                return info;
        throw std::runtime_error (std::string ("no parameter ") + name);
    };
    const auto voices = infoFor ("Voices");
    const auto out = infoFor ("Output");

    claphost::InputEvents events;
    claphost::OutputEvents sent;
    events.addValue (0, voices.id, voices.cookie, 1.0);
    params->flush (instance.plugin, &events.list, &sent.list);
    double outValue = 0.0;
    params->get_value (instance.plugin, out.id, &outValue);

    if (! instance.activate (kSampleRate, (uint32_t) blockSize))
    {
        state.SkipWithError ("the CLAP did not activate");
        return;
    }

    std::vector<float*> channels (2);
    timeBlocks (state, blockSize, [&] (juce::AudioBuffer<float>& buffer, long block) {
        events.clear();
        events.addValue (0, out.id, out.cookie, outValue);
        channels[0] = buffer.getWritePointer (0);
        channels[1] = buffer.getWritePointer (1);
        instance.process (channels, channels, (uint32_t) blockSize, events, sent, block * blockSize);
    });
}

// A careless CLAP host sends state.range (0) note events in every 512-frame
// block to a plug-in that has no note port: they are ignored, so the block's
// cost must not grow with their square (1,000 notes once took 9.9 ms a block).
void clapNotes (benchmark::State& state)
{
    static claphost::Library library (VX_CLAP_BINARY);
    constexpr int blockSize = 512;
    claphost::Host host;
    claphost::Instance instance (library, host, "com.tollervane.vo-zuvozez");
    if (! instance.activate (kSampleRate, (uint32_t) blockSize))
    {
        state.SkipWithError ("the CLAP did not activate");
        return;
    }

    std::vector<clap_event_note_t> notes ((size_t) state.range (0));
    for (size_t i = 0; i < notes.size(); ++i)
    {
        auto& note = notes[i];
        note.header = { sizeof (note), (uint32_t) (i * blockSize / std::max<size_t> (1, notes.size())), CLAP_CORE_EVENT_SPACE_ID,
                        (uint16_t) (i % 2 == 0 ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF), 0 };
        note.note_id = -1;
        note.port_index = 0;
        note.channel = 0;
        note.key = (int16_t) (i % 128);
        note.velocity = 0.8;
    }
    clap_input_events_t events {};
    events.ctx = &notes;
    events.size = [] (const clap_input_events_t* l) { return (uint32_t) static_cast<std::vector<clap_event_note_t>*> (l->ctx)->size(); };
    events.get = [] (const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
        return &(*static_cast<std::vector<clap_event_note_t>*> (l->ctx))[i].header;
    };
    claphost::OutputEvents sent;

    std::vector<float*> channels (2);
    timeBlocks (state, blockSize, [&] (juce::AudioBuffer<float>& buffer, long block) {
        channels[0] = buffer.getWritePointer (0);
        channels[1] = buffer.getWritePointer (1);
        clap_audio_buffer_t audio {};
        audio.data32 = channels.data();
        audio.channel_count = 2;
        clap_process_t call {};
        call.steady_time = block * blockSize;
        call.frames_count = (uint32_t) blockSize;
        call.audio_inputs = &audio;
        call.audio_inputs_count = 1;
        call.audio_outputs = &audio;
        call.audio_outputs_count = 1;
        call.in_events = &events;
        call.out_events = &sent.list;
        instance.plugin->process (instance.plugin, &call);
        sent.received.clear();
    });
}

// Repeated, reported as mean, median and spread of the repetitions.
void configure (benchmark::internal::Benchmark* b)
{
    b->UseManualTime()->Repetitions (kRepetitions)->ReportAggregatesOnly (true);
}
} // namespace

BENCHMARK_CAPTURE (doubler, two_voices_defaults, false, Case::defaults)->Apply (configure);
BENCHMARK_CAPTURE (doubler, four_voices_defaults, true, Case::defaults)->Apply (configure);
BENCHMARK_CAPTURE (doubler, two_voices_ramping, false, Case::ramping)->Apply (configure);
BENCHMARK_CAPTURE (doubler, four_voices_ramping, true, Case::ramping)->Apply (configure);
BENCHMARK (hostBlocks)->Name ("host/four_voices_defaults/block")->Arg (16)->Arg (32)->Arg (64)->Arg (128)->Arg (512)->Apply (configure);
BENCHMARK (clapBlocks)->Name ("host/clap/four_voices_defaults/block")->Arg (16)->Arg (32)->Arg (512)->Apply (configure);
BENCHMARK (clapNotes)->Name ("host/clap/notes_per_block")->Arg (0)->Arg (1000)->Arg (10000)->Arg (100000)->Apply (configure);
BENCHMARK_CAPTURE (literal, two_voices_defaults, false, Case::defaults)->Apply (configure);
BENCHMARK_CAPTURE (literal, four_voices_defaults, true, Case::defaults)->Apply (configure);
BENCHMARK_CAPTURE (literal, two_voices_ramping, false, Case::ramping)->Apply (configure);
BENCHMARK_CAPTURE (literal, four_voices_ramping, true, Case::ramping)->Apply (configure);

// VX_INSTRUCTION_SET=generic|avx2|avx512|neon times that build of the voice
// renderer instead of the widest the processor runs.
int main (int argc, char** argv)
{
    if (const char* wanted = std::getenv ("VX_INSTRUCTION_SET"))
    {
        const std::string name (wanted);
        const auto set = name == "avx512" ? engine::InstructionSet::avx512
            : name == "avx2"              ? engine::InstructionSet::avx2
            : name == "neon"              ? engine::InstructionSet::neon
                                          : engine::InstructionSet::generic;
        if (! engine::useInstructionSet (set))
        {
            std::fprintf (stderr, "This processor cannot run the %s renderer\n", wanted);
            return 1;
        }
    }

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
