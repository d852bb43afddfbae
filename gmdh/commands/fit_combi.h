// gmdh fit's options of the combinatorial algorithms (--algorithm, --basis,
// --degree, --keep, --ridge) on the command line (flat_options.h holds them
// and their checks), and the summary's words on the search.
#ifndef GMDH_COMMANDS_FIT_COMBI_H
#define GMDH_COMMANDS_FIT_COMBI_H

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "flat_fit.h"
#include "flat_options.h"
#include "model.h"

namespace gmdh {

// The option --refit (which --tune keeps: its folds follow it).
CLI::Option* add_refit_option(CLI::App& c, flat_options& o);

// The options on the command; `criterion`, the --criterion option, tells
// whether it was given.
// Returns --algorithm, --basis, --degree, --keep and --ridge (which --tune
// excludes).
std::vector<CLI::Option*> add_flat_options(CLI::App& c, flat_options& o);

// The summary's words on the search: "algorithm combi over the quadratic
// basis (9 candidate terms), criterion 0, order 1", and a line on the
// default of one argument when it applied.
std::string flat_points_words(const flat_model& f, int order);
std::string flat_default_line(const flat_options& o, const flat_model& f);

}  // namespace gmdh

#endif
