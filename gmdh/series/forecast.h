// The recursive forecast of a series over a one-step model, its errors at
// each horizon measured by rolling origin, and the empirical intervals made
// of them.
//
// Intervals.  The error of a forecast is the actual value less the forecast.
// At horizon h the errors e of every fold scoring that far are sorted,
// e(0) <= ... <= e(m-1), and the quantile of probability p is taken by linear
// interpolation between them (R's type 7, its default): with g = (m - 1) p,
// j = floor(g), Q(p) = e(j) + (g - j) (e(j+1) - e(j)), and Q(p) = e(m-1) when
// j = m - 1.  The 80 % interval is forecast + [Q(0.10), Q(0.90)], the 95 %
// one forecast + [Q(0.025), Q(0.975)]: no normal law assumed.
#ifndef GMDH_SERIES_FORECAST_H
#define GMDH_SERIES_FORECAST_H

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lags.h"

namespace gmdh::series {

// A one-step model: the forecast of the output from its arguments, a row of
// the lagged table (in the order of its terms).
using OneStep = std::function<double(std::span<const double>)>;

// The forecasts of steps steps past history's last row.  Each step takes the
// output's own lags from history and the forecasts before it, the arguments'
// from history and, past its end, from future (columns named as the
// arguments; its row k is the k-th row after history's last).  A
// series_error naming the step, the column and what is missing when future
// lacks a column or rows a step needs, or history is shorter than a lag.
std::vector<double> forecast_steps(const std::vector<Column>& history,
                                   const std::string& output,
                                   const std::vector<LagTerm>& terms,
                                   const std::vector<Column>& future,
                                   std::size_t steps, const OneStep& model);

// Fits a one-step model on a lagged table.
using Fitter = std::function<OneStep(const LaggedTable&)>;

// errors[h - 1]: the errors at horizon h, one a fold scoring that far.
struct HorizonErrors {
  std::vector<std::vector<double>> errors;
};

// Rolling origin over columns' rows (rolling_origin_folds with these folds,
// min_fit and horizon): each fold's model fitted by fit on the lagged table
// of the rows before its cut alone, then forecast recursively from the cut
// with the arguments' actual values, its errors recorded by horizon.
// min_fit must exceed the largest lag.
HorizonErrors rolling_origin_errors(const std::vector<Column>& columns,
                                    const std::string& output,
                                    const std::vector<LagTerm>& terms,
                                    const std::optional<std::string>& clock,
                                    std::size_t folds, std::size_t min_fit,
                                    std::size_t horizon, const Fitter& fit);

// The quantile of probability p (0 <= p <= 1) of values as above; values
// must not be empty.
double empirical_quantile(std::vector<double> values, double p);

struct Interval {
  double forecast = 0;
  double lower80 = 0, upper80 = 0;
  double lower95 = 0, upper95 = 0;
};

// The fewest errors whose extremes hold a new error with a chance of at
// least 95 %: of m errors and a new one, all exchangeable, the new one falls
// between the smallest and the largest of the m with chance (m - 1) /
// (m + 1), which reaches 0.95 at m = 39.
inline constexpr std::size_t least_errors = 39;

// The errors of the first `horizons` horizons, each pooled: horizon h's own
// errors and, while they are fewer than `least`, those of horizons h + 1,
// h + 2, ... in turn (forecasts from farther, so no smaller in expectation)
// until there are enough or the horizons measured run out.
HorizonErrors pooled_errors(const HorizonErrors& errors, std::size_t horizons,
                            std::size_t least = least_errors);

// The intervals of forecasts[h - 1] from errors at horizon h.  A
// series_error when a horizon has no error measured.
std::vector<Interval> empirical_intervals(const std::vector<double>& forecasts,
                                          const HorizonErrors& errors);

// The clock of steps steps past clock's last row, continuing the spacing of
// its last two rows: last + k (last - previous), k = 1..steps.  A
// series_error when the clock has fewer than two rows.
std::vector<double> continue_clock(const Column& clock, std::size_t steps);

}  // namespace gmdh::series

#endif
