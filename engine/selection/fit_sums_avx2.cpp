// The fit sums with four sums per AVX2 register.  This file alone is built
// with -mavx2 (never with FMA); it is called only after a CPU check.
#if defined(__x86_64__)
#include <immintrin.h>

#include "fit_sums_kernel.h"

namespace kerun2 {

namespace {
struct avx2_regs {
  using reg = __m256d;
  static constexpr int width = 4;
  static reg broadcast(const double* p) { return _mm256_broadcast_sd(p); }
  static reg load(const double* p) { return _mm256_loadu_pd(p); }
  static reg add(reg a, reg b) { return _mm256_add_pd(a, b); }
  static reg mul(reg a, reg b) { return _mm256_mul_pd(a, b); }
  static void store(double* p, reg a) { _mm256_storeu_pd(p, a); }
};
}  // namespace

// nt in 3..7 (a point must hold at least the 3 values a load reads past it).
void add_sums_avx2_kernel(int nt, const double* design, int k1, int k2,
                          double* acc) {
  vector_sums<avx2_regs>(nt, design, k1, k2, acc);
}

}  // namespace kerun2

#endif
