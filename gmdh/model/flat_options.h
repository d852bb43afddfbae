// The options of the combinatorial algorithms (gmdh fit's --algorithm,
// --basis, --degree, --keep, --ridge; the Python module's parameters of the
// same names): the algorithm a table gets and the search's request, checked
// with gmdh fit's words.
#ifndef GMDH_MODEL_FLAT_OPTIONS_H
#define GMDH_MODEL_FLAT_OPTIONS_H

#include <optional>
#include <string>

#include "flat_fit.h"
#include "model.h"

namespace gmdh {

struct flat_options {
  std::optional<std::string> algorithm;  // default: mia; combi for one argument
  std::optional<std::string> basis;      // combi and multi: default linear
  std::optional<int> degree;             // one argument's powers
  int keep = default_keep;
  double ridge = 0.0;
  bool criterion_given = false;  // --criterion was given (else 1; 0 for these)
  std::string refit = "yes";     // --refit yes|no
};

// The algorithm, basis and ridge of the set --tune chose.
void take_tuned_algorithm(flat_options& o, const tuned_set& s);

// The checks that need no table: --ridge finite and at least 0, --basis and
// --degree not with --algorithm mia.  Throws input_error.
void check_flat_options(const flat_options& o);

// --lags auto chooses the lags by the rows of pairs' rolling-origin runs:
// with --algorithm combi or multi the lags are given instead.  Throws
// input_error.
void check_lags_with_algorithm(const flat_options& o, const std::string& lags);

// Whether a table of `arguments` arguments goes to combi or multi (one
// argument: combi over its powers unless --algorithm mia).
bool flat_algorithm_for(const flat_options& o, int arguments);

// The search's request for a table of `arguments` arguments, checked
// (check_flat_request); nullopt for mia.  `criterion` is --criterion's
// value: regularity (0) when it was not given.
std::optional<flat_request> flat_request_for(const flat_options& o,
                                             int arguments, int criterion,
                                             int threads);

// flat_request_for, and for the rows of pairs --criterion 0 refused (it is
// combi's and multi's alone).
std::optional<flat_request> fit_flat_request(const flat_options& o,
                                             int arguments, int criterion,
                                             int threads);

}  // namespace gmdh

#endif
