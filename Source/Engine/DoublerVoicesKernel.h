// The body of engine::VX_KERNEL_NAMESPACE::renderChunk, included once per
// instruction set (DoublerVoices.cpp, DoublerVoicesAvx2.cpp,
// DoublerVoicesAvx512.cpp, DoublerVoicesNeon.cpp with VX_KERNEL_NEON). The
// builds differ in lane width and in a few instructions (floor, gathers or
// table lookups, lane tests, fused multiply-adds inside the sine
// approximations), never in a result: every value the algorithm defines
// is the same IEEE single operation in the same order, no product of it is
// fused into an addition, and every sine is the correctly rounded float.
//
// The work runs in stages over the whole chunk, most of them eight samples at
// a time: the delay line input, the oscillator phases, their sines, each
// voice's delay and tap, the voice filters (a recursion over time, so the four
// voices side by side), and the pan and output stage. The filter loop also
// makes the next chunk's oscillator sines and this chunk's moving pan gains,
// whose independent work fills the time the recursion waits on itself.

#if ! defined(VX_KERNEL_NAMESPACE)
 #error "Define VX_KERNEL_NAMESPACE before including this file"
#endif

#include "DoublerVoices.h"
#include "RoundedSine.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
 #include <immintrin.h>
#endif
#if defined(VX_KERNEL_NEON)
 #include <arm_neon.h>
#endif

#if defined(__clang__)
 #pragma clang fp contract(off)
#endif

namespace engine::VX_KERNEL_NAMESPACE
{
namespace
{
using namespace lanes;

// A tap keeps four neighbours inside the line and two samples behind the write position.
constexpr float kLongestDelaySamples = (float) (kDelayLineSize - 4);
constexpr float kShortestDelaySamples = 2.0f;

// Input samples larger than this (about +600 dBFS) or not finite enter the
// delay line as silence: the interpolation and the filters would overflow on
// them and keep NaN in their state for good.
constexpr float kLargestLineInput = 1.0e30f;

constexpr Vec8i kIota { 0, 1, 2, 3, 4, 5, 6, 7 };

constexpr int roundUpToEight (int n) noexcept { return (n + 7) & ~7; }

// Own helpers rather than std::min and std::max: an out-of-line copy of a
// library template made in this file could be picked for the whole program.
constexpr int smaller (int a, int b) noexcept { return b < a ? b : a; }
constexpr float larger (float a, float b) noexcept { return a < b ? b : a; }


//==============================================================================
inline Vec8f load8 (const float* p) noexcept
{
    Vec8f v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline void store8 (float* p, Vec8f v) noexcept { std::memcpy (p, &v, sizeof (v)); }

inline Vec4f load4 (const float* p) noexcept
{
    Vec4f v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline void store4 (float* p, Vec4f v) noexcept { std::memcpy (p, &v, sizeof (v)); }

// The first `count` samples of p, zeros after them.
inline Vec8f loadPartial (const float* p, int count) noexcept
{
    if (count == 8)
        return load8 (p);

    Vec8f v {};
    std::memcpy (&v, p, sizeof (float) * (size_t) count);
    return v;
}

inline void storePartial (float* p, Vec8f v, int count) noexcept
{
    if (count == 8)
        store8 (p, v);
    else
        std::memcpy (p, &v, sizeof (float) * (size_t) count);
}

inline Vec8f splat (float x) noexcept { return Vec8f { x, x, x, x, x, x, x, x }; }

#if defined(VX_KERNEL_NEON)
// An eight-lane vector is two NEON registers: its halves, and the halves joined.
inline float32x4_t lowHalfOf (Vec8f v) noexcept { return (float32x4_t) __builtin_shufflevector (v, v, 0, 1, 2, 3); }
inline float32x4_t highHalfOf (Vec8f v) noexcept { return (float32x4_t) __builtin_shufflevector (v, v, 4, 5, 6, 7); }
inline uint32x4_t lowHalfOf (Vec8i v) noexcept { return (uint32x4_t) __builtin_shufflevector (v, v, 0, 1, 2, 3); }
inline uint32x4_t highHalfOf (Vec8i v) noexcept { return (uint32x4_t) __builtin_shufflevector (v, v, 4, 5, 6, 7); }

template <typename Half>
inline auto joined (Half low, Half high) noexcept
{
    using Lanes = std::conditional_t<std::is_same_v<Half, float32x4_t>, Vec4f, Vec4i>;
    return __builtin_shufflevector ((Lanes) low, (Lanes) high, 0, 1, 2, 3, 4, 5, 6, 7);
}
#endif

inline Vec8f select (Vec8i mask, Vec8f ifTrue, Vec8f ifFalse) noexcept
{
#if defined(__AVX__)
    return (Vec8f) _mm256_blendv_ps ((__m256) ifFalse, (__m256) ifTrue, (__m256) mask);
#elif defined(VX_KERNEL_NEON)
    return joined (vbslq_f32 (lowHalfOf (mask), lowHalfOf (ifTrue), lowHalfOf (ifFalse)),
                   vbslq_f32 (highHalfOf (mask), highHalfOf (ifTrue), highHalfOf (ifFalse)));
#else
    return (Vec8f) ((mask & (Vec8i) ifTrue) | (~mask & (Vec8i) ifFalse));
#endif
}

inline Vec8f larger (Vec8f a, Vec8f b) noexcept
{
#if defined(__AVX__)
    return (Vec8f) _mm256_max_ps ((__m256) a, (__m256) b);
#else
    return select ((Vec8i) (a < b), b, a);
#endif
}

inline Vec4f select (Vec4i mask, Vec4f ifTrue, Vec4f ifFalse) noexcept
{
#if defined(VX_KERNEL_NEON)
    return (Vec4f) vbslq_f32 ((uint32x4_t) mask, (float32x4_t) ifTrue, (float32x4_t) ifFalse);
#else
    return (Vec4f) ((mask & (Vec4i) ifTrue) | (~mask & (Vec4i) ifFalse));
#endif
}

inline Vec8f absolute (Vec8f x) noexcept { return (Vec8f) ((Vec8i) x & 0x7fffffff); }

inline bool anyLane (Vec8i mask) noexcept
{
#if defined(__AVX__)
    return _mm256_movemask_ps ((__m256) mask) != 0;
#elif defined(VX_KERNEL_NEON)
    return vmaxvq_u32 (vorrq_u32 (lowHalfOf (mask), highHalfOf (mask))) != 0;
#else
    int any = 0;
    for (int k = 0; k < 8; ++k)
        any |= mask[k];
    return any != 0;
#endif
}

// The lanes are levels, never NaN or -0, where NEON's maximum and the
// comparison agree.
inline float largestLane (Vec8f x) noexcept
{
#if defined(VX_KERNEL_NEON)
    return vmaxvq_f32 (vmaxq_f32 (lowHalfOf (x), highHalfOf (x)));
#else
    float largest = x[0];
    for (int k = 1; k < 8; ++k)
        largest = larger (largest, x[k]);
    return largest;
#endif
}

inline Vec8i floorToInt (Vec8f x) noexcept
{
#if defined(__AVX__)
    return (Vec8i) _mm256_cvttps_epi32 (_mm256_floor_ps ((__m256) x));
#elif defined(VX_KERNEL_NEON)
    // Conversion rounding toward minus infinity: the floor in one step.
    return joined (vcvtmq_s32_f32 (lowHalfOf (x)), vcvtmq_s32_f32 (highHalfOf (x)));
#else
    const Vec8i truncated = __builtin_convertvector(x, Vec8i);
    return truncated + (Vec8i) (__builtin_convertvector(truncated, Vec8f) > x);
#endif
}


inline void transpose (Vec4f& a, Vec4f& b, Vec4f& c, Vec4f& d) noexcept
{
    const Vec4f ab01 = __builtin_shufflevector (a, b, 0, 4, 1, 5);
    const Vec4f ab23 = __builtin_shufflevector (a, b, 2, 6, 3, 7);
    const Vec4f cd01 = __builtin_shufflevector (c, d, 0, 4, 1, 5);
    const Vec4f cd23 = __builtin_shufflevector (c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector (ab01, cd01, 0, 1, 4, 5);
    b = __builtin_shufflevector (ab01, cd01, 2, 3, 6, 7);
    c = __builtin_shufflevector (ab23, cd23, 0, 1, 4, 5);
    d = __builtin_shufflevector (ab23, cd23, 2, 3, 6, 7);
}

// Eight rows of eight (r0 .. r7, lane o of row i) into columns:
// out[o * kChunk + column + i].
inline void transposeInto (Vec8f r0, Vec8f r1, Vec8f r2, Vec8f r3, Vec8f r4, Vec8f r5, Vec8f r6, Vec8f r7, float* out, int column) noexcept
{
    const auto pairLow = [] (Vec8f a, Vec8f b) { return __builtin_shufflevector (a, b, 0, 8, 1, 9, 4, 12, 5, 13); };
    const auto pairHigh = [] (Vec8f a, Vec8f b) { return __builtin_shufflevector (a, b, 2, 10, 3, 11, 6, 14, 7, 15); };
    const auto quadLow = [] (Vec8f a, Vec8f b) { return __builtin_shufflevector (a, b, 0, 1, 8, 9, 4, 5, 12, 13); };
    const auto quadHigh = [] (Vec8f a, Vec8f b) { return __builtin_shufflevector (a, b, 2, 3, 10, 11, 6, 7, 14, 15); };
    const auto halfLow = [] (Vec8f a, Vec8f b) { return __builtin_shufflevector (a, b, 0, 1, 2, 3, 8, 9, 10, 11); };
    const auto halfHigh = [] (Vec8f a, Vec8f b) { return __builtin_shufflevector (a, b, 4, 5, 6, 7, 12, 13, 14, 15); };

    const Vec8f t0 = pairLow (r0, r1), t1 = pairHigh (r0, r1), t2 = pairLow (r2, r3), t3 = pairHigh (r2, r3);
    const Vec8f t4 = pairLow (r4, r5), t5 = pairHigh (r4, r5), t6 = pairLow (r6, r7), t7 = pairHigh (r6, r7);

    const Vec8f u0 = quadLow (t0, t2), u1 = quadHigh (t0, t2), u2 = quadLow (t1, t3), u3 = quadHigh (t1, t3);
    const Vec8f u4 = quadLow (t4, t6), u5 = quadHigh (t4, t6), u6 = quadLow (t5, t7), u7 = quadHigh (t5, t7);

    float* const at = out + column;
    store8 (at, halfLow (u0, u4));
    store8 (at + kChunk, halfLow (u1, u5));
    store8 (at + 2 * kChunk, halfLow (u2, u6));
    store8 (at + 3 * kChunk, halfLow (u3, u7));
    store8 (at + 4 * kChunk, halfHigh (u0, u4));
    store8 (at + 5 * kChunk, halfHigh (u1, u5));
    store8 (at + 6 * kChunk, halfHigh (u2, u6));
    store8 (at + 7 * kChunk, halfHigh (u3, u7));
}

//==============================================================================
// Which voices are heard in this chunk: voices 3 and 4 are skipped at the
// samples where their gain is below kSilentVoiceGain. The gain is a linear
// ramp or steady within a block, so "some samples" happens at most once per
// change of the voice count.
enum class Voices
{
    two,     // voices 3 and 4 skipped throughout
    four,    // all four heard throughout
    changing // voices 3 and 4 heard at some samples only
};

Voices voicesIn (const SmoothedChunk& s, int n) noexcept
{
    if (s.steady[smoothed::fourVoiceMix])
        return s.values[smoothed::fourVoiceMix][0] < kSilentVoiceGain ? Voices::two : Voices::four;

    int heard = 0;
    for (int i = 0; i < n; ++i)
        heard += s.values[smoothed::fourVoiceMix][i] < kSilentVoiceGain ? 0 : 1;

    return heard == 0 ? Voices::two : heard == n ? Voices::four
                                                 : Voices::changing;
}

inline Vec8i heardMask (const SmoothedChunk& s, int i) noexcept
{
    return ~(Vec8i) (load8 (s.values[smoothed::fourVoiceMix] + i) < kSilentVoiceGain);
}

//==============================================================================
// The mono sum of each sample enters the delay line: straight in where the
// chunk fits before the ring's end, else through a buffer in two parts.
void writeInput (VoiceBlock& b, const float* left, const float* right, int n) noexcept
{
    alignas (32) float mono[kChunk];
    const bool fits = b.writePos + n <= kDelayLineSize;
    float* const destination = fits ? b.delayLine + b.writePos : mono;
    Vec8f peak {};

    for (int i = 0; i < n; i += 8)
    {
        const int count = smaller (8, n - i);
        const Vec8f sum = (loadPartial (left + i, count) + loadPartial (right + i, count)) * 0.5f;
        const Vec8f lineInput = select ((Vec8i) (absolute (sum) <= kLargestLineInput), sum, splat (0.0f));
        storePartial (destination + i, lineInput, count);
        peak = select ((Vec8i) (absolute (lineInput) > peak), absolute (lineInput), peak);
    }

    if (! fits)
    {
        const int beforeTheEnd = kDelayLineSize - b.writePos;
        std::memcpy (b.delayLine + b.writePos, mono, sizeof (float) * (size_t) beforeTheEnd);
        std::memcpy (b.delayLine, mono + beforeTheEnd, sizeof (float) * (size_t) (n - beforeTheEnd));
    }

    b.inPeak = larger (b.inPeak, largestLane (peak));
}

// One step of the eight oscillators, each wrapped once into [0, 1) where it
// may reach 1.
template <bool mayWrap>
inline Vec8f advanced (Vec8f p, Vec8f increment) noexcept
{
    p = p + increment;
    if constexpr (mayWrap)
        p = p - select ((Vec8i) (p >= 1.0f), splat (1.0f), splat (0.0f));
    return p;
}

// The phases of n steps, eight steps at a time, turned from rows (one per
// step) into columns (one per oscillator) as they are made.
template <bool mayWrap>
Vec8f advanceInto (Vec8f p, Vec8f increment, float* phase, int n) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const Vec8f r0 = advanced<mayWrap> (p, increment);
        const Vec8f r1 = advanced<mayWrap> (r0, increment);
        const Vec8f r2 = advanced<mayWrap> (r1, increment);
        const Vec8f r3 = advanced<mayWrap> (r2, increment);
        const Vec8f r4 = advanced<mayWrap> (r3, increment);
        const Vec8f r5 = advanced<mayWrap> (r4, increment);
        const Vec8f r6 = advanced<mayWrap> (r5, increment);
        const Vec8f r7 = advanced<mayWrap> (r6, increment);
        transposeInto (r0, r1, r2, r3, r4, r5, r6, r7, phase, i);
        p = r7;
    }

    if (i < n)
    {
        // The last, partial group: its entries past n repeat the last phase.
        Vec8f r[8];
        for (int k = 0; k < 8; ++k)
        {
            if (i + k < n)
                p = advanced<mayWrap> (p, increment);
            r[k] = p;
        }
        transposeInto (r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], phase, i);
    }

    return p;
}

// Both oscillators of every voice advance, heard or not, each wrapped once
// into [0, 1). phase[o * kChunk + i] is oscillator o's phase at sample i; entries from n
// to the next multiple of 8 repeat the last.
void advanceOscillators (VoiceBlock& b, float* phase, int n) noexcept
{
    // Whether an oscillator can reach 1 within n steps: each float addition
    // below 1 rounds by at most 2^-25, so this errs on the safe side only.
    bool mayWrap = false;
    for (int o = 0; o < kNumOscillators; ++o)
        mayWrap = mayWrap || (double) b.phase[o] + n * ((double) b.increment[o] + 0x1p-24) >= 1.0 - 0x1p-20;

    const Vec8f p = load8 (b.phase), increment = load8 (b.increment);
    store8 (b.phase, mayWrap ? advanceInto<true> (p, increment, phase, n) : advanceInto<false> (p, increment, phase, n));
}

// Lists where each sine item's eight samples lie in the phases and in the
// sines (o * kChunk + i) for the voices heard and n samples: oscillators A and
// B of voice 1 first, then of voice 2 and so on. Returns the number of items.
constexpr int listSineItems (std::uint16_t* at, int heardVoices, int n) noexcept
{
    int items = 0;
    for (int v = 0; v < heardVoices; ++v)
        for (const int o : { v, kNumVoices + v })
            for (int i = 0; i < n; i += 8)
                at[items++] = (std::uint16_t) (o * kChunk + i);
    return items;
}

// The oscillator sines of a chunk, sin (2 pi phase), for the oscillators of
// the voices heard in it, as items of eight samples of one oscillator. The
// items can be run in portions: the filter loop of the chunk before runs them
// alongside its recursion, whose latency would otherwise leave the processor
// idle.
struct OscillatorSines
{
    alignas (32) float phase[kNumOscillators * kChunk]; // oscillator o from o * kChunk

    float* sine = nullptr;
    const std::uint16_t* offsets = nullptr;
    int items = 0, done = 0;

    struct OffsetList
    {
        std::uint16_t at[kNumOscillators * kChunk / 8];
    };

    // The items' places for each number of groups of eight samples in a
    // chunk: fixed lists whose first items are those of the first voices.
    struct OffsetTable
    {
        OffsetList forGroups[kChunk / 8];
    };

    static constexpr OffsetTable kOffsets = [] {
        OffsetTable table {};
        for (int groups = 1; groups <= kChunk / 8; ++groups)
            listSineItems (table.forGroups[groups - 1].at, kNumVoices, 8 * groups);
        return table;
    }();

    // The oscillators advance by n samples; the sines of those of the heard
    // voices are queued, to be made into b.sine.
    void start (VoiceBlock& b, int heardVoices, int n) noexcept
    {
        advanceOscillators (b, phase, n);
        sine = b.sine;
        done = 0;

        const int groups = roundUpToEight (n) / 8;
        offsets = kOffsets.forGroups[groups - 1].at;
        items = 2 * heardVoices * groups;
    }

    void run (int count) noexcept
    {
        const int end = smaller (items, done + count);
        for (int k = done; k < end; ++k)
        {
            const Vec8d argument = __builtin_convertvector(kTwoPi * load8 (phase + offsets[k]), Vec8d);
            store8 (sine + offsets[k], sinesRoundedToFloat (argument));
        }
        done = end;
    }

    void finish() noexcept { run (items - done); }
};

//==============================================================================
// The four neighbours of each lane's read position: line[i0 - 1 .. i0 + 2],
// wrapped around the ring.
struct Neighbours
{
    Vec8f before, at, after, twoAfter;
};

inline Neighbours neighbours (const float* line, Vec8i i0) noexcept
{
    // Usually the eight positions are consecutive and clear of the ring's end:
    // four plain loads.
    const int first = i0[0] - 1;
    if (first >= 0 && first + 11 <= kDelayLineSize && ! anyLane (i0 != i0[0] + kIota))
        return { load8 (line + first), load8 (line + first + 1), load8 (line + first + 2), load8 (line + first + 3) };

#if defined(__AVX2__)
    // While the delay moves, a group's positions stay nearly consecutive (the
    // delay changes by far less than a sample per sample): all four
    // neighbours of every lane then lie among sixteen samples from the
    // first, picked out of registers instead of gathered from memory.
    const Vec8i within = (i0 - 1) - first; // where each lane's "before" sample lies in the window
    if (first >= 0 && first + 16 <= kDelayLineSize && ! anyLane ((within < 0) | (within > 12)))
    {
 #if defined(__AVX512F__)
            // Only the low eight lanes are used. GCC's intrinsics fill the rest
            // from an undefined value, which its maybe-uninitialized warning
            // reports from inside its own header.
  #if defined(__GNUC__) && ! defined(__clang__)
   #pragma GCC diagnostic push
   #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  #endif
        const __m512 window = _mm512_loadu_ps (line + first);
        const auto pick = [window, within] (int offset) {
            const __m512i index = _mm512_castsi256_si512 ((__m256i) (within + offset));
            return (Vec8f) _mm512_castps512_ps256 (_mm512_permutexvar_ps (index, window));
        };
  #if defined(__GNUC__) && ! defined(__clang__)
   #pragma GCC diagnostic pop
  #endif
 #else
        const __m256 low = _mm256_loadu_ps (line + first), high = _mm256_loadu_ps (line + first + 8);
        const auto pick = [low, high, within] (int offset) {
            const Vec8i index = within + offset;
            return (Vec8f) _mm256_blendv_ps (_mm256_permutevar8x32_ps (low, (__m256i) index),
                                             _mm256_permutevar8x32_ps (high, (__m256i) index),
                                             (__m256) (index > 7));
        };
 #endif
        return { pick (0), pick (1), pick (2), pick (3) };
    }

    const auto tap = [line, i0] (int offset) { return (Vec8f) _mm256_i32gather_ps (line, (__m256i) ((i0 + offset) & kDelayLineMask), 4); };
    return { tap (-1), tap (0), tap (1), tap (2) };
#else
 #if defined(VX_KERNEL_NEON)
    // The same sixteen-sample window as a 64-byte table in four registers:
    // one table lookup picks the four bytes of each of four lanes' samples.
    const Vec8i within = (i0 - 1) - first;
    if (first >= 0 && first + 16 <= kDelayLineSize && ! anyLane ((within < 0) | (within > 12)))
    {
        const auto* const bytes = reinterpret_cast<const std::uint8_t*> (line + first);
        const uint8x16x4_t window { { vld1q_u8 (bytes), vld1q_u8 (bytes + 16), vld1q_u8 (bytes + 32), vld1q_u8 (bytes + 48) } };
        const auto pick = [&window, within] (int offset) {
            // Sample j (at most 15) is bytes 4j .. 4j + 3, in a lane's bytes from the lowest.
            const Vec8i index = (within + offset) * 0x04040404 + 0x03020100;
            return (Vec8f) joined (vreinterpretq_u32_u8 (vqtbl4q_u8 (window, vreinterpretq_u8_u32 (lowHalfOf (index)))),
                                   vreinterpretq_u32_u8 (vqtbl4q_u8 (window, vreinterpretq_u8_u32 (highHalfOf (index)))));
        };
        return { pick (0), pick (1), pick (2), pick (3) };
    }
 #endif
    Neighbours taps;
    for (int k = 0; k < 8; ++k)
    {
        taps.before[k] = line[(i0[k] - 1) & kDelayLineMask];
        taps.at[k] = line[i0[k] & kDelayLineMask];
        taps.after[k] = line[(i0[k] + 1) & kDelayLineMask];
        taps.twoAfter[k] = line[(i0[k] + 2) & kDelayLineMask];
    }
    return taps;
#endif
}

struct VoiceInputs
{
    const float* sineA;
    const float* sineB;
    const float* peakLog;  // detune * 20 * ln 2 / 1200 per sample
    const float* timingMs; // timing * 38 per sample
};

// Voice v's delay and its four-point cubic (Catmull-Rom) tap at every sample.
void voiceTaps (const VoiceBlock& b, const SmoothedChunk& s, const VoiceInputs& in, int v, float* delayMs, float* tap, int n) noexcept
{
    const float divisor = b.depthDivisor[v];
    const float share = b.timingShare[v];
    const float steadyDepthMs = 1000.0f * (in.peakLog[0] / divisor);

    for (int i = 0; i < n; i += 8)
    {
        const Vec8f modulation = kModulationWeightA * load8 (in.sineA + i) + kModulationWeightB * load8 (in.sineB + i);
        const Vec8f depthMs = s.steady[smoothed::detune] ? splat (steadyDepthMs) : 1000.0f * (load8 (in.peakLog + i) / divisor);
        const Vec8f delay = (kBaseDelayMs + depthMs * (1.0f + modulation)) + load8 (in.timingMs + i) * share;
        store8 (delayMs + i, delay);

        Vec8f delaySamples = b.samplesPerMs * delay;
        delaySamples = select ((Vec8i) (delaySamples > kLongestDelaySamples), splat (kLongestDelaySamples), delaySamples);
        delaySamples = select ((Vec8i) (delaySamples < kShortestDelaySamples), splat (kShortestDelaySamples), delaySamples);

        const Vec8f writePosition = __builtin_convertvector((b.writePos + i + kIota) & kDelayLineMask, Vec8f);
        const Vec8f readPos = writePosition - delaySamples;
        const Vec8i i0 = floorToInt (readPos);
        const Vec8f x = readPos - __builtin_convertvector(i0, Vec8f);

        const Neighbours t = neighbours (b.delayLine, i0);
        const Vec8f c0 = t.at;
        const Vec8f c1 = 0.5f * (t.after - t.before);
        const Vec8f c2 = t.before - 2.5f * t.at + 2.0f * t.after - 0.5f * t.twoAfter;
        const Vec8f c3 = 0.5f * (t.twoAfter - t.before) + 1.5f * (t.at - t.after);
        store8 (tap + i, ((c3 * x + c2) * x + c1) * x + c0);
    }
}

//==============================================================================
// Equal-power pan gains cos (angle) (left) and sin (angle) (right) of each
// voice heard: once while the width is steady, else at every sample, as items
// of eight samples of one voice that the filter loop runs alongside its
// recursion, like the oscillator sines.
struct PanGains
{
    // The pan law's angle (pan + 1) pi / 4, in double for the sines.
    template <typename Floats>
    static auto angleOf (Floats pan) noexcept
    {
        using Doubles = std::conditional_t<sizeof (Floats) == 16, Vec4d, Vec8d>;
        return __builtin_convertvector(((pan + 1.0f) * kPi) * 0.25f, Doubles);
    }

    alignas (32) float left[kNumVoices][kChunk];
    alignas (32) float right[kNumVoices][kChunk];
    const float* steadyLeft = nullptr; // the block's steady gains, one per voice
    const float* steadyRight = nullptr;

    const float* width = nullptr;
    int voices = 0, groups = 0, items = 0;
    int voice = 0, group = 0; // the next item

    void start (VoiceBlock& b, const SmoothedChunk& s, int heardVoices, int n) noexcept
    {
        voice = group = 0;

        if (s.steady[smoothed::width])
        {
            // The block's chunks mostly share one steady width: its gains are
            // made once.
            if (s.values[smoothed::width][0] != b.steadyWidth)
            {
                const Vec4f direction { kPanDirection[0], kPanDirection[1], kPanDirection[2], kPanDirection[3] };
                const Vec4d angle = angleOf (direction * s.values[smoothed::width][0]);
                store4 (b.steadyPanLeft, quarterCosinesRoundedToFloat (angle));
                store4 (b.steadyPanRight, quarterSinesRoundedToFloat (angle));
                b.steadyWidth = s.values[smoothed::width][0];
            }

            steadyLeft = b.steadyPanLeft;
            steadyRight = b.steadyPanRight;
            voices = groups = items = 0;
            return;
        }

        width = s.values[smoothed::width];
        voices = heardVoices;
        groups = roundUpToEight (n) / 8;
        items = voices * groups;
    }

    void run (int count) noexcept
    {
        for (; count > 0 && voice < voices; --count)
        {
            const int i = 8 * group;
            const Vec8d angle = angleOf (kPanDirection[voice] * load8 (width + i));
            store8 (left[voice] + i, quarterCosinesRoundedToFloat (angle));
            store8 (right[voice] + i, quarterSinesRoundedToFloat (angle));

            if (++group == groups)
            {
                group = 0;
                ++voice;
            }
        }
    }

    void finish() noexcept { run (items); }
};

//==============================================================================
// One step of four second-order filters, one per lane, exactly as
// juce::dsp::IIR::Filter::processSample computes it.
template <typename Floats, typename Mask>
struct BiquadLanesOf
{
    Floats b0, b1, b2, a1, a2;
    Floats s1, s2;

    Floats process (Floats x) noexcept
    {
        const Floats y = (b0 * x) + s1;
        s1 = (b1 * x) - (a1 * y) + s2;
        s2 = (b2 * x) - (a2 * y);
        return y;
    }

    // Lanes outside `active` keep their state.
    Floats process (Floats x, Mask active) noexcept
    {
        const Floats y = (b0 * x) + s1;
        s1 = select (active, (b1 * x) - (a1 * y) + s2, s1);
        s2 = select (active, (b2 * x) - (a2 * y), s2);
        return y;
    }
};

using BiquadLanes = BiquadLanesOf<Vec4f, Vec4i>;

// The four voices' filters of one kind, and their state put back.
BiquadLanes voiceLanes (const VoiceFilters& f) noexcept
{
    return { load4 (f.b0), load4 (f.b1), load4 (f.b2), load4 (f.a1), load4 (f.a2), load4 (f.s1), load4 (f.s2) };
}

void storeState (const BiquadLanes& lanes, VoiceFilters& f) noexcept
{
    store4 (f.s1, lanes.s1);
    store4 (f.s2, lanes.s2);
}

// The work the filter loop does beside its recursion: the next chunk's
// oscillator sines and this chunk's moving pan gains, spread evenly over the
// loop's portions (groups of eight samples, or four).
struct SideWork
{
    OscillatorSines& sines;
    PanGains& pan;
    int sinesPerPortion = 0, pansPerPortion = 0;

    // The loop calls afterPortion `portions` times.
    SideWork (OscillatorSines& s, PanGains& p, int portions) noexcept : sines (s), pan (p)
    {
        if (portions > 0)
        {
            sinesPerPortion = (sines.items - sines.done + portions - 1) / portions;
            pansPerPortion = (pan.items + portions - 1) / portions;
        }
    }

    void afterPortion() noexcept
    {
        if (sinesPerPortion > 0)
            sines.run (sinesPerPortion);
        if (pansPerPortion > 0)
            pan.run (pansPerPortion);
    }

    void finish() noexcept
    {
        sines.finish();
        pan.finish();
    }
};

// The vectors of the pipelined filters of `heard` voices: a half holds one
// value per voice in its first `heard` lanes, a whole the high-passes (low
// half) and the low-passes (high half). Two voices' halves are four-lane
// vectors too: two-lane float vectors compile to instructions that valgrind,
// used to count the engine's instructions, cannot run.
template <int heard>
struct Pipeline;

template <>
struct Pipeline<2>
{
    using Half = Vec4f;
    using Whole = Vec4f;
    using Mask = Vec4i;
    static Whole join (Half low, Half high) noexcept { return __builtin_shufflevector (low, high, 0, 1, 4, 5); }
    static Half lowHalf (Whole v) noexcept { return __builtin_shufflevector (v, v, 0, 1, 0, 1); }
    static Half highHalf (Whole v) noexcept { return __builtin_shufflevector (v, v, 2, 3, 2, 3); }
};

template <>
struct Pipeline<4>
{
    using Half = Vec4f;
    using Whole = Vec8f;
    using Mask = Vec8i;
    static Whole join (Half low, Half high) noexcept { return __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7); }
    static Half lowHalf (Whole v) noexcept { return __builtin_shufflevector (v, v, 0, 1, 2, 3); }
    static Half highHalf (Whole v) noexcept { return __builtin_shufflevector (v, v, 4, 5, 6, 7); }
};

// Four steps of the four voices' pipelined filters, the taps and the outputs
// turned between voices and samples four at a time: high-pass inputs i ..
// i + 3, low-pass outputs i - 1 .. i + 2.
void fourSteps (BiquadLanesOf<Vec8f, Vec8i>& filters, Vec8f& y, const float (*tap)[kChunk], float (*filtered)[kChunk], int i) noexcept
{
    using P = Pipeline<4>;
    Vec4f x0 = load4 (tap[0] + i), x1 = load4 (tap[1] + i), x2 = load4 (tap[2] + i), x3 = load4 (tap[3] + i);
    transpose (x0, x1, x2, x3);

    y = filters.process (P::join (x0, P::lowHalf (y)));
    Vec4f y0 = P::highHalf (y);
    y = filters.process (P::join (x1, P::lowHalf (y)));
    Vec4f y1 = P::highHalf (y);
    y = filters.process (P::join (x2, P::lowHalf (y)));
    Vec4f y2 = P::highHalf (y);
    y = filters.process (P::join (x3, P::lowHalf (y)));
    Vec4f y3 = P::highHalf (y);

    transpose (y0, y1, y2, y3);
    store4 (filtered[0] + i - 1, y0);
    store4 (filtered[1] + i - 1, y1);
    store4 (filtered[2] + i - 1, y2);
    store4 (filtered[3] + i - 1, y3);
}

// High-pass then low-pass for the voices heard throughout (voices 1 and 2, or
// all four): one vector holds their high-passes and, one sample behind, their
// low-passes, which take the high-pass outputs of the step before. Each lane
// computes what its own filter computes; half the steps of running the two
// kinds one after the other.
template <int heard>
void filterHeardVoices (VoiceBlock& b, const float (*tap)[kChunk], float (*filtered)[kChunk], int n, SideWork& work) noexcept
{
    using P = Pipeline<heard>;
    using Half = typename P::Half;
    using Whole = typename P::Whole;
    using Mask = typename P::Mask;

    const auto loadHalf = [] (const float* p) {
        Half v {};
        std::memcpy (&v, p, sizeof (float) * heard);
        return v;
    };
    const auto storeHalf = [] (float* p, Half v) { std::memcpy (p, &v, sizeof (float) * heard); };
    const auto both = [&loadHalf] (const float* first, const float* second) { return P::join (loadHalf (first), loadHalf (second)); };
    const auto tapsAt = [tap] (int i) {
        Half x;
        for (int v = 0; v < heard; ++v)
            x[v] = tap[v][i];
        return x;
    };
    const auto storeAt = [filtered] (int i, Half y) {
        for (int v = 0; v < heard; ++v)
            filtered[v][i] = y[v];
    };

    const VoiceFilters& hp = b.lowCut;
    const VoiceFilters& lp = b.tone;
    BiquadLanesOf<Whole, Mask> filters { both (hp.b0, lp.b0), both (hp.b1, lp.b1), both (hp.b2, lp.b2), both (hp.a1, lp.a1),
                                         both (hp.a2, lp.a2), both (hp.s1, lp.s1), both (hp.s2, lp.s2) };

    Mask highPasses {}, lowPasses {};
    for (int v = 0; v < heard; ++v)
    {
        highPasses[v] = -1;
        lowPasses[heard + v] = -1;
    }

    // The first sample: the high-passes only.
    Whole y = filters.process (P::join (tapsAt (0), Half {}), highPasses);

    const auto step = [&] (int i) {
        y = filters.process (P::join (tapsAt (i), P::lowHalf (y)));
        storeAt (i - 1, P::highHalf (y));
    };

    int i = 1;
    for (; i + 8 <= n; i += 8)
    {
        if constexpr (heard == 4)
        {
            fourSteps (filters, y, tap, filtered, i);
            fourSteps (filters, y, tap, filtered, i + 4);
        }
        else
        {
            for (int k = 0; k < 8; ++k)
                step (i + k);
        }
        work.afterPortion();
    }

    work.finish();

    if constexpr (heard == 4)
        for (; i + 4 <= n; i += 4)
            fourSteps (filters, y, tap, filtered, i);

    for (; i < n; ++i)
        step (i);

    // The last sample's low-passes.
    y = filters.process (P::join (Half {}, P::lowHalf (y)), lowPasses);
    storeAt (n - 1, P::highHalf (y));

    for (i = n; i < roundUpToEight (n); ++i)
        storeAt (i, Half {});

    storeHalf (b.lowCut.s1, P::lowHalf (filters.s1));
    storeHalf (b.lowCut.s2, P::lowHalf (filters.s2));
    storeHalf (b.tone.s1, P::highHalf (filters.s1));
    storeHalf (b.tone.s2, P::highHalf (filters.s2));
}

// High-pass then low-pass for all four voices side by side while the voice
// count changes: voices 3 and 4 keep their filter state at the samples where
// they are skipped.
void filterChangingVoices (VoiceBlock& b, const SmoothedChunk& s, const float (*tap)[kChunk], float (*filtered)[kChunk], int n,
                           SideWork& work) noexcept
{
    BiquadLanes lowCut = voiceLanes (b.lowCut), tone = voiceLanes (b.tone);

    const auto step = [&] (Vec4f x, int i) {
        const std::int32_t heard = s.values[smoothed::fourVoiceMix][i] < kSilentVoiceGain ? 0 : -1;
        const Vec4i active { -1, -1, heard, heard };
        return tone.process (lowCut.process (x, active), active);
    };

    int i = 0;

    for (; i + 4 <= n; i += 4)
    {
        Vec4f x0 = load4 (tap[0] + i), x1 = load4 (tap[1] + i), x2 = load4 (tap[2] + i), x3 = load4 (tap[3] + i);
        transpose (x0, x1, x2, x3);

        Vec4f y0 = step (x0, i), y1 = step (x1, i + 1), y2 = step (x2, i + 2), y3 = step (x3, i + 3);
        transpose (y0, y1, y2, y3);
        store4 (filtered[0] + i, y0);
        store4 (filtered[1] + i, y1);
        store4 (filtered[2] + i, y2);
        store4 (filtered[3] + i, y3);

        work.afterPortion();
    }

    work.finish();

    for (; i < n; ++i)
    {
        const Vec4f y = step (Vec4f { tap[0][i], tap[1][i], tap[2][i], tap[3][i] }, i);
        for (int v = 0; v < kNumVoices; ++v)
            filtered[v][i] = y[v];
    }

    for (; i < roundUpToEight (n); ++i)
        for (int v = 0; v < kNumVoices; ++v)
            filtered[v][i] = 0.0f;

    storeState (lowCut, b.lowCut);
    storeState (tone, b.tone);
}

//==============================================================================
// Pan, wet sum and the output stage, in place; the output peak.
template <Voices voices>
void mixOutput (VoiceBlock& b, const SmoothedChunk& s, const float (*filtered)[kChunk], const PanGains& gains, float* left, float* right,
                int n) noexcept
{
    constexpr int heardVoices = voices == Voices::two ? 2 : kNumVoices;

    // The level normalisation for the four-voice mix.
    alignas (32) float norm[kChunk];
    const float steadyNorm = 1.0f / __builtin_sqrtf (1.0f + s.values[smoothed::fourVoiceMix][0]);
    if (! s.steady[smoothed::fourVoiceMix])
        for (int i = 0; i < roundUpToEight (n); ++i)
            norm[i] = 1.0f / __builtin_sqrtf (1.0f + s.values[smoothed::fourVoiceMix][i]);

    Vec8f peak {};

    for (int i = 0; i < n; i += 8)
    {
        // Lanes past n read zeros (the filtered voices too) and come out as zeros.
        const int count = smaller (8, n - i);
        const Vec8f inL = loadPartial (left + i, count), inR = loadPartial (right + i, count);
        Vec8f outL = inL, outR = inR;

        if (! b.bypassed)
        {
            const Vec8f gain = s.steady[smoothed::doublesGain] ? splat (s.values[smoothed::doublesGain][0]) : load8 (s.values[smoothed::doublesGain] + i);
            const Vec8f mix = s.steady[smoothed::fourVoiceMix] ? splat (s.values[smoothed::fourVoiceMix][0]) : load8 (s.values[smoothed::fourVoiceMix] + i);
            Vec8f wetL = splat (0.0f), wetR = splat (0.0f);

            for (int v = 0; v < heardVoices; ++v)
            {
                Vec8f amplitude = (load8 (filtered[v] + i) * gain) * (s.steady[smoothed::fourVoiceMix] ? splat (steadyNorm) : load8 (norm + i));
                if (v >= 2)
                    amplitude = amplitude * mix;

                const Vec8f toLeft = amplitude * (s.steady[smoothed::width] ? splat (gains.steadyLeft[v]) : load8 (gains.left[v] + i));
                const Vec8f toRight = amplitude * (s.steady[smoothed::width] ? splat (gains.steadyRight[v]) : load8 (gains.right[v] + i));

                if (v >= 2 && voices == Voices::changing)
                {
                    const Vec8i heard = heardMask (s, i);
                    wetL = select (heard, wetL + toLeft, wetL);
                    wetR = select (heard, wetR + toRight, wetR);
                }
                else
                {
                    wetL = wetL + toLeft;
                    wetR = wetR + toRight;
                }
            }

            outL = (kSqrtTwo * wetL + (b.dryOn ? inL : splat (0.0f))) * b.outGain;
            outR = (kSqrtTwo * wetR + (b.dryOn ? inR : splat (0.0f))) * b.outGain;
        }

        storePartial (left + i, outL, count);
        storePartial (right + i, outR, count);

        // A non-finite sample passed through by dry or bypass is no level and
        // would hold the meter at infinity: it counts as 0.
        const auto level = [] (Vec8f out) {
            const Vec8f magnitude = absolute (out);
            return (Vec8f) ((Vec8i) magnitude & (Vec8i) (magnitude <= std::numeric_limits<float>::max()));
        };
        peak = larger (peak, larger (level (outL), level (outR)));
    }

    b.outPeak = larger (b.outPeak, largestLane (peak));
}
} // namespace

//==============================================================================
void renderChunk (VoiceBlock& b, const SmoothedChunk& s, const SmoothedChunk* next, int nextN, float* left, float* right, int n) noexcept
{
    if (n <= 0)
        return;

    const Voices voices = voicesIn (s, n);
    const int heardVoices = voices == Voices::two ? 2 : kNumVoices;

    OscillatorSines sines;

    // Later chunks of a block find their sines made by the chunk before. The
    // first finds them made by the last block's final chunk if that guessed
    // its length and voices (hosts mostly keep one block size); otherwise the
    // oscillators go back to the last sample rendered and it makes its own.
    if (! b.sinesReady)
    {
        if (! (b.aheadLength == n && b.aheadVoices >= heardVoices))
        {
            if (b.aheadLength > 0)
                std::memcpy (b.phase, b.renderedPhase, sizeof (b.phase));
            sines.start (b, heardVoices, n);
            sines.finish();
        }
        b.aheadLength = 0;
    }

    writeInput (b, left, right, n);

    alignas (32) float peakLog[kChunk];
    alignas (32) float timingMs[kChunk];
    for (int i = 0; i < n; i += 8)
    {
        store8 (peakLog + i, ((s.steady[smoothed::detune] ? splat (s.values[smoothed::detune][0]) : load8 (s.values[smoothed::detune] + i)) * kDetuneRangeCents) * kLn2Over1200);
        store8 (timingMs + i, (s.steady[smoothed::timing] ? splat (s.values[smoothed::timing][0]) : load8 (s.values[smoothed::timing] + i)) * kTimingRangeMs);
    }

    alignas (32) float delayMs[kNumVoices][kChunk];
    alignas (32) float tap[kNumVoices][kChunk];
    for (int v = 0; v < heardVoices; ++v)
        voiceTaps (b, s, { b.sine + v * kChunk, b.sine + (kNumVoices + v) * kChunk, peakLog, timingMs }, v, delayMs[v], tap[v], n);

    b.lastAllVoices = ! (s.values[smoothed::fourVoiceMix][s.steady[smoothed::fourVoiceMix] ? 0 : n - 1] < kSilentVoiceGain);

    // The taps have read this chunk's sines: the next chunk's take their place.
    b.sinesReady = next != nullptr && nextN > 0;
    if (b.sinesReady)
    {
        sines.start (b, voicesIn (*next, nextN) == Voices::two ? 2 : kNumVoices, nextN);
    }
    else
    {
        // The block's last chunk. The oscillators' slopes for the published
        // pitch offsets, (float) std::cos (2 pi p) of each phase here; then the
        // next block's first sines, made in the filter loop below.
        store8 (b.lastCosine, cosinesRoundedToFloat (__builtin_convertvector(kTwoPi * load8 (b.phase), Vec8d)));
        std::memcpy (b.renderedPhase, b.phase, sizeof (b.phase));
        b.aheadLength = n;
        b.aheadVoices = b.lastAllVoices ? kNumVoices : 2;
        sines.start (b, b.aheadVoices, n);
    }

    PanGains gains;
    gains.start (b, s, heardVoices, n);

    alignas (32) float filtered[kNumVoices][kChunk];
    // The filter loops take eight samples at a time (four while the voice
    // count changes), from the second sample on.
    SideWork work (sines, gains, voices == Voices::changing ? n / 4 : (n - 1) / 8);
    if (voices == Voices::two)
        filterHeardVoices<2> (b, tap, filtered, n, work);
    else if (voices == Voices::four)
        filterHeardVoices<4> (b, tap, filtered, n, work);
    else
        filterChangingVoices (b, s, tap, filtered, n, work);

    if (voices == Voices::two)
        mixOutput<Voices::two> (b, s, filtered, gains, left, right, n);
    else if (voices == Voices::four)
        mixOutput<Voices::four> (b, s, filtered, gains, left, right, n);
    else
        mixOutput<Voices::changing> (b, s, filtered, gains, left, right, n);

    for (int v = 0; v < (b.lastAllVoices ? kNumVoices : 2); ++v)
    {
        b.lastDelayMs[v] = delayMs[v][n - 1];
        b.lastDepth[v] = peakLog[n - 1] / b.depthDivisor[v];
    }
    b.lastWidth = s.values[smoothed::width][s.steady[smoothed::width] ? 0 : n - 1];


    b.writePos = (b.writePos + n) & kDelayLineMask;
}
} // namespace engine::VX_KERNEL_NAMESPACE
