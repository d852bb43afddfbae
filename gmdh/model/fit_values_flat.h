// The fit from values' options of combi and multi, and the prediction of
// their flat model, as gmdh fit and gmdh predict take and compute them.
#ifndef GMDH_MODEL_FIT_VALUES_FLAT_H
#define GMDH_MODEL_FIT_VALUES_FLAT_H

#include <cstddef>
#include <string>

#include "engine_entry.h"
#include "fit_values.h"

namespace gmdh {

// algorithm, basis, degree, keep, ridge and period checked as gmdh fit
// checks --algorithm, --basis, --degree, --keep, --ridge and --period;
// throws input_error naming the option.
void check_flat_settings(const fit_settings& s);

// The engine's options for the settings: the threads and the ridge term.
kerun2::run_options values_engine_options(const fit_settings& s);

// predict_values for a model of combi or multi: each value the model uses
// rendered as the deck holds it, back in the user's units, then the
// polynomial (flat_value), as gmdh predict computes it.
void predict_flat_values(const model& m, const double* x, std::size_t rows,
                         std::size_t cols, const std::string& file, double* out,
                         bool* outside);

}  // namespace gmdh

#endif
