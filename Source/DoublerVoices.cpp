// Builds the generic voice renderer from the shared kernel and forwards each renderChunk() call to
// the widest variant this processor supports.
#define VX_KERNEL_NAMESPACE generic
#include "DoublerVoicesKernel.h"

namespace engine
{
namespace
{
using Renderer = void (*) (VoiceBlock&, const SmoothedChunk&, const SmoothedChunk*, int, float*, float*, int) noexcept;

// Picked once, when the library loads, from what the processor can run.
Renderer pickRenderer() noexcept
{
#if VX_HAVE_X86_RENDERERS
    // This runs during static initialisation, perhaps before the processor data is filled in.
    __builtin_cpu_init();
    // Widest first: processors with AVX-512 also report AVX2.
    if (__builtin_cpu_supports ("avx512f"))
        return avx512::renderChunk;
    if (__builtin_cpu_supports ("avx2"))
        return avx2::renderChunk;
#endif
    return generic::renderChunk;
}

const Renderer renderer = pickRenderer();
} // namespace

void renderChunk (VoiceBlock& block, const SmoothedChunk& smoothed, const SmoothedChunk* next, int nextN,
                  float* left, float* right, int n) noexcept
{
    renderer (block, smoothed, next, nextN, left, right, n);
}
} // namespace engine
