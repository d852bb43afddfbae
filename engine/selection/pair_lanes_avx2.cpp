// The pair lanes in one AVX2 register.  This file alone (with
// fit_sums_avx2.cpp) is built with -mavx2 (never with FMA); it is called
// only after a processor check.
#if defined(__x86_64__)
#include <immintrin.h>

#include "pair_lanes_kernel.h"

namespace kerun2 {

namespace {
struct avx2_lanes {
  using reg = __m256d;
  using mask = __m256d;
  static reg zero() { return _mm256_setzero_pd(); }
  static reg set1(double a) { return _mm256_set1_pd(a); }
  static reg load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, reg a) { _mm256_storeu_pd(p, a); }
  static reg add(reg a, reg b) { return _mm256_add_pd(a, b); }
  static reg sub(reg a, reg b) { return _mm256_sub_pd(a, b); }
  static reg mul(reg a, reg b) { return _mm256_mul_pd(a, b); }
  static reg div(reg a, reg b) { return _mm256_div_pd(a, b); }
  // fabs: the sign bit cleared
  static reg abs(reg a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
  // a == b (false with a NaN), a != b (true with a NaN), a < b (false with
  // a NaN): the comparisons of the scalar code.
  static mask eq(reg a, reg b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
  static mask ne(reg a, reg b) { return _mm256_cmp_pd(a, b, _CMP_NEQ_UQ); }
  static mask lt(reg a, reg b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
  static reg blend(mask m, reg if_set, reg if_clear) {
    return _mm256_blendv_pd(if_clear, if_set, m);
  }
};
}  // namespace

void pair_lanes_group_avx2(const pair_lanes_work& work, int i, int j0,
                           pair_lane_group& out) {
  lane_group<avx2_lanes>(work, i, j0, out);
}

void pair_lanes_variables_avx2(const pair_lanes_work& work, int i1, int i2,
                               pair_lane_group* out) {
  lane_variables<avx2_lanes>(work, i1, i2, out);
}

}  // namespace kerun2

#endif
