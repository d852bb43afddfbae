// The lane kernel of the pair fits, written once over a small register
// interface V of four lanes (reg, mask, zero, set1, load, store, add, sub,
// mul, div, abs, eq, ne, lt, blend).  Included by each translation unit that
// instantiates it for one instruction set; all of it has internal linkage
// and calls nothing outside V, so no code compiled for one set is shared
// with another.
//
// Every lane does, for its partner, the operations of yy1, lsqfit and the
// sums of sel1 in their order; where the scalar code branches on a value,
// the lanes compute both sides and blend by a mask.
#ifndef ENGINE_SELECTION_PAIR_LANES_KERNEL_H
#define ENGINE_SELECTION_PAIR_LANES_KERNEL_H

#include <cstddef>
#include <utility>

#include "fixed_terms.h"
#include "pair_lanes.h"

namespace kerun2 {
namespace {

// Terms of a partial description of L terms, then the output: kind of term
// a (0-based): 0 the constant, 1 u, 2 v, 3 u*v, 4 u^2, 5 v^2, 6 y.
constexpr int term_kind(int a, int l) { return a < l ? a : 6; }

// Which input a kind depends on: 0 neither, 1 u, 2 v, 3 both.
constexpr int input_of(int kind) {
  switch (kind) {
    case 1:
    case 4:
      return 1;
    case 2:
    case 5:
      return 2;
    case 3:
      return 3;
    default:
      return 0;
  }
}

// The kind as a term of one input: 0 the constant, 1 w, 2 w^2, 3 y.
constexpr int single_of(int kind) {
  switch (kind) {
    case 1:
    case 2:
      return 1;
    case 4:
    case 5:
      return 2;
    case 6:
      return 3;
    default:
      return 0;
  }
}

// Position of the product of single terms s <= t in the single sums.
constexpr int single_key(int s, int t) {
  return s * 4 - s * (s - 1) / 2 + (t - s);
}

// Where each sum G(a, b), a <= b in the order G(1,1), G(1,2), ..., comes
// from: 0 the first input's single sums, 1 the partner's single sums, 2 a
// lane accumulator of its own.
//
// With L >= 4 the sums G(1,4) and G(2,3) add the same values in the same
// order (1.0 * (u*v) is u*v, bit for bit: a product is never a signalling
// NaN), so G(2,3) takes the accumulator of G(1,4).
template <int L>
struct sum_plan {
  static constexpr int nt = L + 1;
  static constexpr bool shares(int a, int b) {
    return L >= 4 && a == 1 && b == 2;
  }
  static constexpr int count = nt * (nt + 1) / 2;
  static constexpr int lane_count() {
    int c = 0;
    for (int a = 0; a < nt; ++a) {
      for (int b = a; b < nt; ++b) {
        const int ia = input_of(term_kind(a, L));
        const int ib = input_of(term_kind(b, L));
        c += (ia == 3 || ib == 3 || (ia | ib) == 3) && !shares(a, b) ? 1 : 0;
      }
    }
    return c;
  }
  static constexpr int lanes = lane_count();
  int source[count];
  int key[count];
  int lane_a[lanes];
  int lane_b[lanes];
  constexpr sum_plan() : source{}, key{}, lane_a{}, lane_b{} {
    int c = 0;
    int k = 0;
    int k14 = -1;  // the accumulator of G(1,4)
    for (int a = 0; a < nt; ++a) {
      for (int b = a; b < nt; ++b) {
        const int ka = term_kind(a, L);
        const int kb = term_kind(b, L);
        const int ia = input_of(ka);
        const int ib = input_of(kb);
        if (shares(a, b)) {
          source[c] = 2;
          key[c] = k14;
        } else if (ia == 3 || ib == 3 || (ia | ib) == 3) {
          if (a == 0 && b == 3) {
            k14 = k;
          }
          source[c] = 2;
          key[c] = k;
          lane_a[k] = a;
          lane_b[k] = b;
          ++k;
        } else {
          source[c] = (ia == 2 || ib == 2) ? 1 : 0;
          const int sa = single_of(ka);
          const int sb = single_of(kb);
          key[c] = sa <= sb ? single_key(sa, sb) : single_key(sb, sa);
        }
        ++c;
      }
    }
  }
};
template <int L>
inline constexpr sum_plan<L> plan_of{};

// Ridge: whether the fits add lsqfit's ridge term (pair_lanes_work::ridge);
// without, they are compiled as if there were no ridge at all, and the
// entries (group, variables) hand a run with a ridge to the kernel with.
template <class V, int L, bool Ridge = false>
struct lane_kernel {
  using reg = typename V::reg;
  using mask = typename V::mask;
  static constexpr int nt = L + 1;
  static constexpr int nl = sum_plan<L>::lanes;

  // The terms 1, u, v, u*v, u^2, v^2 (the first L), then y, as yy1 forms
  // them.
  static void terms(reg u, reg v, reg y, reg* t) {
    t[0] = V::set1(1.0);
    if constexpr (L >= 2) {
      t[1] = u;
    }
    if constexpr (L >= 3) {
      t[2] = v;
    }
    if constexpr (L >= 4) {
      t[3] = V::mul(u, v);
    }
    if constexpr (L >= 5) {
      t[4] = V::mul(u, u);
    }
    if constexpr (L >= 6) {
      t[5] = V::mul(v, v);
    }
    t[L] = y;
  }

  // The terms at working position p for variable i and partners j0..j0+3.
  static void terms_at(const pair_lanes_work& w, int i, int j0, int p, reg* t) {
    const double* point =
        w.in.work_data + static_cast<std::ptrdiff_t>(w.in.mp1) * (p - 1);
    const reg u = V::set1(point[i - 1]);
    const reg y = V::set1(point[w.in.mp1 - 1]);
    const reg v = V::load(w.v_in + static_cast<std::ptrdiff_t>(w.ld) * (p - 1) +
                          (j0 - 1));
    terms(u, v, y, t);
  }

  // Adds to the lane sums acc (Fresh: from 0.0 instead) the products of
  // positions k1..k2, in increasing position (none when k1 > k2).
  template <bool Fresh, std::size_t... K>
  static void add_lane_sums(const pair_lanes_work& w, int i, int j0, int k1,
                            int k2, reg* acc_io, std::index_sequence<K...>) {
    constexpr const sum_plan<L>& plan = plan_of<L>;
    reg acc[nl] = {(Fresh ? V::zero() : acc_io[K])...};
    for (int p = k1; p <= k2; ++p) {
      reg t[nt];
      terms_at(w, i, j0, p, t);
      ((acc[K] = V::add(acc[K], V::mul(t[plan.lane_a[K]], t[plan.lane_b[K]]))),
       ...);
    }
    ((acc_io[K] = acc[K]), ...);
  }

  // G (both triangles, 1-based) of range `range` from its lane sums and the
  // single sums.
  static void gram(const pair_lanes_work& w, int range, int i, int j0,
                   const reg* acc, reg (&g)[nt + 1][nt + 1]) {
    constexpr const sum_plan<L>& plan = plan_of<L>;
    const double* u_sums = w.u_sums[range][i - 1];
    int c = 0;
#pragma GCC unroll 8
    for (int a = 0; a < nt; ++a) {
#pragma GCC unroll 8
      for (int b = a; b < nt; ++b) {
        reg value;
        if (plan.source[c] == 0) {
          value = V::set1(u_sums[plan.key[c]]);
        } else if (plan.source[c] == 1) {
          value = V::load(&w.v_sums[range][plan.key[c]][j0 - 1]);
        } else {
          value = acc[plan.key[c]];
        }
        g[a + 1][b + 1] = value;
        g[b + 1][a + 1] = value;
        ++c;
      }
    }
  }

  // The stepwise elimination of lsqfit on the lanes with lsqfit's tolerance
  // `tol` in every lane; result(k), k = 0..L-1 the coefficients, result(L)
  // the residual sum.  With Ridge, lsqfit's ridge term `ridge` (in every
  // lane) goes on the diagonal of terms 2..L first and off the residual sum
  // last, by lsqfit's operations in lsqfit's order.
  static void eliminate(reg (&g)[nt + 1][nt + 1], reg* result,
                        const double* tol, const double* ridge) {
    const reg one = V::set1(1.0);
    const reg zero = V::zero();
    const reg tolerance = V::load(tol);
    if constexpr (Ridge) {
      const reg r = V::load(ridge);
#pragma GCC unroll 8
      for (int i = 2; i <= L; ++i) {
        g[i][i] = V::add(g[i][i], r);
      }
    }
    reg d0[nt + 1];
#pragma GCC unroll 8
    for (int i = 2; i <= L; ++i) {
      d0[i] = g[i][i];
    }
#pragma GCC unroll 8
    for (int i = 2; i <= nt; ++i) {
      g[1][i] = V::blend(V::eq(g[1][1], zero), one, V::div(g[1][i], g[1][1]));
      g[i][i] = V::sub(g[i][i], V::mul(g[i][1], g[1][i]));
    }
#pragma GCC unroll 8
    for (int i = 2; i <= L; ++i) {
      const reg q =
          V::blend(V::ne(d0[i], zero), V::abs(V::div(g[i][i], d0[i])), one);
      // tol > q: the term is dropped, its lane keeps every value but U(i, .)
      const mask drop = V::lt(q, tolerance);
      const mask zero_pivot = V::eq(g[i][i], zero);
#pragma GCC unroll 8
      for (int j = i + 1; j <= nt; ++j) {
        reg s = zero;
#pragma GCC unroll 8
        for (int k = 1; k <= i - 1; ++k) {
          s = V::add(s, V::mul(g[j][k], g[k][i]));
        }
        const reg uij =
            V::blend(zero_pivot, one, V::div(V::sub(g[i][j], s), g[i][i]));
#pragma GCC unroll 8
        for (int k = 1; k <= i - 1; ++k) {
          g[k][j] =
              V::blend(drop, g[k][j], V::sub(g[k][j], V::mul(g[k][i], uij)));
        }
        g[j][j] = V::blend(drop, g[j][j],
                           V::sub(g[j][j], V::mul(g[i][i], V::mul(uij, uij))));
        g[i][j] = V::blend(drop, zero, uij);
      }
    }
#pragma GCC unroll 8
    for (int k = 1; k <= L; ++k) {
      result[k - 1] = g[k][nt];
    }
    result[L] = g[nt][nt];
    if constexpr (Ridge) {
      reg s = zero;
#pragma GCC unroll 8
      for (int k = 2; k <= L; ++k) {
        s = V::add(s, V::mul(result[k - 1], result[k - 1]));
      }
      result[L] = V::sub(result[L], V::mul(V::load(ridge), s));
    }
  }

  static void fit(const pair_lanes_work& w, int range, int i, int j0,
                  const reg* acc, reg* result) {
    reg g[nt + 1][nt + 1];
    gram(w, range, i, j0, acc, g);
    eliminate(g, result, w.tolerance, w.ridge);
  }

  // yhat := sum_{k} term(k) * b(k), from 0.0 in increasing k
  static reg output(const reg* t, const reg* b) {
    reg s = V::zero();
#pragma GCC unroll 6
    for (int k = 0; k < L; ++k) {
      s = V::add(s, V::mul(t[k], b[k]));
    }
    return s;
  }

  static void store_coefs(const reg* b, double (&to)[pair_lane_width][7]) {
    for (int k = 0; k <= L; ++k) {
      double lanes[pair_lane_width];
      V::store(lanes, b[k]);
      for (int lane = 0; lane < pair_lane_width; ++lane) {
        to[lane][k] = lanes[lane];
      }
    }
  }

  // The sums of the criterion over the positions or coefficients.
  struct criterion_sums {
    reg pp;
    reg rr;
    reg s1;
    reg s2;
    reg e;
  };

  // What one group carries from one block of positions to the next: the
  // lane sums of the training and checking fits, then the fits and the sums
  // of the criterion.  Each sum runs from 0.0 over its positions in
  // increasing order whatever the blocks, so the values are those of one
  // pass over all positions.
  struct state {
    reg train[nl];
    reg check[nl];
    reg ba[nt];
    reg bb[nt];
    criterion_sums c;
  };

  static criterion_sums zero_sums() {
    return {V::zero(), V::zero(), V::zero(), V::zero(), V::zero()};
  }

  // Every sum set to 0.0, for blocks added with Fresh false.
  static void start(state& s) {
    for (int k = 0; k < nl; ++k) {
      s.train[k] = V::zero();
      s.check[k] = V::zero();
    }
    s.c = zero_sums();
  }

  // The fits' lane sums over positions p1..p2 (Fresh: the first block,
  // which holds them all).
  template <bool Fresh>
  static void add_fit_sums(const pair_lanes_work& w, int i, int j0, int p1,
                           int p2, reg* train, reg* check) {
    const int na = w.in.na;
    add_lane_sums<Fresh>(w, i, j0, p1, p2 < na ? p2 : na, train,
                         std::make_index_sequence<nl>{});
    if (w.needs.check_fit()) {
      add_lane_sums<Fresh>(w, i, j0, p1 > na ? p1 : na + 1, p2, check,
                           std::make_index_sequence<nl>{});
    }
  }

  // The fits from their lane sums; the agreement of the coefficients.
  static void end_fits(const pair_lanes_work& w, int i, int j0,
                       const reg* train, const reg* check, reg* ba, reg* bb,
                       criterion_sums& c, pair_lane_group& out) {
    const criterion_needs& needs = w.needs;
    fit(w, 0, i, j0, train, ba);
    store_coefs(ba, out.coef_train);
    if (needs.check_fit()) {
      fit(w, 1, i, j0, check, bb);
      store_coefs(bb, out.coef_check);
    }
    if (needs.agree_coef) {
      coef_agreement(ba, bb, c);
    }
  }

  // The agreement of the coefficients: its sums over the L coefficients.
  static void coef_agreement(const reg* ba, const reg* bb, criterion_sums& c) {
    reg pp = V::zero();
    reg rr = V::zero();
    for (int k = 0; k < L; ++k) {
      pp = V::add(pp, V::add(V::mul(ba[k], ba[k]), V::mul(bb[k], bb[k])));
      rr = V::add(rr, V::mul(ba[k], bb[k]));
    }
    c.pp = pp;
    c.rr = rr;
  }

  // Whether the criterion sums over positions.
  static bool point_criterion(const criterion_needs& needs) {
    return needs.agree_out || needs.corr_a || needs.corr_b;
  }

  // The criterion's sums over positions p1..p2, by the fits (Fresh: the
  // first block, which holds them all).
  template <bool Fresh>
  static void add_criterion_sums(const pair_lanes_work& w, int i, int j0,
                                 int p1, int p2, const reg* ba, const reg* bb,
                                 criterion_sums& c) {
    const criterion_needs& needs = w.needs;
    const int na = w.in.na;
    // from the first checking position
    const int c1 = !Fresh && p1 > na ? p1 : na + 1;
    if (needs.agree_out) {
      reg pp = Fresh ? V::zero() : c.pp;
      reg rr = Fresh ? V::zero() : c.rr;
      for (int p = p1; p <= p2; ++p) {
        reg t[nt];
        terms_at(w, i, j0, p, t);
        const reg ya = output(t, ba);
        const reg yb = output(t, bb);
        pp = V::add(pp, V::add(V::mul(ya, ya), V::mul(yb, yb)));
        rr = V::add(rr, V::mul(ya, yb));
      }
      c.pp = pp;
      c.rr = rr;
    }
    if (needs.corr_a) {
      reg s1 = Fresh ? V::zero() : c.s1;
      reg s2 = Fresh ? V::zero() : c.s2;
      for (int p = c1; p <= p2; ++p) {
        reg t[nt];
        terms_at(w, i, j0, p, t);
        const reg ya = output(t, ba);
        s1 = V::add(s1, V::mul(t[L], ya));
        s2 = V::add(s2, V::mul(ya, ya));
      }
      c.s1 = s1;
      c.s2 = s2;
    }
    if (needs.corr_b) {
      reg e = Fresh ? V::zero() : c.e;
      for (int p = c1; p <= p2; ++p) {
        reg t[nt];
        terms_at(w, i, j0, p, t);
        const reg dev = V::sub(output(t, ba), t[L]);
        e = V::add(e, V::mul(dev, dev));
      }
      c.e = e;
    }
  }

  static void end_group(const criterion_needs& needs, const criterion_sums& c,
                        pair_lane_group& out) {
    if (needs.agreement()) {
      V::store(out.p, c.pp);
      V::store(out.r, c.rr);
    }
    if (needs.corr_a) {
      V::store(out.s1, c.s1);
      V::store(out.s2, c.s2);
    }
    if (needs.corr_b) {
      V::store(out.e, c.e);
    }
  }

  // One group, all positions in one pass.
  [[gnu::noinline]] static void group(const pair_lanes_work& w, int i, int j0,
                                      pair_lane_group& out) {
    if constexpr (!Ridge) {
      if (w.ridge_on) {
        lane_kernel<V, L, true>::group(w, i, j0, out);
        return;
      }
    }
    const criterion_needs& needs = w.needs;
    const int na = w.in.na;
    const int last = na + w.in.nb;
    reg ba[nt];
    reg bb[nt];
    criterion_sums c = zero_sums();
    {
      reg acc[nl];
      add_lane_sums<true>(w, i, j0, 1, na, acc, std::make_index_sequence<nl>{});
      fit(w, 0, i, j0, acc, ba);
      store_coefs(ba, out.coef_train);
    }
    if (needs.check_fit()) {
      reg acc[nl];
      add_lane_sums<true>(w, i, j0, na + 1, last, acc,
                          std::make_index_sequence<nl>{});
      fit(w, 1, i, j0, acc, bb);
      store_coefs(bb, out.coef_check);
    }
    if (needs.agree_coef) {
      coef_agreement(ba, bb, c);
    }
    add_criterion_sums<true>(w, i, j0, 1, last, ba, bb, c);
    end_group(needs, c, out);
  }

  // Every group of variables i1..i2 (at most pair_lane_variables), the
  // positions taken a block at a time: each group adds its sums over the
  // block while the block's values stay in the cache, instead of each group
  // streaming all positions alone.  The groups of variable i go to
  // out[(i - i1) * groups + k]; the results are those of group.
  [[gnu::noinline]] static void variables(const pair_lanes_work& w, int i1,
                                          int i2, pair_lane_group* out) {
    if constexpr (!Ridge) {
      if (w.ridge_on) {
        lane_kernel<V, L, true>::variables(w, i1, i2, out);
        return;
      }
    }
    const int groups = pair_lane_groups(w.in.m);
    const int count = (i2 - i1 + 1) * groups;
    const int last = w.in.na + w.in.nb;
    state s[pair_lane_variables * (pair_lane_columns / pair_lane_width)];
    // the variable and first partner of group g
    const auto i_of = [&](int g) { return i1 + g / groups; };
    const auto j0_of = [&](int g) { return g % groups * pair_lane_width + 1; };
    for (int g = 0; g < count; ++g) {
      start(s[g]);
    }
    for (int p1 = 1; p1 <= last; p1 += pair_lane_block) {
      const int p2 =
          last - p1 < pair_lane_block ? last : p1 + pair_lane_block - 1;
      for (int g = 0; g < count; ++g) {
        add_fit_sums<false>(w, i_of(g), j0_of(g), p1, p2, s[g].train,
                            s[g].check);
      }
    }
    for (int g = 0; g < count; ++g) {
      end_fits(w, i_of(g), j0_of(g), s[g].train, s[g].check, s[g].ba, s[g].bb,
               s[g].c, out[g]);
    }
    if (point_criterion(w.needs)) {
      for (int p1 = 1; p1 <= last; p1 += pair_lane_block) {
        const int p2 =
            last - p1 < pair_lane_block ? last : p1 + pair_lane_block - 1;
        for (int g = 0; g < count; ++g) {
          add_criterion_sums<false>(w, i_of(g), j0_of(g), p1, p2, s[g].ba,
                                    s[g].bb, s[g].c);
        }
      }
    }
    for (int g = 0; g < count; ++g) {
      end_group(w.needs, s[g].c, out[g]);
    }
  }
};

// The kernel for the run's L (3..6).
template <class V>
void lane_group(const pair_lanes_work& w, int i, int j0, pair_lane_group& out) {
  with_terms<3>(w.in.l, [&](auto terms) {
    lane_kernel<V, terms()>::group(w, i, j0, out);
  });
}

// Every group of variables i1..i2, the positions in blocks.
template <class V>
void lane_variables(const pair_lanes_work& w, int i1, int i2,
                    pair_lane_group* out) {
  with_terms<3>(w.in.l, [&](auto terms) {
    lane_kernel<V, terms()>::variables(w, i1, i2, out);
  });
}

}  // namespace
}  // namespace kerun2

#endif
