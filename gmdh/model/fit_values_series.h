// The fit from values of a series (the settings' lags), as gmdh fit --lags
// fits a table of the same values: the rows in the given order, the last
// examining, a column under a clock's name the clock, the lagged columns
// the deck's.
#ifndef GMDH_MODEL_FIT_VALUES_SERIES_H
#define GMDH_MODEL_FIT_VALUES_SERIES_H

#include <optional>

#include "fit_series.h"
#include "fit_values.h"
#include "tune.h"

namespace gmdh {

// Throws input_error for the first value, column by column, that is not
// finite ("X row 4, column "b": a missing value (NaN)").
void check_finite_values(const value_columns& v);

// With lags: the values checked (finite, numbers), read as gmdh fit --lags
// reads a table of them (table_series), and replaced by the deck's columns
// (the arguments lagged, named as gmdh fit names them: "y[t-1]"); the
// holdout is the last rows.  Without lags nothing is done.
std::optional<series_fit> lag_values(value_columns& v, fit_settings& o);

// The tuning of a series by rolling origin, as gmdh fit --lags --tune: the
// folds' origins over the tuning points, the output's lag of each argument.
void series_tune_input(tune_input& in, const series_fit& s, int folds);

// The model of a series: the table's own columns, each deck column's
// source and lag, the rows' numbers (from the lags' first row on), the
// record; the origins of rolling origin when --tune chose without lags.
void mark_series_values(model& md, const series_fit& s, int folds);

}  // namespace gmdh

#endif
