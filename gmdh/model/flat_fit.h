// A fit by the combinatorial searches (gmdh/combi) on the points of a deck:
// the samples and the point order as the engine takes them, the search on
// the table's values, its model as a flat polynomial in the user's units.
#ifndef GMDH_MODEL_FLAT_FIT_H
#define GMDH_MODEL_FLAT_FIT_H

#include <string>
#include <vector>

#include "deck_value.h"
#include "flat_model.h"
#include "run_result.h"

namespace gmdh {

// The most terms combi takes, and the default degree of one argument's
// powers.
inline constexpr int flat_combi_max_terms = 20;
inline constexpr int default_degree = 3;
inline constexpr int default_keep = 3;

struct flat_request {
  fit_algorithm algorithm = fit_algorithm::combi;
  std::string basis = "linear";  // linear, interactions, quadratic, powers
  int degree = default_degree;   // powers
  int keep = default_keep;       // multi
  double ridge = 0.0;
  int criterion = 0;  // 0 regularity, 1..8 the engine's
  int threads = 1;
  // The chosen terms' coefficients fitted again on the training and
  // checking points together (false: the training fit's).
  bool refit = true;
};

// The candidate terms of `basis` over `arguments` arguments (powers: of
// argument 1 up to `degree`).
int flat_basis_size(const std::string& basis, int arguments, int degree);

// The request checked against the table's arguments before anything is
// read or written: a known basis, combi's bound of 20 terms, the powers of
// one argument only, a ridge finite and at least 0, a criterion the
// searches compute.  Throws input_error with the option's words.
void check_flat_request(const flat_request& rq, int arguments);

// The deck part of a run that the engine does not fit: the counts, the
// index, the columns (their deck values: the six-character rendering of
// the values at `powers`, every column kept), the ranges over the training
// and checking points, and the point order and samples of the engine's
// rule (order option `order`, rangd2).  values[k][p]: column k at deck
// point p in the user's units, the output last.
kerun2::run_result flat_deck_result(
    const std::vector<std::vector<double>>& values,
    const std::vector<std::string>& deck_names, const std::vector<int>& powers,
    const std::string& title, int na, int nb, int order, int criterion);

// The search on the table's values at the run's training and checking
// points (the samples of `r`), its model in the user's units.  Throws
// input_error.
flat_model fit_flat(const std::vector<std::vector<double>>& values,
                    const flat_request& rq, const kerun2::run_result& r);

// combi's or multi's run on a deck's values (deck point order, the deck's
// `powers`): the deck part of the run with the deck's counts and index
// (flat_deck_result; `terms`, --terms, as the deck holds it), and the
// search's model.  Throws input_error.
struct flat_run {
  kerun2::run_result result;
  flat_model model;
};
flat_run run_flat(const std::vector<std::vector<double>>& values,
                  const std::vector<std::string>& deck_names,
                  const std::vector<int>& powers, const deckbuild::deck& deck,
                  int terms, int na, int nb, int order, const flat_request& rq);

// The same on explicit points (0-based indices into the values' columns),
// for the folds of --tune.
flat_model fit_flat_points(const std::vector<std::vector<double>>& values,
                           const std::vector<int>& training,
                           const std::vector<int>& checking,
                           const flat_request& rq);

}  // namespace gmdh

#endif
