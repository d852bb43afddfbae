/*
 * Writes a series run's forecast as CSV text. The run and its needed inputs are checked first,
 * then the steps are forecast recursively from the stored tail, given intervals from the model's
 * checking errors, and joined with the continued clock when the series has one. Failures in the
 * series code are rethrown as input_error with the run or the future file named.
 */
#include "forecast_text.h"

#include <cmath>
#include <string>
#include <vector>

#include "clock.h"
#include "forecast.h"
#include "forecast_errors.h"
#include "number_text.h"
#include "quoted.h"
#include "table.h"

namespace gmdh {
namespace {

// A field of the CSV, in quotes when it holds a comma, a quote or a line end.
std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  // Inner quotes are doubled: a"b becomes "a""b".
  for (char c : s) q += c == '"' ? std::string{"\"\""} : std::string(1, c);
  return q + "\"";
}

}  // namespace

std::string forecast_text(const model& md, const std::string& run,
                          std::optional<int> steps_given,
                          const std::vector<series::Column>& future,
                          const std::string& future_file) {
  if (!md.series)
    throw input_error{run +
                      ": not a series (fitted without --lags); gmdh forecast "
                      "takes a run of gmdh fit --lags"};
  const series_record& r = *md.series;
  const int steps = steps_given ? *steps_given : default_forecast_steps(r);
  const std::size_t h = static_cast<std::size_t>(steps);
  // The arguments' values past the table's end come from --future alone.
  if (future_file.empty())
    for (const series::LagTerm& term : r.terms)
      if (!term.of_output && static_cast<std::size_t>(term.lag) < h)
        throw input_error{
            // An argument's lag covers as many steps as its length: lag 3 serves steps 1 to 3 from
            // the table, but step 4 needs a value one row past its end.
            run + ": the model takes " +
            series::quoted(series::lagged_name(term.column, term.lag)) +
            ", an argument: its values past the table's last row come "
            "from --future TABLE (a column " +
            series::quoted(term.column) + ", " + std::to_string(steps) +
            " rows for --steps " + std::to_string(steps) + ")"};
  // The tail's first column is taken as the output, so the order in which the record keeps its
  // columns matters.
  const std::string output = r.tail.front().name;
  std::vector<series::Interval> intervals;
  try {
    const std::vector<double> forecasts = series::forecast_steps(
        r.tail, output, r.terms, future, h, one_step_model(md));
    // Checked before the intervals are built, so the message can name the first step that failed,
    // counted from 1.
    for (std::size_t k = 0; k < forecasts.size(); ++k)
      if (!std::isfinite(forecasts[k]))
        throw input_error{run +
                          ": the forecast runs off beyond the numbers "
                          "at step " +
                          std::to_string(k + 1)};
    // Also limits the steps: more forecasts than rows from the first checking one on raise a
    // series_error, which the catch below turns into an input_error.
    intervals = forecast_intervals(md, forecasts);
  } catch (const series::series_error& e) {
    throw input_error{(future_file.empty() ? run : future_file) + ": " +
                      e.what()};
  }
  std::vector<std::string> clock;
  if (!r.clock.empty()) {
    series::ClockValues cv;
    // Dereferenced without a test, so the recorded kind must be one that clock_kind_of knows.
    cv.kind = *series::clock_kind_of(r.clock_kind);
    cv.day_of_month = r.clock_day;
    cv.decimals = r.clock_decimals;
    // Continued by h values, one for each step, so clock[k] belongs to the same row as
    // intervals[k] below.
    for (double v : series::continue_clock({r.clock, r.clock_tail}, h))
      clock.push_back(series::clock_text(cv, v));
  }
  std::string text = "step";
  if (!r.clock.empty()) text += "," + csv_field(r.clock);
  text += ",forecast,lower80,upper80,lower95,upper95\n";
  for (std::size_t k = 0; k < h; ++k) {
    const series::Interval& i = intervals[k];
    text += std::to_string(k + 1);
    if (!clock.empty()) text += "," + clock[k];
    // The order must match the header line above, as the columns are tied to their names by
    // position alone.
    for (double v : {i.forecast, i.lower80, i.upper80, i.lower95, i.upper95})
      text += "," + shortest(v);
    text += "\n";
  }
  return text;
}

}  // namespace gmdh
