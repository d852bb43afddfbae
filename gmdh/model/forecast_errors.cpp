/*
 * Wraps a fitted series model as a function from one row of term values to the output, and replays
 * it over the held-back rows to see how far its forecasts miss. checking_errors starts a recursive
 * forecast at each row from the first checking one on and files the misses by horizon;
 * forecast_intervals pools them into intervals around new forecasts.
 */
#include "forecast_errors.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fit_values.h"
#include "flat_model.h"

namespace gmdh {

series::OneStep one_step_model(const model& md) {
  if (md.flat) {
    // A model of a series' difference y[t] - y[t-D]: y[t-D] added back.
    const std::ptrdiff_t level = md.series ? difference_term(*md.series) : -1;
    // The closure refers to md and does not copy it, so md must outlive the returned function.
    return [&md, level](std::span<const double> row) {
      const double v = flat_value(*md.flat, row.data());
      return level >= 0 ? v + row[static_cast<std::size_t>(level)] : v;
    };
  }
  return [&md](std::span<const double> row) {
    double out = 0;
    predict_values(md, row.data(), 1, row.size(), "the forecast", &out,
                   nullptr);
    return out;
  };
}

series::HorizonErrors checking_errors(const model& md, std::size_t horizons) {
  const kerun2::run_result& r = md.run;
  const series_record& s = *md.series;
  const std::size_t n = static_cast<std::size_t>(r.n);
  const std::size_t first = static_cast<std::size_t>(r.na);
  // With 30 rows and the first checking row at index 24, 6 rows remain, so at most 6 horizons; the
  // first origin can then reach each of them.
  if (n < first + horizons)
    throw series::series_error(
        "--steps " + std::to_string(horizons) +
        ": the errors are measured from the checking rows on, and " +
        std::to_string(n - first) + " rows follow the first of them: " +
        "ask for at most " + std::to_string(n - first) + " steps");
  const std::size_t terms = s.terms.size();
  std::vector<std::vector<double>> values;
  for (int k = 1; k <= r.deck_mp1; ++k)
    values.push_back(measured_values(md, k));
  // The last deck column is the output; those before it are the terms, in the order of s.terms.
  const std::vector<double>& actual = values.back();
  const series::OneStep model = one_step_model(md);
  const int dt = difference_term(s);
  series::HorizonErrors out;
  out.errors.resize(horizons);
  std::vector<double> row(terms), f;
  for (std::size_t c = first; c < n; ++c) {
    f.clear();
    // Later origins run out of rows and measure fewer horizons: of 30 rows, the origin at index 29
    // gives only h = 1.
    for (std::size_t h = 1; h <= horizons && c + h - 1 < n; ++h) {
      const std::size_t q = c + h - 1;
      for (std::size_t j = 0; j < terms; ++j) {
        const auto lag = static_cast<std::size_t>(s.terms[j].lag);
        // At h = 3 an output lag of 1 takes f[1], the forecast for h = 2, while a lag of 3 still
        // falls before the origin and is read from the table. The output's lags must be at least
        // 1, as f holds only h - 1 values here.
        row[j] =
            s.terms[j].of_output && lag < h ? f[h - lag - 1] : values[j][q];
      }
      f.push_back(model(row));
      // A forecast run off beyond the numbers measures nothing further.
      if (!std::isfinite(f.back())) break;
      // (actual: the output's difference when the model is of it.)
      const double level =
          dt >= 0 ? values[static_cast<std::size_t>(dt)][q] : 0;
      // For a difference model f holds levels, since one_step_model adds the earlier value back,
      // so the measured level is added to actual to compare like with like.
      out.errors[h - 1].push_back(actual[q] + level - f.back());
    }
  }
  return out;
}

std::vector<series::Interval> forecast_intervals(
    const model& md, const std::vector<double>& forecasts) {
  // Errors are measured at all horizons the rows allow, even for a short forecast, so that the
  // pooling has them to draw on.
  const auto most = static_cast<std::size_t>(md.run.n - md.run.na);
  const series::HorizonErrors e =
      checking_errors(md, std::max(forecasts.size(), most));
  return series::empirical_intervals(
      forecasts, series::pooled_errors(e, forecasts.size()));
}

int default_forecast_steps(const series_record& r) {
  return r.period > 0 ? r.period : 10;
}

}  // namespace gmdh
