// Host abuse: what a rough host does to the processor over minutes of audio,
// through nothing but its public interface. Deterministic (fixed seed).
//
// Minutes of audio at 8 kHz .. 384 kHz with re-preparation between rates,
// block sizes 0, 1, 7, 64, 512, 4096 and larger than announced, all nine
// parameters jumping every block, state saved and restored at random blocks,
// switches between the mono-in and stereo-in layouts, and bursts of NaN,
// infinity and denormals in the input. Checked on every sample and block:
//  - the output is finite, except where dry or bypass passes a bad input
//    sample through unchanged;
//  - it never exceeds a bound far above anything the mix can produce;
//  - the published voice values and meters stay finite;
//  - processBlock allocates nothing (AllocationCounter.h).

#include "Processor.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr auto kParameterIds = parameters::ids();

constexpr std::array<double, 13> kSampleRates { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0,
                                                88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };
constexpr std::array<int, 6> kBlockSizes { 0, 1, 7, 64, 512, 4096 };
constexpr int kCapacity = 16384; // the largest block handed over, well above any announced size

// Input peak is 1. The loudest legitimate output is about 180 (+45 dB): +22 dB
// of gain ("doubles" +6, "out" +12), four voices, and the high-pass
// overshooting on a full-scale square while its corner jumps every few
// samples (it keeps its state across the jumps). An unstable filter, a wrong
// read index or a lost gain stage goes far beyond this.
constexpr float kOutputBound = 1024.0f;

// Total audio the abuse run processes, in seconds of the rate being played;
// VX_STRESS_AUDIO_SECONDS overrides it (for a quicker local run).
double stressAudioSeconds()
{
    if (const char* text = std::getenv ("VX_STRESS_AUDIO_SECONDS"))
        return std::max (1.0, std::atof (text));
    return 240.0;
}

juce::AudioProcessor::BusesLayout layoutWithInput (const juce::AudioChannelSet& input)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    return layout;
}

// Runs processBlock and returns the allocations it made.
long processCounted (DoublerProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const vx::test::CountAllocations counted;
    processor.processBlock (buffer, midi);
    return counted.count();
}

// Collects violations without flooding the log: counts every one, keeps the
// first few descriptions.
struct Findings
{
    long count = 0;
    std::vector<std::string> first;

    void add (const std::string& what)
    {
        if (count++ < 10)
            first.push_back (what);
    }

    std::string summary() const
    {
        std::string text = std::to_string (count) + " violation(s):";
        for (const auto& f : first)
            text += "\n  " + f;
        return text;
    }
};

class HostAbuse
{
public:
    explicit HostAbuse (unsigned seed) : rng (seed)
    {
        for (auto& channel : input)
            channel.assign (kCapacity, 0.0f);
        for (auto& channel : io)
            channel.assign (kCapacity, 0.0f);
        ioPointers = { io[0].data(), io[1].data() };
    }

    void run (double audioSeconds)
    {
        // A host may process before it ever prepares.
        for (int i = 0; i < 8; ++i)
            processOneBlock (pick (kBlockSizes));

        double processed = 0.0;
        while (processed < audioSeconds)
        {
            rate = kSampleRates[pickIndex (kSampleRates.size())];
            const int announced = std::array<int, 5> { 1, 7, 64, 512, 4096 }[pickIndex (5)];

            if (chance (0.5))
                processor.releaseResources();
            switchLayout (chance (0.5) ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
            processor.prepareToPlay (rate, announced);
            signal = pickIndex (4);

            // A few seconds at this rate, then the host moves on.
            const double segmentSeconds = 2.0 + 4.0 * uniform (rng);
            for (double t = 0.0; t < segmentSeconds;)
            {
                int blockSize = pick (kBlockSizes);
                if (chance (0.1))
                    blockSize = std::min (kCapacity, announced * 2 + 13); // more than promised
                else if (chance (0.02))
                    blockSize = kCapacity;

                if (chance (0.01))
                    processor.prepareToPlay (rate, announced); // a restart at the same rate
                if (chance (0.03))
                    saveOrRestoreState();

                processOneBlock (blockSize);
                t += blockSize / rate;
                processed += blockSize / rate;
            }
        }
    }

    // After all the abuse, without any re-preparation: plain settings, a last
    // block of NaN and then clean input must give the normal, audible doubles.
    void checkRecovery()
    {
        // clang-format off
        const std::vector<std::pair<const char*, float>> plain { { "bypass", 0 }, { "voices", 1 }, { "detune", 40 }, { "timing", 35 },
                                                                 { "width", 100 }, { "lowcut", 150 }, { "doubles", 0 }, { "dry", 0 }, { "out", 0 } };
        // clang-format on
        for (const auto& [id, value] : plain)
        {
            auto* param = processor.apvts.getParameter (id);
            param->setValueNotifyingHost (param->convertTo0to1 (value));
        }

        signal = 0; // noise
        fillInput (64, false);
        std::fill_n (input[0].begin(), 64, std::numeric_limits<float>::quiet_NaN());
        std::fill_n (input[1].begin(), 64, std::numeric_limits<float>::quiet_NaN());
        processAndCheck (64);

        const int blockSize = 256;
        const int numBlocks = (int) (rate / blockSize) + 1; // about one second
        for (int block = 0; block < numBlocks; ++block)
        {
            fillInput (blockSize, false);
            processAndCheck (blockSize);
            if (block >= numBlocks / 4)
                for (size_t c = 0; c < 2; ++c)
                    for (size_t i = 0; i < (size_t) blockSize; ++i)
                        recoveredEnergy += (double) io[c][i] * io[c][i];
        }
    }

    DoublerProcessor processor;
    Findings nonFinite, outOfBound, badPublished;
    long allocationsInProcessBlock = 0;
    long blocks = 0;
    long samples = 0;
    float peak = 0.0f;
    double recoveredEnergy = 0.0;

private:
    template <typename Array>
    typename Array::value_type pick (const Array& values)
    {
        return values[pickIndex (values.size())];
    }

    size_t pickIndex (size_t count) { return std::uniform_int_distribution<size_t> (0, count - 1) (rng); }
    bool chance (double p) { return uniform (rng) < p; }

    void switchLayout (const juce::AudioChannelSet& in)
    {
        if (! processor.setBusesLayout (layoutWithInput (in)))
            badPublished.add ("the layout " + in.getDescription().toStdString() + " in / stereo out was refused");
    }

    void saveOrRestoreState()
    {
        if (savedStates.empty() || chance (0.5))
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            savedStates.push_back (block);
        }
        else
        {
            const auto& block = savedStates[pickIndex (savedStates.size())];
            processor.setStateInformation (block.getData(), (int) block.getSize());
        }
    }

    void jumpAllParameters()
    {
        // VX_STRESS_HOLD=id,id,... keeps parameters still, to narrow down a failure.
        static const auto held = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("VX_STRESS_HOLD", {}), ",", {});
        for (const auto* id : kParameterIds)
        {
            if (held.contains (id))
                continue;
            // Mostly anywhere in the range, sometimes at either end.
            const double r = uniform (rng);
            const float value = r < 0.15 ? 0.0f : r < 0.3 ? 1.0f
                                                          : (float) uniform (rng);
            processor.apvts.getParameter (id)->setValueNotifyingHost (value);
        }
    }

    float cleanSample (size_t channel)
    {
        switch (signal)
        {
            case 0: return (float) (2.0 * uniform (rng) - 1.0);
            case 1: phase[channel] += 0.013 * (double) (channel + 1); return (float) std::sin (phase[channel]);
            case 2: phase[channel] += 0.002; return std::fmod (phase[channel], 1.0) < 0.5 ? 1.0f : -1.0f;
            default: return 0.0f;
        }
    }

    void fillInput (int numSamples, bool allowBursts)
    {
        for (size_t c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                input[c][(size_t) i] = cleanSample (c);

        if (allowBursts && numSamples > 0 && chance (0.04))
        {
            static constexpr std::array<float, 6> bad { std::numeric_limits<float>::quiet_NaN(),
                                                        std::numeric_limits<float>::infinity(),
                                                        -std::numeric_limits<float>::infinity(),
                                                        std::numeric_limits<float>::denorm_min(),
                                                        -1.0e-40f,
                                                        1.0e-39f };
            const float value = pick (bad);
            const auto start = pickIndex ((size_t) numSamples);
            const auto length = std::min ((size_t) numSamples - start, 1 + pickIndex (300));
            const auto which = pickIndex (3); // left, right or both
            for (size_t i = start; i < start + length; ++i)
            {
                if (which != 1)
                    input[0][i] = value;
                if (which != 0)
                    input[1][i] = value;
            }
        }
    }

    void copyInputToIo (int numSamples)
    {
        const bool mono = processor.getTotalNumInputChannels() == 1;
        for (int i = 0; i < numSamples; ++i)
        {
            io[0][(size_t) i] = input[0][(size_t) i];
            // In the mono-in layout the second channel holds whatever the host
            // left there; the processor must not hear it.
            io[1][(size_t) i] = mono ? (i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : 1000.0f)
                                     : input[1][(size_t) i];
        }
        if (mono)
            std::copy_n (input[0].begin(), numSamples, input[1].begin()); // what the processor should hear
    }

    void processOneBlock (int numSamples)
    {
        jumpAllParameters();
        fillInput (numSamples, true);
        processAndCheck (numSamples);
    }

    // Processes the prepared input and checks the output and published values.
    void processAndCheck (int numSamples)
    {
        copyInputToIo (numSamples);

        const bool passesInput = processor.apvts.getRawParameterValue ("bypass")->load() > 0.5f
            || processor.apvts.getRawParameterValue ("dry")->load() > 0.5f;

        juce::AudioBuffer<float> buffer (ioPointers.data(), 2, numSamples);
        allocationsInProcessBlock += processCounted (processor, buffer, midi);

        for (size_t c = 0; c < 2; ++c)
        {
            for (size_t i = 0; i < (size_t) numSamples; ++i)
            {
                const float out = io[c][i];
                if (! std::isfinite (out))
                {
                    if (! (passesInput && ! std::isfinite (input[c][i])))
                        nonFinite.add (where (c, i, numSamples) + ": output " + std::to_string (out)
                                       + " from input " + std::to_string (input[c][i]));
                }
                else
                {
                    peak = std::max (peak, std::abs (out));
                    if (std::abs (out) > kOutputBound)
                        outOfBound.add (where (c, i, numSamples) + ": output " + std::to_string (out));
                }
            }
        }

        checkPublishedValues (numSamples);
        ++blocks;
        samples += numSamples;
    }

    void checkPublishedValues (int numSamples)
    {
        const auto check = [&] (const char* name, size_t index, float value) {
            if (! std::isfinite (value))
                badPublished.add (where (0, 0, numSamples) + ": " + name + "[" + std::to_string (index)
                                  + "] = " + std::to_string (value));
        };
        for (size_t v = 0; v < processor.voicePan.size(); ++v)
        {
            check ("voicePan", v, processor.voicePan[v].load());
            check ("voiceCents", v, processor.voiceCents[v].load());
            check ("voiceDelayMs", v, processor.voiceDelayMs[v].load());
        }
        check ("outLevelDb", 0, processor.outLevelDb.load());
        check ("inLevelDb", 0, processor.inLevelDb.load());
    }

    std::string where (size_t channel, size_t index, int numSamples) const
    {
        return "block " + std::to_string (blocks) + " (" + std::to_string (numSamples) + " samples at "
            + std::to_string ((int) rate) + " Hz, " + (processor.getTotalNumInputChannels() == 1 ? "mono" : "stereo")
            + " in) channel " + std::to_string (channel) + " sample " + std::to_string (index);
    }

    std::mt19937 rng;
    std::uniform_real_distribution<double> uniform { 0.0, 1.0 };
    std::array<std::vector<float>, 2> input, io;
    std::array<float*, 2> ioPointers {};
    double rate = 48000.0;
    std::array<double, 2> phase {};
    size_t signal = 0;
    std::vector<juce::MemoryBlock> savedStates;
    juce::MidiBuffer midi;
};
} // namespace

TEST (Stress, HostAbuseKeepsTheOutputFiniteBoundedAndAllocationFree)
{
    HostAbuse abuse (20261216u);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    abuse.run (stressAudioSeconds());
    abuse.checkRecovery();
    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    std::printf ("[stress] %ld blocks, %ld samples, output peak %.3f, %.1f s wall time\n",
                 abuse.blocks, abuse.samples, (double) abuse.peak, elapsed);

    EXPECT_EQ (abuse.nonFinite.count, 0) << abuse.nonFinite.summary();
    EXPECT_EQ (abuse.outOfBound.count, 0) << abuse.outOfBound.summary();
    EXPECT_EQ (abuse.badPublished.count, 0) << abuse.badPublished.summary();
    EXPECT_EQ (abuse.allocationsInProcessBlock, 0);
    EXPECT_GT (abuse.recoveredEnergy, 1.0) << "the doubles stay silent after the abuse";
}
