// The body of block_lanes_pairs and block_lanes_quads, for vectors V of W
// doubles; included by the two files that build them.
#ifndef ENGINE_RUN_MODEL_BLOCK_LANES_IMPL_H
#define ENGINE_RUN_MODEL_BLOCK_LANES_IMPL_H

#include <cstring>

#include "design.h"
#include "fixed_terms.h"
#include "model_block_lanes.h"
#include "normalise.h"

namespace kerun2::block_lanes {

// The copy through memcpy puts no alignment demand on p, but W doubles must be readable there.
template <class V, int W>
V load(const double* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class V, int W>
void store(double* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

template <class V, int W>
V broadcast(double d) {
  V v;
  for (int k = 0; k < W; ++k) v[k] = d;
  return v;
}

template <class V, int W>
void normalise_arguments(const block_call& c) {
  // For n = 7 and W = 4, whole is 4 and end is 8: one vector, points 4 to 6 singly, then a zero at
  // 7.
  const std::size_t whole = c.n / W * W;
  const std::size_t end = (c.n + 3) / 4 * 4;
  for (std::size_t k = 0; k < c.argument_count; ++k) {
    const double* in = c.values[k];
    double* out = c.work + k * c.stride;
    const V minimum = broadcast<V, W>(c.arguments[k].minimum);
    const V range = broadcast<V, W>(c.arguments[k].range);
    std::size_t p = 0;
    for (; p < whole; p += W)  // normalised's arithmetic, W points at once
      store<V, W>(out + p, (load<V, W>(in + p) - minimum) / range);
    // The deck values end at n, so a last partial vector cannot be loaded from them.
    for (; p < c.n; ++p)
      out[p] = normalised(in[p], c.arguments[k].minimum, c.arguments[k].range);
    // apply_units loads whole vectors up to end, so the lanes past n need defined values; stride,
    // a multiple of 4, leaves room.
    for (; p < end; ++p) out[p] = 0.0;
  }
}

template <int L, class V, int W>
void apply_units(const block_call& c) {
  const std::size_t end = (c.n + 3) / 4 * 4;
  const double* b = c.coefficients;
  // A unit may read a place an earlier unit wrote, so the order matters; b moves on by L
  // coefficients per unit.
  for (std::size_t q = 0; q < c.unit_count; ++q, b += L) {
    const block_unit& unit = c.units[q];
    const double* u = c.work + static_cast<std::size_t>(unit.u) * c.stride;
    const double* v = c.work + static_cast<std::size_t>(unit.v) * c.stride;
    double* out = c.work + static_cast<std::size_t>(unit.place) * c.stride;
    V coef[L];
    for (int t = 0; t < L; ++t) coef[t] = broadcast<V, W>(b[t]);
    for (std::size_t p = 0; p < end; p += W) {
      V terms[L];
      description_terms<L>(load<V, W>(u + p), load<V, W>(v + p), terms);
      store<V, W>(out + p, description_value(L, coef, terms));
    }
  }
}

template <class V, int W>
void run(const block_call& c) {
  normalise_arguments<V, W>(c);
  // Turns the run-time l into a constant, so that L can size the arrays in apply_units.
  with_terms(c.l, [&](auto terms) { apply_units<terms(), V, W>(c); });
}

}  // namespace kerun2::block_lanes

#endif
