/*
 * Scores the model beside two simple predictors, a constant mean and a linear fit in all
 * arguments. Both are derived from the training and checking points, then predict every point, and
 * all three go through the same score function. When the linear fit is impossible, has_linear
 * stays false and no_linear gives the reason.
 */
#include "baseline.h"

#include <cmath>

namespace gmdh::baseline {

// The sample's enum value is the index into the result. The mean must be known before the squares,
// hence two passes.
by_sample score(const std::vector<double>& y, const std::vector<double>& p,
                const std::vector<svg::sample>& in) {
  by_sample out{};
  for (int s = 0; s < 3; ++s) {
    double sum = 0, sq = 0, tot = 0;
    int n = 0;
    for (std::size_t i = 0; i < y.size(); ++i)
      if (static_cast<int>(in[i]) == s) {
        sum += y[i];
        ++n;
      }
    const double mean = n > 0 ? sum / n : 0;
    for (std::size_t i = 0; i < y.size(); ++i)
      if (static_cast<int>(in[i]) == s) {
        sq += (y[i] - p[i]) * (y[i] - p[i]);
        tot += (y[i] - mean) * (y[i] - mean);
      }
    auto& f = out[static_cast<std::size_t>(s)];
    f.points = n;
    f.rmse = n > 0 ? std::sqrt(sq / n) : std::nan("");
    // For outputs 1, 2, 3 and predictions 1, 2, 4, sq is 1 and tot is 2, so R² is 0.5.
    f.r2 = n > 1 && tot > 0 ? 1 - sq / tot : std::nan("");
  }
  return out;
}

namespace {

// Least squares by Householder reflections: the coefficients c minimising
// |A c - b| for A with n rows and k columns (column-major), or empty when
// A's columns are linearly dependent (to working precision).
std::vector<double> least_squares(std::vector<std::vector<double>> a,
                                  std::vector<double> b) {
  const std::size_t k = a.size(), n = b.size();
  // The largest column norm is the yardstick for the dependence tests, so scaling all columns
  // alike does not change the verdict.
  double largest = 0;
  for (std::size_t j = 0; j < k; ++j) {
    double norm = 0;
    for (double v : a[j]) norm += v * v;
    largest = std::max(largest, std::sqrt(norm));
  }
  for (std::size_t j = 0; j < k; ++j) {
    double norm = 0;
    for (std::size_t i = j; i < n; ++i) norm += a[j][i] * a[j][i];
    norm = std::sqrt(norm);
    // The negated comparison also rejects a NaN norm.
    if (!(norm > 1e-12 * largest)) return {};
    // alpha takes the sign opposite to the pivot, so the subtraction below cannot cancel. A column
    // (3, 4) has norm 5, alpha -5 and v = (8, 4), and is reflected to (-5, 0).
    const double alpha = a[j][j] > 0 ? -norm : norm;
    std::vector<double> v(n, 0.0);
    v[j] = a[j][j] - alpha;
    for (std::size_t i = j + 1; i < n; ++i) v[i] = a[j][i];
    double vv = 0;
    for (std::size_t i = j; i < n; ++i) vv += v[i] * v[i];
    if (vv > 0) {
      for (std::size_t c = j; c < k; ++c) {
        double d = 0;
        for (std::size_t i = j; i < n; ++i) d += v[i] * a[c][i];
        const double f = 2 * d / vv;
        for (std::size_t i = j; i < n; ++i) a[c][i] -= f * v[i];
      }
      double d = 0;
      for (std::size_t i = j; i < n; ++i) d += v[i] * b[i];
      const double f = 2 * d / vv;
      for (std::size_t i = j; i < n; ++i) b[i] -= f * v[i];
    }
    if (!(std::fabs(a[j][j]) > 1e-12 * largest)) return {};
  }
  std::vector<double> c(k, 0.0);
  // Back substitution, last coefficient first, since each needs the ones after it.
  for (std::size_t j = k; j-- > 0;) {
    double s = b[j];
    for (std::size_t m = j + 1; m < k; ++m) s -= a[m][j] * c[m];
    c[j] = s / a[j][j];
  }
  return c;
}

}  // namespace

comparison compare(const std::vector<double>& y,
                   const std::vector<double>& model,
                   const std::vector<std::vector<double>>& x,
                   const std::vector<svg::sample>& in) {
  comparison out;
  out.model = score(y, model, in);
  // Training and checking points: the points the model was fitted and chosen
  // on.
  std::vector<std::size_t> fit;
  double sum = 0;
  for (std::size_t i = 0; i < y.size(); ++i)
    if (in[i] != svg::sample::examination) {
      fit.push_back(i);
      sum += y[i];
    }
  const double mean = fit.empty() ? 0 : sum / static_cast<double>(fit.size());
  out.mean = score(y, std::vector<double>(y.size(), mean), in);
  // The constant is a term too: 3 arguments make 4 terms and need at least 5 points.
  if (fit.size() <= x.size() + 1) {
    out.no_linear =
        "no more training and checking points than terms of a linear fit";
    return out;
  }
  // Column 0 keeps its ones for the constant; argument k goes to column k + 1.
  std::vector<std::vector<double>> a(x.size() + 1,
                                     std::vector<double>(fit.size(), 1.0));
  std::vector<double> b(fit.size());
  for (std::size_t r = 0; r < fit.size(); ++r) {
    b[r] = y[fit[r]];
    for (std::size_t k = 0; k < x.size(); ++k) a[k + 1][r] = x[k][fit[r]];
  }
  out.coefficients = least_squares(a, b);
  if (out.coefficients.empty()) {
    out.no_linear =
        "the arguments are linearly dependent on the training and checking "
        "points";
    return out;
  }
  std::vector<double> p(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) {
    double s = out.coefficients[0];
    for (std::size_t k = 0; k < x.size(); ++k)
      s += out.coefficients[k + 1] * x[k][i];
    p[i] = s;
  }
  out.linear = score(y, p, in);
  out.has_linear = true;
  return out;
}

}  // namespace gmdh::baseline
