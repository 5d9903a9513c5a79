// The doubling engine: preparation, block processing, output mix, meters and
// published values, against a slow literal version of the same algorithm and
// against the behaviour a musician and a host rely on.

#include "Processor.h"

#include "AllocationCounter.h"
#include "Doubler.h"
#include "DoublerVoices.h"
#include "LiteralDoubler.h"
#include "LiteralJuceParts.h"
#include "RoundedSine.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <utility>
#include <vector>

//==============================================================================
struct DoublerProcessorTestAccess
{
    static const engine::Doubler& engine (const DoublerProcessor& p) { return p.doubler; }

    static std::array<const engine::LinearSmoother*, 5> smoothers (const DoublerProcessor& p)
    {
        std::array<const engine::LinearSmoother*, 5> all {};
        for (size_t k = 0; k < all.size(); ++k)
            all[k] = &p.doubler.smoother ((engine::smoothed::Index) k);
        return all;
    }

    static std::array<float, 8> phases (const DoublerProcessor& p) { return p.doubler.oscillatorPhases(); }
    static std::array<float, 16> filterState (const DoublerProcessor& p) { return p.doubler.filterState(); }

    // The engine's coefficients as JUCE's, for their frequency response.
    static juce::dsp::IIR::Coefficients<float> asJuce (const engine::Biquad& c) { return { c.b0, c.b1, c.b2, 1.0f, c.a1, c.a2 }; }
    static juce::dsp::IIR::Coefficients<float> lowCutCoefficients (const DoublerProcessor& p) { return asJuce (p.doubler.lowCutCoefficients (0)); }
    static juce::dsp::IIR::Coefficients<float> toneCoefficients (const DoublerProcessor& p, size_t v) { return asJuce (p.doubler.toneCoefficients ((int) v)); }
    static bool lowCutShared (const DoublerProcessor& p)
    {
        const auto first = p.doubler.lowCutCoefficients (0);
        for (int v = 1; v < 4; ++v)
        {
            const auto c = p.doubler.lowCutCoefficients (v);
            if (std::memcmp (&c, &first, sizeof (c)) != 0)
                return false;
        }
        return true;
    }

    // Writes a raw value the parameter's own steps would not allow (e.g. 150.5 Hz).
    static void setRaw (DoublerProcessor& p, std::size_t parameter, float value) { p.rawValues[parameter]->store (value); }
    static constexpr auto lowcut = parameters::indexOf ("lowcut");
};

using Access = DoublerProcessorTestAccess;

namespace
{
constexpr auto kParameterIds = parameters::ids();

void setParameter (DoublerProcessor& p, const char* id, float value)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

float rawValue (DoublerProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

// The reference gets exactly the raw values the processor reads.
LiteralDoublerParameters parametersOf (DoublerProcessor& p)
{
    LiteralDoublerParameters r;
    r.bypass = rawValue (p, "bypass");
    r.voices = rawValue (p, "voices");
    r.detune = rawValue (p, "detune");
    r.timing = rawValue (p, "timing");
    r.width = rawValue (p, "width");
    r.lowcut = rawValue (p, "lowcut");
    r.doubles = rawValue (p, "doubles");
    r.dry = rawValue (p, "dry");
    r.out = rawValue (p, "out");
    return r;
}

void process (DoublerProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

// Full-scale test signal: noise plus a sweep, different on each channel.
juce::AudioBuffer<float> fullScaleSignal (int numSamples, double sampleRate, unsigned seed = 7)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (int ch = 0; ch < 2; ++ch)
    {
        double phase = 0.0;
        for (int i = 0; i < numSamples; ++i)
        {
            phase += juce::MathConstants<double>::twoPi * (40.0 + 4000.0 * i / numSamples + 300.0 * ch) / sampleRate;
            const float value = 0.5f * (float) std::sin (phase) + 0.5f * noise (random);
            buffer.setSample (ch, i, value);
        }
    }
    return buffer;
}

juce::AudioBuffer<float> impulse (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    return buffer;
}

// Runs `input` through the processor in blocks of `blockSize`.
juce::AudioBuffer<float> render (DoublerProcessor& p, const juce::AudioBuffer<float>& input, int blockSize)
{
    juce::AudioBuffer<float> output (input);
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, input.getNumSamples() - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, n);
        process (p, block);
    }
    return output;
}

//==============================================================================
// The processor computes what the literal algorithm computes, sample for
// sample, while every parameter moves, the voice count toggles, the low cut
// changes in steps of 1 Hz and of less than its 0.5 Hz threshold, and the
// block size varies from 0 to larger than announced.
struct ReferenceCase
{
    const char* name;
    double sampleRate;
    bool monoInput;
    bool prepared;
    double seconds;
    int blockSize = 0; // 0: sizes from 0 to 8192 at random; else this one throughout, prepared again halfway
};

class MatchesTheLiteralAlgorithm : public ::testing::TestWithParam<ReferenceCase>
{};

void checkAgainstTheLiteralAlgorithm (const ReferenceCase& c);

// Every build of the voice renderer (generic, AVX2, AVX-512, NEON) the machine runs.
class EachInstructionSet
{
public:
    template <typename Check>
    static void run (Check&& check)
    {
        const auto original = engine::instructionSetInUse();
        for (const auto& [set, name] : { std::pair { engine::InstructionSet::generic, "generic" }, std::pair { engine::InstructionSet::avx2, "AVX2" },
                                         std::pair { engine::InstructionSet::avx512, "AVX-512" }, std::pair { engine::InstructionSet::neon, "NEON" } })
        {
            if (! engine::useInstructionSet (set))
                continue;
            SCOPED_TRACE (name);
            check();
            if (::testing::Test::HasFatalFailure())
                break;
        }
        engine::useInstructionSet (original);
    }
};

TEST_P (MatchesTheLiteralAlgorithm, SampleForSampleWhileParametersMove)
{
    EachInstructionSet::run ([] { checkAgainstTheLiteralAlgorithm (GetParam()); });
}

void checkAgainstTheLiteralAlgorithm (const ReferenceCase& c)
{
    DoublerProcessor processor;
    auto reference = std::make_unique<LiteralDoubler<LiteralJuceParts>>();

    if (c.monoInput)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (processor.setBusesLayout (layout));
    }

    std::mt19937 random (1234);
    const auto pick = [&] (std::initializer_list<float> values) { return *(values.begin() + (int) (random() % values.size())); };

    setParameter (processor, "voices", 1.0f);
    if (c.prepared)
    {
        processor.prepareToPlay (c.sampleRate, 512);
        reference->params = parametersOf (processor);
        reference->prepare (c.sampleRate);
    }

    const int total = (int) (c.seconds * c.sampleRate);
    const auto input = fullScaleSignal (total, c.sampleRate);
    juce::AudioBuffer<float> ours (2, 8192), theirs (2, 8192);
    float maxDifference = 0.0f;
    int blocks = 0;

    for (int start = 0; start < total; ++blocks)
    {
        // Every few blocks one parameter jumps (continuous ones then ramp).
        if (random() % 3 == 0)
        {
            switch (random() % 10)
            {
                case 0: setParameter (processor, "voices", rawValue (processor, "voices") > 0.5f ? 0.0f : 1.0f); break;
                case 1: setParameter (processor, "detune", pick ({ 0.0f, 13.0f, 40.0f, 100.0f })); break;
                case 2: setParameter (processor, "timing", pick ({ 0.0f, 35.0f, 77.0f, 100.0f })); break;
                case 3: setParameter (processor, "width", pick ({ 0.0f, 50.0f, 100.0f })); break;
                case 4: setParameter (processor, "lowcut", pick ({ 20.0f, 150.0f, 151.0f, 800.0f })); break;
                case 5: Access::setRaw (processor, Access::lowcut, rawValue (processor, "lowcut") + 0.25f); break;
                case 6: setParameter (processor, "doubles", pick ({ -24.0f, -4.0f, 6.0f })); break;
                case 7: setParameter (processor, "dry", pick ({ 0.0f, 1.0f })); break;
                case 8: setParameter (processor, "out", pick ({ -24.0f, 0.0f, 12.0f })); break;
                default: setParameter (processor, "bypass", random() % 4 == 0 ? 1.0f : 0.0f); break;
            }
        }

        // A host that keeps one block size gets every block's first sines
        // made ahead by the block before, until it prepares again (here at
        // another rate, which those sines were not made for).
        if (c.blockSize > 0 && start >= total / 2 && start - c.blockSize < total / 2)
        {
            processor.prepareToPlay (0.5 * c.sampleRate, c.blockSize);
            reference->params = parametersOf (processor);
            reference->prepare (0.5 * c.sampleRate);
        }

        // clang-format off
        const int n = std::min (total - start, c.blockSize > 0 ? c.blockSize
                                                                : (int) pick ({ 0.0f, 1.0f, 7.0f, 64.0f, 333.0f, 512.0f, 2048.0f, 8192.0f }));
        // clang-format on
        juce::AudioBuffer<float> a (ours.getArrayOfWritePointers(), 2, 0, n);
        juce::AudioBuffer<float> b (theirs.getArrayOfWritePointers(), 2, 0, n);
        for (int ch = 0; ch < 2; ++ch)
        {
            a.copyFrom (ch, 0, input, c.monoInput ? 0 : ch, start, n);
            b.copyFrom (ch, 0, input, c.monoInput ? 0 : ch, start, n);
        }
        if (c.monoInput)
            a.clear (1, 0, n); // the host leaves the second channel to the plug-in

        reference->params = parametersOf (processor);
        process (processor, a);
        reference->process (b.getWritePointer (0), b.getWritePointer (1), n);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                maxDifference = std::max (maxDifference, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

        for (size_t v = 0; v < 4; ++v)
        {
            ASSERT_NEAR (processor.voicePan[v].load(), reference->voicePan[v], 1.0e-6f) << "block " << blocks;
            ASSERT_NEAR (processor.voiceDelayMs[v].load(), reference->voiceDelayMs[v], 1.0e-4f) << "block " << blocks;
            ASSERT_NEAR (processor.voiceCents[v].load(), reference->voiceCents[v], 1.0e-4f) << "block " << blocks;
        }
        ASSERT_NEAR (processor.outLevelDb.load(), reference->outLevelDb, 1.0e-4f) << "block " << blocks;
        ASSERT_NEAR (processor.inLevelDb.load(), reference->inLevelDb, 1.0e-4f) << "block " << blocks;

        start += n;
    }

    EXPECT_LE (maxDifference, 1.0e-6f) << "over " << blocks << " blocks";
    std::printf ("largest difference from the literal algorithm over %d blocks: %g\n", blocks, (double) maxDifference);
}

INSTANTIATE_TEST_SUITE_P (Engine, MatchesTheLiteralAlgorithm,
                          ::testing::Values (ReferenceCase { "At48kHz", 48000.0, false, true, 4.0 },
                                             ReferenceCase { "At44k1MonoIn", 44100.0, true, true, 2.0 },
                                             ReferenceCase { "At8kHz", 8000.0, false, true, 3.0 },
                                             ReferenceCase { "At768kHzWhereTheLongestDelayIsClamped", 768000.0, false, true, 1.0 },
                                             ReferenceCase { "WithoutPrepareToPlay", 48000.0, false, false, 2.0 },
                                             ReferenceCase { "InBlocksOf32", 48000.0, false, true, 2.0, 32 },
                                             ReferenceCase { "InBlocksOf100MonoIn", 44100.0, true, true, 2.0, 100 }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
// Oscillator and pan sines: the fast path gives exactly the float nearest the
// true sine (or cosine) of its float argument, which is within one float step
// of the library's own sinf. Arguments: every oscillator phase 2 pi p (a
// stride through all floats p in [0, 1), dense near 0), four and eight at a
// time; and pan angles in [0, pi / 2], whose sine and cosine are both used.
TEST (EngineOscillators, SinesAreTheFloatNearestTheTrueSine)
{
    const float twoPi = 2.0f * juce::MathConstants<float>::pi;
    std::vector<double> arguments;
    for (std::uint32_t bits = 0; bits < 0x3f800000u; bits += 331)
    {
        float p;
        std::memcpy (&p, &bits, sizeof (p));
        arguments.push_back ((double) (twoPi * p));
    }

    for (size_t i = 0; i + 4 <= arguments.size(); i += 4)
    {
        const lanes::Vec4d x { arguments[i], arguments[i + 1], arguments[i + 2], arguments[i + 3] };
        const lanes::Vec4f result = lanes::sinesRoundedToFloat (x);

        for (int k = 0; k < 4; ++k)
        {
            ASSERT_EQ (result[k], (float) std::sin (x[k])) << "sin (" << x[k] << ")";
            const float library = std::sin ((float) x[k]);
            ASSERT_LE (std::abs (result[k] - library), std::abs (std::nextafter (library, 2.0f) - library)) << x[k];
        }
    }
    EXPECT_GT (arguments.size(), 3000000u);

    for (size_t i = 0; i + 8 <= arguments.size(); i += 8)
    {
        lanes::Vec8d x;
        for (int k = 0; k < 8; ++k)
            x[k] = arguments[i + (size_t) k];
        const lanes::Vec8f result = lanes::sinesRoundedToFloat (x);
        for (int k = 0; k < 8; ++k)
            ASSERT_EQ (result[k], (float) std::sin (x[k])) << "sin (" << x[k] << ")";
    }

    // Pan angles ((pan + 1) pi) / 4 for pans through [-1, 1], the ends included.
    const float pi = juce::MathConstants<float>::pi;
    for (int i = 0; i <= 400000; i += 4)
    {
        lanes::Vec8d angle;
        for (int k = 0; k < 8; ++k)
            angle[k] = (double) (((-1.0f + (float) std::min (i + k, 400000) / 200000.0f + 1.0f) * pi) * 0.25f);
        const lanes::Vec8f sines = lanes::quarterSinesRoundedToFloat (angle);
        const lanes::Vec8f cosines = lanes::quarterCosinesRoundedToFloat (angle);
        for (int k = 0; k < 8; ++k)
        {
            ASSERT_EQ (sines[k], (float) std::sin (angle[k])) << "sin (" << angle[k] << ")";
            ASSERT_EQ (cosines[k], (float) std::cos (angle[k])) << "cos (" << angle[k] << ")";
        }
    }
}

TEST (EngineOscillators, PublishedCentsFollowTheRateOfChangeOfThePublishedDelay)
{
    DoublerProcessor processor;
    setParameter (processor, "voices", 1.0f);
    setParameter (processor, "detune", 100.0f);
    processor.prepareToPlay (48000.0, 32);

    const int blockSize = 32;
    const double blockMs = 1000.0 * blockSize / 48000.0;
    juce::AudioBuffer<float> silence (2, blockSize);
    std::array<float, 4> previousDelay {};
    float largestCents = 0.0f;

    for (int block = 0; block < 48000 * 6 / blockSize; ++block)
    {
        silence.clear();
        process (processor, silence);

        for (size_t v = 0; v < 4; ++v)
        {
            const float delay = processor.voiceDelayMs[v].load();
            const float cents = processor.voiceCents[v].load();
            if (block > 0)
            {
                // Frequency ratio 1 - d(delay)/dt; ln 2 / 1200 per cent.
                const double slope = (delay - previousDelay[v]) / blockMs;
                EXPECT_NEAR (cents, -slope / 0.000578, 0.15) << "voice " << v << " block " << block;
            }
            previousDelay[v] = delay;
            largestCents = std::max (largestCents, std::abs (cents));
        }
    }

    EXPECT_GT (largestCents, 10.0f); // the detune really swings the pitch (20 cents at most)
    EXPECT_LE (largestCents, 20.01f);
}

TEST (EngineOscillators, KeepRunningAcrossARepreparation)
{
    DoublerProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    auto buffer = fullScaleSignal (4096, 48000.0);
    process (processor, buffer);

    const auto before = Access::phases (processor);
    processor.prepareToPlay (96000.0, 512);
    EXPECT_EQ (Access::phases (processor), before);

    // Initial phases above one cycle are wrapped on the first sample.
    for (const float phase : before)
    {
        EXPECT_GE (phase, 0.0f);
        EXPECT_LT (phase, 1.0f);
    }
}

//==============================================================================
// Timing and pan of the voices, heard through an impulse with detune at 0 (the
// delays stand still): each voice is the input delayed by 7 ms plus its share
// of the timing, and sits where its pan puts it.
struct ImpulseCase
{
    float timing;
    std::array<double, 4> delayMs; // voices 1..4
};

class ImpulseResponse : public ::testing::TestWithParam<ImpulseCase>
{};

TEST_P (ImpulseResponse, EachVoiceArrivesOnTimeAndOnItsSide)
{
    const auto c = GetParam();
    const double fs = 48000.0;
    DoublerProcessor processor;
    setParameter (processor, "voices", 1.0f);
    setParameter (processor, "detune", 0.0f);
    setParameter (processor, "timing", c.timing);
    setParameter (processor, "lowcut", 20.0f);
    setParameter (processor, "dry", 0.0f);
    processor.prepareToPlay (fs, 512);

    const auto out = render (processor, impulse (4096), 512);

    // Nothing comes out before the earliest tap reaches the impulse.
    const int first = (int) std::floor (*std::min_element (c.delayMs.begin(), c.delayMs.end()) * fs / 1000.0) - 2;
    for (int i = 0; i < first; ++i)
        ASSERT_EQ (out.getSample (0, i) + out.getSample (1, i), 0.0f) << i;

    // Voice v's echo: its peak, its left/right balance.
    const double panDirection[] { -1.0, 1.0, -0.5, 0.5 };
    const bool separated = c.timing > 0.0f;

    for (int v = 0; v < (separated ? 4 : 1); ++v)
    {
        const int expected = (int) std::lround (c.delayMs[(size_t) v] * fs / 1000.0);
        int peak = expected - 8;
        for (int i = expected - 8; i <= expected + 8; ++i)
            if (std::abs (out.getSample (0, i)) + std::abs (out.getSample (1, i)) > std::abs (out.getSample (0, peak)) + std::abs (out.getSample (1, peak)))
                peak = i;

        // The tone filter's response peaks one sample after the tap.
        EXPECT_NEAR (peak, expected + 1, 1) << "voice " << v + 1;

        if (separated)
        {
            // Right : left = sin : cos of the pan angle; the other voices' faint
            // low-cut tails are still ringing underneath.
            const double angle = (panDirection[v] + 1.0) * juce::MathConstants<double>::pi / 4.0;
            const double l = out.getSample (0, peak), r = out.getSample (1, peak);
            EXPECT_NEAR (r * std::cos (angle), l * std::sin (angle), 0.01 * (std::abs (l) + std::abs (r))) << "voice " << v + 1;
        }
    }

    if (! separated) // all four voices at the same 7 ms: left and right mirror each other
    {
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (0, i), out.getSample (1, i), 1.0e-6f) << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Engine, ImpulseResponse,
                          ::testing::Values (ImpulseCase { 0.0f, { 7.0, 7.0, 7.0, 7.0 } },
                                             ImpulseCase { 100.0f, { 7.0 + 38.0 * 0.45, 7.0 + 38.0 * 0.6535, 7.0 + 38.0 * 0.813, 7.0 + 38.0 } }));

TEST (EngineMix, WidthZeroCentresEveryVoice)
{
    DoublerProcessor processor;
    setParameter (processor, "voices", 1.0f);
    setParameter (processor, "width", 0.0f);
    setParameter (processor, "dry", 0.0f);
    processor.prepareToPlay (48000.0, 512);

    const auto out = render (processor, fullScaleSignal (24000, 48000.0), 512);
    float energy = 0.0f;
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i)) << i;
        energy += out.getSample (0, i) * out.getSample (0, i);
    }
    EXPECT_GT (energy, 1.0f);
}

// Bypass passes the input through untouched whatever else is set, NaN included.
TEST (EngineMix, BypassIsTheIdentityWhateverElseIsSet)
{
    DoublerProcessor processor;
    setParameter (processor, "bypass", 1.0f);
    processor.prepareToPlay (48000.0, 512);

    auto input = fullScaleSignal (48000, 48000.0);
    input.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
    input.setSample (1, 2000, std::numeric_limits<float>::infinity());

    std::mt19937 random (3);
    juce::AudioBuffer<float> block (2, 500);
    for (int start = 0; start + 500 <= input.getNumSamples(); start += 500)
    {
        for (const char* id : kParameterIds)
            if (std::string (id) != "bypass")
            {
                auto* parameter = processor.apvts.getParameter (id);
                parameter->setValueNotifyingHost ((float) (random() % 1000) / 999.0f);
            }

        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, start, 500);
        process (processor, block);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 500; ++i)
            {
                const float in = input.getSample (ch, start + i), out = block.getSample (ch, i);
                ASSERT_TRUE (out == in || (std::isnan (in) && std::isnan (out))) << ch << ":" << start + i;
            }
    }
}

// The output gain scales dry and doubles alike, switched at block boundaries.
TEST (EngineMix, OutputGainScalesDryAndDoubles)
{
    for (const float dry : { 0.0f, 1.0f })
    {
        DoublerProcessor unity, quiet;
        for (auto* p : { &unity, &quiet })
        {
            setParameter (*p, "dry", dry);
            p->prepareToPlay (48000.0, 512);
        }
        setParameter (quiet, "out", -24.0f);

        const auto input = fullScaleSignal (9600, 48000.0);
        const auto a = render (unity, input, 480);
        const auto b = render (quiet, input, 480);
        const float gain = std::pow (10.0f, -1.2f);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (b.getSample (ch, i), a.getSample (ch, i) * gain) << "dry " << dry << " at " << i;
    }
}

//==============================================================================
// Smoothers: 80 ms linear ramps towards the parameters, snapped by prepareToPlay.
struct SmootherCase
{
    const char* id;
    int index; // detune, timing, width, doubles gain, four-voice mix
    float value;
    float expected;
    float otherValue;
};

class Smoothing : public ::testing::TestWithParam<SmootherCase>
{};

TEST_P (Smoothing, LandsOnTheTargetAfter80msAndPrepareSnapsIt)
{
    const auto c = GetParam();
    DoublerProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    auto& smoother = *Access::smoothers (processor)[(size_t) c.index];

    setParameter (processor, c.id, c.value);
    const int rampLength = (int) std::floor (0.08 * 44100.0); // 3528 samples
    juce::AudioBuffer<float> buffer (2, rampLength - 1);
    buffer.clear();
    process (processor, buffer);
    EXPECT_TRUE (smoother.isSmoothing());
    EXPECT_NE (smoother.getCurrentValue(), smoother.getTargetValue());

    juce::AudioBuffer<float> last (2, 1);
    last.clear();
    process (processor, last);
    EXPECT_FALSE (smoother.isSmoothing());
    EXPECT_FLOAT_EQ (smoother.getCurrentValue(), c.expected);

    // A new value then prepareToPlay: current and target are the value at once.
    setParameter (processor, c.id, c.otherValue);
    processor.prepareToPlay (48000.0, 512);
    EXPECT_FALSE (smoother.isSmoothing());
    EXPECT_EQ (smoother.getCurrentValue(), smoother.getTargetValue());
    EXPECT_NE (smoother.getCurrentValue(), c.expected);
}

INSTANTIATE_TEST_SUITE_P (Engine, Smoothing,
                          ::testing::Values (SmootherCase { "detune", 0, 100.0f, 1.0f, 20.0f },
                                             SmootherCase { "timing", 1, 0.0f, 0.0f, 60.0f },
                                             SmootherCase { "width", 2, 50.0f, 0.5f, 10.0f },
                                             SmootherCase { "doubles", 3, 6.0f, std::pow (10.0f, 0.3f), -12.0f },
                                             SmootherCase { "voices", 4, 1.0f, 1.0f, 0.0f }));

//==============================================================================
// Published voice values and meters.
TEST (EnginePublishing, TwoVoicesMarkVoicesThreeAndFourUnusedAndZeroThemOnceFaded)
{
    DoublerProcessor processor;
    setParameter (processor, "voices", 1.0f);
    processor.prepareToPlay (48000.0, 480);

    juce::AudioBuffer<float> buffer (2, 480);
    buffer.clear();
    process (processor, buffer);
    for (size_t v = 0; v < 4; ++v)
        EXPECT_LT (processor.voicePan[v].load(), 9.0f);
    EXPECT_FLOAT_EQ (processor.voicePan[2].load(), -0.5f);
    EXPECT_FLOAT_EQ (processor.voicePan[3].load(), 0.5f);
    EXPECT_GT (processor.voiceDelayMs[3].load(), 7.0f);

    setParameter (processor, "voices", 0.0f);
    for (int block = 0; block < 10; ++block) // 100 ms: the 80 ms fade is over
    {
        process (processor, buffer);
        EXPECT_EQ (processor.voicePan[2].load(), 99.0f) << block;
        EXPECT_EQ (processor.voicePan[3].load(), 99.0f) << block;
        EXPECT_FLOAT_EQ (processor.voicePan[0].load(), -1.0f);
        EXPECT_FLOAT_EQ (processor.voicePan[1].load(), 1.0f);
    }
    for (size_t v : { 2u, 3u })
    {
        EXPECT_EQ (processor.voiceDelayMs[v].load(), 0.0f);
        EXPECT_EQ (processor.voiceCents[v].load(), 0.0f);
    }
}

TEST (EnginePublishing, MetersRiseAtOnceAndFall1_5dBPerBlockDownToMinus100)
{
    DoublerProcessor processor;
    setParameter (processor, "bypass", 1.0f);
    processor.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    buffer.setSample (0, 100, 0.5f);
    buffer.setSample (1, 100, -0.25f); // mono sum 0.125
    process (processor, buffer);
    EXPECT_NEAR (processor.outLevelDb.load(), 20.0f * std::log10 (0.5f), 1.0e-4f);
    EXPECT_NEAR (processor.inLevelDb.load(), 20.0f * std::log10 (0.125f), 1.0e-4f);

    float expectedOut = processor.outLevelDb.load(), expectedIn = processor.inLevelDb.load();
    for (int block = 0; block < 80; ++block)
    {
        buffer.clear();
        process (processor, buffer);
        expectedOut = std::max (expectedOut - 1.5f, -100.0f);
        expectedIn = std::max (expectedIn - 1.5f, -100.0f);
        ASSERT_FLOAT_EQ (processor.outLevelDb.load(), expectedOut) << block;
        ASSERT_FLOAT_EQ (processor.inLevelDb.load(), expectedIn) << block;
    }
    EXPECT_EQ (processor.outLevelDb.load(), -100.0f);
    EXPECT_EQ (processor.inLevelDb.load(), -100.0f);
}

TEST (EnginePublishing, AnEmptyBlockChangesNothingButTheMeters)
{
    DoublerProcessor processor;
    setParameter (processor, "voices", 1.0f);
    processor.prepareToPlay (48000.0, 512);
    auto signal = fullScaleSignal (4800, 48000.0);
    process (processor, signal);

    const auto phases = Access::phases (processor);
    const auto filters = Access::filterState (processor);
    const float out = processor.outLevelDb.load(), in = processor.inLevelDb.load();

    juce::AudioBuffer<float> empty (2, 0);
    process (processor, empty);

    EXPECT_EQ (Access::phases (processor), phases);
    EXPECT_EQ (Access::filterState (processor), filters);
    EXPECT_FLOAT_EQ (processor.outLevelDb.load(), out - 1.5f);
    EXPECT_FLOAT_EQ (processor.inLevelDb.load(), in - 1.5f);
    for (size_t v = 0; v < 4; ++v)
    {
        EXPECT_EQ (processor.voicePan[v].load(), 0.0f);
        EXPECT_EQ (processor.voiceCents[v].load(), 0.0f);
        EXPECT_EQ (processor.voiceDelayMs[v].load(), 0.0f);
    }
}

//==============================================================================
// The engine's own ramps and filter designs are JUCE's to the bit: the ramp
// of juce::SmoothedValue<float> (Linear) through targets that jump, repeat,
// come within float tolerance and are not finite; the high- and low-pass
// designs of juce::dsp::IIR::ArrayCoefficients over the corners and rates
// the engine meets.
TEST (EngineParts, RampsAreJuceLinearSmoothedValuesToTheBit)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Ramp
    {
        double sampleRate, seconds;
        std::vector<float> targets;
        int stepsPerTarget;
    };
    const Ramp ramps[] {
        { 44100.0, 0.08, { 0.4f, 1.0f, 1.0f, 0.0f, 0.35f }, 1000 },
        { 48000.0, 0.08, { 0.5f, std::nextafter (0.5f, 1.0f), 0.5f + 1.0e-3f, 0.25f }, 5000 },
        { 8000.0, 0.08, { 1.0e-30f, 0.0f, -3.0f, 2.0e6f }, 700 },
        { 48000.0, 0.0, { 0.3f, 0.7f, 0.1f }, 3 }, // no ramp: each value at once
        { 1.0, 0.08, { 0.3f, 0.7f }, 3 },          // shorter than one sample
        { 48000.0, 0.08, { 0.3f, nan, 0.2f, inf, inf, 0.5f }, 400 },
    };

    for (const auto& ramp : ramps)
    {
        juce::SmoothedValue<float> theirs;
        engine::LinearSmoother ours;
        theirs.reset (ramp.sampleRate, ramp.seconds);
        ours.reset (ramp.sampleRate, ramp.seconds);
        theirs.setCurrentAndTargetValue (0.25f);
        ours.setCurrentAndTargetValue (0.25f);

        for (const float target : ramp.targets)
        {
            theirs.setTargetValue (target);
            ours.setTargetValue (target);
            for (int i = 0; i < ramp.stepsPerTarget; ++i)
            {
                const float a = theirs.getNextValue(), b = ours.getNextValue();
                ASSERT_TRUE (std::memcmp (&a, &b, sizeof (a)) == 0) << ramp.sampleRate << " Hz, target " << target << ", step " << i;
                ASSERT_EQ (theirs.isSmoothing(), ours.isSmoothing());
            }
        }
    }
}

// The engine advances its five ramps together, one vector addition a sample:
// each row must be exactly what that smoother's own getNextValue gives, with
// ramps ending inside a chunk, several at the same sample, at its first
// sample, on -0 and on infinity, and smoothers that do not move.
TEST (EngineParts, RampsAdvancedTogetherAreEachRampsOwnValues)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Start
    {
        double sampleRate;
        float from, to;
        int stepsAlready;
    };
    const std::vector<std::array<Start, 5>> groups {
        { { { 48000.0, 0.25f, 0.75f, 0 }, { 48000.0, 0.1f, 0.1f, 0 }, { 44100.0, 1.0f, 0.0f, 3527 }, { 48000.0, 0.5f, -0.0f, 3839 }, { 8000.0, 2.0f, 3.0f, 100 } } },
        // Two ramps of the same length end at the same sample; one ends at the first.
        { { { 48000.0, 0.0f, 1.0f, 3800 }, { 48000.0, 5.0f, -1.0f, 3800 }, { 48000.0, 0.3f, 0.2f, 3839 }, { 1000.0, 0.0f, 7.0f, 20 }, { 48000.0, -0.0f, -0.0f, 0 } } },
        { { { 48000.0, 0.0f, inf, 0 }, { 96000.0, 1.0e-30f, 0.0f, 7000 }, { 48000.0, 3.0f, 3.0f, 0 }, { 48000.0, 0.2f, 0.9f, 1 }, { 22050.0, 0.9f, 0.2f, 1700 } } },
    };
    const int chunkLengths[] { 64, 1, 7, 8, 33, 64, 64, 16, 64, 64 };

    for (size_t g = 0; g < groups.size(); ++g)
    {
        std::array<engine::LinearSmoother, 5> together;
        std::array<engine::LinearSmoother, 5> alone;
        for (size_t k = 0; k < 5; ++k)
        {
            for (auto* s : { &together[k], &alone[k] })
            {
                s->reset (groups[g][k].sampleRate, 0.08);
                s->setCurrentAndTargetValue (groups[g][k].from);
                s->setTargetValue (groups[g][k].to);
                for (int i = 0; i < groups[g][k].stepsAlready; ++i)
                    s->getNextValue();
            }
        }

        for (const int n : chunkLengths)
        {
            float values[5][64] {};
            float* const rows[5] { values[0], values[1], values[2], values[3], values[4] };
            engine::LinearSmoother::nextValues (together, rows, n);

            for (size_t k = 0; k < 5; ++k)
            {
                for (int i = 0; i < n; ++i)
                {
                    const float expected = alone[k].getNextValue();
                    ASSERT_TRUE (std::memcmp (&expected, &values[k][i], sizeof (float)) == 0)
                        << "group " << g << ", smoother " << k << ", chunk of " << n << ", sample " << i << ": " << values[k][i] << " for " << expected;
                }
                ASSERT_EQ (together[k].isSmoothing(), alone[k].isSmoothing()) << "group " << g << ", smoother " << k;
                const float a = together[k].getCurrentValue(), b = alone[k].getCurrentValue();
                ASSERT_TRUE (std::memcmp (&a, &b, sizeof (float)) == 0) << "group " << g << ", smoother " << k;
            }
        }
    }
}

// The meters' held levels skip the logarithm where the peak lies clearly
// below the falling level; every level must still be the plain formula's
// float: across long falls, from silence, from far above full scale, and with
// peaks placed right at the edge of that shortcut.
TEST (EngineParts, HeldLevelsAreThePlainFormulasToTheBit)
{
    std::mt19937 random (99);
    std::uniform_real_distribution<double> exponent (-8.0, 3.0), unit (0.0, 1.0);

    engine::HeldLevel level;
    float plain = engine::kSilenceDb;
    for (int block = 0; block < 400000; ++block)
    {
        float peak = 0.0f;
        switch ((block / 1000) % 5)
        {
            case 0: peak = (float) std::pow (10.0, exponent (random)); break;                                       // anything, 1e-8 to 1000
            case 1: peak = block % 50 == 0 ? 1.0f : 0.0f; break;                                                    // bursts, then silence
            case 2: peak = block % 300 == 0 ? 1.0e38f : (float) (1.0e-3 * unit (random)); break;                    // far above full scale
            case 3: peak = (float) (std::pow (10.0, (plain - 1.5) / 20.0) * (0.985 + 0.01 * unit (random))); break; // at the shortcut's edge
            default: peak = (float) std::pow (10.0, (plain - 1.5) / 20.0) * (block % 2 == 0 ? 0.99f : 1.0f); break;
        }

        plain = std::max (plain - 1.5f, engine::HeldLevel::decibelsOf (peak));
        const float ours = level.next (peak);
        ASSERT_TRUE (std::memcmp (&ours, &plain, sizeof (float)) == 0) << "block " << block << ", peak " << peak << ": " << ours << " for " << plain;
    }
}

TEST (EngineParts, FilterDesignsAreJucesToTheBit)
{
    struct Design
    {
        double sampleRate;
        float corner, q;
    };
    const Design designs[] {
        { 48000.0, 150.0f, 0.7071f },
        { 44100.0, 20.0f, 0.7071f },
        { 44100.0, 800.0f, 0.7071f },
        { 8000.0, 151.0f, 0.7071f },
        { 768000.0, 20.0f, 0.7071f },
        { 1700.0, 800.0f, 0.7071f },
        { 48000.0, 11000.0f, 0.6f },
        { 22050.0, 9922.5f, 0.6f },
        { 8000.0, 3600.0f, 0.6f },
        { 768000.0, 11000.0f, 0.6f },
    };

    const auto same = [] (const engine::Biquad& ours, const std::array<float, 6>& theirs) {
        const juce::dsp::IIR::Coefficients<float> normalised (theirs);
        const float* c = normalised.getRawCoefficients();
        const float mine[] { ours.b0, ours.b1, ours.b2, ours.a1, ours.a2 };
        return std::memcmp (mine, c, sizeof (mine)) == 0;
    };

    for (const auto& d : designs)
    {
        using Juce = juce::dsp::IIR::ArrayCoefficients<float>;
        EXPECT_TRUE (same (engine::highPass (d.sampleRate, d.corner, d.q), Juce::makeHighPass (d.sampleRate, d.corner, d.q))) << d.sampleRate << " " << d.corner;
        EXPECT_TRUE (same (engine::lowPass (d.sampleRate, d.corner, d.q), Juce::makeLowPass (d.sampleRate, d.corner, d.q))) << d.sampleRate << " " << d.corner;
    }
}

//==============================================================================
// Filters.
TEST (EngineFilters, LowCutIsRemadeInPlaceWhenItMovesMoreThanHalfAHertz)
{
    DoublerProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 64);

    struct Step
    {
        float lowcut;
        bool remade;
    };
    const Step steps[] { { 150.0f, true }, { 150.5f, false }, { 150.0f, false }, { 151.0f, true }, { 150.6f, false }, { 149.9f, true }, { 800.0f, true } };

    std::vector<float> previous;
    for (const auto& step : steps)
    {
        Access::setRaw (processor, Access::lowcut, step.lowcut);
        buffer = fullScaleSignal (64, 48000.0);
        process (processor, buffer);

        const auto coefficients = Access::lowCutCoefficients (processor);
        const auto* raw = coefficients.getRawCoefficients();
        const std::vector<float> now (raw, raw + 5);
        EXPECT_EQ (now != previous, step.remade) << step.lowcut;
        EXPECT_TRUE (Access::lowCutShared (processor)); // the four voices share one design
        previous = now;

        // High-pass: silent at DC, unity towards Nyquist, -3 dB at the corner it was made for.
        EXPECT_NEAR (coefficients.getMagnitudeForFrequency (0.0, 48000.0), 0.0, 1.0e-6);
        EXPECT_NEAR (coefficients.getMagnitudeForFrequency (20000.0, 48000.0), 1.0, 0.01);
    }
    const auto coefficients = Access::lowCutCoefficients (processor);
    EXPECT_NEAR (coefficients.getMagnitudeForFrequency (800.0, 48000.0), std::sqrt (0.5), 1.0e-3);
}

// At rates below twice the low cut's corner (1.6 kHz at 800 Hz) the corner is
// held just under Nyquist, where its design is stable; at every rate where it
// is below that already, the design is the one asked for.
TEST (EngineFilters, LowCutCornerStaysBelowNyquist)
{
    struct Row
    {
        double sampleRate;
        float lowcut;
        bool asAsked;
    };
    const Row rows[] {
        { 1000.0, 800.0f, false },
        { 1200.0, 800.0f, false },
        { 1600.0, 800.0f, false },
        { 1600.1, 800.0f, false },
        { 1700.0, 800.0f, true },
        { 8000.0, 800.0f, true },
        { 44100.0, 150.0f, true },
        { 250.0, 150.0f, false },
        { 40.0, 20.0f, false },
        { 48000.0, 20.0f, true },
    };

    for (const auto& row : rows)
    {
        DoublerProcessor processor;
        setParameter (processor, "voices", 1.0f);
        setParameter (processor, "lowcut", row.lowcut);
        processor.prepareToPlay (row.sampleRate, 256);

        const auto out = render (processor, fullScaleSignal ((int) (2.0 * row.sampleRate), row.sampleRate), 256);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << row.sampleRate << " Hz, " << ch << ":" << i;

        // Poles inside the unit circle; the design asked for where that holds.
        const auto c = Access::engine (processor).lowCutCoefficients (0);
        EXPECT_LT (std::abs (c.a2), 1.0f) << row.sampleRate;
        EXPECT_LT (std::abs (c.a1), 1.0f + c.a2) << row.sampleRate;
        const auto asked = engine::highPass (row.sampleRate, row.lowcut, 0.7071f);
        EXPECT_EQ (std::memcmp (&c, &asked, sizeof (c)) == 0, row.asAsked) << row.sampleRate << " Hz, " << row.lowcut << " Hz";
    }
}

// A filter diverges when a pole lies outside the unit circle or a pair on it;
// a single real pole at z = 1 or z = -1 grows at most linearly.
TEST (EngineFilters, DivergenceIsToldFromTheCoefficients)
{
    struct Row
    {
        const char* what;
        engine::Biquad c;
        bool diverges;
    };
    const Row rows[] {
        { "pass-through", {}, false },
        { "low cut at 48 kHz", engine::highPass (48000.0, 150.0f, 0.7071f), false },
        { "tone filter at 48 kHz", engine::lowPass (48000.0, 11000.0f, 0.6f), false },
        { "low cut of 150 Hz at 5.6448 MHz: a real pole beyond z = 1", engine::highPass (5644800.0, 150.0f, 0.7071f), true },
        { "low cut of 20 Hz at 384 kHz: a pole at z = 1, cancelled by the zeros", engine::highPass (384000.0, 20.0f, 0.7071f), false },
        { "tone filter at 206 MHz: a real pole beyond z = 1", engine::lowPass (206.0e6, 11000.0f, 0.6f), true },
        { "pole at z = -1", { 0.25f, 0.5f, 0.25f, 1.5f, 0.5f }, false },
        { "a pair of poles on the circle", { 1.0f, 0.0f, 0.0f, 0.0f, 1.0f }, true },
        { "a double pole at z = 1", { 1.0f, -2.0f, 1.0f, -2.0f, 1.0f }, true },
        { "real poles either side of the circle", { 1.0f, 0.0f, 0.0f, 0.0f, -1.5f }, true },
        { "not a number", { 1.0f, 0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f }, true },
    };
    for (const auto& row : rows)
        EXPECT_EQ (engine::diverges (row.c), row.diverges) << row.what;
}

// Far below the rate a corner asks for poles nearer to z = 1 than the
// designs' single-precision coefficients can hold, and rounding may put one
// outside the unit circle: the low cut at some corners between 20 and 43 Hz
// from 384 kHz up and at many corners at a few MHz, the tone filter at some
// rates above 200 MHz. There, and only there, the corner is raised to 1/8192
// of the rate; every design that does not diverge is the one asked for, to
// the bit, so what the engine gives where it gave finite output stays as it
// was.
TEST (EngineFilters, DesignsAreAsAskedUnlessTheyWouldDiverge)
{
    const auto same = [] (const engine::Biquad& a, const engine::Biquad& b) { return std::memcmp (&a, &b, sizeof (a)) == 0; };
    const double rates[] { 1000.0, 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0,
                           384000.0, 705600.0, 768000.0, 1411200.0, 2822400.0, 5644800.0, 1.0e8, 206.0e6, 1.0e9 };
    int raisedLowCuts = 0, raisedTones = 0;
    for (const double rate : rates)
    {
        auto doubler = std::make_unique<engine::Doubler>();
        doubler->prepare (rate);

        const auto toneAsked = engine::lowPass (rate, (float) std::min (0.45 * rate, 11000.0), 0.6f);
        const auto tone = doubler->toneCoefficients (0);
        EXPECT_FALSE (engine::diverges (tone)) << rate << " Hz";
        if (engine::diverges (toneAsked))
        {
            ++raisedTones;
            EXPECT_TRUE (same (tone, engine::lowPass (rate, (float) (rate / 8192.0), 0.6f))) << rate << " Hz";
        }
        else
        {
            EXPECT_TRUE (same (tone, toneAsked)) << rate << " Hz";
        }

        // Steps of more than half a hertz, so that every one makes the low cut anew.
        for (float lowcut = 20.0f; lowcut <= 800.0f; lowcut += 0.51f)
        {
            engine::DoublerParameters p;
            p.lowcut = lowcut;
            doubler->setParameters (p);

            const auto c = doubler->lowCutCoefficients (0);
            const auto asked = engine::highPass (rate, std::min (lowcut, (float) (0.499 * rate)), 0.7071f);
            ASSERT_FALSE (engine::diverges (c)) << rate << " Hz, " << lowcut << " Hz";
            if (engine::diverges (asked))
            {
                ++raisedLowCuts;
                ASSERT_TRUE (same (c, engine::highPass (rate, (float) (rate / 8192.0), 0.7071f))) << rate << " Hz, " << lowcut << " Hz";
            }
            else
            {
                ASSERT_TRUE (same (c, asked)) << rate << " Hz, " << lowcut << " Hz";
            }
        }
    }
    EXPECT_GT (raisedLowCuts, 0);
    EXPECT_GT (raisedTones, 0);
}

TEST (EngineFilters, ToneCornerFollowsTheSampleRate)
{
    struct Rate
    {
        double fs, corner;
    };
    for (const auto rate : { Rate { 22050.0, 9922.5 }, Rate { 44100.0, 11000.0 }, Rate { 48000.0, 11000.0 }, Rate { 8000.0, 3600.0 } })
    {
        DoublerProcessor processor;
        processor.prepareToPlay (rate.fs, 512);
        for (size_t v = 0; v < 4; ++v)
        {
            const auto& c = Access::toneCoefficients (processor, v);
            // A Q of 0.6 low-pass passes 0.6 at its corner and unity at DC.
            EXPECT_NEAR (c.getMagnitudeForFrequency (rate.corner, rate.fs), 0.6, 1.0e-3) << rate.fs;
            EXPECT_NEAR (c.getMagnitudeForFrequency (0.0, rate.fs), 1.0, 1.0e-5) << rate.fs;
        }
    }
}

//==============================================================================
// Bad input and rough hosts.
TEST (EngineRobustness, NonFiniteInputDoesNotBreakTheDoublesForGood)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 3.0e38f })
    {
        for (const float dry : { 0.0f, 1.0f })
        {
            DoublerProcessor processor;
            setParameter (processor, "voices", 1.0f);
            setParameter (processor, "dry", dry);
            processor.prepareToPlay (48000.0, 256);

            auto input = fullScaleSignal (48000, 48000.0);
            for (int i = 1000; i < 1010; ++i)
                input.setSample (i % 2, i, bad);

            const auto out = render (processor, input, 256);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < out.getNumSamples(); ++i)
                {
                    const bool passedThrough = dry > 0.5f && ! std::isfinite (input.getSample (ch, i));
                    ASSERT_EQ (std::isfinite (out.getSample (ch, i)), ! passedThrough) << bad << " dry " << dry << " " << ch << ":" << i;
                }

            EXPECT_TRUE (std::isfinite (processor.outLevelDb.load()));
            EXPECT_TRUE (std::isfinite (processor.inLevelDb.load()));
            for (size_t v = 0; v < 4; ++v)
                EXPECT_TRUE (std::isfinite (processor.voiceCents[v].load()) && std::isfinite (processor.voiceDelayMs[v].load()));
        }
    }
}

// From 1 kHz to 768 kHz (the renderer's range) and beyond, at rates a host may
// still prepare the plug-in at, the output stays finite and bounded and the
// delay line is read inside its bounds (AddressSanitizer watches the sanitizer
// build), with the low cut at either end and in the middle and with two and
// four voices. Each row runs 0.1 s of a sweep over noise, at most 131,072
// samples (four turns of the delay line): at 5,644,800 Hz the low cut's design
// once put a pole outside the unit circle, and the output grew a millionfold
// within that many samples, to infinity within a tenth of a second.
TEST (EngineRobustness, OutputStaysFiniteAndBoundedAtEveryRate)
{
    const double rates[] { 1000.0, 8000.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0, 705600.0, 768000.0,
                           1411200.0, 5644800.0, 1.0e8, 1.0e9 };
    for (const double rate : rates)
    {
        const auto input = fullScaleSignal ((int) std::min (0.1 * rate, 131072.0), rate);
        for (const float lowcut : { 20.0f, 150.0f, 800.0f })
        {
            for (const float voices : { 0.0f, 1.0f })
            {
                DoublerProcessor processor;
                setParameter (processor, "voices", voices);
                setParameter (processor, "lowcut", lowcut);
                setParameter (processor, "detune", 100.0f);
                setParameter (processor, "timing", 100.0f);
                processor.prepareToPlay (rate, 4096);

                const auto out = render (processor, input, 4096);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < out.getNumSamples(); ++i)
                        ASSERT_TRUE (std::abs (out.getSample (ch, i)) < 100.0f)
                            << out.getSample (ch, i) << " at " << rate << " Hz, low cut " << lowcut << " Hz, " << (voices > 0.5f ? 4 : 2) << " voices, " << ch << ":" << i;
            }
        }
    }
}

struct HostCase
{
    const char* name;
    double sampleRate; // 0: never prepared
    int announced;
    std::vector<int> blockSizes;
};

class RoughHosts : public ::testing::TestWithParam<HostCase>
{};

TEST_P (RoughHosts, OutputStaysFiniteAndTheDoublesAreHeard)
{
    const auto& c = GetParam();
    DoublerProcessor processor;
    setParameter (processor, "voices", 1.0f);
    setParameter (processor, "timing", 100.0f);
    setParameter (processor, "detune", 100.0f);
    setParameter (processor, "dry", 0.0f);
    if (c.sampleRate > 0.0)
        processor.prepareToPlay (c.sampleRate, c.announced);

    const double fs = c.sampleRate > 0.0 ? c.sampleRate : 48000.0;
    const int total = (int) (0.2 * fs);
    const auto input = fullScaleSignal (total, fs);
    juce::AudioBuffer<float> output (input);
    double energy = 0.0;

    for (int start = 0, k = 0; start < total; ++k)
    {
        const int n = std::min (total - start, c.blockSizes[(size_t) k % c.blockSizes.size()]);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, n);
        process (processor, block);
        start += n;
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < total; ++i)
        {
            ASSERT_TRUE (std::isfinite (output.getSample (ch, i))) << ch << ":" << i;
            energy += output.getSample (ch, i) * output.getSample (ch, i);
        }
    EXPECT_GT (energy, 1.0);
}

INSTANTIATE_TEST_SUITE_P (Engine, RoughHosts,
                          ::testing::Values (HostCase { "OneSampleBlocks", 48000.0, 1, { 1 } },
                                             HostCase { "EmptyBlocksInBetween", 44100.0, 512, { 0, 512, 0, 0, 100 } },
                                             HostCase { "BlocksLargerThanAnnounced", 48000.0, 64, { 8192, 20000 } },
                                             HostCase { "NeverPrepared", 0.0, 0, { 480 } },
                                             HostCase { "At8kHz", 8000.0, 256, { 256 } },
                                             HostCase { "At768kHz", 768000.0, 4096, { 4096, 1 } }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
// Real-time safety: processBlock allocates nothing, whatever the host and the
// user do between blocks.
TEST (EngineRealtime, ProcessBlockAllocatesNothing)
{
    DoublerProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    const auto input = fullScaleSignal (16384, 48000.0);
    juce::AudioBuffer<float> buffer (2, 4096);
    juce::MidiBuffer midi;
    std::mt19937 random (11);
    long blocksProcessed = 0, allocations = 0;

    for (int round = 0; round < 400; ++round)
    {
        // Between blocks (not counted): sweep the low cut, toggle voices, move everything.
        setParameter (processor, "lowcut", 20.0f + (float) ((round * 37) % 781));
        if (round % 7 == 0)
            setParameter (processor, "voices", (round / 7) % 2 == 0 ? 1.0f : 0.0f);
        for (const char* id : { "bypass", "detune", "timing", "width", "doubles", "dry", "out" })
            if (random() % 4 == 0)
                processor.apvts.getParameter (id)->setValueNotifyingHost ((float) (random() % 101) / 100.0f);
        if (round == 200)
            processor.prepareToPlay (44100.0, 256);

        const int n = (int) (random() % 4097);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, 0, n);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, (round * 97) % 8192, n);

        const vx::test::CountAllocations counted;
        processor.processBlock (block, midi);
        allocations += counted.count();
        ++blocksProcessed;
    }

    EXPECT_EQ (allocations, 0) << "over " << blocksProcessed << " blocks";
}

// The counter itself works: an allocation inside the counted region is seen.
TEST (EngineRealtime, AllocationCounterSeesAllocations)
{
    const vx::test::CountAllocations counted;
    const juce::dsp::IIR::Coefficients<float>::Ptr coefficients (new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 1.0f, 0.0f));
    EXPECT_GT (counted.count(), 0);
}
} // namespace
