/*
 * Prepares a fit from values whose columns form a time series, and completes its tuning input and
 * model afterwards. lag_values rewrites both the columns and the options in place, and the
 * series_fit it returns feeds series_tune_input and mark_series_values. Nothing is changed when
 * the options hold no lags.
 */
#include "fit_values_series.h"

#include <cmath>
#include <string>
#include <utility>

#include "number_text.h"
#include "table.h"

namespace gmdh {

void check_finite_values(const value_columns& v) {
  for (std::size_t k = 0; k < v.columns.size(); ++k)
    for (std::size_t r = 0; r < v.columns[k].size(); ++r) {
      const double x = v.columns[k][r];
      if (std::isfinite(x)) continue;
      throw input_error{v.file + " row " + std::to_string(r) + ", column \"" +
                        v.names[k] + "\": " +
                        (std::isnan(x)
                             ? std::string{"a missing value (NaN)"}
                             : std::string{"\""} + (x > 0 ? "inf" : "-inf") +
                                   "\" is not a number")};
    }
}

std::optional<series_fit> lag_values(value_columns& v, fit_settings& o) {
  if (!o.lags) return std::nullopt;
  for (std::size_t k = 0; k < v.texts.size(); ++k)
    if (!v.texts[k].empty())
      throw input_error{v.file + ", column \"" + v.names[k] +
                        "\": a text column; a series with lags takes "
                        "columns of numbers"};
  check_finite_values(v);
  // The table gmdh fit would read: a value's shortest text reads back as
  // the value itself; the header is row 1.
  table t;
  t.file = v.file;
  t.names = v.names;
  const std::size_t rows = v.columns.empty() ? 0 : v.columns[0].size();
  t.cells.assign(rows, std::vector<std::string>(v.columns.size()));
  for (std::size_t k = 0; k < v.columns.size(); ++k)
    for (std::size_t r = 0; r < rows; ++r)
      t.cells[r][k] = shortest(v.columns[k][r]);
  // The header is row 1, so the value at index 0 is row 2.
  for (std::size_t r = 0; r < rows; ++r)
    t.row.push_back(static_cast<long>(r) + 2);
  series_request rq = lags_request(o, *o.lags, o.threads);
  // The output is the last name, and has to be read before the names are replaced below.
  rq.output = v.names.back();
  series_fit s = table_series(rq, std::move(t));
  v.names.clear();
  for (int c : s.columns)
    v.names.push_back(s.t.names[static_cast<std::size_t>(c)]);
  v.columns = std::move(s.values);
  s.values.clear();
  v.texts.clear();
  // Overrides the caller's holdout, because the order of a series' rows matters.
  o.holdout = "last";
  // The chosen set goes into the options, so the steps that read them afterwards use it.
  if (s.tuned)
    take_tuned_set(o, s.tuned->sets[static_cast<std::size_t>(s.tuned->chosen)]);
  return s;
}

void series_tune_input(tune_input& in, const series_fit& s, int folds) {
  in.origins = series_origins(in.na + in.nb, folds);
  // One entry per term, 0 for a term that is not a lag of the output.
  for (const auto& t : s.record.terms)
    in.output_lags.push_back(t.of_output ? t.lag : 0);
}

void mark_series_values(model& md, const series_fit& s, int folds) {
  md.table_columns = s.t.names;
  // The points' rows from the lags' first row on (the header is row 1).
  for (long& row : md.point_rows)
    row = s.t.row[s.rows[static_cast<std::size_t>(row - 2)]];
  mark_series_model(md, s);
  // md.series must be set by now, so this follows mark_series_model.
  if (md.tuning && !md.tuning->sets.front().lags)
    md.series->origins = series_origins(md.run.na + md.run.nb, folds);
}

}  // namespace gmdh
