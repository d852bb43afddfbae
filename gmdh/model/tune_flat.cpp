/*
 * Adds the flat algorithms combi, multi and full to the tuning grid: their entries are parsed,
 * written back as words, expanded into option sets and scored fold by fold. Parsing fills the
 * algorithm and ridge lists of a tune_grid, flat_grid_default narrows the lists that were not
 * named, and flat_grid_sets combines what is left into unscored sets. flat_fold_error takes one
 * such set, fits it on the leading points of a fold and measures it on the rest. Nothing is kept
 * between calls; the grid and the sets carry all the state.
 */
#include "tune_flat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "flat_fit.h"
#include "number_text.h"
#include "table.h"

namespace gmdh {

// The lists are collected locally and stored only after the last item, so a bad value throws with
// the grid unchanged. Repeats are dropped and the result is sorted: "ridge=0.1,0,0.1" stores 0 and
// 0.1.
bool parse_flat_grid_entry(const std::string& entry, const std::string& name,
                           std::string_view values, tune_grid& grid) {
  if (name != "algorithm" && name != "ridge") return false;
  const auto fault = [&](const std::string& why) {
    return input_error{"--tune-grid \"" + entry + "\": " + why};
  };
  std::vector<fit_algorithm> algorithms;
  std::vector<double> ridges;
  while (true) {
    const std::size_t comma = values.find(',');
    const std::string item{values.substr(0, comma)};
    if (name == "algorithm") {
      const fit_algorithm a = item == "mia"     ? fit_algorithm::mia
                              : item == "combi" ? fit_algorithm::combi
                              : item == "multi" ? fit_algorithm::multi
                              : item == "full"  ? fit_algorithm::full
                                               : static_cast<fit_algorithm>(-1);
      // The cast -1 marks an unknown word, which works as long as no enumerator is negative.
      if (static_cast<int>(a) < 0)
        throw fault("\"" + item +
                    "\": algorithm takes mia, combi, multi, full");
      if (std::find(algorithms.begin(), algorithms.end(), a) ==
          algorithms.end())
        algorithms.push_back(a);
    } else {
      char* end = nullptr;
      const double v = std::strtod(item.c_str(), &end);
      // An empty item needs its own test, since strtod then stops at the terminator just as it
      // does after a complete number. The finite test also refuses "nan", "inf" and numbers that
      // overflow.
      if (item.empty() || *end != '\0' || !std::isfinite(v) || v < 0.0)
        throw fault("\"" + item +
                    "\": ridge takes finite numbers of at least 0");
      if (std::find(ridges.begin(), ridges.end(), v) == ridges.end())
        ridges.push_back(v);
    }
    if (comma == std::string_view::npos) break;
    // After a trailing comma the view is empty but the loop runs once more, so "mia," is refused
    // for its empty item.
    values.remove_prefix(comma + 1);
  }
  if (name == "algorithm") {
    std::sort(algorithms.begin(), algorithms.end());
    grid.algorithm = algorithms;
  } else {
    std::sort(ridges.begin(), ridges.end());
    grid.ridge = ridges;
  }
  return true;
}

void flat_grid_default(tune_grid& grid, bool algorithm_named,
                       bool ridge_named) {
  // This comes first because the ridge test below reads the algorithm list. With only ridge=0.1
  // named, the list becomes mia alone and ridge goes back to 0; with only algorithm=combi named,
  // the grid's ridge list stays.
  if (!algorithm_named) grid.algorithm = {fit_algorithm::mia};
  // The rows of pairs take no ridge in the tuning yet.
  if ((!ridge_named && !algorithm_named) ||
      grid.algorithm == std::vector<fit_algorithm>{fit_algorithm::mia})
    grid.ridge = {0.0};
}

std::string flat_grid_words(const tune_grid& grid) {
  if (grid.algorithm == std::vector<fit_algorithm>{fit_algorithm::mia} &&
      grid.ridge == std::vector<double>{0.0})
    return {};
  std::string s = " algorithm=";
  for (std::size_t k = 0; k < grid.algorithm.size(); ++k)
    s += (k ? "," : "") + std::string{algorithm_name(grid.algorithm[k])};
  s += " ridge=";
  for (std::size_t k = 0; k < grid.ridge.size(); ++k)
    s += (k ? "," : "") + shortest(grid.ridge[k]);
  return s;
}

// Ridge runs fastest, then order, basis and algorithm. With one argument, orders 1,3 and four
// ridge values, combi and multi give 8 sets each and full gives 4.
std::vector<tuned_set> flat_grid_sets(const tune_grid& grid, int arguments) {
  std::vector<tuned_set> sets;
  for (fit_algorithm a : grid.algorithm) {
    if (a == fit_algorithm::mia) continue;
    // combi and full: every basis of at most 20 terms, the smaller first;
    // multi: the quadratic basis; one argument: its powers.
    std::vector<std::string> bases;
    if (arguments == 1)
      bases = {"powers"};
    else if (a == fit_algorithm::multi)
      bases = {"quadratic"};
    else
      for (const char* b : {"linear", "interactions", "quadratic"})
        if (flat_basis_size(b, arguments, 0) <= flat_combi_max_terms)
          bases.emplace_back(b);
    // full fits the training and checking points together, so the order
    // that splits them changes nothing: the grid's first order only.
    std::vector<int> orders = grid.order;
    if (a == fit_algorithm::full && orders.size() > 1) orders.resize(1);
    // When no basis is small enough the list is empty, and the algorithm adds no sets.
    for (const std::string& basis : bases)
      for (int o : orders)
        for (double r : grid.ridge) {
          tuned_set s;
          s.algorithm = a;
          s.basis = basis;
          // Fixed at 0, so the grid's criterion list does not multiply these sets.
          s.criterion = 0;
          s.order = o;
          s.ridge = r;
          sets.push_back(s);
        }
  }
  return sets;
}

int flat_basis_rank(const std::string& basis) {
  return basis == "quadratic" ? 2 : basis == "interactions" ? 1 : 0;
}

// Needs na <= fit <= points.size(). With 10 points, fit 8 and na 5, the model gets 5 training and
// 3 checking points and is scored on the last 2.
double flat_fold_error(const tune_input& in, const std::vector<int>& powers,
                       const tuned_set& s, const std::vector<int>& points,
                       int fit, int na) {
  constexpr double failed = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::vector<double>> values;
  for (const auto& column : in.values) {
    std::vector<double> v;
    for (int p : points) v.push_back(column[static_cast<std::size_t>(p)]);
    values.push_back(std::move(v));
  }
  // The fit's points in the order the rows of pairs would take them.
  std::vector<std::vector<double>> fitted;
  for (const auto& v : values) fitted.emplace_back(v.begin(), v.begin() + fit);
  flat_request rq;
  rq.algorithm = s.algorithm;
  rq.basis = s.basis;
  rq.ridge = s.ridge;
  rq.criterion = s.criterion;
  rq.refit = in.refit;
  double sum = 0;
  try {
    const kerun2::run_result r = flat_deck_result(
        fitted, in.deck_names, powers, "", na, fit - na, s.order, s.criterion);
    const flat_model f = fit_flat(fitted, rq, r);
    std::vector<double> x(values.size());
    for (std::size_t q = static_cast<std::size_t>(fit); q < points.size();
         ++q) {
      for (std::size_t k = 0; k < values.size(); ++k) x[k] = values[k][q];
      const double d = values.back()[q] - flat_value(f, x.data());
      sum += d * d;
    }
  } catch (const input_error&) {
    // Only input_error counts as a failed fold; other exceptions pass to the caller.
    return failed;
  }
  // Root mean square error: misses of 3 and 4 give sqrt(25 / 2), about 3.54. With no held-out
  // point this is 0 / 0, a NaN, and so also a failed fold.
  const double e = std::sqrt(
      sum / static_cast<double>(points.size() - static_cast<std::size_t>(fit)));
  return std::isfinite(e) ? e : failed;
}

std::string flat_set_words(const tuned_set& s) {
  return std::string{algorithm_name(s.algorithm)} + " over " +
         (s.basis == "powers" ? std::string{"powers"}
                              : "the " + s.basis + " basis") +
         ", criterion " + std::to_string(s.criterion) + ", order " +
         std::to_string(s.order) + ", ridge " + shortest(s.ridge);
}

}  // namespace gmdh
