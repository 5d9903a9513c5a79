#pragma once

#include <cstdint>

#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

namespace engine
{
// Flushes denormal results and operands to zero while in scope and restores
// the previous mode after (as juce::ScopedNoDenormals does): the filters'
// decaying tails would otherwise slow the processor down many times over.
class ScopedFlushDenormals final
{
public:
    ScopedFlushDenormals() noexcept
    {
#if defined(__SSE__) || defined(_M_X64)
        previous = _mm_getcsr();
        _mm_setcsr (previous | kFlushToZero | kDenormalsAreZero);
#elif defined(__aarch64__)
        asm volatile("mrs %0, fpcr"
                     : "=r"(previous));
        asm volatile("msr fpcr, %0"
                     :
                     : "r"(previous | kFlushToZero));
#endif
    }

    ~ScopedFlushDenormals()
    {
#if defined(__SSE__) || defined(_M_X64)
        _mm_setcsr (previous);
#elif defined(__aarch64__)
        asm volatile("msr fpcr, %0"
                     :
                     : "r"(previous));
#endif
    }

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;

private:
#if defined(__SSE__) || defined(_M_X64)
    static constexpr unsigned kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040;
    unsigned previous = 0;
#elif defined(__aarch64__)
    static constexpr std::uint64_t kFlushToZero = std::uint64_t { 1 } << 24;
    std::uint64_t previous = 0;
#endif
};
} // namespace engine
