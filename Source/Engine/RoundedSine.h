#pragma once

#include "DoublerConstants.h"

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
 #include <immintrin.h>
#endif
#if defined(VX_KERNEL_NEON)
 #include <arm_neon.h>
#endif

// Four- and eight-lane vectors (GCC and Clang vector extensions) and the sine
// the engine uses for its oscillators and its pan: the float nearest the true
// sine (or cosine) of a float argument, four or eight at a time.
//
// A double-precision polynomial gives the sine to about 7e-14, and its
// rounding to float is checked lane by lane: where the polynomial's value lies
// too near the middle between two floats for the rounding to be certain, the
// lane is recomputed with std::sin or std::cos in double precision. So every
// result is exactly (float) std::sin ((double) x), at a fraction of the cost of
// as many library calls, and never more than one float step from std::sin (float).
//
// Everything here has internal linkage: the engine includes it into one
// translation unit per instruction set, and each must keep its own copy.
namespace lanes
{
using Vec4f = float __attribute__ ((vector_size (16)));
using Vec4i = std::int32_t __attribute__ ((vector_size (16)));
using Vec4d = double __attribute__ ((vector_size (32)));
using Vec4u = std::uint64_t __attribute__ ((vector_size (32)));
using Vec4l = std::int64_t __attribute__ ((vector_size (32)));

using Vec8f = float __attribute__ ((vector_size (32)));
using Vec8i = std::int32_t __attribute__ ((vector_size (32)));
using Vec8d = double __attribute__ ((vector_size (64)));
using Vec8u = std::uint64_t __attribute__ ((vector_size (64)));
using Vec8l = std::int64_t __attribute__ ((vector_size (64)));

// The float and integer vectors that go with four or eight doubles.
template <typename Doubles>
struct With;
template <>
struct With<Vec4d>
{
    using Floats = Vec4f;
    using Bits = Vec4u;
    using Mask = Vec4l;
    static constexpr int size = 4;
};
template <>
struct With<Vec8d>
{
    using Floats = Vec8f;
    using Bits = Vec8u;
    using Mask = Vec8l;
    static constexpr int size = 8;
};

#if defined(VX_KERNEL_NEON)
// Two doubles, one NEON register: the NEON build makes its sines two lanes at
// a time in these, so that no value of the polynomial spans two registers.
using Vec2f = float __attribute__ ((vector_size (8)));
using Vec2d = double __attribute__ ((vector_size (16)));
using Vec2u = std::uint64_t __attribute__ ((vector_size (16)));
using Vec2l = std::int64_t __attribute__ ((vector_size (16)));

template <>
struct With<Vec2d>
{
    using Floats = Vec2f;
    using Bits = Vec2u;
    using Mask = Vec2l;
    static constexpr int size = 2;
};

static inline bool anyLane (Vec2l mask) noexcept { return vmaxvq_u32 ((uint32x4_t) mask) != 0; }
#endif

// sin (r) / r as a polynomial in r * r (minimax, relative error), within
// 6.9e-14 relative for |r| <= pi / 2 + 0.01.
constexpr double kSinCoefficients[] { 0.9999999999999316, -0.16666666666413338, 0.008333333317792383,
                                      -0.00019841266230277496, 2.7556916731205534e-06, -2.5028934824051392e-08,
                                      1.5392788926539844e-10 };

using engine::kPiDouble;

// True where any lane of a comparison result is set.
static inline bool anyLane (Vec4l mask) noexcept
{
#if defined(__AVX__)
    return _mm256_movemask_pd ((__m256d) mask) != 0;
#else
    return ((mask[0] | mask[1]) | (mask[2] | mask[3])) != 0;
#endif
}

static inline bool anyLane (Vec8l mask) noexcept
{
#if defined(__AVX512F__)
    return _mm512_test_epi64_mask ((__m512i) mask, (__m512i) mask) != 0;
#else
    return anyLane (__builtin_shufflevector (mask, mask, 0, 1, 2, 3) | __builtin_shufflevector (mask, mask, 4, 5, 6, 7));
#endif
}

// x in every lane.
template <typename D>
static inline D broadcast (double x) noexcept
{
    D v;
    for (int k = 0; k < With<D>::size; ++k)
        v[k] = x;
    return v;
}

// a * b + c, rounded once where the processor has fused multiply-adds, else
// twice. Either is good enough for the approximations below, whose results
// are checked before they are used.
template <typename D>
static inline D mulAdd (D a, D b, D c) noexcept
{
#if defined(__AVX512F__)
    if constexpr (With<D>::size == 8)
        return (D) _mm512_fmadd_pd ((__m512d) a, (__m512d) b, (__m512d) c);
#endif
#if defined(__FMA__)
    if constexpr (With<D>::size == 4)
        return (D) _mm256_fmadd_pd ((__m256d) a, (__m256d) b, (__m256d) c);
#endif
#if defined(VX_KERNEL_NEON)
    if constexpr (With<D>::size == 2)
        return (D) vfmaq_f64 ((float64x2_t) c, (float64x2_t) a, (float64x2_t) b);
#endif
    return a * b + c;
}

template <typename D>
static inline D mulAdd (D a, double b, double c) noexcept
{
    return mulAdd (a, broadcast<D> (b), broadcast<D> (c));
}

// sin (r) for |r| <= pi / 2 (a few float steps beyond are as good).
template <typename D>
static inline D sineNearZero (D r) noexcept
{
    // Horner's scheme: the fewest operations; the engine has many sines in
    // flight at once, so the length of each one's chain matters less.
    const D u = r * r;
    D p = mulAdd (u, kSinCoefficients[6], kSinCoefficients[5]);
    p = mulAdd (p, u, broadcast<D> (kSinCoefficients[4]));
    p = mulAdd (p, u, broadcast<D> (kSinCoefficients[3]));
    p = mulAdd (p, u, broadcast<D> (kSinCoefficients[2]));
    p = mulAdd (p, u, broadcast<D> (kSinCoefficients[1]));
    p = mulAdd (p, u, broadcast<D> (kSinCoefficients[0]));
    return r * p;
}

// Pi in two parts (Cody and Waite): the high part has 33 significant bits, so
// small multiples of it are exact, and the two together are within 7e-27 of pi.
constexpr double kPiHigh = 3.1415926534682512;
constexpr double kPiLow = 1.2154201013012384e-10;

// sin (x) for 0 <= x < 2 pi (and a little beyond), reduced by the nearest
// multiple n of pi: x - n pi_high is exact (a number within a factor of two
// subtracted), so the reduced argument is within 1.2e-16 relative of its true
// value, however near x lies to a multiple of pi.
template <typename D>
static inline D sineReduced (D x) noexcept
{
    using Bits = typename With<D>::Bits;
    constexpr double kRoundingBias = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer

    const D biased = mulAdd (x, 1.0 / kPiDouble, kRoundingBias);
    const D n = biased - kRoundingBias;                                                     // nearest integer to x / pi
    const D r = mulAdd (n, broadcast<D> (-kPiLow), mulAdd (n, broadcast<D> (-kPiHigh), x)); // within [-pi/2, pi/2]
    const Bits signOfN = (Bits) biased << 63;
    return (D) ((Bits) sineNearZero (r) ^ signOfN);
}

// cos (x) for 0 <= x < 2 pi (and a little beyond), as sin (x + pi / 2)
// reduced by the nearest multiple n of pi: r = x - (n - 1/2) pi lies within
// [-pi/2, pi/2], and (n - 1/2) pi_high is exact (three bits times 33), so the
// reduced argument is as accurate as sineReduced's, also next to the zeros
// of the cosine, where r is small.
template <typename D>
static inline D cosineReduced (D x) noexcept
{
    using Bits = typename With<D>::Bits;
    constexpr double kRoundingBias = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer

    const D biased = mulAdd (x, 1.0 / kPiDouble, 0.5) + kRoundingBias;
    const D h = (biased - kRoundingBias) - 0.5; // n - 1/2, n the nearest integer to x / pi + 1/2
    const D r = mulAdd (h, broadcast<D> (-kPiLow), mulAdd (h, broadcast<D> (-kPiHigh), x));
    const Bits signOfN = (Bits) biased << 63; // sin (r + n pi) = (-1)^n sin (r)
    return (D) ((Bits) sineNearZero (r) ^ signOfN);
}

enum class Function
{
    sine,
    cosine
};

// result with its uncertain lanes recomputed in double precision: rare, and
// kept out of line so that the common path keeps its vectors in registers.
template <Function f, typename D, typename Floats, typename Mask>
[[gnu::noinline, gnu::cold]] static Floats recomputed (Floats result, Mask uncertain, D x) noexcept
{
    for (int k = 0; k < With<D>::size; ++k)
        if (uncertain[k] != 0)
            result[k] = (float) (f == Function::sine ? std::sin (x[k]) : std::cos (x[k]));

    return result;
}

// The float nearest f (x) in every lane, where approximate (x) gives f (x)
// as a double within 7.5e-14 relative: the polynomial's 6.9e-14, its
// evaluation, and the reduced argument's error (1.2e-16 relative).
//
// Where the approximation y lies between two floats is read off its low 29
// significand bits (2^28 is the midpoint). Within 2^14 of those units (at
// least 1.8e-12 relative) the rounding of the true value could differ; those
// lanes (about one in 16000) are recomputed.
//
// Without AVX-512 eight lanes go as two halves of four: the compilers handle
// vectors of eight doubles badly (they compare 64-bit lanes one by one, for
// instance). The NEON build goes on to pairs, its registers' width.
template <Function f, typename D, typename Approximate>
static inline typename With<D>::Floats roundedToFloat (D x, Approximate&& approximate) noexcept
{
#if ! defined(__AVX512F__)
    if constexpr (With<D>::size == 8)
        return __builtin_shufflevector (roundedToFloat<f> (__builtin_shufflevector (x, x, 0, 1, 2, 3), approximate),
                                        roundedToFloat<f> (__builtin_shufflevector (x, x, 4, 5, 6, 7), approximate),
                                        0, 1, 2, 3, 4, 5, 6, 7);
#endif
#if defined(VX_KERNEL_NEON)
    if constexpr (With<D>::size == 4)
        return __builtin_shufflevector (roundedToFloat<f> (__builtin_shufflevector (x, x, 0, 1), approximate),
                                        roundedToFloat<f> (__builtin_shufflevector (x, x, 2, 3), approximate), 0, 1, 2, 3);
#endif

    using Bits = typename With<D>::Bits;
    using Mask = typename With<D>::Mask;
    constexpr std::uint64_t kBelowMidpoint = (1ull << 14) - (1ull << 28);
    constexpr std::uint64_t kWindowBits = (1ull << 29) - (1ull << 15);

    const D y = approximate (x);
    const auto result = __builtin_convertvector(y, typename With<D>::Floats);
    const Mask uncertain = (Mask) ((((Bits) y + kBelowMidpoint) & kWindowBits) == 0);
    return anyLane (uncertain) ? recomputed<f> (result, uncertain, x) : result;
}

// (float) std::sin (x) for 0 <= x < 2 pi (the oscillators: x = 2 pi p, p in [0, 1)).
template <typename D>
static inline typename With<D>::Floats sinesRoundedToFloat (D x) noexcept
{
    return roundedToFloat<Function::sine> (x, [] (auto v) { return sineReduced (v); });
}

// (float) std::cos (x) for 0 <= x < 2 pi (the oscillators' slopes in the
// published pitch offsets).
template <typename D>
static inline typename With<D>::Floats cosinesRoundedToFloat (D x) noexcept
{
    return roundedToFloat<Function::cosine> (x, [] (auto v) { return cosineReduced (v); });
}

// (float) std::sin (x) and (float) std::cos (x) for x in [0, pi / 2] (the pan angles).
template <typename D>
static inline typename With<D>::Floats quarterSinesRoundedToFloat (D x) noexcept
{
    return roundedToFloat<Function::sine> (x, [] (auto v) { return sineNearZero (v); });
}

template <typename D>
static inline typename With<D>::Floats quarterCosinesRoundedToFloat (D x) noexcept
{
    // cos (x) = sin (pi / 2 - x), the difference taken in two parts as above.
    return roundedToFloat<Function::cosine> (x, [] (auto v) {
        using V = decltype (v);
        return sineNearZero ((broadcast<V> (0.5 * kPiHigh) - v) + 0.5 * kPiLow);
    });
}
} // namespace lanes
