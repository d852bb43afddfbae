// Options chosen by the data: a grid of option sets, each scored by K-fold
// cross-validation over the training and checking points (never the
// examination points), each fold a run of the engine in memory.
#ifndef GMDH_MODEL_TUNE_H
#define GMDH_MODEL_TUNE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model.h"

namespace gmdh {

// The values tried of each option; the grid is every combination.
struct tune_grid {
  std::vector<int> design{0, 1};
  std::vector<int> criterion{1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<int> terms{4, 5, 6};
  std::vector<int> order{1, 3};
  // combi and multi (gmdh fit's own grid, tune_request::flat): their sets,
  // each with every order and ridge value (tune_flat.h).
  std::vector<fit_algorithm> algorithm{fit_algorithm::mia, fit_algorithm::combi,
                                       fit_algorithm::multi,
                                       fit_algorithm::full};
  std::vector<double> ridge{0.0, 0.01, 0.1, 1.0};
};

// The words of the whole grid, as --tune-grid takes them.
inline constexpr const char* full_grid_words =
    "design=0,1 criterion=1-8 terms=4,5,6 order=1,3 "
    "algorithm=mia,combi,multi,full ridge=0,0.01,0.1,1";

// Reads --tune-grid words: entries NAME=VALUES separated by blanks or
// semicolons, NAME one of design, criterion, terms, order, VALUES numbers and
// ranges A-B separated by commas.  An option not named keeps its full list.
// Throws input_error for an empty or unknown entry or value.
tune_grid parse_tune_grid(const std::string& words);
// The grid in the same words, every value listed: "design=0,1 criterion=1,2".
std::string grid_words(const tune_grid& grid);
// Every option set of the grid, unscored: design, then criterion, terms and
// order, the last running fastest.
// With `arguments` (> 0) the grid's sets of combi and multi follow.
std::vector<tuned_set> grid_sets(const tune_grid& grid, int arguments = 0);

// The fold (1..folds) of each of `points` points: the points shuffled by a
// generator seeded with `seed`, then dealt round the folds in that order, so
// that fold sizes differ by one at most.  The same on every machine.
std::vector<int> deal_folds(int points, int folds, std::uint64_t seed);

// What the tuning runs see: the tuning points only (the ordinary fit's
// training and checking points), never the examination points.
struct tune_input {
  std::vector<std::vector<double>>
      values;  // [column][point], user units, output column last
  std::vector<std::string> deck_names;  // each column's deck name (CP866)
  int na = 1;  // the ordinary fit's training points ...
  int nb = 1;  // ... and checking points: each fold is split so
  // Rolling origin (a series): fold k fits on the points before
  // origins[k].first and scores those up to origins[k].second; empty: the
  // points dealt to folds at random.
  std::vector<std::pair<int, int>> origins;
  // With origins: per argument column, the lag of the output it holds (0:
  // another column).  A fold's points are then forecast recursively from
  // its cut, each such column taking the forecasts made before.
  std::vector<int> output_lags;
  // With origins: the argument column holding y[t-D] when the output
  // column holds the difference y[t] - y[t-D] (-1: the output itself).  The
  // forecast of y is then the model's value plus that column's, and the
  // errors are those of y.
  int difference_column = -1;
  // combi's and multi's coefficients fitted again on a fold's training and
  // checking points, as the delivered model's (fit --refit).
  bool refit = true;
};

struct tune_request {
  tune_grid grid;
  int folds = 5;
  std::uint64_t seed = 1;
  int threads = 1;  // engine runs at once; the results do not depend on it
  bool progress = false;  // a progress line on standard error
  bool flat = false;      // combi's and multi's sets join the grid's
};

// Scores every set of the grid, sorts the sets by their mean error over the
// folds (table_order) and chooses one by the one-standard-error rule
// (choose_set).  Throws input_error for a bad fold count or when no set
// gave a model on every fold.
tuning tune_options(const tune_input& in, const tune_request& req);

// A set's mean error over its folds and their spread, the standard
// deviation over K - 1; both NaN when a fold gave no model.
void score_folds(tuned_set& s);

// The one-standard-error rule.  The best set has the smallest mean error
// (the first in the record on a tie); its standard error is the standard
// deviation of its fold errors (over K - 1, the spread) divided by sqrt(K).
// A set is within one standard error of the best when it has a model on
// every fold and its mean error is at most the best's mean plus that
// standard error.  Among those the defaults are chosen when they are one of
// them, else the simplest: fewest terms, then the lowest order, then design
// 0 before 1, then the lowest criterion (with --lags auto, the fewest lags
// first).
int best_set(const tuning& t);           // -1 when no set was scored
double standard_error(const tuning& t);  // of the best; NaN without one
bool within_one_se(const tuning& t, const tuned_set& s);
// Whether `a` comes before `b` in the order of simplicity above.
bool simpler(const tuned_set& a, const tuned_set& b);
// The set the rule chooses, an index into t.sets; -1 when none was scored.
int choose_set(const tuning& t);
// The fit's own options: design 0, criterion 1, terms 6, order 1.
bool is_default_set(const tuned_set& s);
// The order of the tuning table: by mean error, smallest first, the sets
// without a model on every fold last, the record's order among equals.
std::vector<std::size_t> table_order(const tuning& t);

// A set's lags as the tuning table shows them: "1-3,12", and with a
// difference at lag 12 "1,12,13 diff 12".
std::string lags_cell(const tuned_set& s);
// The words of one set: "design 1, criterion 3, L = 5, order 1".
std::string set_words(const tuned_set& s);
// The tuning table: its column heads and one row of cells per set, in
// table order, the first cell the rank; the row of the chosen set.
std::vector<std::string> tuning_header(bool with_lags = false);
// Whether the sets differ in their lags (--lags auto).
bool tunes_lags(const tuning& t);
std::vector<std::vector<std::string>> tuning_rows(const tuning& t);
int chosen_row(const tuning& t);
// The rule in one sentence, with the best's standard error.
std::string rule_sentence(const tuning& t);
// What was chosen and why, in one sentence.
std::string tuning_sentence(const tuning& t);

// The tuning as the summary of gmdh fit shows it: a line on what was
// tried, the table, the sentence.
std::string tuning_summary(const tuning& t);

// The cores this process may use (at least 1).
int available_cores();

}  // namespace gmdh

#endif
