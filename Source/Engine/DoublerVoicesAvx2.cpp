// The voice renderer for x86-64 processors with AVX2 and FMA: eight lanes per
// instruction. The sines use fused multiply-adds, explicitly and only where
// the rounding check allows for them; nothing else is contracted
// (-ffp-contract=off), so its results are the generic build's to the bit.
#define VX_KERNEL_NAMESPACE avx2
#include "DoublerVoicesKernel.h"
