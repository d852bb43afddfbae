// The final model of a series fit as a one-step model, and its own errors
// at each horizon by rolling origin from the checking points, for gmdh
// forecast's intervals and the page's fan.
#ifndef GMDH_MODEL_FORECAST_ERRORS_H
#define GMDH_MODEL_FORECAST_ERRORS_H

#include <cstddef>

#include "forecast.h"
#include "model.h"

namespace gmdh {

// The output from the terms' values (the table's units, in deck order), as
// gmdh predict computes it.
series::OneStep one_step_model(const model& md);

// errors[h - 1]: actual less forecast at horizon h, one an origin: from each
// checking and examination point, those the coefficients were not fitted on
// (deck points, in the table's order) the forecast made
// recursively, the output's lags from the forecasts before, the arguments'
// from the table, against the rows that followed.  A series_error when the
// rows after the first checking point are fewer than `horizons`.
series::HorizonErrors checking_errors(const model& md, std::size_t horizons);

// The intervals of forecasts (steps 1, 2, ... past the table's end): the
// checking errors at every horizon the rows measure, pooled
// (series::pooled_errors).  A series_error as checking_errors's when the
// forecasts are more than the rows from the first checking point on.
std::vector<series::Interval> forecast_intervals(
    const model& md, const std::vector<double>& forecasts);

// --steps by default: one period, else 10.
int default_forecast_steps(const series_record& r);

}  // namespace gmdh

#endif
