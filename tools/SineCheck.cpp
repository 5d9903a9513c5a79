// Checks the engine's sines against the library for every float argument the
// engine can give them: the oscillators' sinesRoundedToFloat and
// cosinesRoundedToFloat over [0, 2 pi] and the pan's quarterSinesRoundedToFloat
// and quarterCosinesRoundedToFloat over [0, pi / 2], each against (float) std::sin or std::cos of the argument in
// double precision. Built once per instruction set the renderer is built for
// (`cmake --build <dir> --target sine-check`); a build the processor cannot
// run says so and passes. Takes a few minutes per build; `--stride N` checks
// every Nth float only (ctest runs it so, for a second or two).

#include "RoundedSine.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
using namespace lanes;

float fromBits (std::uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof (x));
    return x;
}

std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

// The instruction sets this program is compiled for, asked of the processor
// as the renderer's dispatch asks for them.
#if defined(__AVX512F__)
constexpr const char* kThisBuild = "AVX-512";
bool processorRunsThisBuild() { return __builtin_cpu_supports ("avx512f") != 0; }
#elif defined(__AVX2__)
constexpr const char* kThisBuild = "AVX2";
bool processorRunsThisBuild() { return __builtin_cpu_supports ("avx2") != 0 && __builtin_cpu_supports ("fma") != 0; }
#elif defined(VX_KERNEL_NEON)
constexpr const char* kThisBuild = "NEON";
bool processorRunsThisBuild() { return true; } // every 64-bit Arm processor has it
#else
constexpr const char* kThisBuild = "generic";
bool processorRunsThisBuild() { return true; }
#endif

// Every stride-th float from 0 to `last`, eight at a time; returns the mismatches.
template <typename Engine, typename Library>
long mismatches (const char* name, float last, std::uint32_t stride, Engine&& engine, Library&& library)
{
    const std::uint64_t end = bitsOf (last);
    long count = 0, wrong = 0;

    for (std::uint64_t first = 0; first <= end; first += 8 * (std::uint64_t) stride)
    {
        float x[8];
        Vec8d argument;
        for (std::uint64_t k = 0; k < 8; ++k)
        {
            const std::uint64_t bits = first + k * stride;
            x[k] = fromBits ((std::uint32_t) (bits > end ? end : bits));
            argument[k] = x[k];
        }

        const Vec8f result = engine (argument);
        for (int k = 0; k < 8; ++k, ++count)
        {
            const float expected = (float) library ((double) x[k]);
            if (bitsOf (result[k]) != bitsOf (expected) && wrong++ < 10)
                std::printf ("  %s (%a): %a, expected %a\n", name, (double) x[k], (double) result[k], (double) expected);
        }
    }

    std::printf ("%s: %ld arguments, %ld differ\n", name, count, wrong);
    return wrong;
}
} // namespace

int main (int argc, char** argv)
{
    std::uint32_t stride = 1;
    if (argc == 3 && std::strcmp (argv[1], "--stride") == 0 && std::atoi (argv[2]) > 0)
        stride = (std::uint32_t) std::atoi (argv[2]);
    else if (argc != 1)
    {
        std::printf ("usage: %s [--stride N]\n", argv[0]);
        return 2;
    }

    if (! processorRunsThisBuild())
    {
        std::printf ("This processor cannot run the %s build: nothing to check\n", kThisBuild);
        return 0;
    }

    const auto sine = [] (double x) { return std::sin (x); };
    const auto cosine = [] (double x) { return std::cos (x); };
    const float twoPi = 6.28318548f, halfPi = 1.57079637f; // the floats just above 2 pi and pi / 2

    long wrong = mismatches (
        "oscillator sine", twoPi, stride, [] (Vec8d x) { return sinesRoundedToFloat (x); }, sine);
    wrong += mismatches (
        "oscillator cosine", twoPi, stride, [] (Vec8d x) { return cosinesRoundedToFloat (x); }, cosine);
    wrong += mismatches (
        "pan sine", halfPi, stride, [] (Vec8d x) { return quarterSinesRoundedToFloat (x); }, sine);
    wrong += mismatches (
        "pan cosine", halfPi, stride, [] (Vec8d x) { return quarterCosinesRoundedToFloat (x); }, cosine);
    return wrong == 0 ? 0 : 1;
}
