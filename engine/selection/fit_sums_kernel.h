// The vector kernel of the fit sums, written once over a small register
// interface V (width, broadcast, load, add, mul, store).  Included by
// each translation unit that instantiates it for one instruction set; all of
// it has internal linkage, so no code compiled for one set is shared with
// another.
#ifndef ENGINE_SELECTION_FIT_SUMS_KERNEL_H
#define ENGINE_SELECTION_FIT_SUMS_KERNEL_H

#include <cstddef>
#include <utility>

#include "fixed_terms.h"

namespace kerun2 {
namespace {

// acc(c) := acc(c) + point(i) * point(j) for the pairs i <= j in the order
// G(1,1), G(1,2), ..., G(NT,NT): one point's share of every sum.
template <int NT>
inline void add_products(const double* point, double* acc) {
  int c = 0;
#pragma GCC unroll 8
  for (int i = 0; i < NT; ++i) {
#pragma GCC unroll 8
    for (int j = i; j < NT; ++j) {
      acc[c] = acc[c] + point[i] * point[j];
      ++c;
    }
  }
}

// The terms of a point are loaded W at a time, block b holding terms
// W*b .. W*b+W-1.  Register v holds the sums G(row[v], W*block[v] + lane)
// for the blocks that reach the upper triangle of its row; lanes left of
// the diagonal or past the last term are unused.
template <int NT, int W>
struct sum_layout {
  static constexpr int blocks = (NT + W - 1) / W;
  static constexpr bool used(int i, int b) { return W * b + W - 1 >= i; }
  static constexpr int vectors() {
    int v = 0;
    for (int i = 0; i < NT; ++i) {
      for (int b = 0; b < blocks; ++b) {
        v += used(i, b) ? 1 : 0;
      }
    }
    return v;
  }
  static constexpr int nv = vectors();
  int row[nv];
  int block[nv];
  int index[NT][blocks];  // register of (i, b), -1 when unused
  constexpr sum_layout() : row{}, block{}, index{} {
    int v = 0;
    for (int i = 0; i < NT; ++i) {
      for (int b = 0; b < blocks; ++b) {
        index[i][b] = -1;
        if (used(i, b)) {
          row[v] = i;
          block[v] = b;
          index[i][b] = v;
          ++v;
        }
      }
    }
  }
};

// Lane of every sum in the stored registers, in the order G(1,1), G(1,2),
// ..., G(NT,NT).
template <int NT, int W>
struct lane_table {
  int lane[NT * (NT + 1) / 2];
  constexpr lane_table() : lane{} {
    constexpr sum_layout<NT, W> layout{};
    int c = 0;
    for (int i = 0; i < NT; ++i) {
      for (int j = i; j < NT; ++j) {
        lane[c++] = layout.index[i][j / W] * W + j % W;
      }
    }
  }
};
template <int NT, int W>
inline constexpr sum_layout<NT, W> layout_of{};
template <int NT, int W>
inline constexpr lane_table<NT, W> lanes_of{};

template <class V, int NT>
struct sum_kernel {
  static constexpr int W = V::width;
  static constexpr int nv = sum_layout<NT, W>::nv;
  static constexpr int nb = sum_layout<NT, W>::blocks;
  static constexpr int count = NT * (NT + 1) / 2;
  using reg = typename V::reg;

  // The sums of acc go to their lanes and on over points k1..k2-1 in the
  // registers (every index a constant, so that they stay in registers);
  // then the lanes go back to acc in the order G(1,1), G(1,2), ..., and the
  // last point k2 is added plainly, because the loads of a point read up to
  // W-1 values past it (into the next point, which exists for every point
  // but the last).
  template <std::size_t... I, std::size_t... B>
  static void sums(const double* design, int k1, int k2, double* acc,
                   std::index_sequence<I...>, std::index_sequence<B...>) {
    constexpr const sum_layout<NT, W>& layout = layout_of<NT, W>;
    constexpr const lane_table<NT, W>& table = lanes_of<NT, W>;
    double lanes[nv * W] = {};
#pragma GCC unroll 28
    for (int c = 0; c < count; ++c) {
      lanes[table.lane[c]] = acc[c];
    }
    reg s[nv] = {V::load(lanes + W * I)...};
    for (int p = k1; p < k2; ++p) {
      const double* point = design + static_cast<std::ptrdiff_t>(NT) * (p - 1);
      const reg terms[nb] = {V::load(point + W * B)...};
      ((s[I] = V::add(s[I], V::mul(V::broadcast(point + layout.row[I]),
                                   terms[layout.block[I]]))),
       ...);
    }
    (V::store(lanes + W * I, s[I]), ...);
#pragma GCC unroll 28
    for (int c = 0; c < count; ++c) {
      acc[c] = lanes[table.lane[c]];
    }
    if (k2 >= k1) {
      add_products<NT>(design + static_cast<std::ptrdiff_t>(NT) * (k2 - 1),
                       acc);
    }
  }

  static void run(const double* design, int k1, int k2, double* acc) {
    sums(design, k1, k2, acc, std::make_index_sequence<nv>{},
         std::make_index_sequence<nb>{});
  }
};

// nt in 3..7.
template <class V>
void vector_sums(int nt, const double* design, int k1, int k2, double* acc) {
  with_terms<2>(nt - 1, [&](auto terms) {
    sum_kernel<V, terms() + 1>::run(design, k1, k2, acc);
  });
}

}  // namespace
}  // namespace kerun2

#endif
