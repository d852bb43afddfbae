#include "pair_lanes.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "fl32.h"
#include "pair_lanes_kernel.h"
#include "selection.h"
#include "workers.h"

namespace kerun2 {

namespace {

// Four lanes as plain loops: the portable kernel (the compiler may keep them
// in vector registers; each lane's arithmetic is the same either way).
struct portable_lanes {
  struct alignas(32) reg {
    double v[pair_lane_width];
  };
  using mask = reg;  // a lane is set when it holds 1.0
  static reg zero() { return {{0.0, 0.0, 0.0, 0.0}}; }
  static reg set1(double a) { return {{a, a, a, a}}; }
  static reg load(const double* p) { return {{p[0], p[1], p[2], p[3]}}; }
  static void store(double* p, reg a) {
    for (int k = 0; k < pair_lane_width; ++k) {
      p[k] = a.v[k];
    }
  }
#define KERUN2_LANES(expr)                    \
  reg out;                                    \
  for (int k = 0; k < pair_lane_width; ++k) { \
    out.v[k] = (expr);                        \
  }                                           \
  return out
  static reg add(reg a, reg b) { KERUN2_LANES(a.v[k] + b.v[k]); }
  static reg sub(reg a, reg b) { KERUN2_LANES(a.v[k] - b.v[k]); }
  static reg mul(reg a, reg b) { KERUN2_LANES(a.v[k] * b.v[k]); }
  static reg div(reg a, reg b) { KERUN2_LANES(a.v[k] / b.v[k]); }
  static reg abs(reg a) { KERUN2_LANES(std::fabs(a.v[k])); }
  static mask eq(reg a, reg b) { KERUN2_LANES(a.v[k] == b.v[k] ? 1.0 : 0.0); }
  static mask ne(reg a, reg b) { KERUN2_LANES(a.v[k] != b.v[k] ? 1.0 : 0.0); }
  static mask lt(reg a, reg b) { KERUN2_LANES(a.v[k] < b.v[k] ? 1.0 : 0.0); }
  static reg blend(mask m, reg if_set, reg if_clear) {
    KERUN2_LANES(m.v[k] != 0.0 ? if_set.v[k] : if_clear.v[k]);
  }
#undef KERUN2_LANES
};

#if defined(__x86_64__)
// Four lanes in two SSE2 registers (every x86-64 processor has SSE2).
struct sse2_lanes {
  struct reg {
    __m128d lo;
    __m128d hi;
  };
  using mask = reg;
  template <class F>
  static reg both(reg a, reg b, F f) {
    return {f(a.lo, b.lo), f(a.hi, b.hi)};
  }
  static reg zero() { return {_mm_setzero_pd(), _mm_setzero_pd()}; }
  static reg set1(double a) { return {_mm_set1_pd(a), _mm_set1_pd(a)}; }
  static reg load(const double* p) {
    return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)};
  }
  static void store(double* p, reg a) {
    _mm_storeu_pd(p, a.lo);
    _mm_storeu_pd(p + 2, a.hi);
  }
  static reg add(reg a, reg b) {
    return both(a, b, [](__m128d x, __m128d y) { return _mm_add_pd(x, y); });
  }
  static reg sub(reg a, reg b) {
    return both(a, b, [](__m128d x, __m128d y) { return _mm_sub_pd(x, y); });
  }
  static reg mul(reg a, reg b) {
    return both(a, b, [](__m128d x, __m128d y) { return _mm_mul_pd(x, y); });
  }
  static reg div(reg a, reg b) {
    return both(a, b, [](__m128d x, __m128d y) { return _mm_div_pd(x, y); });
  }
  // fabs: the sign bit cleared
  static reg abs(reg a) {
    const __m128d sign = _mm_set1_pd(-0.0);
    return {_mm_andnot_pd(sign, a.lo), _mm_andnot_pd(sign, a.hi)};
  }
  // ==, != and < as the scalar code compares (a NaN: false, true, false)
  static mask eq(reg a, reg b) {
    return both(a, b, [](__m128d x, __m128d y) { return _mm_cmpeq_pd(x, y); });
  }
  static mask ne(reg a, reg b) {
    return both(a, b, [](__m128d x, __m128d y) { return _mm_cmpneq_pd(x, y); });
  }
  static mask lt(reg a, reg b) {
    return both(a, b, [](__m128d x, __m128d y) { return _mm_cmplt_pd(x, y); });
  }
  static reg blend(mask m, reg if_set, reg if_clear) {
    const auto pick = [](__m128d k, __m128d t, __m128d f) {
      return _mm_or_pd(_mm_and_pd(k, t), _mm_andnot_pd(k, f));
    };
    return {pick(m.lo, if_set.lo, if_clear.lo),
            pick(m.hi, if_set.hi, if_clear.hi)};
  }
};
#endif

bool& lanes_enabled() {
  static bool on = true;
  return on;
}

// Inputs taken together by the single sums: one cache line of a point.
constexpr int single_sums_inputs = 8;

// The single sums of inputs k = k_first..k_last over positions q1..q2:
// products among 1, w, w^2 and y, each from 0.0 in increasing position, in
// the order of single_key, to s[k - k_first].  w of input k at position q
// is values[(k-1) + ld * (q-1)], y(q) the output.  The inputs go side by
// side, so each point's values are read once for all of them.
template <class Y>
void single_sums_of(const double* values, std::ptrdiff_t ld, Y y, int k_first,
                    int k_last, int q1, int q2, double (*s)[single_sums]) {
  const int count = k_last - k_first + 1;
  double acc[single_sums_inputs][single_sums] = {};
  for (int q = q1; q <= q2; ++q) {
    const double yq = y(q);
    const double* row = values + ld * (q - 1) + (k_first - 1);
    for (int k = 0; k < count; ++k) {
      // t = 1, w, w^2, y: the products t(a) * t(b), a <= b, written out
      // (an array of the terms costs a stall on every point)
      const double w = row[k];
      const double w2 = w * w;
      double* to = acc[k];
      to[0] = to[0] + 1.0 * 1.0;
      to[1] = to[1] + 1.0 * w;
      to[2] = to[2] + 1.0 * w2;
      to[3] = to[3] + 1.0 * yq;
      to[4] = to[4] + w * w;
      to[5] = to[5] + w * w2;
      to[6] = to[6] + w * yq;
      to[7] = to[7] + w2 * w2;
      to[8] = to[8] + w2 * yq;
      to[9] = to[9] + yq * yq;
    }
  }
  for (int k = 0; k < count; ++k) {
    for (int c = 0; c < single_sums; ++c) {
      s[k][c] = acc[k][c];
    }
  }
}

bool all_zero(const double* b, int l) {
  for (int k = 0; k < l; ++k) {
    if (b[k] != 0.0) {
      return false;
    }
  }
  return true;
}

}  // namespace

#if defined(__x86_64__)
void pair_lanes_group_avx2(const pair_lanes_work& work, int i, int j0,
                           pair_lane_group& out);
void pair_lanes_variables_avx2(const pair_lanes_work& work, int i1, int i2,
                               pair_lane_group* out);
#endif

bool pair_lanes_enabled() { return lanes_enabled(); }

void pair_lanes_enable(bool on) { lanes_enabled() = on; }

void pair_lanes_area::free_block::operator()(void* p) const { std::free(p); }

// calloc: fresh pages are zero already.
pair_lanes_area::pair_lanes_area(int m, int n, bool gathered_inputs) {
  static_assert(std::is_trivially_default_constructible_v<pair_lanes_work>);
  const auto ld = static_cast<std::size_t>((m + pair_lane_width - 1) /
                                           pair_lane_width * pair_lane_width);
  const std::size_t room =
      gathered_inputs ? ld * static_cast<std::size_t>(n < 1 ? 1 : n) : 0;
  work_.reset(
      static_cast<pair_lanes_work*>(std::calloc(1, sizeof(pair_lanes_work))));
  if (room > 0) {
    v_in_.reset(static_cast<double*>(std::calloc(room, sizeof(double))));
  }
  if (!work_ || (room > 0 && !v_in_)) {
    throw std::bad_alloc{};
  }
  work_->v_room = v_in_.get();
  work_->v_room_size = static_cast<std::ptrdiff_t>(room);
}

bool pair_lanes_handle(int l, int criterion) {
  return l >= 3 && l <= 6 && needs_of_criterion(criterion).scores();
}

void pair_lanes_row(pair_lanes_work& work, const pair_row_input& in,
                    int threads) {
  work.in = in;
  work.needs = needs_of_criterion(in.criterion);
  for (double& t : work.tolerance) {
    t = static_cast<double>(in.tolerance);
  }
  for (double& t : work.ridge) {
    t = static_cast<double>(in.ridge);
  }
  work.ridge_on = in.ridge != 0.0f;
  const int m = in.m;
  const int mp1 = in.mp1;
  const int n = in.n;
  const auto wd = [&](int k, int q) {
    return in.work_data[(k - 1) + static_cast<std::ptrdiff_t>(mp1) * (q - 1)];
  };
  expect_agree(m >= 1 && m <= pair_lane_columns && m < mp1,
               "pair_lanes_row: 1 <= m <= 64 partners");
  if (in.option == 0) {
    work.v_in = in.work_data;
    work.ld = mp1;
  } else {
    // The second inputs gathered, a block of points per item.
    const int ld =
        (m + pair_lane_width - 1) / pair_lane_width * pair_lane_width;
    expect_agree(static_cast<std::ptrdiff_t>(ld) * n <= work.v_room_size,
                 "pair_lanes_row: room for m partners and N points");
    work.v_in = work.v_room;
    work.ld = ld;
    for_each_block(threads, n, [&](int first_q, int last_q) {
      for (int q = first_q; q <= last_q; ++q) {
        double* to = work.v_room + static_cast<std::ptrdiff_t>(ld) * (q - 1);
        for (int j = 1; j <= m; ++j) {
          to[j - 1] = in.x[(in.point_order[q - 1] - 1) +
                           static_cast<std::ptrdiff_t>(n) * (j - 1)];
        }
        for (int j = m + 1; j <= ld; ++j) {
          to[j - 1] = 0.0;
        }
      }
    });
  }
  const int first[2] = {1, in.na + 1};
  const int last[2] = {in.na, in.na + in.nb};
  const auto y = [&](int q) { return wd(mp1, q); };
  // The single sums, one range and a few variables per item.
  const int chunks = (m + single_sums_inputs - 1) / single_sums_inputs;
  for_each_item(threads, 2 * chunks, [&](int item, int) {
    const int range = item / chunks;
    const int k_first = item % chunks * single_sums_inputs + 1;
    const int k_last = k_first + single_sums_inputs - 1 < m
                           ? k_first + single_sums_inputs - 1
                           : m;
    double(*u)[single_sums] = &work.u_sums[range][k_first - 1];
    single_sums_of(in.work_data, mp1, y, k_first, k_last, first[range],
                   last[range], u);
    // With option 0 the second input of partner k is variable k itself.
    double v[single_sums_inputs][single_sums];
    if (in.option != 0) {
      single_sums_of(work.v_in, work.ld, y, k_first, k_last, first[range],
                     last[range], v);
    }
    for (int k = k_first; k <= k_last; ++k) {
      const double* from = in.option == 0 ? u[k - k_first] : v[k - k_first];
      for (int c = 0; c < single_sums; ++c) {
        work.v_sums[range][c][k - 1] = from[c];
      }
    }
  });
  for (int range = 0; range < 2; ++range) {
    for (int k = m + 1; k <= pair_lane_columns + pair_lane_width; ++k) {
      for (int c = 0; c < single_sums; ++c) {
        work.v_sums[range][c][k - 1] = 0.0;
      }
    }
  }
  // r_B: ybar := (sum y) / NB, D := sum (y - ybar)^2 over the checking
  // positions, the same for every pair.
  double sy = 0.0;
  for (int q = in.na + 1; q <= in.na + in.nb; ++q) {
    sy += y(q);
  }
  work.ybar = sy / static_cast<double>(in.nb);
  work.dev_sum = 0.0;
  for (int q = in.na + 1; q <= in.na + in.nb; ++q) {
    const double dy = y(q) - work.ybar;
    work.dev_sum += dy * dy;
  }
}

namespace {

// Calls lanes(V{}) with the four lanes of instruction set `set` (one this
// processor lacks gives the best it has), or for AVX2 `avx2`, the entry
// built for it alone.
template <class Lanes, class Avx2>
void with_lanes(isa set, const Lanes& lanes, const Avx2& avx2) {
#if defined(__x86_64__)
  if (set == isa::avx2 && isa_available(isa::avx2)) {
    avx2();
    return;
  }
  if (set == isa::sse2 || set == isa::avx2) {
    lanes(sse2_lanes{});
    return;
  }
#else
  (void)avx2;
#endif
  (void)set;
  lanes(portable_lanes{});
}

}  // namespace

void pair_lanes_group(const pair_lanes_work& work, isa set, int i, int j0,
                      pair_lane_group& out) {
  with_lanes(
      set, [&](auto lanes) { lane_group<decltype(lanes)>(work, i, j0, out); },
      [&] {
#if defined(__x86_64__)
        pair_lanes_group_avx2(work, i, j0, out);
#endif
      });
}

void pair_lanes_variables(const pair_lanes_work& work, isa set, int i1, int i2,
                          pair_lane_group* out) {
  expect_agree(i1 >= 1 && i1 <= i2 && i2 - i1 < pair_lane_variables,
               "pair_lanes_variables: a few variables");
  with_lanes(
      set,
      [&](auto lanes) { lane_variables<decltype(lanes)>(work, i1, i2, out); },
      [&] {
#if defined(__x86_64__)
        pair_lanes_variables_avx2(work, i1, i2, out);
#endif
      });
}

void pair_lanes_score(const pair_lanes_work& w, const pair_lane_group& g,
                      int lane, int r, int i, int j, mat1<double> best_crit,
                      mat1<int> best_partner) {
  const criterion_needs& needs = w.needs;
  const int l = w.in.l;
  const double* ba = g.coef_train[lane];
  const double* bb = g.coef_check[lane];
  if (all_zero(ba, l)) {
    return;
  }
  if (needs.check_fit() && all_zero(bb, l)) {
    return;
  }

  double rc = 0.0;
  if (needs.corr_a) {
    const double den = fl32(w.in.syy_check * g.s2[lane]);
    if (den == 0.0) {
      return;
    }
    rc = g.s1[lane] / std::sqrt(den);
  }
  if (needs.corr_b) {
    if (w.dev_sum == 0.0) {
      return;
    }
    const double v = fl32(1.0 - g.e[lane] / w.dev_sum);
    rc = v >= 0.0 ? std::sqrt(v) : -std::sqrt(-v);
  }
  double cc = 0.0;
  if (needs.agreement()) {
    if (g.p[lane] == 0.0) {
      return;
    }
    cc = g.r[lane] / g.p[lane];
  }
  record_criterion(needs, rc, cc, r, i, j, best_crit, best_partner);
}

void pair_lanes_all_groups(const pair_lanes_work& work, isa set, int threads,
                           pair_lane_group* out) {
  const int m = work.in.m;
  const int groups = pair_lane_groups(m);
  // The most variables an item takes that keeps the workers' last round
  // nearly full: fewer passes over memory, but no worker idle long.
  int per_item = 1;
  for (int c = pair_lane_variables; c > 1; --c) {
    const int items = (m + c - 1) / c;
    const int rounds = (items + threads - 1) / threads;
    if (rounds * threads * c * 9 <= m * 10) {
      per_item = c;
      break;
    }
  }
  for_each_item(threads, (m + per_item - 1) / per_item, [&](int k, int) {
    const int i1 = k * per_item + 1;
    const int i2 = i1 + per_item - 1 < m ? i1 + per_item - 1 : m;
    pair_lanes_variables(work, set, i1, i2,
                         out + static_cast<std::ptrdiff_t>(i1 - 1) * groups);
  });
}

void pair_lanes_partners(const pair_lanes_work& work, int r, int i,
                         mat1<double> best_crit, mat1<int> best_partner,
                         const pair_lane_group* groups) {
  const int m = work.in.m;
  const isa set = active_isa();
  const auto partner = [&](int j) { return best_partner(r, j); };
  pair_lane_group g;
  for (int j0 = 1; j0 <= m; j0 += pair_lane_width) {
    const int lanes =
        m - j0 + 1 < pair_lane_width ? m - j0 + 1 : pair_lane_width;
    // j, treated earlier in this row, already chose i
    bool any = false;
    bool skip[pair_lane_width];
    for (int lane = 0; lane < lanes; ++lane) {
      const int j = j0 + lane;
      skip[lane] = partner(j) == i && i > j;
      any = any || !skip[lane];
    }
    if (!any) {
      continue;
    }
    const pair_lane_group* group = &g;
    if (groups != nullptr) {
      group = &groups[(j0 - 1) / pair_lane_width];
    } else {
      pair_lanes_group(work, set, i, j0, g);
    }
    for (int lane = 0; lane < lanes; ++lane) {
      if (!skip[lane]) {
        pair_lanes_score(work, *group, lane, r, i, j0 + lane, best_crit,
                         best_partner);
      }
    }
  }
}

}  // namespace kerun2
