// Options chosen by the data: a grid of option sets, each scored by K-fold
// cross-validation over the training and checking points (never the
// examination points), each fold a run of the engine in memory.
#ifndef GMDH_MODEL_TUNE_H
#define GMDH_MODEL_TUNE_H

#include <cstdint>
#include <string>
#include <vector>

#include "model.h"

namespace gmdh {

// The values tried of each option; the grid is every combination.
struct tune_grid {
  std::vector<int> design{0, 1};
  std::vector<int> criterion{1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<int> terms{4, 5, 6};
  std::vector<int> order{1, 3};
};

// The words of the whole grid, as --tune-grid takes them.
inline constexpr const char* full_grid_words =
    "design=0,1 criterion=1-8 terms=4,5,6 order=1,3";

// Reads --tune-grid words: entries NAME=VALUES separated by blanks or
// semicolons, NAME one of design, criterion, terms, order, VALUES numbers and
// ranges A-B separated by commas.  An option not named keeps its full list.
// Throws input_error for an empty or unknown entry or value.
tune_grid parse_tune_grid(const std::string& words);
// The grid in the same words, every value listed: "design=0,1 criterion=1,2".
std::string grid_words(const tune_grid& grid);
// Every option set of the grid, unscored: design, then criterion, terms and
// order, the last running fastest.
std::vector<tuned_set> grid_sets(const tune_grid& grid);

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
};

struct tune_request {
  tune_grid grid;
  int folds = 5;
  std::uint64_t seed = 1;
  int threads = 1;  // engine runs at once; the results do not depend on it
  bool progress = false;  // a progress line on standard error
};

// Scores every set of the grid and chooses the one with the smallest mean
// error over the folds (the first in grid order on a tie).  Throws
// input_error for a bad fold count or when no set gave a model on every
// fold.
tuning tune_options(const tune_input& in, const tune_request& req);

// The words of one set: "design 1, criterion 3, L = 5, order 1".
std::string set_words(const tuned_set& s);
// The tuning table: its column heads and one row of cells per set.
std::vector<std::string> tuning_header();
std::vector<std::string> tuning_cells(const tuning& t, std::size_t set);
// What was chosen and why, in one sentence.
std::string tuning_sentence(const tuning& t);

// The tuning as the summary of gmdh fit shows it: a line on what was
// tried, the table, the sentence.
std::string tuning_summary(const tuning& t);

// The cores this process may use (at least 1).
int available_cores();

}  // namespace gmdh

#endif
