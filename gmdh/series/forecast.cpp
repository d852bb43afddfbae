/*
 * Carries a one-step model forward over many steps, measures how far it strays, and puts intervals
 * around its forecasts. forecast_steps does the recursion, and rolling_origin_errors runs it once
 * a fold against rows held back from the fit. The errors, grouped by horizon, can be filled up by
 * pooled_errors and are read as quantiles by empirical_intervals. Nothing is kept between calls.
 */
#include "forecast.h"

#include <algorithm>
#include <cmath>

#include "folds.h"
#include "quoted.h"

namespace gmdh::series {

namespace {

const Column* find(const std::vector<Column>& columns,
                   const std::string& name) {
  for (const Column& c : columns)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace

std::vector<double> forecast_steps(const std::vector<Column>& history,
                                   const std::string& output,
                                   const std::vector<LagTerm>& terms,
                                   const std::vector<Column>& future,
                                   std::size_t steps, const OneStep& model) {
  const Column* y = find(history, output);
  if (!y)
    throw series_error("forecast: no output " + quoted(output) +
                       " in the series");
  std::size_t n = y->values.size();
  // Per term, its column in history and (when it is an argument) in future.
  std::vector<const Column*> past, ahead;
  for (const LagTerm& t : terms) {
    const Column* c = find(history, t.column);
    if (!c)
      throw series_error("forecast: no column " + quoted(t.column) +
                         " in the series");
    if (c->values.size() != n)
      throw series_error("forecast: the column " + quoted(t.column) + " has " +
                         std::to_string(c->values.size()) + " rows, " +
                         quoted(output) + " " + std::to_string(n));
    // n equal to the lag is enough: step 1 then reads row 0.
    if (n < static_cast<std::size_t>(t.lag))
      throw series_error("forecast: lag " + std::to_string(t.lag) + " of " +
                         quoted(t.column) + " needs " + std::to_string(t.lag) +
                         " rows of the series; it has " +
                         std::to_string(c->values.size()));
    past.push_back(c);
    // A column missing from future is no error yet: a term whose lag is at least steps never reads
    // past history, so the complaint waits until a step needs the value.
    ahead.push_back(t.of_output ? nullptr : find(future, t.column));
  }
  std::vector<double> forecasts;
  std::vector<double> row(terms.size());
  for (std::size_t step = 1; step <= steps; ++step) {
    // The row forecast is n - 1 + step; term j looks lag rows before it.
    for (std::size_t j = 0; j < terms.size(); ++j) {
      const LagTerm& t = terms[j];
      std::size_t lag = static_cast<std::size_t>(t.lag);
      // With n = 10 at step 2, lag 3 reads history index 8, while lag 1 gives k = 1, the first row
      // past the end. The check of n against the lag above keeps this index from going below 0.
      if (lag >= step) {
        row[j] = past[j]->values[n + step - 1 - lag];
        continue;
      }
      std::size_t k = step - lag;  // 1-based: the k-th row past the series
      if (t.of_output) {
        // forecasts holds step - 1 values here, so an output term needs a lag of at least 1, as
        // resolve_lags ensures.
        row[j] = forecasts[k - 1];
        continue;
      }
      std::string name = quoted(lagged_name(t.column, t.lag));
      if (!ahead[j])
        throw series_error("forecast step " + std::to_string(step) + " needs " +
                           name + " at future row " + std::to_string(k) +
                           "; the future rows have no column " +
                           quoted(t.column));
      if (ahead[j]->values.size() < k)
        throw series_error("forecast step " + std::to_string(step) + " needs " +
                           name + " at future row " + std::to_string(k) +
                           "; the future rows have " +
                           std::to_string(ahead[j]->values.size()));
      row[j] = ahead[j]->values[k - 1];
    }
    forecasts.push_back(model(row));
  }
  return forecasts;
}

HorizonErrors rolling_origin_errors(const std::vector<Column>& columns,
                                    const std::string& output,
                                    const std::vector<LagTerm>& terms,
                                    const std::optional<std::string>& clock,
                                    std::size_t folds, std::size_t min_fit,
                                    std::size_t horizon, const Fitter& fit) {
  const Column* y = find(columns, output);
  if (!y)
    throw series_error("rolling origin: no output " + quoted(output) +
                       " in the series");
  std::size_t lag = static_cast<std::size_t>(largest_lag(terms));
  // The first cut is the shortest fit, so testing min_fit covers the later folds too; build_lagged
  // needs a row past the largest lag.
  if (min_fit <= lag)
    throw series_error("rolling origin: a fit of " + std::to_string(min_fit) +
                       " rows leaves no row past lag " + std::to_string(lag));
  HorizonErrors out;
  out.errors.resize(horizon);
  for (const Fold& fold :
       rolling_origin_folds(y->values.size(), folds, min_fit, horizon)) {
    // The rows before the cut, and no other, for the fit and the history.
    std::vector<Column> before, after;
    for (const Column& c : columns) {
      before.push_back(
          {c.name, {c.values.begin(), c.values.begin() + fold.cut}});
      // after holds the output's actual values too, but forecast_steps looks up no future column
      // for an output term, so past the cut the model is fed its own forecasts.
      after.push_back(
          {c.name,
           {c.values.begin() + fold.cut, c.values.begin() + fold.score_end}});
    }
    OneStep model = fit(build_lagged(before, output, terms, clock));
    std::size_t steps = fold.score_end - fold.cut;
    std::vector<double> f =
        forecast_steps(before, output, terms, after, steps, model);
    for (std::size_t h = 0; h < steps; ++h)
      out.errors[h].push_back(y->values[fold.cut + h] - f[h]);
  }
  return out;
}

// values is a copy because it is sorted here. For {1, 2, 4, 8} and p = 0.9, g = 2.7 and j = 2,
// giving 4 + 0.7 * 4 = 6.8.
double empirical_quantile(std::vector<double> values, double p) {
  if (values.empty()) throw series_error("a quantile of no value");
  // Written as a negation so that a NaN p is refused too.
  if (!(p >= 0 && p <= 1))
    throw series_error("a quantile's probability is from 0 to 1");
  std::sort(values.begin(), values.end());
  double g = static_cast<double>(values.size() - 1) * p;
  std::size_t j = static_cast<std::size_t>(std::floor(g));
  // At p = 1, or with a single value, there is no j + 1 to interpolate towards.
  if (j >= values.size() - 1) return values.back();
  return values[j] + (g - static_cast<double>(j)) * (values[j + 1] - values[j]);
}

HorizonErrors pooled_errors(const HorizonErrors& errors, std::size_t horizons,
                            std::size_t least) {
  HorizonErrors out;
  const auto& e = errors.errors;
  for (std::size_t h = 0; h < horizons && h < e.size(); ++h) {
    std::vector<double> pool = e[h];
    // Whole horizons are added, so a pool may pass least: with 10 errors a horizon and least 39,
    // horizon 1 takes horizons 1 to 4 and holds 40. The last horizons have few or none after them
    // and may stay short.
    for (std::size_t k = h + 1; k < e.size() && pool.size() < least; ++k)
      pool.insert(pool.end(), e[k].begin(), e[k].end());
    out.errors.push_back(std::move(pool));
  }
  return out;
}

std::vector<Interval> empirical_intervals(const std::vector<double>& forecasts,
                                          const HorizonErrors& errors) {
  std::vector<Interval> out;
  for (std::size_t h = 0; h < forecasts.size(); ++h) {
    if (h >= errors.errors.size() || errors.errors[h].empty())
      throw series_error("intervals: no error measured at horizon " +
                         std::to_string(h + 1));
    const auto& e = errors.errors[h];
    double f = forecasts[h];
    // An error is actual less forecast, so its quantiles are added: quantiles -3 and 5 around 100
    // give 97 to 105. When the errors lean to one side, the forecast itself may lie outside.
    out.push_back(
        {f, f + empirical_quantile(e, 0.10), f + empirical_quantile(e, 0.90),
         f + empirical_quantile(e, 0.025), f + empirical_quantile(e, 0.975)});
  }
  return out;
}

std::vector<double> continue_clock(const Column& clock, std::size_t steps) {
  const auto& v = clock.values;
  if (v.size() < 2)
    throw series_error(
        "the clock " + quoted(clock.name) + " has " + std::to_string(v.size()) +
        (v.size() == 1 ? " row" : " rows") + ": no spacing to continue");
  double last = v.back(), spacing = v.back() - v[v.size() - 2];
  std::vector<double> out;
  // Each time is reckoned from last, not from the one before it, so rounding does not build up:
  // 1949 and 1949.25 go on to 1949.5 and 1949.75.
  for (std::size_t k = 1; k <= steps; ++k)
    out.push_back(last + static_cast<double>(k) * spacing);
  return out;
}

}  // namespace gmdh::series
