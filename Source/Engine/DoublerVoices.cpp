// Routes each chunk to one of several builds of the same renderer, the generic one being compiled
// right here by the include below. The choice lives in one atomic, which starts as the widest set
// canRun accepts and changes only through useInstructionSet, after the same check. That check
// keeps rendererFor's null results from being called.
#define VX_KERNEL_NAMESPACE generic
#include "DoublerVoicesKernel.h"

#include <atomic>
#include <initializer_list>

#if ! defined(VX_HAVE_NEON_RENDERER)
 #define VX_HAVE_NEON_RENDERER 0
#endif

namespace engine
{
namespace
{
using Renderer = void (*) (VoiceBlock&, const SmoothedChunk&, const SmoothedChunk*, int, float*, float*, int) noexcept;

Renderer rendererFor (InstructionSet set) noexcept
{
    switch (set)
    {
#if VX_HAVE_X86_RENDERERS
        case InstructionSet::avx512: return avx512::renderChunk;
        case InstructionSet::avx2: return avx2::renderChunk;
#else
        case InstructionSet::avx512:
        case InstructionSet::avx2: return nullptr;
#endif
#if VX_HAVE_NEON_RENDERER
        case InstructionSet::neon: return neon::renderChunk;
#else
        case InstructionSet::neon: return nullptr;
#endif
        case InstructionSet::generic: break;
    }
    return generic::renderChunk;
}

InstructionSet widestAvailable() noexcept
{
    // Order is preference: the first set that runs wins, so a processor with AVX2 and FMA but no
    // AVX-512 fails the first test and gets avx2.
    for (const auto set : { InstructionSet::avx512, InstructionSet::avx2, InstructionSet::neon })
        if (canRun (set))
            return set;
    return InstructionSet::generic;
}

// Picked when the library loads, from what the processor can run.
std::atomic<InstructionSet> inUse { widestAvailable() };
} // namespace

bool canRun (InstructionSet set) noexcept
{
#if VX_HAVE_X86_RENDERERS
    // Needed because inUse's initializer calls this during static initialization, perhaps before
    // the runtime has filled in its processor data.
    __builtin_cpu_init();
#endif
    switch (set)
    {
#if VX_HAVE_X86_RENDERERS
        case InstructionSet::avx512: return __builtin_cpu_supports ("avx512f") != 0;
        // FMA has its own feature flag, and the AVX2 build's sines use it, so both must be
        // present.
        case InstructionSet::avx2: return __builtin_cpu_supports ("avx2") != 0 && __builtin_cpu_supports ("fma") != 0;
#else
        case InstructionSet::avx512:
        case InstructionSet::avx2: return false;
#endif
        // NEON (Advanced SIMD) is part of every 64-bit Arm processor's
        // instruction set: where it is built, it runs.
        case InstructionSet::neon: return VX_HAVE_NEON_RENDERER != 0;
        case InstructionSet::generic: return true;
    }
    return false;
}

bool useInstructionSet (InstructionSet set) noexcept
{
    if (! canRun (set))
        return false;

    // Relaxed order suffices, as no other data is published through this value.
    inUse.store (set, std::memory_order_relaxed);
    return true;
}

InstructionSet instructionSetInUse() noexcept { return inUse.load (std::memory_order_relaxed); }

void renderChunk (VoiceBlock& block, const SmoothedChunk& smoothed, const SmoothedChunk* next, int nextN,
                  float* left, float* right, int n) noexcept
{
    // Loaded once per call, so a switch takes effect between chunks, never inside one.
    rendererFor (inUse.load (std::memory_order_relaxed)) (block, smoothed, next, nextN, left, right, n);
}
} // namespace engine
