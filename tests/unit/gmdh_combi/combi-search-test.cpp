// gmdh/combi against least squares solved directly in long double, and
// against choices worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "basis.h"
#include "search.h"

namespace {

using gmdh::basis;
using gmdh::basis_kind;
using gmdh::combi_error;
using gmdh::make_basis;
using gmdh::search_criterion;
using gmdh::search_options;
using gmdh::search_result;
using gmdh::search_sample;

// A fixed generator, the same on every compiler.
struct lcg {
  // The whole state is this one word, so a sample depends only on its seed and on the order in
  // which the numbers are drawn.
  std::uint64_t s;
  double next() {
    // Unsigned arithmetic wraps modulo 2^64 by definition, so the overflow here is the same on
    // every platform.
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    // The shift leaves 53 bits, and the divisor is 2^53, so the integer converts to a double
    // exactly and the result lies in [0, 1), never 1.
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  }
};

// n points of m arguments in [0, 1], an output of a law with noise; the
// first 60% training, the rest checking.
search_sample random_sample(int m, int n, std::uint64_t seed, bool twin) {
  // The draws are taken point by point, the arguments of all points first and the output noise
  // after them. Another loop order would give other data for the same seed.
  lcg g{seed};
  search_sample s;
  s.arguments.assign(static_cast<std::size_t>(m), std::vector<double>(n));
  for (int p = 0; p < n; ++p)
    for (int a = 0; a < m; ++a)
      s.arguments[static_cast<std::size_t>(a)][static_cast<std::size_t>(p)] =
          g.next() * 10.0 - 3.0;
  // Needs m of at least 2. The copies are made before the output is formed, so the law below
  // already reads the copied last argument. With m = 12, argument 2 repeats argument 1 and
  // argument 12 repeats argument 11, and without a ridge a subset that holds both of a pair is
  // singular.
  if (twin) {
    s.arguments[1] = s.arguments[0];
    s.arguments[static_cast<std::size_t>(m - 1)] =
        s.arguments[static_cast<std::size_t>(m - 2)];
  }
  for (int p = 0; p < n; ++p) {
    // The law uses only the first and the last argument. Their product makes it nonlinear, so a
    // linear basis cannot fit it exactly, and the noise adds between 0 and 4. With m = 1 both
    // names read the same argument.
    const double x0 = s.arguments[0][static_cast<std::size_t>(p)];
    const double x1 = s.arguments[static_cast<std::size_t>(m - 1)]
                                 [static_cast<std::size_t>(p)];
    s.output.push_back(5.0 + 2.0 * x0 - 0.3 * x0 * x1 + g.next() * 4.0);
  }
  // Integer arithmetic sets the split: n = 40 gives 24 training points and 16 checking points, n =
  // 10 gives 6 and 4. The two lists hold point indices, and together they cover each point once.
  for (int p = 0; p < n; ++p)
    (p < n * 6 / 10 ? s.training : s.checking).push_back(p);
  return s;
}

// The direct fit of one subset: the scaled data formed again, centred on
// the training points, the ridge on the diagonal, Gauss-Jordan with partial
// pivoting in long double.
struct direct_fit {
  // Stays false when the solve stops early at a singular matrix. The criteria below then keep
  // their zeros and mean nothing.
  bool ok = false;
  double condition = 0.0;  // 1-norm condition of the standardised moments
  std::vector<double> coefficients;  // intercept first, scaled units
  double regularity = 0.0, correlation = 0.0, determination = 0.0;
  // Criteria 3..8: the fit of the same terms on the checking points (its
  // condition as above), and the agreements of the two fits' outputs at
  // the training and checking points and of their coefficients.
  bool check_ok = false;
  // Left at zero when the checking fit is singular, so it must be read together with check_ok.
  double check_condition = 0.0;
  double agree_outputs = 0.0, agree_coefficients = 0.0;
};

// Least squares of y on 1 and the columns z over the points of `y`, the
// ridge on the columns' coefficients (not the intercept): the
// coefficients, intercept first, and the condition of the centred moments
// scaled to a unit diagonal; empty when singular.  Long double,
// Gauss-Jordan with partial pivoting.
std::vector<long double> plain_fit(
    const std::vector<std::vector<long double>>& z,
    const std::vector<long double>& y, long double ridge, double& condition) {
  using ld = long double;
  // z is indexed by point, then by column, so the number of columns is taken from the first point.
  const std::size_t k = z.empty() ? 0 : z[0].size();
  const std::size_t n = y.size();
  // The fit is done on centred data, which takes the intercept out of the system and so keeps the
  // ridge off it. For column values 0, 1, 2 and y = 1, 3, 5 the means are 1 and 3, the moment is 2
  // and the right side is 4. The slope is then 4 / 2 = 2 and the intercept 3 - 2 * 1 = 1.
  std::vector<ld> mean(k, 0);
  ld ym = 0;
  for (std::size_t q = 0; q < n; ++q) {
    ym += y[q];
    for (std::size_t i = 0; i < k; ++i) mean[i] += z[q][i];
  }
  ym /= n;
  for (ld& v : mean) v /= n;
  // Each row holds three parts: the moments in columns 0 to k-1, the identity that turns into the
  // inverse in k to 2k-1, and the right side in column 2k. One elimination gives both the solution
  // and the inverse.
  std::vector<std::vector<ld>> a(k, std::vector<ld>(2 * k + 1, 0));
  for (std::size_t q = 0; q < n; ++q)
    for (std::size_t i = 0; i < k; ++i) {
      for (std::size_t j = 0; j < k; ++j)
        a[i][j] += (z[q][i] - mean[i]) * (z[q][j] - mean[j]);
      a[i][2 * k] += (z[q][i] - mean[i]) * (y[q] - ym);
    }
  std::vector<ld> sd(k);
  for (std::size_t i = 0; i < k; ++i) {
    // The ridge goes in before the square root is taken, so the scaled diagonal is exactly one
    // with the ridge included, and the condition is that of the matrix really solved.
    a[i][i] += ridge;
    sd[i] = std::sqrt(a[i][i]);
    // A column that is constant over these points has no spread, and with no ridge its diagonal is
    // zero. Leaving here avoids the division by zero below.
    if (sd[i] == 0) return {};
  }
  ld norm = 0;
  for (std::size_t i = 0; i < k; ++i) {
    ld col = 0;
    // This sums along row i, but the matrix is symmetric, so the largest row sum is also the
    // largest column sum, the 1-norm.
    for (std::size_t j = 0; j < k; ++j) {
      a[i][j] /= sd[i] * sd[j];
      col += std::fabs(a[i][j]);
    }
    // The right side is divided by sd once here, and the solution once more at the end. Together
    // they undo the scaling of rows and columns.
    a[i][2 * k] /= sd[i];
    a[i][k + i] = 1;
    norm = std::max(norm, col);
  }
  for (std::size_t c = 0; c < k; ++c) {
    std::size_t piv = c;
    for (std::size_t i = c + 1; i < k; ++i)
      if (std::fabs(a[i][c]) > std::fabs(a[piv][c])) piv = i;
    // After the scaling the entries are of order one or less, so one absolute threshold serves for
    // columns of any size.
    if (std::fabs(a[piv][c]) < 1e-30L) return {};
    std::swap(a[c], a[piv]);
    // The pivot is copied first because the loop below overwrites it with one, and the entries
    // after it still need the old value.
    const ld d = a[c][c];
    for (ld& v : a[c]) v /= d;
    for (std::size_t i = 0; i < k; ++i) {
      if (i == c) continue;
      // Also a copy: the subtraction turns a[i][c] itself into zero at j = c, and the later
      // columns need the factor as it was.
      const ld f = a[i][c];
      for (std::size_t j = 0; j <= 2 * k; ++j) a[i][j] -= f * a[c][j];
    }
  }
  ld inorm = 0;
  for (std::size_t j = 0; j < k; ++j) {
    ld col = 0;
    // Here the sum runs down a column of the right half, which now holds the inverse.
    for (std::size_t i = 0; i < k; ++i) col += std::fabs(a[i][k + j]);
    inorm = std::max(inorm, col);
  }
  condition = static_cast<double>(norm * inorm);
  std::vector<ld> out(k + 1);
  out[0] = ym;
  for (std::size_t i = 0; i < k; ++i) {
    // Back to the units of the columns as they were passed in. The intercept then gives up each
    // column's share at its mean, since the fit was made about the means.
    out[i + 1] = a[i][2 * k] / sd[i];
    out[0] -= out[i + 1] * mean[i];
  }
  return out;
}

// Fits the terms on the training points, then measures that fit on the checking points and
// compares it with a second fit made there. It returns with ok false as soon as the training
// moments prove singular. It shares the term values of the basis with the search but none of its
// solving, so the two can be held against each other.
direct_fit solve_direct(const search_sample& s, const basis& b,
                        const std::vector<int>& terms, double ridge) {
  using ld = long double;
  const int m = b.arguments;
  // Ranges are taken over training and checking points together, while the means and moments
  // further down use the training points only.
  std::vector<int> fit = s.training;
  fit.insert(fit.end(), s.checking.begin(), s.checking.end());
  const auto scaled_column = [&](const std::vector<double>& v) {
    double lo = v[static_cast<std::size_t>(fit[0])], hi = lo;
    for (const int q : fit) {
      lo = std::min(lo, v[static_cast<std::size_t>(q)]);
      hi = std::max(hi, v[static_cast<std::size_t>(q)]);
    }
    std::vector<double> out(v.size());
    // A column with no spread becomes zero everywhere instead of 0 / 0. As a linear term it then
    // has a zero moment, and the subset is reported as singular unless there is a ridge.
    for (std::size_t i = 0; i < v.size(); ++i)
      out[i] = hi > lo ? (v[i] - lo) / (hi - lo) : 0.0;
    return out;
  };
  std::vector<std::vector<double>> x;
  for (int a = 0; a < m; ++a)
    x.push_back(scaled_column(s.arguments[static_cast<std::size_t>(a)]));
  // The output is scaled like the arguments, so coefficients and errors are all in scaled units.
  const std::vector<double> y = scaled_column(s.output);
  const int k = static_cast<int>(terms.size());
  // Evaluates term t at point q from the scaled arguments. The value is formed in double by the
  // basis and only then widened, so the accuracy gained by long double lies in the sums and the
  // solve.
  const auto term_at = [&](int t, int q) {
    std::vector<double> row(static_cast<std::size_t>(m));
    for (int a = 0; a < m; ++a)
      row[static_cast<std::size_t>(a)] =
          x[static_cast<std::size_t>(a)][static_cast<std::size_t>(q)];
    return static_cast<ld>(b.value(t, row.data()));
  };
  std::vector<ld> mean(static_cast<std::size_t>(k), 0),
      sd(static_cast<std::size_t>(k), 0);
  ld ymean = 0;
  // Means come from the training points alone. The intercept computed from them later makes the
  // training residuals sum to zero.
  for (const int q : s.training) {
    ymean += y[static_cast<std::size_t>(q)];
    for (int i = 0; i < k; ++i)
      mean[static_cast<std::size_t>(i)] +=
          term_at(terms[static_cast<std::size_t>(i)], q);
  }
  ymean /= s.training.size();
  for (ld& v : mean) v /= s.training.size();
  std::vector<std::vector<ld>> a(
      static_cast<std::size_t>(k),
      std::vector<ld>(static_cast<std::size_t>(k + 1), 0));
  for (const int q : s.training) {
    std::vector<ld> z(static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i)
      z[static_cast<std::size_t>(i)] =
          term_at(terms[static_cast<std::size_t>(i)], q) -
          mean[static_cast<std::size_t>(i)];
    for (int i = 0; i < k; ++i) {
      for (int j = 0; j < k; ++j)
        a[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] +=
            z[static_cast<std::size_t>(i)] * z[static_cast<std::size_t>(j)];
      // The extra column k holds the moments of the terms with the centred output.
      a[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] +=
          z[static_cast<std::size_t>(i)] *
          (y[static_cast<std::size_t>(q)] - ymean);
    }
  }
  for (int i = 0; i < k; ++i) {
    // Added to the centred moments only, so the slopes shrink while the intercept, recovered later
    // from the means, is not penalised.
    a[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] += ridge;
    sd[static_cast<std::size_t>(i)] =
        std::sqrt(a[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)]);
  }
  direct_fit out;
  // The condition of the moments scaled to a unit diagonal, by the 1-norms
  // of the matrix and of its inverse (Gauss-Jordan on [A | I]).
  std::vector<std::vector<ld>> inv(
      static_cast<std::size_t>(k),
      std::vector<ld>(static_cast<std::size_t>(2 * k + 1), 0));
  ld norm = 0;
  for (int i = 0; i < k; ++i) {
    ld col = 0;
    for (int j = 0; j < k; ++j) {
      // No spread in one of the two terms: the fit is given up with ok still false, before the
      // division.
      if (sd[static_cast<std::size_t>(i)] == 0 ||
          sd[static_cast<std::size_t>(j)] == 0)
        return out;
      const ld v =
          a[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] /
          (sd[static_cast<std::size_t>(i)] * sd[static_cast<std::size_t>(j)]);
      inv[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = v;
      col += std::fabs(v);
    }
    inv[static_cast<std::size_t>(i)][static_cast<std::size_t>(k + i)] = 1;
    // The right side sits after the inverse, in column 2k, so the one elimination over j <= 2k
    // carries it along.
    inv[static_cast<std::size_t>(i)][static_cast<std::size_t>(2 * k)] =
        a[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] /
        sd[static_cast<std::size_t>(i)];
    norm = std::max(norm, col);
  }
  for (int c = 0; c < k; ++c) {
    int piv = c;
    for (int i = c + 1; i < k; ++i)
      if (std::fabs(
              inv[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)]) >
          std::fabs(
              inv[static_cast<std::size_t>(piv)][static_cast<std::size_t>(c)]))
        piv = i;
    // No usable pivot is left in this column, which means the terms depend on each other over the
    // training points, as a term and its copy do.
    if (std::fabs(
            inv[static_cast<std::size_t>(piv)][static_cast<std::size_t>(c)]) <
        1e-30L)
      return out;
    std::swap(inv[static_cast<std::size_t>(c)],
              inv[static_cast<std::size_t>(piv)]);
    const ld d = inv[static_cast<std::size_t>(c)][static_cast<std::size_t>(c)];
    for (ld& v : inv[static_cast<std::size_t>(c)]) v /= d;
    for (int i = 0; i < k; ++i) {
      if (i == c) continue;
      const ld f =
          inv[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)];
      for (int j = 0; j <= 2 * k; ++j)
        inv[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] -=
            f * inv[static_cast<std::size_t>(c)][static_cast<std::size_t>(j)];
    }
  }
  ld inorm = 0;
  for (int j = 0; j < k; ++j) {
    ld col = 0;
    for (int i = 0; i < k; ++i)
      col += std::fabs(
          inv[static_cast<std::size_t>(i)][static_cast<std::size_t>(k + j)]);
    inorm = std::max(inorm, col);
  }
  // Both norms are of the matrix scaled to a unit diagonal, so terms of very different size do not
  // raise the condition by themselves.
  out.condition = static_cast<double>(norm * inorm);
  std::vector<ld> beta(static_cast<std::size_t>(k));
  ld intercept = ymean;
  for (int i = 0; i < k; ++i) {
    // Undoes the diagonal scaling, giving coefficients of the terms of scaled arguments.
    beta[static_cast<std::size_t>(i)] =
        inv[static_cast<std::size_t>(i)][static_cast<std::size_t>(2 * k)] /
        sd[static_cast<std::size_t>(i)];
    intercept -=
        beta[static_cast<std::size_t>(i)] * mean[static_cast<std::size_t>(i)];
  }
  out.coefficients.push_back(static_cast<double>(intercept));
  for (const ld v : beta) out.coefficients.push_back(static_cast<double>(v));
  // The criteria point by point on the checking points.
  ld e2 = 0, s1 = 0, s2 = 0, syy = 0, sy = 0;
  // One pass collects the sums from which regularity, correlation and determination are formed.
  // The fit itself never sees these points.
  for (const int q : s.checking) {
    ld f = intercept;
    for (int i = 0; i < k; ++i)
      f += beta[static_cast<std::size_t>(i)] *
           term_at(terms[static_cast<std::size_t>(i)], q);
    const ld yq = y[static_cast<std::size_t>(q)];
    e2 += (yq - f) * (yq - f);
    s1 += yq * f;
    s2 += f * f;
    syy += yq * yq;
    sy += yq;
  }
  // The checking fit, and the agreements.
  {
    // The terms are fitted again with the checking points in place of the training points, with
    // the same ridge and the same scaling of the data, so that the two sets of coefficients can be
    // compared directly.
    std::vector<std::vector<ld>> z;
    std::vector<ld> yc;
    for (const int q : s.checking) {
      std::vector<ld> row;
      for (int i = 0; i < k; ++i)
        row.push_back(term_at(terms[static_cast<std::size_t>(i)], q));
      z.push_back(row);
      yc.push_back(y[static_cast<std::size_t>(q)]);
    }
    // An empty result means the checking moments were singular. The fit on the training points is
    // still good for criteria 0 to 2, so only check_ok stays false.
    const std::vector<ld> cb = plain_fit(z, yc, ridge, out.check_condition);
    if (!cb.empty()) {
      out.check_ok = true;
      std::vector<ld> ca{intercept};
      for (const ld v : beta) ca.push_back(v);
      // The agreement is the sum of products over the sum of both squares. It is at most 1/2 and
      // reaches that only when the two agree: 2 and 2 give 4 / 8 = 0.5, while 2 and 1 give 2 / 5 =
      // 0.4.
      ld rr = 0, pp = 0;
      for (std::size_t i = 0; i < ca.size(); ++i) {
        rr += ca[i] * cb[i];
        pp += ca[i] * ca[i] + cb[i] * cb[i];
      }
      out.agree_coefficients = static_cast<double>(rr / pp);
      // The sums start again for the outputs, which are compared over training and checking points
      // together.
      rr = pp = 0;
      for (const int q : fit) {
        ld fa = ca[0], fb = cb[0];
        for (int i = 0; i < k; ++i) {
          const ld t = term_at(terms[static_cast<std::size_t>(i)], q);
          fa += ca[static_cast<std::size_t>(i + 1)] * t;
          fb += cb[static_cast<std::size_t>(i + 1)] * t;
        }
        rr += fa * fb;
        pp += fa * fa + fb * fb;
      }
      out.agree_outputs = static_cast<double>(rr / pp);
    }
  }
  // Held as long double so that the divisions below are not integer ones.
  const ld nb = s.checking.size();
  out.regularity = static_cast<double>(e2 / nb);
  // The sums are not centred, so this is the cosine between outputs and predictions: a model off
  // by a positive constant factor still scores 1.
  out.correlation = static_cast<double>(s1 / std::sqrt(syy * s2));
  // One less the squared error over the spread of the outputs about their checking mean. A model
  // worse than that mean makes it negative. The root then keeps the sign, so -0.25 becomes -0.5
  // and the order of models is preserved.
  const ld v = 1 - e2 / (syy - sy * sy / nb);
  out.determination =
      static_cast<double>(v >= 0 ? std::sqrt(v) : -std::sqrt(-v));
  // Set last, once everything above is filled in.
  out.ok = true;
  return out;
}

// Bit i of the mask stands for term i. Each step takes the lowest set bit and clears it, so the
// terms come out in ascending order: 13, binary 1101, gives 0, 2, 3. A mask of zero gives an empty
// list.
std::vector<int> terms_of(std::uint32_t mask) {
  std::vector<int> t;
  for (; mask != 0; mask &= mask - 1) t.push_back(std::countr_zero(mask));
  return t;
}

double criterion_of(const direct_fit& f, search_criterion c) {
  // r - r^2 / 2 grows with r up to r = 1, where it is 0.5, so a perfect fit with full agreement
  // scores 0.5 + 0.5 = 1.
  const auto with = [](double r, double a) { return r - r * r / 2 + a; };
  // These criteria need the checking fit. NaN marks the subset as having no value, and the
  // brute-force choice skips it by its isfinite test.
  if (static_cast<int>(c) >= 3 && !f.check_ok) return NAN;
  switch (c) {
    case search_criterion::correlation:
      return f.correlation;
    case search_criterion::determination:
      return f.determination;
    case search_criterion::agree_outputs:
      return f.agree_outputs;
    case search_criterion::agree_coefficients:
      return f.agree_coefficients;
    case search_criterion::correlation_outputs:
      return with(f.correlation, f.agree_outputs);
    case search_criterion::correlation_coefficients:
      return with(f.correlation, f.agree_coefficients);
    case search_criterion::determination_outputs:
      return with(f.determination, f.agree_outputs);
    case search_criterion::determination_coefficients:
      return with(f.determination, f.agree_coefficients);
    default:
      return f.regularity;
  }
}

// One sweep over all subsets of a basis. The basis must stay small, because the test solves 2^p -
// 1 subsets directly.
struct sweep_case {
  const char* name;
  int m;
  basis_kind kind;
  int n;
  double ridge;
  bool twin;  // argument 2 a copy of argument 1
};

class swept_against_direct : public testing::TestWithParam<sweep_case> {};

// Every subset's coefficients and criteria as swept, against the direct
// solve, within a tolerance from the subset's condition; every subset of
// sound condition visited; and the choice of each size and overall that
// of the direct values (ties: fewer terms, then lower terms).
TEST_P(swept_against_direct, every_subset_and_the_choice) {
  const sweep_case& tc = GetParam();
  // The seed depends on m alone, so the two quadratic cases run on the same data and differ only
  // in the ridge.
  const search_sample s = random_sample(tc.m, tc.n, 17u + tc.m, tc.twin);
  const basis b = make_basis(tc.m, tc.kind);
  const int p = b.size();
  // Indexed by mask, up to 2^14 = 16384 entries for the quadratic basis of 4 arguments. Entry 0,
  // the empty subset, is never solved and keeps ok false.
  std::vector<direct_fit> direct(std::size_t{1} << p);
  // The direct fits do not depend on the criterion, so they are solved once and serve all nine
  // passes below.
  for (std::uint32_t mask = 1; mask < (1u << p); ++mask)
    direct[mask] = solve_direct(s, b, terms_of(mask), tc.ridge);
  for (int ci = 0; ci <= 8; ++ci) {
    const auto crit = static_cast<search_criterion>(ci);
    // 3..8 fit the terms on the checking points too.
    const auto sound = [&](const direct_fit& d, double bound) {
      return d.ok && d.condition < bound &&
             (ci < 3 || (d.check_ok && d.check_condition < bound));
    };
    search_options o;
    o.criterion = crit;
    o.ridge = tc.ridge;
    std::vector<char> seen(direct.size(), 0);
    int compared = 0;
    gmdh::combi_each_subset(
        s, b, o,
        [&](std::uint32_t mask, const std::vector<double>& coef, double value) {
          // Must come before the mask is used as an index. A failed ASSERT leaves only this
          // callback, not the whole test.
          ASSERT_LT(mask, direct.size());
          // A subset may be reported at most once per sweep.
          ASSERT_FALSE(seen[mask]) << mask;
          seen[mask] = 1;
          const direct_fit& d = direct[mask];
          // The mark in seen is already set, so an ill-conditioned subset still counts as visited.
          // Only its numbers are not compared.
          if (!sound(d, 1e8)) return;  // either may call it singular
          // The allowed error grows with the condition: at 1e6 it is 1e-7 relative to the largest
          // coefficient, and it never falls below 1e-13.
          const double tol =
              1e-13 *
              std::max({1.0, d.condition, ci < 3 ? 0.0 : d.check_condition});
          ASSERT_EQ(coef.size(), d.coefficients.size());
          double scale = 1.0;
          for (const double v : d.coefficients)
            scale = std::max(scale, std::fabs(v));
          for (std::size_t i = 0; i < coef.size(); ++i)
            EXPECT_NEAR(coef[i], d.coefficients[i], tol * scale)
                << tc.name << " mask " << mask << " coefficient " << i;
          const double want = criterion_of(d, crit);
          EXPECT_NEAR(value, want, tol * scale * std::max(1.0, std::fabs(want)))
              << tc.name << " mask " << mask << " criterion "
              << static_cast<int>(crit);
          ++compared;
        });
    // Visiting is demanded only below 1e6, well under the 1e8 used for comparing, so a subset near
    // the limit may be skipped or visited without failing the test.
    for (std::uint32_t mask = 1; mask < (1u << p); ++mask)
      if (direct[mask].ok && direct[mask].condition < 1e6) {
        EXPECT_TRUE(seen[mask])
            << tc.name << ": subset " << mask << " of condition "
            << direct[mask].condition << " not visited";
      }
    // Without this, a sweep that reported nothing comparable would pass the comparisons unnoticed.
    EXPECT_GT(compared, 0);

    // The brute-force choice from the direct values.
    const search_result r = gmdh::combi_search(s, b, o);
    ASSERT_EQ(r.best_of_size.size(), static_cast<std::size_t>(p));
    // Regularity is an error, so less is better. The other eight criteria are measures of fit or
    // agreement, where more is better.
    const auto better = [&](double a, double c) {
      return crit == search_criterion::regularity ? a < c : a > c;
    };
    // Values within 1e-9 of each other tie; then the lower terms go first.
    const auto before = [&](std::uint32_t a, std::uint32_t c) {
      const double va = criterion_of(direct[a], crit),
                   vc = criterion_of(direct[c], crit);
      if (std::fabs(va - vc) > 1e-9 * std::max(std::fabs(va), std::fabs(vc)))
        return better(va, vc);
      // d & (~d + 1) is the lowest bit in which the masks differ, and the mask that holds it goes
      // first. For terms {0, 2} and {1, 2}, 0101 and 0110, d is 0011 and its lowest bit is 0001,
      // held by the first.
      const std::uint32_t d = a ^ c;
      return (a & d & (~d + 1)) != 0;
    };
    // Zero stands for "none yet", which is unambiguous because the empty subset is never a
    // candidate.
    std::uint32_t overall = 0;
    for (int k = 1; k <= p; ++k) {
      std::uint32_t best = 0;
      for (std::uint32_t mask = 1; mask < (1u << p); ++mask) {
        // Only subsets the sweep itself visited may compete, since near the singular limit the
        // direct solve and the search may decide differently.
        if (std::popcount(mask) != k || !seen[mask] ||
            !std::isfinite(criterion_of(direct[mask], crit)))
          continue;
        if (best == 0 || before(mask, best)) best = mask;
      }
      // When no subset of this size has a usable value, the search must leave the entry empty
      // rather than offer some model.
      if (best == 0) {
        EXPECT_TRUE(
            r.best_of_size[static_cast<std::size_t>(k - 1)].terms.empty());
        continue;
      }
      EXPECT_EQ(r.best_of_size[static_cast<std::size_t>(k - 1)].terms,
                terms_of(best))
          << tc.name << " size " << k << " criterion "
          << static_cast<int>(crit);
      // Sizes are taken in ascending order and a larger one must be strictly better, so on equal
      // values the model with fewer terms stays.
      if (overall == 0 || better(criterion_of(direct[best], crit),
                                 criterion_of(direct[overall], crit)))
        overall = best;
    }
    EXPECT_EQ(r.best.terms, terms_of(overall)) << tc.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    bases, swept_against_direct,
    testing::Values(
        sweep_case{"linear_5", 5, basis_kind::linear, 40, 0.0, false},
        sweep_case{"interactions_4", 4, basis_kind::interactions, 50, 0.0,
                   false},
        sweep_case{"quadratic_4_ridge", 4, basis_kind::quadratic, 60, 0.01,
                   false},
        sweep_case{"quadratic_4", 4, basis_kind::quadratic, 60, 0.0, false},
        sweep_case{"linear_12_twin", 12, basis_kind::linear, 40, 0.0, true}),
    [](const testing::TestParamInfo<sweep_case>& i) {
      // The name becomes part of the test's name, so it must be unique in the suite and use only
      // letters, digits and underscores.
      return std::string(i.param.name);
    });

// The same choice, coefficients and criteria to the bit on 1, 2 and 7
// threads, combi over 14 terms (16 tasks) and multi over 230; the ties go
// to the lower terms on every count.
// Argument 4 is argument 1 squared: term 3, x4 (in the tasks' low bits), and
// term 10, x1^2 (a prefix bit), are the same term once scaled, and subsets
// that differ by them tie across tasks.
TEST(search_threads, same_choice_on_1_2_7_threads) {
  search_sample s = random_sample(4, 80, 5, false);
  for (std::size_t q = 0; q < s.output.size(); ++q)
    s.arguments[3][q] = s.arguments[0][q] * s.arguments[0][q];
  const basis b = make_basis(4, basis_kind::quadratic);
  // 20 arguments give 20 + 190 + 20 = 230 quadratic terms, far too many to try every subset.
  const search_sample wide = random_sample(20, 300, 9, false);
  const basis bw = make_basis(20, basis_kind::quadratic);
  search_options o;
  o.keep = 4;
  // The run on one thread is the reference for the others.
  o.threads = 1;
  const search_result c1 = gmdh::combi_search(s, b, o);
  const search_result m1 = gmdh::multi_search(wide, bw, o);
  ASSERT_FALSE(c1.best.terms.empty());
  int tied = 0;
  for (const gmdh::search_model& model : c1.best_of_size) {
    const bool low = std::count(model.terms.begin(), model.terms.end(), 3) > 0;
    const bool high =
        std::count(model.terms.begin(), model.terms.end(), 10) > 0;
    EXPECT_FALSE(high && !low) << "x1^2 chosen where x4, its twin, ties";
    tied += low && !high;
  }
  EXPECT_GT(tied, 0);
  ASSERT_GE(m1.stages, 2);
  for (const int threads : {2, 7}) {
    o.threads = threads;
    const search_result c = gmdh::combi_search(s, b, o);
    const search_result m = gmdh::multi_search(wide, bw, o);
    // Pointers let one loop check both searches without copying the results.
    for (const auto& [x, y] : {std::pair{&c1, &c}, std::pair{&m1, &m}}) {
      ASSERT_EQ(x->best_of_size.size(), y->best_of_size.size());
      for (std::size_t k = 0; k < x->best_of_size.size(); ++k) {
        EXPECT_EQ(x->best_of_size[k].terms, y->best_of_size[k].terms)
            << threads;
        // Vectors of double are compared for exact equality here, with no tolerance: even a
        // different order of summation between thread counts could show up.
        EXPECT_EQ(x->best_of_size[k].coefficients,
                  y->best_of_size[k].coefficients);
        if (!x->best_of_size[k].terms.empty()) {
          EXPECT_EQ(x->best_of_size[k].criterion, y->best_of_size[k].criterion);
        }
      }
      EXPECT_EQ(x->best.terms, y->best.terms);
      EXPECT_EQ(x->scored, y->scored);
      EXPECT_EQ(x->stages, y->stages);
    }
  }
}

// y = 2 + 3 x1 - x3 on checking points without noise; on the training
// points (the corners of the unit cube) the noise 0.5 (x2 - 1/2), which is
// orthogonal to 1, x1 and x3 there: {x1, x3} fits the law exactly and is
// the only subset with no checking error, {x1, x2, x3} takes the noise
// (coefficient 0.5 of x2) and misses each checking point by 0.125.
search_sample hand_table() {
  search_sample s;
  s.arguments.assign(3, {});
  const auto add = [&](double x1, double x2, double x3, double noise) {
    s.arguments[0].push_back(x1);
    s.arguments[1].push_back(x2);
    s.arguments[2].push_back(x3);
    s.output.push_back(2.0 + 3.0 * x1 - x3 + noise);
  };
  // The bits of c are x1, x2 and x3, so the eight values give each corner once. For c = 5 that is
  // x1 = 1, x2 = 0, x3 = 1, a noise of -0.25 and an output of 2 + 3 - 1 - 0.25 = 3.75.
  for (int c = 0; c < 8; ++c) {
    const double x2 = c >> 1 & 1;
    add(c & 1, x2, c >> 2 & 1, 0.5 * (x2 - 0.5));
    s.training.push_back(c);
  }
  // The outputs are 2, 4, 3 and 2.25, all within the training range, so these points do not widen
  // the output's scale.
  add(0.25, 0.25, 0.75, 0.0);
  add(0.75, 0.75, 0.25, 0.0);
  add(0.5, 0.25, 0.5, 0.0);
  add(0.25, 0.75, 0.5, 0.0);
  // The indices continue after the eight corners, so this list depends on the order of the add
  // calls.
  s.checking = {8, 9, 10, 11};
  return s;
}

struct hand_case {
  const char* name;
  search_criterion criterion;
  // An exact fit has a regularity of 0, and a correlation and determination of 1.
  double best_value;  // of {x1, x3}
  bool multi;
};

class hand_table_choice : public testing::TestWithParam<hand_case> {};

TEST_P(hand_table_choice, picks_x1_x3_with_the_law) {
  const hand_case& tc = GetParam();
  const search_sample s = hand_table();
  const basis b = make_basis(3, basis_kind::linear);
  search_options o;
  o.criterion = tc.criterion;
  const search_result r =
      tc.multi ? gmdh::multi_search(s, b, o) : gmdh::combi_search(s, b, o);
  // Terms are counted from 0, so this is x1 and x3. It has to stop the test on failure, because
  // the coefficient checks below rely on these positions.
  ASSERT_EQ(r.best.terms, (std::vector<int>{0, 2})) << tc.name;
  EXPECT_NEAR(r.best.criterion, tc.best_value, 1e-12);
  // The output's range is that of the training points: 0.75 .. 5.25; the
  // arguments' 0 .. 1.  In user units: 2 + 3 x1 - x3.
  EXPECT_DOUBLE_EQ(r.output_low, 0.75);
  EXPECT_DOUBLE_EQ(r.output_width, 4.5);
  ASSERT_EQ(r.best.coefficients.size(), 3u);
  const double w = r.output_width;
  // Scaled back by hand: the intercept is (2 - 0.75) / 4.5 in scaled units and the slopes 3 / 4.5
  // and -1 / 4.5. The arguments already span 0 to 1, so only the output's scale has to be undone.
  EXPECT_NEAR(r.output_low + w * r.best.coefficients[0], 2.0, 1e-12);
  EXPECT_NEAR(w * r.best.coefficients[1], 3.0, 1e-12);
  EXPECT_NEAR(w * r.best.coefficients[2], -1.0, 1e-12);
  // Unlike the model's own list, this one has a place for every term of the basis after the
  // intercept, with zero for x2, which was not chosen.
  const std::vector<double> user = gmdh::user_coefficients(b, r, r.best);
  ASSERT_EQ(user.size(), 4u);
  const double law[4] = {2.0, 3.0, 0.0, -1.0};
  for (int k = 0; k < 4; ++k)
    EXPECT_NEAR(user[static_cast<std::size_t>(k)], law[k], 1e-12) << k;
  // What follows relies on every subset having been tried, which only combi does.
  if (tc.multi) return;
  // {x1, x2, x3}: intercept 1.75, x2 0.5; checking error 0.125 at every
  // point, a mean square of 0.015625 / 4.5^2 in scaled units.
  const gmdh::search_model& all = r.best_of_size[2];
  ASSERT_EQ(all.terms, (std::vector<int>{0, 1, 2}));
  EXPECT_NEAR(r.output_low + w * all.coefficients[0], 1.75, 1e-12);
  // With all three terms present, position 2 is x2. In the chosen model above, the same position
  // was x3.
  EXPECT_NEAR(w * all.coefficients[2], 0.5, 1e-12);
  if (tc.criterion == search_criterion::regularity) {
    EXPECT_NEAR(all.criterion, 0.015625 / (4.5 * 4.5), 1e-15);
  }
  // The non-empty subsets of three terms: 2^3 - 1 = 7.
  EXPECT_EQ(r.scored, 7);
}

INSTANTIATE_TEST_SUITE_P(
    criteria, hand_table_choice,
    testing::Values(
        hand_case{"combi_regularity", search_criterion::regularity, 0.0, false},
        hand_case{"combi_correlation", search_criterion::correlation, 1.0,
                  false},
        hand_case{"combi_determination", search_criterion::determination, 1.0,
                  false},
        hand_case{"multi_regularity", search_criterion::regularity, 0.0, true},
        hand_case{"multi_determination", search_criterion::determination, 1.0,
                  true}),
    [](const testing::TestParamInfo<hand_case>& i) {
      return std::string(i.param.name);
    });

// multi on 230 candidate terms finds a law of two of them, x5*x7 and x3^2
// of the scaled arguments, from noise-free data, and stops at the stage
// that cannot improve on it.
TEST(multi_search_stages, finds_two_terms_of_230) {
  search_sample s = random_sample(20, 200, 3, false);
  // Scales a value by the range over all points. random_sample puts every point into training or
  // checking, so this is the range of the fitted points too.
  const auto unit = [](const std::vector<double>& v, std::size_t q) {
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return (v[q] - *lo) / (*hi - *lo);
  };
  // Replaces the noisy output of random_sample. Arguments are counted from 0 here, so indices 4, 6
  // and 2 are x5, x7 and x3.
  for (std::size_t q = 0; q < s.output.size(); ++q)
    s.output[q] = 1.0 + unit(s.arguments[4], q) * unit(s.arguments[6], q) -
                  2.0 * unit(s.arguments[2], q) * unit(s.arguments[2], q);
  const basis b = make_basis(20, basis_kind::quadratic);
  ASSERT_EQ(b.size(), 230);
  search_options o;
  const search_result r = gmdh::multi_search(s, b, o);
  ASSERT_EQ(r.best.terms.size(), 2u);
  // The chosen terms are listed in basis order, where products come before squares.
  EXPECT_EQ(b.name(r.best.terms[0]), "x5*x7");
  EXPECT_EQ(b.name(r.best.terms[1]), "x3^2");
  EXPECT_EQ(r.stages, 3);
  // The data are exact, so only rounding is left in the squared error.
  EXPECT_LT(r.best.criterion, 1e-20);
}

// A quadratic model on arguments of ranges far from [0, 1], in user units:
// its value at every point equals that of the scaled model.
TEST(user_units, quadratic_model_expanded) {
  const search_sample s = random_sample(3, 60, 11, false);
  const basis b = make_basis(3, basis_kind::quadratic);
  search_options o;
  const search_result r = gmdh::combi_search(s, b, o);
  for (const gmdh::search_model& model : r.best_of_size) {
    // Every size from 1 to 9 must have a model, otherwise the checks below would run on an
    // intercept alone.
    ASSERT_FALSE(model.terms.empty());
    const std::vector<double> user = gmdh::user_coefficients(b, r, model);
    for (std::size_t q = 0; q < s.output.size(); ++q) {
      double raw[3], unit[3];
      for (std::size_t a = 0; a < 3; ++a) {
        raw[a] = s.arguments[a][q];
        unit[a] = (raw[a] - r.argument_low[a]) / r.argument_width[a];
      }
      double scaled = model.coefficients[0];
      // The coefficients start with the intercept, so term i of the model goes with coefficient i
      // + 1.
      for (std::size_t i = 0; i < model.terms.size(); ++i)
        scaled += model.coefficients[i + 1] * b.value(model.terms[i], unit);
      // Expanding a square of a scaled argument spreads it over lower terms: with low -3 and width
      // 10, ((x + 3) / 10)^2 is 0.01 x^2 + 0.06 x + 0.09. The sum therefore runs over the whole
      // basis, not just over the model's terms.
      double direct = user[0];
      for (int k = 0; k < b.size(); ++k)
        direct += user[static_cast<std::size_t>(k) + 1] * b.value(k, raw);
      const double want = r.output_low + r.output_width * scaled;
      EXPECT_NEAR(direct, want, 1e-9 * std::max(1.0, std::fabs(want)));
    }
  }
}

// Results refer to terms by index, so the order is part of the contract: single arguments, then
// products by first and second factor, then squares.
TEST(basis_terms, names_and_order) {
  const basis l = make_basis(3, basis_kind::linear);
  const basis i = make_basis(3, basis_kind::interactions);
  const basis q = make_basis(3, basis_kind::quadratic);
  const auto names = [](const basis& b) {
    std::vector<std::string> n;
    for (int k = 0; k < b.size(); ++k) n.push_back(b.name(k));
    return n;
  };
  EXPECT_EQ(names(l), (std::vector<std::string>{"x1", "x2", "x3"}));
  EXPECT_EQ(names(i), (std::vector<std::string>{"x1", "x2", "x3", "x1*x2",
                                                "x1*x3", "x2*x3"}));
  EXPECT_EQ(names(q),
            (std::vector<std::string>{"x1", "x2", "x3", "x1*x2", "x1*x3",
                                      "x2*x3", "x1^2", "x2^2", "x3^2"}));
  // Index 4 is x1*x3, so the first and third of the given names are used.
  EXPECT_EQ(q.name(4, {"speed", "load", "t"}), "speed*t");
  EXPECT_EQ(make_basis(63, basis_kind::quadratic).size(),
            63 + 63 * 62 / 2 + 63);
  const double x[3] = {2.0, 3.0, 5.0};
  // Term 5 is x2*x3, 3 * 5, and term 8 is x3^2, 5 * 5. Small integers are exact in double, so
  // plain equality will do.
  EXPECT_EQ(q.value(5, x), 15.0);
  EXPECT_EQ(q.value(8, x), 25.0);
}

struct bad_case {
  const char* name;
  // Zero means that no basis is built and the search gets a default-constructed one.
  int m;
  basis_kind kind;
  double ridge;
  // Kept as an int so that a number outside the known criteria can be passed too.
  int criterion;
  bool multi;
  const char* message;  // a part of it
};

class bad_input : public testing::TestWithParam<bad_case> {};

TEST_P(bad_input, refused_with_a_message) {
  const bad_case& tc = GetParam();
  // At least one argument, because random_sample reads the first and last argument even for the
  // cases with an empty basis.
  const search_sample s = random_sample(std::max(tc.m, 1), 30, 1, false);
  basis b;
  if (tc.m > 0) b = make_basis(tc.m, tc.kind);
  search_options o;
  o.ridge = tc.ridge;
  o.criterion = static_cast<search_criterion>(tc.criterion);
  try {
    if (tc.multi)
      gmdh::multi_search(s, b, o);
    else
      gmdh::combi_search(s, b, o);
    // Reached only when the search returns normally. An exception of another type is not caught
    // here, and GoogleTest reports it as a failure.
    ADD_FAILURE() << tc.name << ": accepted";
  } catch (const combi_error& e) {
    EXPECT_NE(std::string(e.what()).find(tc.message), std::string::npos)
        << tc.name << ": " << e.what();
  }
}

// Two ways to get just over the limit of 20 terms: 21 single arguments, or 6 arguments with their
// 15 products.
INSTANTIATE_TEST_SUITE_P(
    cases, bad_input,
    testing::Values(
        bad_case{"basis_of_21_with_combi", 21, basis_kind::linear, 0.0, 0,
                 false, "at most 20 terms, and the basis has 21: use multi"},
        bad_case{"interactions_of_6_with_combi", 6, basis_kind::interactions,
                 0.0, 0, false, "the basis has 21"},
        bad_case{"empty_basis_combi", 0, basis_kind::linear, 0.0, 0, false,
                 "no terms"},
        bad_case{"empty_basis_multi", 0, basis_kind::linear, 0.0, 0, true,
                 "no terms"},
        bad_case{"negative_ridge", 3, basis_kind::linear, -0.5, 0, false,
                 "ridge term must be a finite number of at least 0, not -0.5"},
        bad_case{"nan_ridge", 3, basis_kind::linear, NAN, 0, true, "not nan"},
        bad_case{"infinite_ridge", 3, basis_kind::linear, INFINITY, 0, false,
                 "not inf"},
        bad_case{"criterion_9", 3, basis_kind::linear, 0.0, 9, false,
                 "criterion 9"}),
    [](const testing::TestParamInfo<bad_case>& i) {
      return std::string(i.param.name);
    });

// Each step spoils one thing only, so the sample is made afresh before the next one. The options
// are changed last because they are not reset.
TEST(bad_input_more, no_argument_basis_and_bad_points) {
  EXPECT_THROW(make_basis(0, basis_kind::quadratic), combi_error);
  search_sample s = random_sample(3, 10, 2, false);
  const basis b = make_basis(3, basis_kind::linear);
  search_options o;
  s.output[3] = NAN;
  EXPECT_THROW(gmdh::combi_search(s, b, o), combi_error);
  s = random_sample(3, 10, 2, false);
  // The sample has points 0 to 9, so 10 is the first index out of range.
  s.checking.push_back(10);
  EXPECT_THROW(gmdh::combi_search(s, b, o), combi_error);
  s = random_sample(3, 10, 2, false);
  s.checking.clear();
  EXPECT_THROW(gmdh::multi_search(s, b, o), combi_error);
  s = random_sample(3, 10, 2, false);
  o.keep = 0;
  EXPECT_THROW(gmdh::multi_search(s, b, o), combi_error);
}

}  // namespace
