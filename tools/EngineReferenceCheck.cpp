// Compares the engine (engine::Doubler) with the literal algorithm
// (tests/support/LiteralDoubler.h) sample for sample, with every renderer
// build the processor runs, while every parameter moves, the voice count
// toggles and the block size varies from 0 up. Needs no JUCE, so it runs
// wherever the engine is built: tools/check.sh builds it for aarch64 and runs
// it under qemu-user (the Arm step), and ctest runs it on the build machine.
// Prints the largest difference and exits 1 unless it is 0. It also prints a
// digest of each case's output bits, which must be the same for every
// renderer build here and on every machine: the Arm step compares the
// digests under qemu-user with those of the build machine's own run.

#include "Doubler.h"
#include "DoublerVoices.h"
#include "FlushDenormals.h"
#include "LinearSmoother.h"
#include "LiteralDoubler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <initializer_list>
#include <memory>
#include <random>
#include <vector>

namespace
{
// The literal algorithm's smoothers, filters and denormal mode, from the
// engine's parts (EngineTests holds those bit for bit against JUCE's); its
// filter step is written out here, in the transposed direct form II.
struct EngineParts
{
    using Smoother = engine::LinearSmoother;
    using NoDenormals = engine::ScopedFlushDenormals;

    struct Filter
    {
        engine::Biquad coefficients;
        float s1 = 0.0f, s2 = 0.0f;

        void reset() { s1 = s2 = 0.0f; }

        float processSample (float x)
        {
            const auto& c = coefficients;
            const float y = c.b0 * x + s1;
            s1 = (c.b1 * x - c.a1 * y) + s2;
            s2 = c.b2 * x - c.a2 * y;
            return y;
        }
    };

    static engine::Biquad highPass (double sampleRate, float corner, float q) { return engine::highPass (sampleRate, corner, q); }
    static engine::Biquad lowPass (double sampleRate, float corner, float q) { return engine::lowPass (sampleRate, corner, q); }
};

struct Case
{
    const char* name;
    double sampleRate;
    bool monoInput;
    bool prepared;
    double seconds;
};

engine::DoublerParameters asEngineParameters (const LiteralDoublerParameters& p)
{
    return { p.bypass, p.voices, p.detune, p.timing, p.width, p.lowcut, p.doubles, p.dry, p.out };
}

// Full-scale test signal: noise plus a sweep, different on each channel
// (the same on both for a mono input).
std::vector<float> testSignal (int numSamples, double sampleRate, int channel, unsigned seed)
{
    std::vector<float> signal ((size_t) numSamples);
    std::mt19937 random (seed + (unsigned) channel);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    double phase = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        phase += 2.0 * 3.141592653589793 * (40.0 + 4000.0 * i / numSamples + 300.0 * channel) / sampleRate;
        signal[(size_t) i] = 0.5f * (float) std::sin (phase) + 0.5f * noise (random);
    }
    return signal;
}

struct Result
{
    float largestDifference = 0.0f;
    int blocks = 0;
    int publishedMismatches = 0;
    std::uint64_t digest = 14695981039346656037ull; // FNV-1a of every output sample's bits, left then right
};

void addToDigest (std::uint64_t& digest, const float* samples, int n)
{
    for (int i = 0; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        for (int byte = 0; byte < 4; ++byte)
            digest = (digest ^ ((bits >> (8 * byte)) & 0xffu)) * 1099511628211ull;
    }
}

Result compare (const Case& c)
{
    auto doubler = std::make_unique<engine::Doubler>();
    auto reference = std::make_unique<LiteralDoubler<EngineParts>>();
    LiteralDoublerParameters params;

    std::mt19937 random (1234);
    const auto pick = [&] (std::initializer_list<float> values) { return *(values.begin() + (int) (random() % values.size())); };

    params.voices = 1.0f;
    if (c.prepared)
    {
        doubler->setParameters (asEngineParameters (params));
        doubler->prepare (c.sampleRate);
        reference->params = params;
        reference->prepare (c.sampleRate);
    }

    const int total = (int) (c.seconds * c.sampleRate);
    const auto inputLeft = testSignal (total, c.sampleRate, 0, 7);
    const auto inputRight = c.monoInput ? inputLeft : testSignal (total, c.sampleRate, 1, 7);
    std::vector<float> oursL (8192), oursR (8192), theirsL (8192), theirsR (8192);
    Result result;

    for (int start = 0; start < total; ++result.blocks)
    {
        // Every few blocks one parameter jumps (continuous ones then ramp).
        if (random() % 3 == 0)
        {
            switch (random() % 10)
            {
                case 0: params.voices = params.voices > 0.5f ? 0.0f : 1.0f; break;
                case 1: params.detune = pick ({ 0.0f, 13.0f, 40.0f, 100.0f }); break;
                case 2: params.timing = pick ({ 0.0f, 35.0f, 77.0f, 100.0f }); break;
                case 3: params.width = pick ({ 0.0f, 50.0f, 100.0f }); break;
                case 4: params.lowcut = pick ({ 20.0f, 150.0f, 151.0f, 800.0f }); break;
                case 5: params.lowcut += 0.25f; break;
                case 6: params.doubles = pick ({ -24.0f, -4.0f, 6.0f }); break;
                case 7: params.dry = pick ({ 0.0f, 1.0f }); break;
                case 8: params.out = pick ({ -24.0f, 0.0f, 12.0f }); break;
                default: params.bypass = random() % 4 == 0 ? 1.0f : 0.0f; break;
            }
        }

        const int n = std::min (total - start, (int) pick ({ 0.0f, 1.0f, 7.0f, 64.0f, 333.0f, 512.0f, 2048.0f, 8192.0f }));
        std::copy_n (inputLeft.begin() + start, n, oursL.begin());
        std::copy_n (inputRight.begin() + start, n, oursR.begin());
        std::copy_n (inputLeft.begin() + start, n, theirsL.begin());
        std::copy_n (inputRight.begin() + start, n, theirsR.begin());

        doubler->setParameters (asEngineParameters (params));
        const auto readout = doubler->process (oursL.data(), oursR.data(), n);
        reference->params = params;
        reference->process (theirsL.data(), theirsR.data(), n);

        addToDigest (result.digest, oursL.data(), n);
        addToDigest (result.digest, oursR.data(), n);
        for (int i = 0; i < n; ++i)
        {
            const auto k = (size_t) i;
            result.largestDifference = std::max ({ result.largestDifference, std::abs (oursL[k] - theirsL[k]), std::abs (oursR[k] - theirsR[k]) });
        }

        const bool fourVoices = params.voices > 0.5f;
        for (size_t v = 0; v < (size_t) engine::kNumVoices; ++v)
        {
            const float pan = v >= 2 && ! fourVoices ? engine::kUnusedVoicePan : readout.pan[v];
            if (! (std::abs (pan - reference->voicePan[v]) <= 1.0e-6f && std::abs (readout.delayMs[v] - reference->voiceDelayMs[v]) <= 1.0e-4f
                   && std::abs (readout.cents[v] - reference->voiceCents[v]) <= 1.0e-4f))
                ++result.publishedMismatches;
        }
        if (! (std::abs (readout.outLevelDb - reference->outLevelDb) <= 1.0e-4f && std::abs (readout.inLevelDb - reference->inLevelDb) <= 1.0e-4f))
            ++result.publishedMismatches;

        start += n;
    }
    return result;
}

const char* nameOf (engine::InstructionSet set)
{
    switch (set)
    {
        case engine::InstructionSet::avx2: return "AVX2";
        case engine::InstructionSet::avx512: return "AVX-512";
        case engine::InstructionSet::neon: return "NEON";
        case engine::InstructionSet::generic: break;
    }
    return "generic";
}
} // namespace

int main()
{
    const Case cases[] {
        { "48 kHz", 48000.0, false, true, 2.0 },
        { "44.1 kHz, mono in", 44100.0, true, true, 1.0 },
        { "8 kHz", 8000.0, false, true, 3.0 },
        { "768 kHz, the longest delay clamped", 768000.0, false, true, 0.5 },
        { "never prepared", 48000.0, false, false, 1.0 },
    };

    bool passed = true;
    const auto original = engine::instructionSetInUse();
    std::printf ("renderer picked here: %s\n", nameOf (original));
    std::uint64_t firstDigests[std::size (cases)] {};
    bool first = true;
    for (const auto set : { engine::InstructionSet::generic, engine::InstructionSet::avx2, engine::InstructionSet::avx512,
                            engine::InstructionSet::neon })
    {
        if (! engine::useInstructionSet (set))
            continue;

        for (size_t k = 0; k < std::size (cases); ++k)
        {
            const auto& c = cases[k];
            const auto r = compare (c);
            const bool sameAsFirst = first || r.digest == firstDigests[k];
            const bool ok = r.largestDifference == 0.0f && r.publishedMismatches == 0 && sameAsFirst;
            std::printf ("%s, %s: largest difference from the literal algorithm over %d blocks: %g%s%s\n", nameOf (set), c.name, r.blocks,
                         (double) r.largestDifference, r.publishedMismatches > 0 ? " (published values differ)" : "",
                         sameAsFirst ? "" : " (output differs from the first build's)");
            std::printf ("output digest, %s: %016llx\n", c.name, (unsigned long long) r.digest);
            firstDigests[k] = first ? r.digest : firstDigests[k];
            passed = passed && ok;
        }
        first = false;
    }
    engine::useInstructionSet (original);

    std::printf ("%s\n", passed ? "engine matches the literal algorithm" : "ENGINE DIFFERS FROM THE LITERAL ALGORITHM");
    return passed ? 0 : 1;
}
