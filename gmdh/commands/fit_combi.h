// gmdh fit's options of the combinatorial algorithms (--algorithm, --basis,
// --degree, --keep, --ridge): the algorithm a table gets, and the request
// of the search, checked before anything is written.
#ifndef GMDH_COMMANDS_FIT_COMBI_H
#define GMDH_COMMANDS_FIT_COMBI_H

#include <CLI/CLI.hpp>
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

// The option --refit (which --tune keeps: its folds follow it).
CLI::Option* add_refit_option(CLI::App& c, flat_options& o);

// The options on the command; `criterion`, the --criterion option, tells
// whether it was given.
// Returns --algorithm, --basis, --degree, --keep and --ridge (which --tune
// excludes).
std::vector<CLI::Option*> add_flat_options(CLI::App& c, flat_options& o);

// The algorithm, basis and ridge of the set --tune chose.
void take_tuned_algorithm(flat_options& o, const tuned_set& s);

// The checks that need no table: --ridge finite and at least 0, --basis and
// --degree not with --algorithm mia.  Throws input_error.
void check_flat_options(const flat_options& o);

// Whether a table of `arguments` arguments goes to combi or multi (one
// argument: combi over its powers unless --algorithm mia).
bool flat_algorithm_for(const flat_options& o, int arguments);

// The search's request for a table of `arguments` arguments, checked
// (check_flat_request); nullopt for mia.  `criterion` is --criterion's
// value: regularity (0) when it was not given.
std::optional<flat_request> flat_request_for(const flat_options& o,
                                             int arguments, int criterion,
                                             int threads);

// The summary's words on the search: "algorithm combi over the quadratic
// basis (9 candidate terms), criterion 0, order 1", and a line on the
// default of one argument when it applied.
std::string flat_points_words(const flat_model& f, int order);
std::string flat_default_line(const flat_options& o, const flat_model& f);

}  // namespace gmdh

#endif
