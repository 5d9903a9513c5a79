// Renders a number of frames of noise through the engine (engine::Doubler)
// at 48 kHz in 512-frame blocks, at the default settings with 2 or 4 voices
// or with every continuous parameter ramping, with one renderer build, and
// prints nothing but errors. Needs no JUCE: tools/arm-instructions.sh runs it
// under qemu-aarch64 to count the instructions a frame costs on Arm, where a
// benchmark's times would only be the emulator's.
// Usage: VxEngineRun FRAMES defaults|ramping 2|4 generic|avx2|avx512|neon

#include "Doubler.h"
#include "DoublerVoices.h"
#include "RampingCase.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
bool instructionSetNamed (const char* name, engine::InstructionSet& set)
{
    const struct
    {
        const char* name;
        engine::InstructionSet set;
    } sets[] { { "generic", engine::InstructionSet::generic },
               { "avx2", engine::InstructionSet::avx2 },
               { "avx512", engine::InstructionSet::avx512 },
               { "neon", engine::InstructionSet::neon } };
    for (const auto& s : sets)
        if (std::strcmp (s.name, name) == 0)
        {
            set = s.set;
            return true;
        }
    return false;
}
} // namespace

int main (int argc, char** argv)
{
    engine::InstructionSet set {};
    const long frames = argc == 5 ? std::atol (argv[1]) : 0;
    const bool ramping = argc == 5 && std::strcmp (argv[2], "ramping") == 0;
    if (argc != 5 || frames <= 0 || ! (ramping || std::strcmp (argv[2], "defaults") == 0)
        || ! (std::strcmp (argv[3], "2") == 0 || std::strcmp (argv[3], "4") == 0) || ! instructionSetNamed (argv[4], set))
    {
        std::fprintf (stderr, "usage: %s FRAMES defaults|ramping 2|4 generic|avx2|avx512|neon\n", argv[0]);
        return 2;
    }
    if (! engine::useInstructionSet (set))
    {
        std::fprintf (stderr, "this processor cannot run the %s renderer\n", argv[4]);
        return 1;
    }

    constexpr int kBlock = 512;
    auto doubler = std::make_unique<engine::Doubler>();
    engine::DoublerParameters parameters;
    parameters.voices = std::strcmp (argv[3], "4") == 0 ? 1.0f : 0.0f;
    doubler->setParameters (parameters);
    doubler->prepare (48000.0);

    // About a second of noise, made before the first block and copied into
    // each block, so that a block costs the engine's work and a copy.
    constexpr int kNoiseBlocks = 94;
    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<float> noise ((size_t) (2 * kNoiseBlocks * kBlock));
    for (auto& sample : noise)
        sample = uniform (random);

    std::vector<float> left (kBlock), right (kBlock);
    for (long done = 0, block = 0; done < frames; done += kBlock, ++block)
    {
        const int n = (int) (frames - done < kBlock ? frames - done : kBlock);
        const float* const source = noise.data() + 2 * (block % kNoiseBlocks) * kBlock;
        std::memcpy (left.data(), source, sizeof (float) * (size_t) n);
        std::memcpy (right.data(), source + kBlock, sizeof (float) * (size_t) n);
        if (ramping)
        {
            setRampingValues (parameters, block);
            doubler->setParameters (parameters);
        }
        doubler->process (left.data(), right.data(), n);
    }
    return 0;
}
