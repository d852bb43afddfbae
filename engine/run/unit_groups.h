// The units of a compiled model evaluated a group at a time: the units of
// one row side by side in the lanes of a vector, each lane computed exactly
// as the scalar arithmetic computes its unit (the same products and sums in
// the same order, no fused operations).
#ifndef ENGINE_RUN_UNIT_GROUPS_H
#define ENGINE_RUN_UNIT_GROUPS_H

#include <cstddef>

namespace kerun2 {

// The values of `groups` groups of `width` units into place[first + width g
// + lane], from the places of their inputs (inputs[2 width g ..]: the width
// u's, then the width v's) and their coefficients (L vectors of width lanes
// from coefficients[L width g], 32-byte aligned).  l in 1..6.
//   width 2: the compiler's own vectors (SSE2 on x86-64);
//   width 4: on x86-64 AVX2, only after the processor was asked (isa.h).
void apply_unit_pairs(int l, const double* coefficients, const int* inputs,
                      std::size_t groups, std::size_t first, double* place);
void apply_unit_quads(int l, const double* coefficients, const int* inputs,
                      std::size_t groups, std::size_t first, double* place);

}  // namespace kerun2

#endif
