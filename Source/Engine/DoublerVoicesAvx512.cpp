// The voice renderer for x86-64 processors with AVX-512: the double-precision
// sines run eight lanes per instruction, with fused multiply-adds written out
// explicitly (their results are checked before use); nothing else is
// contracted (-ffp-contract=off), so its results are the generic build's to
// the bit.
#define VX_KERNEL_NAMESPACE avx512
#include "DoublerVoicesKernel.h"
