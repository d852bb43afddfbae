/*
 * Adds up products of design columns over a range of points, in plain, SSE2 and AVX2 variants that
 * share the layout of acc. add_sums picks a variant by the active instruction set, and a vector
 * variant steps down to a simpler one for orders or processors it cannot serve. The form_
 * functions clear acc and then call the matching add_ function.
 */
#include "fit_sums.h"

#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "fit_sums_kernel.h"
#include "fixed_terms.h"
#include "isa.h"

namespace kerun2 {

namespace {

template <int NT>
void sums_plain(const double* design, int k1, int k2, double* acc) {
  for (int p = k1; p <= k2; ++p) {
    // Points count from 1: with NT = 3, point 2 starts at design + 3.
    add_products<NT>(design + static_cast<std::ptrdiff_t>(NT) * (p - 1), acc);
  }
}

#if defined(__x86_64__)

struct sse2_regs {
  using reg = __m128d;
  static constexpr int width = 2;
  static reg broadcast(const double* p) { return _mm_load1_pd(p); }
  // Unaligned, since with an odd order every other point starts 8 bytes off a 16-byte boundary.
  static reg load(const double* p) { return _mm_loadu_pd(p); }
  static reg add(reg a, reg b) { return _mm_add_pd(a, b); }
  static reg mul(reg a, reg b) { return _mm_mul_pd(a, b); }
  static void store(double* p, reg a) { _mm_storeu_pd(p, a); }
};

#endif

// acc := 0.0 for the sums of order nt in 2..7.
void zero_sums(int nt, double* acc) {
  if (nt < 2 || nt > 7) {
    return;
  }
  // Order 7 clears 28 sums, which is exactly fit_sums_room.
  for (int c = 0; c < nt * (nt + 1) / 2; ++c) {
    acc[c] = 0.0;
  }
}

}  // namespace

void add_sums_plain(int nt, const double* design, int k1, int k2, double* acc) {
  with_terms(nt - 1,
             [&](auto terms) { sums_plain<terms() + 1>(design, k1, k2, acc); });
}

#if defined(__x86_64__)

void add_sums_avx2_kernel(int nt, const double* design, int k1, int k2,
                          double* acc);

void add_sums_sse2(int nt, const double* design, int k1, int k2, double* acc) {
  if (nt < 2 || nt > 7) {
    return;
  }
  // The vector kernel is instantiated from order 3 up, so order 2 takes the plain loop.
  if (nt == 2) {
    add_sums_plain(nt, design, k1, k2, acc);
    return;
  }
  vector_sums<sse2_regs>(nt, design, k1, k2, acc);
}

void add_sums_avx2(int nt, const double* design, int k1, int k2, double* acc) {
  // The processor is asked here too, so a direct call cannot reach AVX2 instructions it lacks;
  // order 2 passes through the SSE2 variant to the plain loop.
  if (!isa_available(isa::avx2) || nt < 3 || nt > 7) {
    add_sums_sse2(nt, design, k1, k2, acc);
    return;
  }
  add_sums_avx2_kernel(nt, design, k1, k2, acc);
}

#else

void add_sums_sse2(int nt, const double* design, int k1, int k2, double* acc) {
  add_sums_plain(nt, design, k1, k2, acc);
}
void add_sums_avx2(int nt, const double* design, int k1, int k2, double* acc) {
  add_sums_plain(nt, design, k1, k2, acc);
}

#endif

void add_sums(int nt, const double* design, int k1, int k2, double* acc) {
  switch (active_isa()) {
    case isa::avx2:
      add_sums_avx2(nt, design, k1, k2, acc);
      return;
    case isa::sse2:
      add_sums_sse2(nt, design, k1, k2, acc);
      return;
    case isa::portable:
      break;
  }
  add_sums_plain(nt, design, k1, k2, acc);
}

void form_sums_plain(int nt, const double* design, int k1, int k2,
                     double* acc) {
  zero_sums(nt, acc);
  add_sums_plain(nt, design, k1, k2, acc);
}
void form_sums_sse2(int nt, const double* design, int k1, int k2, double* acc) {
  zero_sums(nt, acc);
  add_sums_sse2(nt, design, k1, k2, acc);
}
void form_sums_avx2(int nt, const double* design, int k1, int k2, double* acc) {
  zero_sums(nt, acc);
  add_sums_avx2(nt, design, k1, k2, acc);
}
// When k2 < k1 no point is added and an order in 2..7 leaves its sums at 0.0.
void form_sums(int nt, const double* design, int k1, int k2, double* acc) {
  zero_sums(nt, acc);
  add_sums(nt, design, k1, k2, acc);
}

}  // namespace kerun2
