/*
 * Draws a series with the model's values and, where it can, a fan of forecasts with their
 * intervals, and words the tuning section. add_series_plot takes measured and model values in
 * table order, brings a differenced model back to the level of the series, then forecasts from the
 * recorded tail. If the forecast cannot be made, the reason goes to c.missing and the series is
 * still drawn without the fan.
 */
#include "report_series.h"

#include <algorithm>
#include <string>
#include <vector>

#include "forecast_errors.h"
#include "series_plot.h"
#include "tune.h"

namespace gmdh {

// Leaves the report untouched when the model is not of a series or the run has no final model.
void add_series_plot(html::report_content& c, const model& m, int steps) {
  if (!m.series || !has_final_model(m)) return;
  const series_record& s = *m.series;
  const kerun2::run_result& r = m.run;
  std::vector<svg::series_point> points;
  std::vector<double> measured = measured_values(m, r.deck_mp1);
  std::vector<double> model = user_outputs(m);
  // A model of the output's difference: the series itself drawn, y[t-D]
  // added back to both.
  if (const int dt = difference_term(s); dt >= 0) {
    // The term's index counts from 0 and deck columns from 1, hence the + 1. The same level goes
    // onto both curves, so the gap between them stays: differences of 2 measured and 1.5 modelled
    // on a level of 100 become 102 and 101.5.
    const std::vector<double> level = measured_values(m, dt + 1);
    for (std::size_t i = 0; i < level.size(); ++i) {
      if (i < measured.size()) measured[i] += level[i];
      if (i < model.size()) model[i] += level[i];
    }
  }
  for (int p = 0; p < r.n; ++p) {
    const auto i = static_cast<std::size_t>(p);
    svg::series_point sp;
    sp.measured = measured[i];
    // A row without a model value takes the measured one, so the two curves coincide there and the
    // label shows the same number twice.
    sp.model = i < model.size() ? model[i] : measured[i];
    // The run numbers its samples from 1 and the plot from 0, so kind 3 becomes 2.
    sp.in = static_cast<svg::sample>(static_cast<int>(r.sample[i]) - 1);
    sp.label = point_label(m, p) + " (" + svg::sample_name(sp.in) +
               "): " + svg::shortest(sp.measured) + ", model " +
               svg::shortest(sp.model);
    points.push_back(std::move(sp));
  }
  // Zero or a negative number of steps asks for the series' own default.
  const std::size_t wanted =
      static_cast<std::size_t>(steps > 0 ? steps : default_forecast_steps(s));
  const std::size_t most = static_cast<std::size_t>(r.n - r.na);
  // The fan is no longer than n - na steps. With n = 50, na = 40 and 12 steps wanted, h is 10 and
  // the closing note states the limit.
  const std::size_t h = std::min(wanted, most);
  std::vector<svg::fan_step> fan;
  std::string note;
  // One term that is not a lag of the output is enough to drop the fan: its future values are not
  // in the table, whereas the output's own lags can be fed from earlier forecasts.
  const bool needs_future =
      std::any_of(s.terms.begin(), s.terms.end(),
                  [](const series::LagTerm& t) { return !t.of_output; });
  if (needs_future) {
    c.missing.push_back(
        "The forecast fan is left out: the model takes arguments besides "
        "the output's own lags, whose values past the table's end come from "
        "gmdh forecast --future.");
  } else {
    // The empty braces are the future values of other arguments, which needs_future has just ruled
    // out. The first column of the tail gives the name of the series to forecast, so the tail must
    // not be empty. Only runtime_error and its descendants become a note; any other exception
    // leaves the function.
    try {
      const auto forecasts = series::forecast_steps(
          s.tail, s.tail.front().name, s.terms, {}, h, one_step_model(m));
      for (const auto& i : forecast_intervals(m, forecasts))
        fan.push_back({i.forecast, i.lower80, i.upper80, i.lower95, i.upper95});
    } catch (const std::runtime_error& e) {
      // (series_error, or input_error from a forecast that ran off.)
      c.missing.push_back(std::string{"The forecast fan is left out: "} +
                          e.what());
      // An empty fan also selects the shorter wording of the note below, so the text does not
      // promise a forecast.
      fan.clear();
    }
  }
  c.series_svg = svg::series_plot(points, fan, column_name(m, r.deck_mp1));
  c.series_note =
      "The series in the table's order (dark), the model's values (orange), "
      "the examination rows ringed (green)" +
      (fan.empty()
           ? std::string{"."}
           : ", and the forecast of the next " + std::to_string(fan.size()) +
                 " steps (blue) with its 80 % and 95 % intervals, "
                 "the empirical quantiles of the model's errors at "
                 "each horizon from the checking rows on (as gmdh "
                 "forecast writes them).") +
      (h < wanted ? " (The checking rows measure at most " +
                        std::to_string(most) + " steps.)"
                  : std::string{});
}

// The paragraph explains how the grid was scored, then ends with the sentence on the rule and the
// one on the outcome, both made from the same tuning record.
std::string series_tuning_text(const tuning& t) {
  return "Every option set of the grid \"" + t.grid + "\", scored by " +
         std::to_string(t.folds) +
         " folds of rolling origin over the training and checking points "
         "(the examination points took no part): each fold fits on the "
         "points before its cut and forecasts the points from the cut to "
         "the next one recursively, the output's own lags from the forecasts "
         "before; the root-mean-square error of those forecasts, its mean "
         "and its spread over the folds, by error, smallest first. " +
         rule_sentence(t) + " " + tuning_sentence(t);
}

}  // namespace gmdh
