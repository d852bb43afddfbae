// The groups of four units.  This file alone in the library is built with
// -mavx2 (never with FMA); it is called only after a CPU check.  The inputs
// of a group come in with one gather each.
#include <immintrin.h>

#include <cstring>

#include "design.h"
#include "fixed_terms.h"
#include "unit_groups.h"

namespace kerun2 {

namespace {

template <int L>
void apply_quads(const double* coefficients, const int* inputs,
                 std::size_t groups, std::size_t first, double* place) {
  const auto* c = static_cast<const double*>(
      __builtin_assume_aligned(coefficients, sizeof(__m256d)));
  // Every lane gathered; the gathers' first operand stands for lanes left
  // out, of which there are none.
  const __m256d every = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  const __m256d none = _mm256_setzero_pd();
  const auto gather = [&](const int* at) {
    return _mm256_mask_i32gather_pd(
        none, place, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
        every, 8);
  };
  for (std::size_t g = 0; g < groups; ++g, c += 4 * L) {
    const int* in = inputs + 8 * g;
    const __m256d u = gather(in);
    const __m256d v = gather(in + 4);
    __m256d terms[L];
    __m256d coef[L];
    description_terms<L>(u, v, terms);
    std::memcpy(coef, c, sizeof coef);
    const __m256d w = description_value(L, coef, terms);
    _mm256_storeu_pd(place + first + 4 * g, w);
  }
}

}  // namespace

void apply_unit_quads(int l, const double* coefficients, const int* inputs,
                      std::size_t groups, std::size_t first, double* place) {
  with_terms(l, [&](auto terms) {
    apply_quads<terms()>(coefficients, inputs, groups, first, place);
  });
}

}  // namespace kerun2
