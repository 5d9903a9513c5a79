#pragma once

#include "DoublerConstants.h"

// The doubler's four voices, rendered up to kChunk samples at a time: the
// delay line input, the oscillators, each voice's delayed tap, its two
// filters, the pan and the output stage. Doubler (Doubler.h) keeps this state
// between blocks and hands over the smoothed parameters chunk by chunk.
namespace engine
{
constexpr int kNumOscillators = 8; // oscillator A of voices 1..4, then B of voices 1..4
constexpr int kChunk = 64;

// The parameters that ramp, in the order of SmoothedChunk's rows.
namespace smoothed
{
enum Index : int
{
    detune,       // "detune" as a fraction 0..1
    timing,       // "timing" as a fraction 0..1
    width,        // "width" as a fraction 0..1
    doublesGain,  // gain of the doubles
    fourVoiceMix, // weight of voices 3 and 4, 0..1
    count
};
}

// Second-order filters of the four voices (one lane each) in transposed direct
// form II, computed as juce::dsp::IIR::Filter computes them.
struct VoiceFilters
{
    float b0[kNumVoices], b1[kNumVoices], b2[kNumVoices], a1[kNumVoices], a2[kNumVoices];
    float s1[kNumVoices], s2[kNumVoices];
};

struct VoiceBlock
{
    float* delayLine = nullptr;
    int writePos = 0;
    float phase[kNumOscillators] {};
    float increment[kNumOscillators] {};
    float depthDivisor[kNumVoices] {};
    float timingShare[kNumVoices] {};
    VoiceFilters lowCut {}, tone {};
    float samplesPerMs = 48.0f;
    float outGain = 1.0f;
    bool bypassed = false, dryOn = true;

    float inPeak = 0.0f, outPeak = 0.0f;

    // The pan gains of the last steady width (-1: none yet).
    float steadyWidth = -1.0f;
    float steadyPanLeft[kNumVoices] {}, steadyPanRight[kNumVoices] {};

    // The oscillator sines of the chunk to render next, when made ahead.
    alignas (32) float sine[kNumOscillators * kChunk]; // oscillator o from o * kChunk
    bool sinesReady = false;

    // A block's last chunk makes the next block's first sines, on the guess
    // that it starts with a chunk as long and no more voices: aheadLength
    // samples for aheadVoices voices (0: none made). The oscillators' phases
    // are then that far ahead; those at the last sample rendered are kept.
    int aheadLength = 0, aheadVoices = 0;
    float renderedPhase[kNumOscillators] {};

    // The voices at the last sample rendered, for the published values.
    float lastDelayMs[kNumVoices] {}, lastDepth[kNumVoices] {};
    float lastWidth = 0.0f;
    bool lastAllVoices = false;
    float lastCosine[kNumOscillators] {}; // cos (2 pi phase) after a block's last chunk
};

// The smoothed parameters for up to kChunk samples, one row each. Entries
// from n up to the next multiple of 8 repeat the last value, so the renderer
// may read whole groups of eight. A steady parameter (one value throughout)
// is given only at [0].
struct SmoothedChunk
{
    alignas (32) float values[smoothed::count][kChunk];
    bool steady[smoothed::count] {};
};

// Renders n <= kChunk samples in place. The caller keeps n small enough that
// no tap can reach back to a position this chunk writes (the line is written
// first). Every sample comes out exactly as a sample-by-sample rendering
// would make it.
//
// `next` (nextN samples) is the block's following chunk, or nullptr after the
// last: its oscillators advance and their sines are made while this chunk's
// filters run. The chunks of a block are rendered in order with one
// VoiceBlock.
void renderChunk (VoiceBlock& block, const SmoothedChunk& smoothed, const SmoothedChunk* next, int nextN,
                  float* left, float* right, int n) noexcept;

// The instruction sets the renderer is built for. renderChunk uses the widest
// this processor runs, picked when the library loads; tests switch between
// them to check that every build renders the same bits. On x86-64 the
// generic build runs on any processor and AVX2 or AVX-512 where it has them;
// on 64-bit Arm, where every processor has NEON, the NEON build is used and
// the generic one is kept for the tests' comparison.
enum class InstructionSet
{
    generic,
    avx2,
    avx512,
    neon
};

bool canRun (InstructionSet set) noexcept;
bool useInstructionSet (InstructionSet set) noexcept; // false (and no change) where it cannot run
InstructionSet instructionSetInUse() noexcept;

// The same, built for one instruction set each.
namespace generic
{
void renderChunk (VoiceBlock&, const SmoothedChunk&, const SmoothedChunk*, int, float*, float*, int) noexcept;
}
namespace avx2
{
void renderChunk (VoiceBlock&, const SmoothedChunk&, const SmoothedChunk*, int, float*, float*, int) noexcept;
}
namespace avx512
{
void renderChunk (VoiceBlock&, const SmoothedChunk&, const SmoothedChunk*, int, float*, float*, int) noexcept;
}
namespace neon
{
void renderChunk (VoiceBlock&, const SmoothedChunk&, const SmoothedChunk*, int, float*, float*, int) noexcept;
}
} // namespace engine
