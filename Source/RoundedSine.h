#pragma once

#include <cmath>
#include <cstdint>

// Four-lane vectors (GCC and Clang vector extensions) and the sine the engine
// uses for its oscillators and its pan: the float nearest the true sine of a
// float argument, four at a time.
//
// A double-precision polynomial gives the sine to about 3e-11, and its
// rounding to float is checked lane by lane: where the polynomial's value lies
// too near the middle between two floats for the rounding to be certain, the
// lane is recomputed with std::sin in double precision. So every result is
// exactly (float) std::sin ((double) x), at a fraction of the cost of four
// library calls, and never more than one float step from std::sin (float).
namespace lanes
{
using Vec4f = float __attribute__ ((vector_size (16)));
using Vec4i = std::int32_t __attribute__ ((vector_size (16)));
using Vec4d = double __attribute__ ((vector_size (32)));
using Vec4u = std::uint64_t __attribute__ ((vector_size (32)));

// sin (r) / r as a polynomial in r * r, within 3e-11 relative for |r| <= pi / 2.
constexpr double kSinCoefficients[] { 0.9999999999828987, -0.16666666616766046, 0.008333330972335897,
                                      -0.00019840860936730975, 2.7525257177933043e-06, -2.3888990292400988e-08 };

// Writes (float) std::sin (x) for four arguments of moderate size (|x| < 20).
inline void sinesRoundedToFloat (const Vec4d& x, Vec4f& result) noexcept
{
    constexpr double kRoundingBias = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
    constexpr std::uint64_t kAbsMask = 0x7fffffffffffffffull;
    constexpr std::uint64_t kExponentMask = 0x7ff0000000000000ull;
    constexpr std::uint64_t kSignBit = 0x8000000000000000ull;
    // The float neighbours of y are 2^e * 2^-23 apart where 2^e <= |y| < 2^(e+1);
    // y's own error is below 1e-10 * |y| + 1e-15 (the second part from the
    // reduction by a double pi).
    constexpr double kHalfGapLessRelativeError = 0x1p-24 - 2.0e-10;
    constexpr double kAbsoluteError = 1.0e-15;

    constexpr double kPi = 3.141592653589793;

    const Vec4d biased = x * (1.0 / kPi) + kRoundingBias;
    const Vec4d n = biased - kRoundingBias;   // nearest integer to x / pi
    const Vec4d r = x - n * kPi;              // within [-pi/2, pi/2]
    const Vec4u signOfN = (Vec4u) biased << 63;
    const Vec4d u = r * r;
    const Vec4d u2 = u * u;

    // Pairs of terms first (Estrin's scheme): a shorter chain of dependent
    // operations than Horner's, with the same few-ulp rounding error in double.
    const Vec4d p01 = u * kSinCoefficients[1] + kSinCoefficients[0];
    const Vec4d p23 = u * kSinCoefficients[3] + kSinCoefficients[2];
    const Vec4d p45 = u * kSinCoefficients[5] + kSinCoefficients[4];
    const Vec4d p = (p45 * u2 + p23) * u2 + p01;
    const Vec4d y = (Vec4d) ((Vec4u) (r * p) ^ signOfN);

    result = __builtin_convertvector (y, Vec4f);

    // Sign bit set where y is too near the middle between two floats (a
    // subtraction rather than a comparison: it stays vectorised on every target).
    const Vec4d distanceToFloat = (Vec4d) ((Vec4u) (y - __builtin_convertvector (result, Vec4d)) & kAbsMask);
    const Vec4d binade = (Vec4d) ((Vec4u) y & kExponentMask);
    const Vec4u uncertain = (Vec4u) ((binade * kHalfGapLessRelativeError - kAbsoluteError) - distanceToFloat) & kSignBit;

    if ((uncertain[0] | uncertain[1] | uncertain[2] | uncertain[3]) != 0)
        for (int k = 0; k < 4; ++k)
            if (uncertain[k] != 0)
                result[k] = (float) std::sin (x[k]);
}
} // namespace lanes
