#define VX_KERNEL_NAMESPACE generic
#include "DoublerVoicesKernel.h"

namespace engine
{
namespace
{
using Renderer = void (*) (VoiceBlock&, const SmoothedChunk&, float*, float*, int) noexcept;

// Picked once, when the library loads, from what the processor can run.
Renderer pickRenderer() noexcept
{
#if VX_HAVE_AVX2_RENDERER
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx2"))
        return avx2::renderChunk;
#endif
    return generic::renderChunk;
}

const Renderer renderer = pickRenderer();
} // namespace

void renderChunk (VoiceBlock& block, const SmoothedChunk& smoothed, float* left, float* right, int n) noexcept
{
    renderer (block, smoothed, left, right, n);
}
} // namespace engine
