// A fit from values in memory (the Python module's path): the same deck,
// engine run and model as `gmdh fit` makes from a table holding the same
// values, with every file of its run directory kept in memory until saved.
#ifndef GMDH_MODEL_FIT_VALUES_H
#define GMDH_MODEL_FIT_VALUES_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "deck_value.h"
#include "flat_options.h"
#include "model.h"
#include "samples.h"

namespace gmdh {

// The options of `gmdh fit` that concern the fit itself (not the reading of
// a table or the run directory), with its defaults.
struct fit_settings {
  int terms = 6;
  std::optional<int> train, check;
  std::optional<std::string> title;  // UTF-8; default: the values' name
  int order = 1;
  int design = 0;
  int criterion = 1;
  std::optional<int> list_outputs;
  int list_models = 0;
  std::string holdout = "random";  // or "last"
  std::uint64_t seed = default_seed;
  bool tune = false;
  std::optional<std::string> tune_grid;
  int folds = 5;
  int threads = 1;
  // Columns taken as text (their numbers as their texts), and as numbers.
  std::vector<std::string> categorical, numeric;
  bool list_data = false;           // ftn6 lists the values beyond the tables
  flat_options flat;                // algorithm, basis, degree, keep, ridge
  std::optional<std::string> lags;  // the values are a series (fit_series)
  int period = 0;                   // with lags; 0: none
};

// The values: the arguments' columns, then the output's, each of the same
// length, named (UTF-8, unique) as a table's header would name them.
// `file` stands for the table in messages ("X", say).  A text column (and
// one named in fit_settings::categorical) enters as indicators, as gmdh fit
// takes it (categories.h); a missing text cell is an error.
struct value_columns {
  std::string file;
  std::vector<std::string> names;
  std::vector<std::vector<double>> columns;  // [column][row]
  std::vector<std::vector<std::string>>
      texts;  // [column][row] the cells of a text column (then columns[column]
              // is empty), else empty
};

// One fitted run: its model and the files of its run directory.  A run read
// from files holds them all, in the order `gmdh fit` lists them (model.json
// last).  A fit from values holds only the parameter file, ftn6 and ftn3,
// and the deck without its columns: the column files, ftn2 and model.json
// are made from the model when asked (run_files), so that a fit that is
// never saved neither renders nor holds them.
struct fitted_run {
  model md;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> warnings;  // what gmdh fit says on standard error
  deckbuild::deck deck;  // a fit from values: the counts, title and index
};

// The files of the run directory, in the order gmdh fit lists them
// (model.json last): those the run holds, and for a fit from values the
// column files, ftn2 and model.json made from its model, the bytes gmdh fit
// writes.
std::vector<std::pair<std::string, std::string>> run_files(
    const fitted_run& run);

// Checks the options as `gmdh fit` does (ranges, holdout, the grid; throws
// input_error naming the option).
void check_fit_settings(const fit_settings& s);

// Checks the values (every one finite; the engine's limits on rows and
// columns), then makes the deck, runs the engine and makes the model.
// Throws input_error, with gmdh fit's words; the engine's overflow is an
// input_error too, beginning "the engine stopped on a single-precision
// overflow".
fitted_run fit_values(value_columns&& values, const fit_settings& s);

// The run directory `dir` with the run's files, made whole and published
// by one rename (staged_run); an existing one only with `force`.
void save_run(const fitted_run& run, const std::string& dir, bool force);

// The run directory `dir` that gmdh fit or save_run made: its model (from
// model.json) and its files.
fitted_run load_run_files(const std::string& dir);

// A fitted run from its files (model.json parsed); `shown` names them in
// messages.
fitted_run run_from_files(
    std::vector<std::pair<std::string, std::string>> files,
    const std::string& shown);

// The final model at `rows` points of the model's arguments (x[r * cols +
// k], the argument columns in deck order), as gmdh predict computes it:
// each value rendered as the deck would hold it.  `outside`, when given,
// gets for each point whether a value lies outside the fitted range.
// Throws input_error for a value that is not finite or beyond the column's
// scale (`file` names the values; of several, the first in row order, then
// column order) and when the run has no model.  The rows are spread over up
// to `threads` threads; the values are the same for every count.
void predict_values(const model& m, const double* x, std::size_t rows,
                    std::size_t cols, const std::string& file, double* out,
                    bool* outside, int threads = 1);

// The text `gmdh equation` prints for the run.
std::string equations_text(const model& m);

}  // namespace gmdh

#endif
