// The forecast of a run fitted with --lags (or lags), as gmdh forecast
// writes it: the steps past the table's last row, each from the forecasts
// before it, with intervals from the model's own errors at each horizon.
#ifndef GMDH_MODEL_FORECAST_TEXT_H
#define GMDH_MODEL_FORECAST_TEXT_H

#include <optional>
#include <string>
#include <vector>

#include "lags.h"
#include "model.h"

namespace gmdh {

// The CSV gmdh forecast writes: step, the clock's column where the series
// has one, forecast, lower80, upper80, lower95, upper95, a row a step.
// `steps`: --steps (default: one period, else 10); `future`: the columns of
// the arguments' values past the table's end, read from `future_file`
// (empty: none given).  `run` names the run in messages.  Throws
// input_error for a run that is not a series and for a forecast that
// cannot be made.
std::string forecast_text(const model& md, const std::string& run,
                          std::optional<int> steps,
                          const std::vector<series::Column>& future,
                          const std::string& future_file);

}  // namespace gmdh

#endif
