/*
 * Fits a flat polynomial by a search over a basis of terms, and builds the run result that would
 * otherwise come from the engine. run_flat ties the two together: flat_deck_result settles the
 * ranges, point order and samples, then fit_flat turns that order into index lists for
 * fit_flat_points. The search works on the values as given, while the run result holds their
 * six-character renderings. Columns carry the arguments first and the output last throughout, and
 * invalid requests or searches without a usable model end in input_error.
 */
#include "flat_fit.h"

#include <algorithm>
#include <cmath>

#include "deck_units.h"
#include "field_statements.h"
#include "number_text.h"
#include "render6.h"
#include "search.h"
#include "selection.h"
#include "shared_data.h"
#include "table.h"

namespace gmdh {

namespace {

// The report lines of rangd2, not wanted here.
class no_lines : public kerun2::line_output {
 public:
  void put(std::string_view) override {}
  void end_line() override {}
};

// "powers" falls through to linear, because search_arguments has already made each power an
// argument of its own.
basis_kind kind_of(const std::string& basis) {
  return basis == "interactions" ? basis_kind::interactions
         : basis == "quadratic"  ? basis_kind::quadratic
                                 : basis_kind::linear;
}

// The search's arguments: the columns themselves, or for powers the first
// argument's powers 1..degree.
std::vector<std::vector<double>> search_arguments(
    const std::vector<std::vector<double>>& values, const flat_request& rq) {
  const std::size_t m = values.size() - 1;
  if (rq.basis != "powers") return {values.begin(), values.begin() + m};
  std::vector<std::vector<double>> out;
  std::vector<double> power = values[0];
  // Each power is stored before the next multiplication, so a value of 2 with degree 3 gives 2, 4
  // and 8.
  for (int d = 1; d <= rq.degree; ++d) {
    out.push_back(power);
    for (std::size_t p = 0; p < power.size(); ++p)
      power[p] = power[p] * values[0][p];
  }
  return out;
}

}  // namespace

// Counts single columns, then pairs, then squares: 4 arguments give 4 linear, 4 + 6 = 10
// interactions and 10 + 4 = 14 quadratic terms. The products are formed in long long, since m * (m
// - 1) leaves int's range sooner than the arguments do.
int flat_basis_size(const std::string& basis, int arguments, int degree) {
  const long long m = arguments;
  if (basis == "powers") return degree;
  if (basis == "interactions") return static_cast<int>(m + m * (m - 1) / 2);
  if (basis == "quadratic") return static_cast<int>(m + m * (m - 1) / 2 + m);
  return arguments;
}

void check_flat_request(const flat_request& rq, int arguments) {
  if (rq.basis != "linear" && rq.basis != "interactions" &&
      rq.basis != "quadratic" && rq.basis != "powers")
    throw input_error{"--basis \"" + rq.basis +
                      "\": linear, interactions or quadratic"};
  // isfinite comes first because a NaN would pass the comparison with 0.
  if (!std::isfinite(rq.ridge) || rq.ridge < 0.0)
    throw input_error{"--ridge " + shortest(rq.ridge) +
                      ": the ridge term is a finite number of at least 0"};
  if (rq.criterion < 0 || rq.criterion > 8)
    throw input_error{"--criterion " + std::to_string(rq.criterion) +
                      ": combi and multi take 0 (regularity) to 8"};
  if (rq.basis == "powers" && arguments != 1)
    throw input_error{
        "--degree: the powers of one argument, and the table "
        "has " +
        std::to_string(arguments) + " arguments"};
  if (rq.basis == "powers" && (rq.degree < 1 || rq.degree > 20))
    throw input_error{"--degree " + std::to_string(rq.degree) +
                      ": 1 to 20 powers of the argument"};
  if (rq.keep < 1)
    throw input_error{"--keep " + std::to_string(rq.keep) +
                      ": multi keeps at least 1 model at each stage"};
  // The basis and degree are known to be valid here, so the size can be relied on. Under combi's
  // bound of 20, a quadratic basis of 5 arguments (5 + 10 + 5 = 20) passes and one of 6 (27) is
  // refused.
  const int size = flat_basis_size(rq.basis, arguments, rq.degree);
  if (size < 1)
    throw input_error{"--basis " + rq.basis +
                      ": the basis has no terms (no argument)"};
  if (rq.algorithm == fit_algorithm::combi && size > flat_combi_max_terms)
    throw input_error{"--algorithm combi: the " + rq.basis + " basis of " +
                      std::to_string(arguments) + " arguments has " +
                      std::to_string(size) +
                      " terms, and combi tries every subset of at most " +
                      std::to_string(flat_combi_max_terms) +
                      "; use --algorithm multi (forward stages, any basis) "
                      "or fewer arguments"};
}

kerun2::run_result flat_deck_result(
    const std::vector<std::vector<double>>& values,
    const std::vector<std::string>& deck_names, const std::vector<int>& powers,
    const std::string& title, int na, int nb, int order, int criterion) {
  kerun2::run_result r;
  const int mp1 = static_cast<int>(values.size());
  const int n = values.empty() ? 0 : static_cast<int>(values[0].size());
  const int t = na + nb;
  r.status = kerun2::run_status::model;
  r.title = title;
  // Padded with blanks or cut to exactly 55 characters; the names below are treated likewise at
  // 20.
  r.title.resize(55, ' ');
  r.deck_mp1 = mp1;
  r.kept_mp1 = mp1;
  r.n = n;
  r.na = na;
  r.nb = nb;
  r.l = 0;
  r.im = {0, order, 0, 0, 0, 0, criterion, 0, 0, 0};
  // The deck's values and each column's range over the training and
  // checking points, as the engine normalises them.
  std::vector<double> x(static_cast<std::size_t>(n) * mp1);
  std::vector<int> varying;
  for (int k = 0; k < mp1; ++k) {
    kerun2::deck_variable dv;
    dv.name = deck_names[static_cast<std::size_t>(k)];
    dv.name.resize(20, ' ');
    dv.kept_index = k + 1;
    const int power = powers[static_cast<std::size_t>(k)];
    for (double v : values[static_cast<std::size_t>(k)])
      dv.values.push_back(render6_field(to_deck_units(v, power)).value);
    kerun2::variable_range g;
    g.maximum = g.minimum = t > 0 ? dv.values[0] : 0.0;
    // Only the first na + nb points in deck order set the range, so a later point can normalise to
    // below 0 or above 1.
    for (int p = 0; p < t; ++p) {
      g.maximum = std::max(g.maximum, dv.values[static_cast<std::size_t>(p)]);
      g.minimum = std::min(g.minimum, dv.values[static_cast<std::size_t>(p)]);
    }
    g.range = g.maximum - g.minimum;
    r.ranges.push_back(g);
    // A constant argument is left out of the ordering, but the output is kept even when constant,
    // as it must be the last column passed to rangd2.
    if (g.range != 0.0 || k + 1 == mp1) varying.push_back(k);
    r.deck_columns.push_back(std::move(dv));
    r.kept_columns.push_back(k + 1);
  }
  // The engine's point order, over the columns that vary (the engine drops
  // the others) and the output.
  const int vp1 = static_cast<int>(varying.size());
  std::vector<double> xn(static_cast<std::size_t>(n) * vp1);
  for (int j = 0; j < vp1; ++j) {
    const int k = varying[static_cast<std::size_t>(j)];
    const kerun2::variable_range& g = r.ranges[static_cast<std::size_t>(k)];
    const std::vector<double>& d =
        r.deck_columns[static_cast<std::size_t>(k)].values;
    // Stored column by column, point p of column j at j * n + p. A zero range, possible here for
    // the output, gives 0 instead of a division by zero.
    for (int p = 0; p < n; ++p)
      xn[static_cast<std::size_t>(j) * n + p] =
          g.range != 0.0
              ? (d[static_cast<std::size_t>(p)] - g.minimum) / g.range
              : 0.0;
  }
  std::vector<double> work(static_cast<std::size_t>(n) * vp1);
  std::vector<int> point_order(static_cast<std::size_t>(n));
  no_lines report;
  kerun2::rangd2(t, vp1, n, kerun2::mat1<const double>{xn.data(), n, vp1},
                 kerun2::mat1<double>{work.data(), vp1, n},
                 kerun2::vec1<int>{point_order.data(), n}, order, report, 1);
  // point_order holds deck points numbered from 1, which is why users of it subtract 1.
  r.point_order = point_order;
  r.sample.assign(static_cast<std::size_t>(n),
                  kerun2::sample_kind::examination);
  // q is a place in the order, not a deck point: with na 4, nb 2 and n 8, the points at places 1
  // to 4 train, those at 5 and 6 check, and the last two keep the examination mark set above.
  for (int q = 1; q <= n; ++q)
    r.sample[static_cast<std::size_t>(point_order[q - 1] - 1)] =
        q <= na        ? kerun2::sample_kind::training
        : q <= na + nb ? kerun2::sample_kind::checking
                       : kerun2::sample_kind::examination;
  return r;
}

flat_model fit_flat_points(const std::vector<std::vector<double>>& values,
                           const std::vector<int>& training,
                           const std::vector<int>& checking,
                           const flat_request& rq) {
  const int m = static_cast<int>(values.size()) - 1;
  // Checked here too, since callers can reach this function without going through run_flat.
  check_flat_request(rq, m);
  search_sample sample;
  sample.arguments = search_arguments(values, rq);
  sample.output = values.back();
  sample.training = training;
  sample.checking = checking;
  search_options so;
  so.criterion = static_cast<search_criterion>(rq.criterion);
  so.ridge = rq.ridge;
  so.threads = rq.threads;
  so.keep = rq.keep;
  const bool powers = rq.basis == "powers";
  const basis b =
      make_basis(static_cast<int>(sample.arguments.size()), kind_of(rq.basis));
  search_result r;
  // Search failures are turned into input_error, so callers have one kind of exception to handle
  // for a fit that cannot be made.
  try {
    r = rq.algorithm == fit_algorithm::multi  ? multi_search(sample, b, so)
        : rq.algorithm == fit_algorithm::full ? full_fit(sample, b, so)
                                              : combi_search(sample, b, so);
  } catch (const combi_error& e) {
    throw input_error{std::string{"--algorithm "} +
                      algorithm_name(rq.algorithm) + ": " + e.what()};
  }
  // Translates a basis index into deck columns numbered from 1; a negative second marks a term of
  // one column. For powers, the parentheses build k + 1 copies of column 1: k = 2 gives {1, 1, 1},
  // the cube, where braces would give the two columns {3, 1}.
  const auto term_of = [&](int k) {
    const basis_term& t = b.terms[static_cast<std::size_t>(k)];
    if (powers) return flat_term(static_cast<std::size_t>(k + 1), 1);
    if (t.second < 0) return flat_term{t.first + 1};
    return flat_term{t.first + 1, t.second + 1};
  };
  flat_model f;
  f.algorithm = rq.algorithm;
  f.basis = rq.basis;
  // Degree and keep are stored as 0 where the basis or algorithm does not use them, and
  // read_flat_json accepts that 0.
  f.degree = powers ? rq.degree : 0;
  f.keep = rq.algorithm == fit_algorithm::multi ? rq.keep : 0;
  f.ridge = rq.ridge;
  f.criterion = rq.criterion;
  f.candidates = b.size();
  // An empty model is refused before the refit; full comes first because its message names
  // different points and remedies.
  if (r.best.terms.empty() && rq.algorithm == fit_algorithm::full)
    throw input_error{
        "--algorithm full: no model: the terms of the basis are singular on "
        "the training and checking points (a term constant or a combination "
        "of the others); a --ridge above 0 or a smaller --basis fits"};
  if (r.best.terms.empty())
    throw input_error{std::string{"--algorithm "} +
                      algorithm_name(rq.algorithm) +
                      ": no model: every candidate term is constant or a "
                      "combination of the others on the training points"};
  // Recorded before the refit replaces r.best, so this is the search's own choice of terms.
  for (int k : r.best.terms) f.chosen.push_back(term_of(k));
  // (full is fitted on the training and checking points already.)
  f.refit = rq.refit || rq.algorithm == fit_algorithm::full;
  if (rq.refit && rq.algorithm != fit_algorithm::full)
    r.best = refit_on_all_points(sample, b, so, r.best);
  // Regularity in the output's units (the search's is on the scaled output).
  const double unit = rq.criterion == 0 ? r.output_width * r.output_width : 1.0;
  // Entry k belongs to k + 1 terms, so a size without a model holds NaN to keep the later sizes in
  // place. Only trailing NaNs are dropped: {0.5, NaN, 0.3, NaN} becomes {0.5, NaN, 0.3}.
  for (const search_model& s : r.best_of_size)
    f.best_of_size.push_back(s.terms.empty() ? NAN : s.criterion * unit);
  while (!f.best_of_size.empty() && std::isnan(f.best_of_size.back()))
    f.best_of_size.pop_back();
  const std::vector<double> c = user_coefficients(b, r, r.best);
  f.intercept = c[0];
  // c[0] is the intercept, so basis term k has its coefficient at k + 1. Terms come out in basis
  // order, which need not be the order of f.chosen. A NaN coefficient differs from 0, so it is
  // kept here and caught by the finite check below.
  for (int k = 0; k < b.size(); ++k) {
    const double v = c[static_cast<std::size_t>(k) + 1];
    if (v == 0.0) continue;
    f.terms.push_back(term_of(k));
    f.coefficients.push_back(v);
  }
  if (!std::isfinite(f.intercept) ||
      !std::all_of(f.coefficients.begin(), f.coefficients.end(),
                   [](double v) { return std::isfinite(v); }))
    throw input_error{std::string{"--algorithm "} +
                      algorithm_name(rq.algorithm) +
                      ": the model's coefficients in the table's units are "
                      "not finite numbers"};
  return f;
}

flat_model fit_flat(const std::vector<std::vector<double>>& values,
                    const flat_request& rq, const kerun2::run_result& r) {
  std::vector<int> training, checking;
  // Places beyond na + nb are examination points and enter neither list.
  for (int q = 1; q <= r.n; ++q) {
    const int p = r.point_order[static_cast<std::size_t>(q - 1)] - 1;
    if (q <= r.na)
      training.push_back(p);
    else if (q <= r.na + r.nb)
      checking.push_back(p);
  }
  return fit_flat_points(values, training, checking, rq);
}

flat_run run_flat(const std::vector<std::vector<double>>& values,
                  const std::vector<std::string>& deck_names,
                  const std::vector<int>& powers, const deckbuild::deck& deck,
                  int terms, int na, int nb, int order,
                  const flat_request& rq) {
  flat_run out;
  out.result = flat_deck_result(values, deck_names, powers, deck.title, na, nb,
                                order, rq.criterion);
  // The deck's own count and index replace the 0 and the short index that flat_deck_result filled
  // in.
  out.result.l = terms;
  out.result.im = deck.index;
  out.model = fit_flat(values, rq, out.result);
  return out;
}

}  // namespace gmdh
