// The moments the searches sweep, and the sweep itself (inside gmdh/combi
// only).
//
// The terms are centred on their training means and divided by the root of
// their training sum of squares, and so is the output: the training moment
// matrix G then has 1 (plus the ridge) on its diagonal, the intercept is
// swept out already, and the sweeps keep what accuracy the data allow.
// Indices: 0 the output, 1..p the terms; the checking moments C have p + 1
// for the constant 1 beside them.
#ifndef GMDH_COMBI_MOMENTS_H
#define GMDH_COMBI_MOMENTS_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "search.h"

namespace gmdh::combi_detail {

// A pivot under this share of the term's own training moment means the
// term is (nearly) a combination of those in the model already.
inline constexpr double singular_share = 1e-9;

struct moments {
  int p = 0;   // terms
  int na = 0;  // training points
  int nb = 0;  // checking points
  search_options options;
  // The scaled output's training mean and root sum of squares about it;
  // each term's likewise (scale 1 for a term constant on the training
  // points, whose moments are then 0).
  double y_mean = 0.0, y_scale = 1.0;
  std::vector<double> mean, scale;
  // (p+1) x (p+1), row-major: training moments, the ridge on the diagonal.
  std::vector<double> g;
  // (p+2) x (p+2): checking moments of (output, terms, 1), centred and
  // scaled as the training ones.
  std::vector<double> c;
  // Criteria 3..8: (p+1) x (p+1) moments of the constant 1 and the scaled
  // terms over the training and checking points, row-major; else empty.
  std::vector<double> all;
  // The checking points' sum of squares of the output about their own mean
  // (centred, scaled units), and of the raw scaled output.
  double d_check = 0.0;
  // The scaling of the data.
  std::vector<double> argument_low, argument_width;
  double output_low = 0.0, output_width = 0.0;

  int gs() const { return p + 1; }
  int cs() const { return p + 2; }
  double diag(int i) const { return g[static_cast<std::size_t>(i) * gs() + i]; }
};

// The moments of a search, its input checked (combi_error).
moments prepare(const search_sample& sample, const basis& b,
                const search_options& options, int threads);

// Sums over the checking points of the residual e of a model: e^2, e and
// y*e (y the centred scaled output), the model's coefficients beta[i] for
// the moments' indices idx[i], in a checking moment matrix m of stride s
// with the residual's own output at index iy, the constant at io and the
// output itself at iyy.
struct check_sums {
  double e2 = 0.0, e1 = 0.0, ye = 0.0;
};

inline check_sums checking_sums(const double* m, int s, const int* idx,
                                const double* beta, int k, int iy, int io,
                                int iyy, bool all) {
  double lin = 0.0;
  double quad = 0.0;
  for (int a = 0; a < k; ++a) {
    const double* row = m + static_cast<std::ptrdiff_t>(idx[a]) * s;
    double t = 0.5 * beta[a] * row[idx[a]];
    for (int c = 0; c < a; ++c) t += beta[c] * row[idx[c]];
    quad += beta[a] * t;
    lin += beta[a] * row[iy];
  }
  check_sums out;
  out.e2 = m[static_cast<std::ptrdiff_t>(iy) * s + iy] - 2.0 * lin + 2.0 * quad;
  if (all) {
    double one = 0.0;
    double yy = 0.0;
    for (int a = 0; a < k; ++a) {
      const double* row = m + static_cast<std::ptrdiff_t>(idx[a]) * s;
      one += beta[a] * row[io];
      yy += beta[a] * row[iyy];
    }
    out.e1 = m[static_cast<std::ptrdiff_t>(iy) * s + io] - one;
    out.ye = m[static_cast<std::ptrdiff_t>(iyy) * s + iy] - yy;
  }
  return out;
}

// Whether the criterion needs more than e^2.
inline bool needs_all_sums(search_criterion c) {
  return c == search_criterion::correlation || static_cast<int>(c) >= 3;
}

// Whether the criterion compares the training fit with a checking fit.
inline bool compares_fits(search_criterion c) {
  return static_cast<int>(c) >= 3;
}

// The criterion from the sums, in its own sense (criteria 0..2).
double criterion_value(const moments& mo, const check_sums& s);

// Room model_criterion needs for a model of k terms.
inline std::size_t criterion_room(int k) {
  return static_cast<std::size_t>(k + 2) * (k + 2) + 2 * (k + 2);
}

// The criterion of a model whose training fit has the coefficients beta[i]
// of the centred scaled terms at the moments' indices idx[i] (k of them),
// its checking sums `s`; `work` holds criterion_room(k) doubles.  Criteria
// 3..8 fit the terms again on the checking points: NaN when their moments
// there are singular.
double model_criterion(const moments& mo, const int* idx, const double* beta,
                       int k, const check_sums& s, double* work);

// Smaller is better: regularity as it is, the engine's criteria negated,
// rounded to 36 significant bits so that subsets equal but for rounding
// (two copies of a column) tie and go by the tie rule; a value that is not
// finite is never chosen.
inline double score_of(search_criterion c, double value) {
  const double v = c == search_criterion::regularity ? value : -value;
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits = (bits + (std::uint64_t{1} << 15)) & ~((std::uint64_t{1} << 16) - 1);
  double out;
  std::memcpy(&out, &bits, sizeof out);
  return std::isfinite(v) ? out : INFINITY;
}

// Sweeps the rows 0..rows-1, columns 0..cols-1 of the row-major matrix a
// (stride s) on pivot k < cols: in (the term enters the model) or out.
// After sweeping a set S in: a[S][0] the coefficients, a[i][j] for i, j
// outside S the moments with S partialled out, a[i][0] for i outside S the
// moment with the output's residual.
inline void sweep(double* a, int s, int rows, int cols, int k, bool in) {
  double* rk = a + static_cast<std::ptrdiff_t>(k) * s;
  const double d = rk[k];
  const double inv = 1.0 / d;
  for (int i = 0; i < rows; ++i) {
    if (i == k) continue;
    double* ri = a + static_cast<std::ptrdiff_t>(i) * s;
    const double f = ri[k] * inv;
    for (int j = 0; j < cols; ++j) ri[j] -= f * rk[j];
    ri[k] = in ? f : -f;
  }
  const double r = in ? inv : -inv;
  for (int j = 0; j < cols; ++j) rk[j] *= r;
  rk[k] = -inv;
}

// Coefficients on the scaled data (intercept first) from those of the
// centred scaled terms `beta` (term numbers `terms`).
std::vector<double> data_coefficients(const moments& mo,
                                      const std::vector<int>& terms,
                                      const std::vector<double>& beta);

// The model of `terms` fitted afresh (the terms swept in in ascending order
// from the training moments) and scored; criterion not finite when its
// moments are singular.
search_model refit(const moments& mo, const std::vector<int>& terms);

// The order of the choice: the smaller score, then fewer terms, then the
// set whose lowest term that the other lacks comes first.
bool terms_before(const std::vector<int>& a, const std::vector<int>& b);

// The result's scaling and best overall from its best of each size.
void finish(const moments& mo, search_result& r);

}  // namespace gmdh::combi_detail

#endif
