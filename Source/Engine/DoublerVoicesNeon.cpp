// The voice renderer for 64-bit Arm with NEON (Advanced SIMD, in every
// Armv8-A processor): four lanes per instruction, and the instructions the
// generic build has no portable spelling for (floor to an integer, table
// lookups in place of gathers, lane reductions, fused multiply-adds inside
// the sine approximations only). Nothing else is contracted
// (-ffp-contract=off), so its results are the generic build's to the bit.
#define VX_KERNEL_NAMESPACE neon
#define VX_KERNEL_NEON 1
#include "DoublerVoicesKernel.h"
