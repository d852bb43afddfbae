/*
 * Reduces a sample to matrices of sums of products, so that subsets of terms can be fitted and
 * scored without going back to the points. prepare checks the input, scales each variable to 0..1,
 * standardises output and terms on the training points and sums the products; everything else here
 * reads the moments it returns. refit solves one subset from the training matrix, scores it on the
 * checking matrix through model_criterion and converts its coefficients with data_coefficients.
 * Matrix index 0 is the output and index t + 1 is basis term t, while term lists hold t itself.
 */
#include "moments.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "workers.h"

namespace gmdh::combi_detail {

namespace {

// Seventeen significant digits tell any two different doubles apart, so a message shows exactly
// the value refused.
std::string number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

void check_points(const std::vector<int>& points, int n, const char* what) {
  for (const int q : points)
    if (q < 0 || q >= n)
      throw combi_error(std::string("a ") + what + " point number (" +
                        std::to_string(q) + ") is outside the table's " +
                        std::to_string(n) + " points");
}

}  // namespace

// The checks run before the sample is indexed, and every refusal is a combi_error. A point listed
// twice counts twice in the sums. Values at points in neither list are not read, so they need not
// be finite.
moments prepare(const search_sample& sample, const basis& b,
                const search_options& options, int threads) {
  if (b.size() == 0)
    throw combi_error("the basis has no terms: a model needs at least one");
  if (!std::isfinite(options.ridge) || options.ridge < 0.0)
    throw combi_error(
        "the ridge term must be a finite number of at least 0, "
        "not " +
        number(options.ridge));
  const int c = static_cast<int>(options.criterion);
  if (!search_criterion_available(c))
    throw combi_error("criterion " + std::to_string(c) +
                      " is not one the combinatorial searches compute (0 "
                      "regularity, 1 to 8)");
  const int n = static_cast<int>(sample.output.size());
  if (static_cast<int>(sample.arguments.size()) != b.arguments)
    throw combi_error("the basis is of " + std::to_string(b.arguments) +
                      " arguments, the table has " +
                      std::to_string(sample.arguments.size()));
  for (const std::vector<double>& a : sample.arguments)
    if (static_cast<int>(a.size()) != n)
      throw combi_error("an argument's column is not as long as the output's");
  if (sample.training.size() < 2)
    throw combi_error("the searches need at least 2 training points, not " +
                      std::to_string(sample.training.size()));
  if (sample.checking.empty())
    throw combi_error("the searches need at least 1 checking point");
  check_points(sample.training, n, "training");
  check_points(sample.checking, n, "checking");

  moments mo;
  mo.p = b.size();
  mo.na = static_cast<int>(sample.training.size());
  mo.nb = static_cast<int>(sample.checking.size());
  mo.options = options;
  const int p = mo.p;
  const int m = b.arguments;

  // The range of each variable over the training and checking points.
  std::vector<int> fitting = sample.training;
  // The range covers both sets, so checking values also fall within 0..1 and one pair of low and
  // width per variable serves both fits and user_coefficients.
  fitting.insert(fitting.end(), sample.checking.begin(), sample.checking.end());
  const auto range = [&](const std::vector<double>& v, const char* what,
                         double& low, double& width) {
    double lo = v[static_cast<std::size_t>(fitting[0])];
    double hi = lo;
    for (const int q : fitting) {
      const double x = v[static_cast<std::size_t>(q)];
      if (!std::isfinite(x))
        throw combi_error(std::string("the ") + what + " at point " +
                          std::to_string(q + 1) + " is not a finite number");
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    low = lo;
    width = hi - lo;
    // Finite ends can still overflow when subtracted: -1e308 and 1e308 are 2e308 apart, which is
    // infinite as a double.
    if (!std::isfinite(width))
      throw combi_error(std::string("the range of the ") + what +
                        " is too wide for double precision");
  };
  mo.argument_low.resize(static_cast<std::size_t>(m));
  mo.argument_width.resize(static_cast<std::size_t>(m));
  for (int a = 0; a < m; ++a)
    range(sample.arguments[static_cast<std::size_t>(a)], "argument",
          mo.argument_low[static_cast<std::size_t>(a)],
          mo.argument_width[static_cast<std::size_t>(a)]);
  range(sample.output, "output", mo.output_low, mo.output_width);
  const auto scaled = [](double x, double low, double width) {
    // A constant variable becomes 0 everywhere instead of dividing by zero; user_coefficients
    // leaves out the terms of an argument whose width is 0.
    return width > 0.0 ? (x - low) / width : 0.0;
  };

  // Point by point: the scaled output, then the terms of the scaled
  // arguments.
  const auto rows_of = [&](const std::vector<int>& points) {
    std::vector<double> rows(points.size() * static_cast<std::size_t>(p + 1));
    std::vector<double> x(static_cast<std::size_t>(m));
    for (std::size_t i = 0; i < points.size(); ++i) {
      const int q = points[i];
      for (int a = 0; a < m; ++a)
        x[static_cast<std::size_t>(a)] =
            scaled(sample.arguments[static_cast<std::size_t>(a)]
                                   [static_cast<std::size_t>(q)],
                   mo.argument_low[static_cast<std::size_t>(a)],
                   mo.argument_width[static_cast<std::size_t>(a)]);
      double* row = rows.data() + i * static_cast<std::size_t>(p + 1);
      row[0] = scaled(sample.output[static_cast<std::size_t>(q)], mo.output_low,
                      mo.output_width);
      for (int k = 0; k < p; ++k) row[k + 1] = b.value(k, x.data());
    }
    return rows;
  };
  std::vector<double> train = rows_of(sample.training);
  std::vector<double> check = rows_of(sample.checking);
  if (compares_fits(options.criterion)) {
    // The moments of (1, terms) over the training and checking points, as
    // scaled, for the agreement of the two fits' outputs.
    const int s = p + 1;
    // This has to happen before standardise overwrites the rows in place. Column 0 of a row holds
    // the output, which is not wanted here, so index 0 stands for the constant 1 instead.
    mo.all.assign(static_cast<std::size_t>(s) * s, 0.0);
    for (const std::vector<double>* rows : {&train, &check})
      for (std::size_t q = 0; q < rows->size() / static_cast<std::size_t>(s);
           ++q) {
        const double* row = rows->data() + q * static_cast<std::size_t>(s);
        for (int i = 0; i < s; ++i) {
          const double zi = i == 0 ? 1.0 : row[i];
          double* ai = mo.all.data() + static_cast<std::size_t>(i) * s;
          for (int j = 0; j < s; ++j) ai[j] += zi * (j == 0 ? 1.0 : row[j]);
        }
      }
  }

  // Centre and scale on the training points.
  std::vector<double> mean(static_cast<std::size_t>(p + 1), 0.0);
  std::vector<double> scale(static_cast<std::size_t>(p + 1), 0.0);
  for (int i = 0; i < mo.na; ++i)
    for (int k = 0; k <= p; ++k)
      mean[static_cast<std::size_t>(k)] +=
          train[static_cast<std::size_t>(i) * (p + 1) + k];
  for (double& v : mean) v /= mo.na;
  for (int i = 0; i < mo.na; ++i)
    for (int k = 0; k <= p; ++k) {
      const double d = train[static_cast<std::size_t>(i) * (p + 1) + k] -
                       mean[static_cast<std::size_t>(k)];
      scale[static_cast<std::size_t>(k)] += d * d;
    }
  // The root is of the plain sum of squares, not of their mean, so a standardised training column
  // has squares summing to 1. For 0, 0.5, 1 the mean is 0.5 and the sum 0.5, giving about -0.707,
  // 0, 0.707. A column without spread keeps scale 1 to avoid a division by zero.
  for (double& v : scale) v = v > 0.0 ? std::sqrt(v) : 1.0;
  const auto standardise = [&](std::vector<double>& rows, int count) {
    for (int i = 0; i < count; ++i)
      for (int k = 0; k <= p; ++k) {
        double& v = rows[static_cast<std::size_t>(i) * (p + 1) + k];
        v = (v - mean[static_cast<std::size_t>(k)]) /
            scale[static_cast<std::size_t>(k)];
      }
  };
  standardise(train, mo.na);
  // The checking rows take the training means and scales, so coefficients fitted on one set apply
  // directly to the other. Their columns therefore need not sum to zero, which is why c carries an
  // extra row and column for the constant 1.
  standardise(check, mo.nb);
  mo.y_mean = mean[0];
  mo.y_scale = scale[0];
  // The output's entry is dropped, so mean and scale are indexed by basis term, one less than the
  // matrix index.
  mo.mean.assign(mean.begin() + 1, mean.end());
  mo.scale.assign(scale.begin() + 1, scale.end());

  // The moments, row by row of the matrices, over the workers.
  const int gs = p + 1;
  const int cs = p + 2;
  mo.g.assign(static_cast<std::size_t>(gs) * gs, 0.0);
  mo.c.assign(static_cast<std::size_t>(cs) * cs, 0.0);
  const bool many = kerun2::worth_workers(
      static_cast<long long>(mo.na + mo.nb) * (p + 1), p + 1);
  // Item i writes only row i of g and of c, so the workers need no lock, and each row is summed in
  // point order whatever the thread count.
  kerun2::for_each_item(many ? threads : 1, gs, [&](int i, int) {
    double* gi = mo.g.data() + static_cast<std::size_t>(i) * gs;
    for (int q = 0; q < mo.na; ++q) {
      const double* row = train.data() + static_cast<std::size_t>(q) * gs;
      const double v = row[i];
      for (int j = 0; j < gs; ++j) gi[j] += v * row[j];
    }
    double* ci = mo.c.data() + static_cast<std::size_t>(i) * cs;
    for (int q = 0; q < mo.nb; ++q) {
      const double* row = check.data() + static_cast<std::size_t>(q) * gs;
      const double v = row[i];
      for (int j = 0; j < gs; ++j) ci[j] += v * row[j];
      ci[gs] += v;
    }
  });
  // The workers filled the last column with the checking sums; the last row mirrors it, and its
  // corner is 1 summed over the checking points.
  double* last = mo.c.data() + static_cast<std::size_t>(gs) * cs;
  for (int j = 0; j < gs; ++j)
    last[j] = mo.c[static_cast<std::size_t>(j) * cs + gs];
  last[gs] = mo.nb;
  // The ridge on the terms as scaled: lambda * b^2 for the scaled term is
  // lambda / scale^2 * beta^2 for its standardised form.
  for (int k = 1; k <= p; ++k)
    mo.g[static_cast<std::size_t>(k) * gs + k] +=
        options.ridge / (mo.scale[static_cast<std::size_t>(k - 1)] *
                         mo.scale[static_cast<std::size_t>(k - 1)]);
  const double sy = mo.c[static_cast<std::size_t>(gs)];  // sum of y, checking
  // The spread of the checking outputs about their own mean, not the training mean. Standardised
  // outputs 1 and 3 give 10 - 16 / 2 = 2.
  mo.d_check = mo.c[0] - sy * sy / mo.nb;
  return mo;
}

namespace {

double criterion_of(const moments& mo, search_criterion c,
                    const check_sums& s) {
  switch (c) {
    // The products are not centred: the result is the sum of y * yhat over the root of the two
    // sums of squares, rebuilt on the scaled output from the standardised sums. It is NAN when
    // either sum of squares is 0.
    case search_criterion::correlation: {
      // y = my + sy * yc, yhat = y - sy * e on the scaled output.
      const double my = mo.y_mean;
      const double sc = mo.y_scale;
      const double n = mo.nb;
      const double sum_y = mo.c[static_cast<std::size_t>(mo.p + 1)];
      const double syy_c = mo.c[0];
      const double sum_f = sum_y - s.e1;             // sum of yhat_c
      const double sff = syy_c - 2.0 * s.ye + s.e2;  // sum of yhat_c^2
      const double syf = syy_c - s.ye;               // sum y_c yhat_c
      const double s1 = n * my * my + my * sc * (sum_y + sum_f) + sc * sc * syf;
      const double s2 = n * my * my + 2.0 * my * sc * sum_f + sc * sc * sff;
      const double syy = n * my * my + 2.0 * my * sc * sum_y + sc * sc * syy_c;
      const double den = syy * s2;
      return den > 0.0 ? s1 / std::sqrt(den) : NAN;
    }
    case search_criterion::determination: {
      if (!(mo.d_check > 0.0)) return NAN;
      // The root keeps the sign, so a model worse than the checking mean scores below 0: with
      // d_check = 4, e2 = 3 gives 0.5 and e2 = 5 gives -0.5. Without spread in the checking
      // outputs there is no ratio, hence the NAN above.
      const double v = 1.0 - s.e2 / mo.d_check;
      return v >= 0.0 ? std::sqrt(v) : -std::sqrt(-v);
    }
    default:
      // Never below 0, where rounding can take a model that fits exactly.
      return std::max(0.0, s.e2) * mo.y_scale * mo.y_scale / mo.nb;
  }
}

}  // namespace

double criterion_value(const moments& mo, const check_sums& s) {
  return criterion_of(mo, mo.options.criterion, s);
}

// idx holds matrix indices, from 1 up, and beta the standardised coefficients of the training fit.
// When the criterion compares fits, the same terms are fitted again on the checking points and the
// two fits are set against each other.
double model_criterion(const moments& mo, const int* idx, const double* beta,
                       int k, const check_sums& s, double* work) {
  const search_criterion crit = mo.options.criterion;
  if (!compares_fits(crit)) return criterion_of(mo, crit, s);
  const int c = static_cast<int>(crit);
  // Fit A's coefficients on the scaled data, intercept first.
  double* ca = work;
  double* cb = work + (k + 1);
  // The room holds k + 1 coefficients for each fit and then a matrix of (k + 2) squared. With k =
  // 2, ca takes 0..2, cb 3..5 and a 8..23, so the caller must supply at least 24 doubles.
  double* a = work + 2 * (k + 2);
  ca[0] = mo.y_mean;
  for (int i = 0; i < k; ++i) {
    const std::size_t t = static_cast<std::size_t>(idx[i] - 1);
    ca[i + 1] = beta[i] * mo.y_scale / mo.scale[t];
    ca[0] -= ca[i + 1] * mo.mean[t];
  }
  // Fit B: the output on 1 and the terms over the checking points, from
  // their moments (output, the terms, 1), the ridge on the terms.
  const int q = k + 2;
  const int cs = mo.cs();
  // Maps a row of the small matrix to a row of c. With p = 5 and idx = {2, 5}, rows 0..3 come from
  // 0, 2, 5 and 6, the last being the constant 1.
  const auto at = [&](int r) {
    return r == 0 ? 0 : r <= k ? idx[r - 1] : cs - 1;
  };
  for (int r = 0; r < q; ++r)
    for (int col = 0; col < q; ++col)
      a[static_cast<std::size_t>(r) * q + col] =
          mo.c[static_cast<std::size_t>(at(r)) * cs + at(col)];
  for (int i = 1; i <= k; ++i) {
    const double sc = mo.scale[static_cast<std::size_t>(idx[i - 1] - 1)];
    a[static_cast<std::size_t>(i) * q + i] += mo.options.ridge / (sc * sc);
  }
  for (int r = 1; r < q; ++r) {
    // The pivot is compared with the term's own checking moment before ridge and sweeps, so a term
    // the earlier ones nearly explain ends in NAN. The constant goes last: without a ridge, a
    // nonzero term that is constant over the checking points passes its own test and leaves no
    // pivot for the 1.
    const double own = mo.c[static_cast<std::size_t>(at(r)) * cs + at(r)];
    if (!(a[static_cast<std::size_t>(r) * q + r] > singular_share * own))
      return NAN;
    sweep(a, q, q, q, r, true);
  }
  cb[0] = mo.y_mean + mo.y_scale * a[static_cast<std::size_t>(k + 1) * q];
  for (int i = 0; i < k; ++i) {
    const std::size_t t = static_cast<std::size_t>(idx[i] - 1);
    cb[i + 1] =
        a[static_cast<std::size_t>(i + 1) * q] * mo.y_scale / mo.scale[t];
    cb[0] -= cb[i + 1] * mo.mean[t];
  }
  double rr = 0.0, pp = 0.0;
  // Criteria 4, 6 and 8 compare the coefficients themselves, intercept included; the other
  // comparing ones compare the outputs of the two fits over training and checking points together.
  if (c == 4 || c == 6 || c == 8) {
    for (int i = 0; i <= k; ++i) {
      rr += ca[i] * cb[i];
      pp += ca[i] * ca[i] + cb[i] * cb[i];
    }
  } else {
    // The outputs' sums as quadratic forms in the moments of (1, terms).
    const int s1 = mo.p + 1;
    for (int i = 0; i <= k; ++i) {
      const int ii = i == 0 ? 0 : idx[i - 1];
      const double* row = mo.all.data() + static_cast<std::size_t>(ii) * s1;
      for (int j = 0; j <= k; ++j) {
        const double m = row[j == 0 ? 0 : idx[j - 1]];
        rr += ca[i] * cb[j] * m;
        pp += (ca[i] * ca[j] + cb[i] * cb[j]) * m;
      }
    }
  }
  if (!(pp != 0.0)) return NAN;
  // Equal fits give 1/2, the largest possible value, and opposite ones -1/2: (1, 2) against itself
  // is 5 / 10. Two fits that are zero throughout have no ratio and were given NAN.
  const double agreement = rr / pp;
  if (c <= 4) return agreement;
  const double r = criterion_of(
      mo,
      c <= 6 ? search_criterion::correlation : search_criterion::determination,
      s);
  // r - r^2/2 rises up to r = 1, where it is 1/2, so a perfect model with equal fits reaches 1.
  // With r = 0.8 and agreement 0.5 the value is 0.8 - 0.32 + 0.5 = 0.98.
  return r - r * r / 2.0 + agreement;
}

// The result is for variables scaled to 0..1, intercept first, and user_coefficients takes it on
// to the input's units. With y_mean 0.5, y_scale 2, and a term of beta 0.3, scale 1.5 and mean
// 0.4, the coefficient is 0.4 and the intercept 0.5 - 0.16 = 0.34.
std::vector<double> data_coefficients(const moments& mo,
                                      const std::vector<int>& terms,
                                      const std::vector<double>& beta) {
  std::vector<double> out(terms.size() + 1);
  double intercept = mo.y_mean;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    const std::size_t k = static_cast<std::size_t>(terms[i]);
    const double bk = beta[i] * mo.y_scale / mo.scale[k];
    out[i + 1] = bk;
    intercept -= bk * mo.mean[k];
  }
  out[0] = intercept;
  return out;
}

search_model refit(const moments& mo, const std::vector<int>& terms) {
  search_model model;
  model.terms = terms;
  model.criterion = NAN;
  const int gs = mo.gs();
  // Works on a fresh copy of the training moments and sweeps each term in once, so rounding
  // gathered during a search does not reach the reported model.
  std::vector<double> a = mo.g;
  for (const int t : terms) {
    const int k = t + 1;
    // A term the earlier ones nearly explain ends the fit: the model then keeps its terms, a NAN
    // criterion and no coefficients, so callers must check before indexing them.
    if (!(a[static_cast<std::size_t>(k) * gs + k] >
          singular_share * mo.diag(k)))
      return model;
    sweep(a.data(), gs, gs, gs, k, true);
  }
  std::vector<int> idx;
  std::vector<double> beta;
  for (const int t : terms) {
    idx.push_back(t + 1);
    beta.push_back(a[static_cast<std::size_t>(t + 1) * gs]);
  }
  // No prefix is partialled out here, so index 0 serves both as the vector being fitted and as the
  // output; run_task passes two different indices for these.
  const check_sums s =
      checking_sums(mo.c.data(), mo.cs(), idx.data(), beta.data(),
                    static_cast<int>(idx.size()), 0, mo.p + 1, 0, true);
  std::vector<double> work(criterion_room(static_cast<int>(idx.size())));
  model.criterion =
      model_criterion(mo, idx.data(), beta.data(), static_cast<int>(idx.size()),
                      s, work.data());
  model.coefficients = data_coefficients(mo, terms, beta);
  return model;
}

// Fewer terms come first, then the lower numbers: {5} is before {0, 1}, and {0, 3} before {1, 2}.
// Equal lists give false, as a strict order for sorting requires.
bool terms_before(const std::vector<int>& a, const std::vector<int>& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Copies only the ranges, which user_coefficients needs to undo the scaling; the models and counts
// in r are left to the search.
void finish(const moments& mo, search_result& r) {
  r.argument_low = mo.argument_low;
  r.argument_width = mo.argument_width;
  r.output_low = mo.output_low;
  r.output_width = mo.output_width;
}

}  // namespace gmdh::combi_detail
