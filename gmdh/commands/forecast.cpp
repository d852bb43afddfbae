// gmdh forecast RUN: the steps past the table's last row of a run fitted
// with --lags, each from the forecasts before it, with intervals from the
// model's own errors at each horizon.
#include "forecast.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "clock.h"
#include "fit_values.h"
#include "forecast_errors.h"
#include "forecast_text.h"
#include "model.h"
#include "number_text.h"
#include "quoted.h"
#include "table.h"
#include "write_whole.h"

namespace gmdh {
namespace {

// Unset `steps` leaves the choice to forecast_text; an empty `future` means no table was given,
// and an empty `out` means standard output.
struct forecast_options {
  std::optional<int> steps;
  std::string future;
  std::string out;
  table_format_options format;
};

// The columns of --future the model's arguments need, as numbers.
std::vector<series::Column> future_columns(const forecast_options& o,
                                           const series_record& r) {
  std::vector<series::Column> out;
  // Without --future no file is opened and the empty list goes on to forecast_text.
  if (o.future.empty()) return out;
  const table t = read_table(o.future, o.format.format());
  for (const series::LagTerm& term : r.terms) {
    // The output's own lags need no future column, so one of that name in --future is not read for
    // them.
    if (term.of_output) continue;
    // A column with several lags has a term for each but is read once: terms x[t-1], x[t-2] and
    // y[t-1], with y the output, give the single column x.
    if (std::any_of(out.begin(), out.end(), [&](const series::Column& c) {
          return c.name == term.column;
        }))
      continue;
    const int col = t.column(term.column);
    if (col < 0) continue;  // the forecast names what it misses
    series::Column c{term.column, {}};
    // Values keep the table's row order, so values[0] belongs to the first step past the fitted
    // table. Every row is converted, even those beyond the steps asked for.
    for (std::size_t row = 0; row < t.cells.size(); ++row)
      c.values.push_back(cell_number(t, row, static_cast<std::size_t>(col)));
    out.push_back(std::move(c));
  }
  return out;
}

int do_forecast(const forecast_options& o, const model& md,
                const std::string& run) {
  // The whole text is made before anything is written, so an error thrown while forecasting leaves
  // an existing OUT as it was. For a model without a series --future is not read here, though its
  // name is still passed on.
  const std::string text = forecast_text(
      md, run, o.steps,
      md.series ? future_columns(o, *md.series) : std::vector<series::Column>{},
      o.future);
  if (o.out.empty() || o.out == "-")
    write_standard_output(text, "the forecast");
  else
    write_whole(o.out, text);
  return status_ok;
}

}  // namespace

// The options live in a shared_ptr because CLI11 writes into them after this function has
// returned; the copy captured by act.run keeps them alive through the parse and the run.
void add_forecast(CLI::App& cmd, command_action& act) {
  auto o = std::make_shared<forecast_options>();
  auto* c = &cmd;
  // The 39 in this text follows from its formula: 38 / 40 is exactly 0.95, while 38 errors give 37
  // / 39, about 0.949. The help is plain text, so a change to the intervals or the pooling must be
  // made here too.
  c->footer(
      "RUN is a run of gmdh fit --lags.  Each step forecasts the next row "
      "past the table's last one: the output's own lags from the table and "
      "the forecasts before it, the arguments' from --future (its row k the "
      "k-th row past the table; refused without it when the model takes an "
      "argument).  The output is CSV: step, the clock when the series has "
      "one (dates going on at the spacing of their last two, numbers at their "
      "mean spacing, to the table's decimals), forecast, "
      "lower80, upper80, lower95, upper95.\n"
      "Intervals: the model's own errors at each horizon h, measured by "
      "rolling origin from every checking and examination row (forecast "
      "recursively from "
      "there, against the rows that followed in the table); the 80 % "
      "interval is the forecast plus their empirical 10 % and 90 % "
      "quantiles, the 95 % one their 2.5 % and 97.5 % quantiles (linear "
      "between the sorted errors, as R's quantile type 7); no normal law is "
      "assumed.  Where a horizon has fewer than 39 errors (the fewest whose "
      "smallest and largest hold a new error with a chance of 95 %: "
      "(m - 1) / (m + 1) for m errors), those of the farther horizons are "
      "pooled in, nearest first, until there are 39 or none is left.  "
      "--steps is at most the rows from the first checking row to the "
      "table's end.  A model of a difference (fit --lags auto) has y[t-D] "
      "added back at each step.");
  // This range is all the parse can check; the limit set by the table's rows depends on the run,
  // which is not at hand here.
  c->add_option("--steps", o->steps,
                "H, the steps to forecast (default: one period, else 10)")
      ->check(CLI::Range(1, 100000))
      ->type_name("H");
  c->add_option("--future", o->future,
                "A table of the arguments' values past the table's last row, "
                "a row a step, columns by name");
  c->add_option("-o,--out", o->out,
                "Write the forecast here (replaced whole); default (or -): "
                "standard output");
  // These format options apply to reading --future alone; do_forecast does not pass them to
  // forecast_text.
  add_table_format_options(*c, o->format, "Separator of --future",
                           "--future writes decimals with a comma");
  // Runs after the parse, and needs in.md to hold the run's model by then.
  act.run = [o](command_input& in) {
    return do_forecast(*o, *in.md, in.run.run);
  };
}

}  // namespace gmdh
