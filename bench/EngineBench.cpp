// Speed of the doubling engine: processBlock at 48 kHz with 512-sample stereo
// blocks, "2 Voices" and "4 Voices", at the default settings and with every
// continuous parameter ramping all the time. The same cases run through the
// straightforward per-voice, per-sample version of the algorithm (library sinf
// and cosf for every oscillator and pan) as the baseline.
//
// Only the processBlock call is timed, in CPU time of the calling thread (the
// machine is shared: wall time would count other programs), not the refill of
// the input or the parameter changes between blocks. Counters: ns_per_sample
// (per stereo sample frame) and realtime_x (seconds of audio per second of CPU).

#include "Processor.h"

#include "LiteralDoubler.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <ctime>
#include <memory>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;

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
    {
        const bool odd = (block & 1) != 0;
        p.detune = odd ? 100.0f : 20.0f;
        p.timing = odd ? 80.0f : 10.0f;
        p.width = odd ? 30.0f : 100.0f;
        p.doubles = odd ? 3.0f : -12.0f;
        p.lowcut = odd ? 400.0f : 150.0f;
    }

    return p;
}

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// Times one call and hands the time to the benchmark.
template <typename Call>
void timeBlock (benchmark::State& state, double& totalSeconds, Call&& call)
{
    const double begin = threadSeconds();
    call();
    const double seconds = threadSeconds() - begin;
    state.SetIterationTime (seconds);
    totalSeconds += seconds;
}

void setCounters (benchmark::State& state, double totalSeconds)
{
    const auto frames = (double) state.iterations() * kBlockSize;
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

void engine (benchmark::State& state, bool fourVoices, Case c)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    DoublerProcessor processor;
    applyTo (processor, parametersFor (fourVoices, c, 0));
    processor.prepareToPlay (kSampleRate, kBlockSize);

    const auto input = makeInput();
    juce::AudioBuffer<float> buffer (2, kBlockSize);
    juce::MidiBuffer midi;
    long block = 0;
    double totalSeconds = 0.0;

    for (auto _ : state)
    {
        const int offset = (int) (block % 64) * kBlockSize;
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, offset, kBlockSize);
        if (c == Case::ramping)
            applyTo (processor, parametersFor (fourVoices, c, block));
        ++block;

        timeBlock (state, totalSeconds, [&] { processor.processBlock (buffer, midi); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    setCounters (state, totalSeconds);
}

void literal (benchmark::State& state, bool fourVoices, Case c)
{
    auto doubler = std::make_unique<LiteralDoubler<LibrarySine>>();
    doubler->params = parametersFor (fourVoices, c, 0);
    doubler->prepare (kSampleRate);

    const auto input = makeInput();
    juce::AudioBuffer<float> buffer (2, kBlockSize);
    long block = 0;
    double totalSeconds = 0.0;

    for (auto _ : state)
    {
        const int offset = (int) (block % 64) * kBlockSize;
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, offset, kBlockSize);
        doubler->params = parametersFor (fourVoices, c, block);
        ++block;

        timeBlock (state, totalSeconds, [&] { doubler->process (buffer.getWritePointer (0), buffer.getWritePointer (1), kBlockSize); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    setCounters (state, totalSeconds);
}
} // namespace

BENCHMARK_CAPTURE (engine, two_voices_defaults, false, Case::defaults)->UseManualTime();
BENCHMARK_CAPTURE (engine, four_voices_defaults, true, Case::defaults)->UseManualTime();
BENCHMARK_CAPTURE (engine, two_voices_ramping, false, Case::ramping)->UseManualTime();
BENCHMARK_CAPTURE (engine, four_voices_ramping, true, Case::ramping)->UseManualTime();
BENCHMARK_CAPTURE (literal, two_voices_defaults, false, Case::defaults)->UseManualTime();
BENCHMARK_CAPTURE (literal, four_voices_defaults, true, Case::defaults)->UseManualTime();
BENCHMARK_CAPTURE (literal, two_voices_ramping, false, Case::ramping)->UseManualTime();
BENCHMARK_CAPTURE (literal, four_voices_ramping, true, Case::ramping)->UseManualTime();

BENCHMARK_MAIN();
