// The arithmetic of model_block over a block of points, in the compiler's
// vectors of two doubles or, on x86-64 after the processor was asked
// (isa.h), AVX2's of four (no FMA).  Every lane is one point, computed
// exactly as model_plan computes it.
#ifndef ENGINE_RUN_MODEL_BLOCK_LANES_H
#define ENGINE_RUN_MODEL_BLOCK_LANES_H

#include <cstddef>

namespace kerun2 {

struct block_argument {
  double minimum;
  double range;  // maximum - minimum
};

struct block_unit {
  int u, v;   // the places of its inputs
  int place;  // where its value goes
};

// One block: place q's values at work[q * stride + p] for the points p.
struct block_call {
  std::size_t n;                // points, at most stride
  std::size_t stride;           // a multiple of 4
  const double* const* values;  // the arguments' deck values, n each
  const block_argument* arguments;
  std::size_t argument_count;  // their places are 0..argument_count-1
  const block_unit* units;
  std::size_t unit_count;
  const double* coefficients;  // l per unit
  int l;                       // 1..6
  double* work;
};

// The arguments normalised into their places (the points past n, up to a
// multiple of 4, as 0), then each unit's value at every point into its
// place, in the units' order.
void block_lanes_pairs(const block_call& c);
void block_lanes_quads(const block_call& c);

}  // namespace kerun2

#endif
