// Single-precision rounding of 64-bit values.
//
// The selection of models depends on a few values that the engine rounds to
// single precision.  fl32 rounds to the nearest single-precision value, ties
// to even; a magnitude below 2^-126 (the normal range) becomes +0.0; a
// magnitude that rounds to 2^128 or more (infinities included) cannot be
// converted and ends the run with the fatal floating-point overflow.  NaN
// passes through unchanged.
#ifndef ENGINE_BASE_FL32_H
#define ENGINE_BASE_FL32_H

#include <cmath>

#include "engine_rules.h"

namespace kerun2 {

[[noreturn]] void fatal_fp_overflow(double value);

inline double fl32(double v) {
  // Values at or above the midpoint between the largest float and 2^128 round
  // to 2^128; converting them would be undefined.
  constexpr double overflow_from = 340282356779733661637539395458142568448.0;
  constexpr double normal_min = 1.1754943508222875e-38;  // 2^-126
  const double mag = std::fabs(v);
  if (mag >= overflow_from) {
    fatal_fp_overflow(v);
  }
  if (mag < normal_min) {
    return 0.0;
  }
  return static_cast<double>(static_cast<float>(v));
}

// Single-precision constants of the engine, widened exactly: the default
// tolerance of the fits (engine_rules), and the 1e-15 of the normalisation.
inline constexpr double sp_tol_0_001 =
    static_cast<double>(engine_rules{}.tolerance);
inline constexpr double sp_1e_15 = static_cast<double>(1e-15f);

}  // namespace kerun2

#endif
