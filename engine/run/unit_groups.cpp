/*
 * Evaluates units W at a time, taking their inputs from place and writing their values back into
 * it. Each entry point hands l to with_terms, which makes it a compile-time constant L, so
 * apply_groups can size its arrays by it and share one loop for both widths.
 */
#include "unit_groups.h"

#include <cstring>

#include "design.h"
#include "fixed_terms.h"

namespace kerun2 {

namespace {

template <int W>
struct lanes_of;
template <>
struct lanes_of<2> {
  typedef double type __attribute__((vector_size(16)));
};
template <>
struct lanes_of<4> {
  typedef double type __attribute__((vector_size(32)));
};

// The compiler's own vectors of W doubles.
template <int L, int W>
void apply_groups(const double* coefficients, const int* inputs,
                  std::size_t groups, std::size_t first, double* place) {
  using lanes = typename lanes_of<W>::type;
  const auto* c = static_cast<const double*>(
      __builtin_assume_aligned(coefficients, sizeof(lanes)));
  for (std::size_t g = 0; g < groups; ++g, c += W * L) {
    // For W = 2 and g = 3 this is inputs + 12: in[0] and in[1] index the u's, in[2] and in[3] the
    // v's.
    const int* in = inputs + 2 * W * g;
    lanes u;
    lanes v;
    for (int k = 0; k < W; ++k) {
      u[k] = place[in[k]];
      v[k] = place[in[W + k]];
    }
    lanes terms[L];
    lanes coef[L];
    description_terms<L>(u, v, terms);
    // coef[t] takes the coefficients of term t for all W units, so c moves on by W * L doubles a
    // group.
    std::memcpy(coef, c, sizeof coef);
    const lanes w = description_value(L, coef, terms);
    // Copied bytewise because first + W * g need not fall on a vector boundary.
    std::memcpy(place + first + W * g, &w, sizeof w);
  }
}

}  // namespace

void apply_unit_pairs(int l, const double* coefficients, const int* inputs,
                      std::size_t groups, std::size_t first, double* place) {
  with_terms(l, [&](auto terms) {
    apply_groups<terms(), 2>(coefficients, inputs, groups, first, place);
  });
}

#if !defined(__x86_64__)
// Elsewhere the compiler's vectors of four.
void apply_unit_quads(int l, const double* coefficients, const int* inputs,
                      std::size_t groups, std::size_t first, double* place) {
  with_terms(l, [&](auto terms) {
    apply_groups<terms(), 4>(coefficients, inputs, groups, first, place);
  });
}
#endif

}  // namespace kerun2
