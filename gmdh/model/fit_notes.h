// What the workbench says of a fit beyond the engine's report, in the fit's
// summary and on the page alike: which column is the output, how the
// examination rows were chosen, and warnings on them.
#ifndef GMDH_MODEL_FIT_NOTES_H
#define GMDH_MODEL_FIT_NOTES_H

#include <string>
#include <vector>

#include "model.h"

namespace gmdh {

// "output: NAME (the last column; choose another with --output)".
std::string output_line(const model& m);
// "rows shuffled with seed 1; --seed N another, --holdout last the table's
// order", or "the table's order: the last rows examine (--holdout last)";
// empty for a run without a table.
std::string holdout_words(const model& m);

struct value_range {
  double minimum = 0, maximum = 0;
};
// The range of deck column k (1-based) over the training and checking
// points, of the table's values (measured_values).
value_range fitted_range(const model& m, int deck_column);

// The range by which an unrounded value of kept argument k (1-based) is
// judged, in deck units: that of the table's values of the training and
// checking points where the model has them (a fitted point is then never
// outside its own range), else the engine's range of the deck's values.
value_range raw_value_range(const model& m, int kept);

// Examination points outside the fitted range of an argument the final
// model uses (how many, which rows, by how much at most; a point on the
// range's bounds is inside), and an examination error more than three times
// that of the training and checking points.
std::vector<std::string> holdout_warnings(const model& m);

}  // namespace gmdh

#endif
