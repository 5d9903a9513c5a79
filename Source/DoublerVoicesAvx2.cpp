// The voice renderer for x86-64 processors with AVX2: eight lanes per
// instruction. Built without fused multiply-add, so its results are the
// generic build's to the bit.
#define VX_KERNEL_NAMESPACE avx2
#include "DoublerVoicesKernel.h"
