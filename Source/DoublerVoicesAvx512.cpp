// The voice renderer for x86-64 processors with AVX-512: the double-precision
// sines run eight lanes per instruction. Built without fused multiply-add, so
// its results are the generic build's to the bit.
#define VX_KERNEL_NAMESPACE avx512
#include "DoublerVoicesKernel.h"
