/*
 * Turns a table whose rows are consecutive times into a fit's input, with lagged values of the
 * columns as arguments and the output, or its difference from one of its own lags, as target.
 * table_series() finds the output and the clock, selects the columns, settles the lags and builds
 * the lagged values together with the record that forecasting needs. For automatic lags it first
 * calls tune_lags(), which compares candidate lists on the same rows, and then goes on as if the
 * chosen list had been typed. Positions must stay aligned throughout: terms, values, sources and
 * lags share one order, with the output last. mark_series_model() relies on that order when it
 * copies the sources and lags into a finished model.
 */
#include "fit_series.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "clock.h"
#include "folds.h"
#include "lags.h"
#include "quoted.h"

namespace gmdh {
namespace {

using series::Column;
using series::LagTerm;

// The clock a column makes: dates, or numbers under a clock's name (a
// missing cell a NaN, which the clock's check names); nullopt otherwise.
std::optional<series::ClockValues> clock_of(const table& t, std::size_t col) {
  // Dates are tried first and need no particular column name. Plain numbers count as a clock only
  // under a clock's name, since any numeric argument would otherwise qualify. One cell that is
  // neither missing nor a number rules the column out.
  std::vector<std::string_view> cells;
  for (const auto& row : t.cells) cells.push_back(row[col]);
  if (auto dates = series::read_dates(cells)) return dates;
  if (!series::clock_name(t.names[col])) return std::nullopt;
  series::ClockValues c;
  c.decimals = 0;
  for (auto cell : cells) {
    const auto text = series::trimmed(cell);
    const auto mark = text.find_first_of(".,");
    if (mark != std::string_view::npos) {
      // Digits after the mark are counted up to an exponent: "12.50" gives 2, and "1.25e3" also
      // gives 2 because the count stops at the "e". The column keeps the largest count found.
      const auto end = text.find_first_of("eE", mark);
      c.decimals = std::max(
          c.decimals,
          static_cast<int>((end == std::string_view::npos ? text.size() : end) -
                           mark - 1));
    }
    double v = 0;
    if (is_missing(cell)) {
      v = std::numeric_limits<double>::quiet_NaN();
    } else if (!parse_number(cell, t.decimal_comma, v)) {
      return std::nullopt;
    }
    c.values.push_back(v);
  }
  return c;
}

// Adds the file's name and changes the error to the type the callers report. It never returns, so
// code after a catch block that calls it can rely on the result of the try block.
[[noreturn]] void fail_series(const table& t, const series::series_error& e) {
  throw input_error{t.file + ": " + e.what()};
}

std::string lags_words(const std::vector<LagTerm>& terms) {
  // "flow 1-3, rain 0-2" by column, in the terms' order.
  std::string s;
  // The outer loop takes one column at a time and the inner one a run of consecutive lags. Terms
  // flow 1, 2, 3, 12 and rain 0 give "flow" 1-3,12; "rain" 0, with the names in quotes. A column's
  // terms must be adjacent, or its name appears again.
  for (std::size_t i = 0; i < terms.size();) {
    std::size_t j = i;
    std::string list;
    while (j < terms.size() && terms[j].column == terms[i].column) {
      std::size_t k = j;
      while (k + 1 < terms.size() && terms[k + 1].column == terms[i].column &&
             terms[k + 1].lag == terms[k].lag + 1)
        ++k;
      if (!list.empty()) list += ",";
      list += std::to_string(terms[j].lag);
      if (k > j) list += "-" + std::to_string(terms[k].lag);
      j = k + 1;
    }
    if (!s.empty()) s += "; ";
    s += "\"" + terms[i].column + "\" " + list;
    i = j;
  }
  return s;
}

// The columns from row `from` on.
std::vector<Column> from_row(const std::vector<Column>& columns,
                             std::size_t from, std::size_t to) {
  // The rows are half-open: `from` is included and `to` is not.
  std::vector<Column> out;
  for (const Column& c : columns)
    out.push_back({c.name,
                   {c.values.begin() + static_cast<std::ptrdiff_t>(from),
                    c.values.begin() + static_cast<std::ptrdiff_t>(to)}});
  return out;
}

// "1-3,12,13": lags ascending, runs as ranges.
std::string list_text(const std::vector<int>& lags) {
  // table_series() hands the chosen list's text back to series::parse_lags, so it must stay in the
  // form that function reads.
  std::string s;
  for (std::size_t i = 0; i < lags.size();) {
    std::size_t j = i;
    while (j + 1 < lags.size() && lags[j + 1] == lags[j] + 1) ++j;
    if (!s.empty()) s += ",";
    s += std::to_string(lags[i]);
    if (j > i) s += "-" + std::to_string(lags[j]);
    i = j + 1;
  }
  return s;
}

// The candidates of --lags auto for every column alike: 1..k for each k up
// to the bound and, with a period P, 1..k with P, and with P and P + 1, for
// k below P; none with fewer than two arguments or more than the engine's
// 63.
std::vector<std::vector<int>> lag_candidates(int bound, int period,
                                             int sources) {
  std::vector<std::vector<int>> out;
  const auto add = [&](std::vector<int> lags) {
    // Each lag is taken for every source column, so 5 lags of 3 columns make 15 arguments. The
    // lists are ascending, which makes back() the largest lag and the one to hold against the
    // bound.
    const int args = static_cast<int>(lags.size()) * sources;
    if (args >= 2 && args <= 63 && lags.back() <= bound) out.push_back(lags);
  };
  std::vector<int> run;
  for (int k = 1; k <= bound; ++k) {
    run.push_back(k);
    add(run);
  }
  if (period > 1) {
    run.clear();
    for (int k = 1; k < period; ++k) {
      run.push_back(k);
      std::vector<int> seasonal = run;
      seasonal.push_back(period);
      // For k = P - 1 this list would be 1..P, which the first loop has already offered if it fits
      // the bound. With P = 4, k = 1 gives 1,4 and 1,4,5, and k = 2 gives 1,2,4 and 1,2,4,5.
      if (k + 1 < period) add(seasonal);
      seasonal.push_back(period + 1);
      add(seasonal);
    }
  }
  return out;
}

// The differences --lags auto tries with lags: none; the first (every list
// holds lag 1), for a trend; with a period P the seasonal one when the list
// holds P, whose zero model is the seasonal naive forecast.
std::vector<int> candidate_differences(const std::vector<int>& lags,
                                       int period) {
  std::vector<int> out{0, 1};
  // A period of 1 is left out because its difference is already the first one.
  if (period > 1 && std::find(lags.begin(), lags.end(), period) != lags.end())
    out.push_back(period);
  return out;
}

// The index of the output's lag `lag` among terms.
int output_term(const std::vector<LagTerm>& terms, int lag) {
  // The index found is also the argument's position in the values, since these are stored in the
  // order of the terms. Callers ask only for a lag they know is present, so a miss is a logic
  // error and not the user's.
  for (std::size_t j = 0; j < terms.size(); ++j)
    if (terms[j].of_output && terms[j].lag == lag) return static_cast<int>(j);
  throw std::logic_error{"output_term: no such lag"};
}

// to[i] -= from[i]: the output's difference.
void subtract(std::vector<double>& to, const std::vector<double>& from) {
  for (std::size_t i = 0; i < to.size(); ++i) to[i] -= from[i];
}

// --lags auto: each candidate (lag_candidates, each with each of
// candidate_differences) tuned by rolling origin over
// the same rows (those from the bound on that every candidate trains or
// checks on); the sets of every candidate under the one-standard-error
// rule, the fewest lags the simplest.
tuning tune_lags(const series_request& rq, const table& t,
                 const std::vector<Column>& columns, const std::string& output,
                 const std::optional<std::string>& clock, int bound, int period,
                 int sources) {
  const std::size_t n = columns.front().values.size();
  const auto candidates = lag_candidates(bound, period, sources);
  // `end` is a row of the full series: a candidate's largest lag plus its training and checking
  // rows. The smallest over all candidates is kept, so no examination row of any candidate takes
  // part in the choice of lags.
  int end = static_cast<int>(n);
  for (const auto& lags : candidates) {
    const sample_plan plan = choose_samples(
        n - static_cast<std::size_t>(lags.back()), rq.samples, t.file);
    end = std::min(end, lags.back() + plan.na + plan.nb);
  }
  const int points = end - bound;
  tuning merged;
  for (const auto& lags : candidates) {
    for (const int difference : candidate_differences(lags, period)) {
      series::LagRequest request;
      request.text = list_text(lags);
      request.every = lags;
      std::vector<LagTerm> terms;
      try {
        terms = series::resolve_lags(request, columns, output, clock);
      } catch (const series::series_error& e) {
        fail_series(t, e);
      }
      series::LaggedTable lagged;
      try {
        // Starting at bound - lags.back() makes up for the rows lost to the lags. With bound 6 and
        // lags 1-3 the slice starts at row 3 and loses 3 rows, so its first target is row 6, as
        // for every other candidate. The errors would otherwise come from different rows and could
        // not be compared.
        lagged = series::build_lagged(
            from_row(columns, static_cast<std::size_t>(bound - lags.back()),
                     static_cast<std::size_t>(end)),
            output, terms, std::nullopt);
      } catch (const series::series_error& e) {
        fail_series(t, e);
      }
      tune_input in;
      for (const auto& a : lagged.arguments) in.values.push_back(a);
      in.values.push_back(lagged.target);
      // Only the target is differenced and the arguments keep their values. The column subtracted
      // is passed along by its index. Each difference offered is a lag in the list, so
      // output_term() finds it.
      if (difference > 0) {
        in.difference_column = output_term(terms, difference);
        subtract(in.values.back(),
                 in.values[static_cast<std::size_t>(in.difference_column)]);
      }
      for (std::size_t j = 0; j < in.values.size(); ++j)
        in.deck_names.push_back("x" + std::to_string(j + 1));
      const sample_plan plan = choose_samples(
          n - static_cast<std::size_t>(lags.back()), rq.samples, t.file);
      in.na = plan.na;
      in.nb = plan.nb;
      in.origins = series_origins(points, rq.folds);
      // One entry per argument, in the order of the terms; 0 marks an argument that is not a lag
      // of the output.
      for (const LagTerm& term : terms)
        in.output_lags.push_back(term.of_output ? term.lag : 0);
      tune_request req;
      req.grid = rq.grid ? *rq.grid : tune_grid{{0}, {1}, {6}, {1}};
      req.folds = rq.folds;
      req.seed = rq.seed;
      req.threads = rq.threads;
      req.progress = rq.progress;
      tuning tk;
      try {
        tk = tune_options(in, req);
      } catch (const input_error&) {
        // A candidate that fails is passed over and the others go on. It becomes an error only if
        // no candidate yields a set.
        continue;  // no set of these lags gave a model on every fold
      }
      if (merged.sets.empty()) {
        merged.grid = tk.grid + " lags=auto:" + std::to_string(bound);
        merged.folds = tk.folds;
        merged.seed = tk.seed;
      }
      for (auto& s : tk.sets) {
        // The number of lags, not the largest one: the list 1,2,12 counts as 3. This is what the
        // choice takes as simplicity.
        s.lags = static_cast<int>(lags.size());
        s.lag_list = request.text;
        s.difference = difference;
        merged.sets.push_back(std::move(s));
      }
    }
  }
  if (merged.sets.empty())
    throw input_error{t.file + ": --lags " + rq.lags + ": no lags of 1 to " +
                      std::to_string(bound) + " gave a model on every fold"};
  std::vector<tuned_set> sorted;
  // The sets are put in table order before the choice, because `chosen` is an index into them and
  // would point at another set if they were moved afterwards.
  for (std::size_t i : table_order(merged))
    sorted.push_back(std::move(merged.sets[i]));
  merged.sets = std::move(sorted);
  merged.chosen = choose_set(merged);
  return merged;
}

}  // namespace

std::vector<std::pair<int, int>> series_origins(int points, int folds) {
  // At least half of the points, rounded up, are fitted on before the first score, and the rest is
  // shared among the folds. For 40 points and 4 folds that is 20 points to fit on and a horizon of
  // 20 / 4 = 5.
  const int min_fit = std::max(2, (points + 1) / 2);
  const int horizon = std::max(1, (points - min_fit) / std::max(folds, 1));
  std::vector<std::pair<int, int>> out;
  try {
    const auto cuts = series::rolling_origin_folds(
        static_cast<std::size_t>(std::max(points, 0)),
        static_cast<std::size_t>(std::max(folds, 1)),
        static_cast<std::size_t>(min_fit), static_cast<std::size_t>(horizon));
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      // Each fold scores up to the next cut, the last to the end.
      const std::size_t end = i + 1 < cuts.size()
                                  ? cuts[i + 1].cut
                                  : static_cast<std::size_t>(points);
      // Each pair holds a fold's cut and the end of its scored points. Running each fold up to the
      // next cut leaves no point unscored between folds, and the last one also takes the remainder
      // of the division.
      out.emplace_back(static_cast<int>(cuts[i].cut), static_cast<int>(end));
    }
  } catch (const series::series_error&) {
  }
  // An error from the fold maker is swallowed above and leaves the list short, so this one count
  // also covers that case and gives the user a message in terms of the option.
  if (static_cast<int>(out.size()) != folds)
    throw input_error{
        "--folds " + std::to_string(folds) + ": " + std::to_string(points) +
        " training and checking points are too few for as "
        "many folds of rolling origin (each fits on at least " +
        std::to_string(min_fit) + " and scores a point after them)"};
  return out;
}

series_fit read_series(const series_request& rq) {
  return table_series(rq, read_table(rq.table, rq.format));
}

// The table is taken by value because it is changed here: names of lagged columns are appended,
// and its cells are dropped at the end.
series_fit table_series(const series_request& rq, table t) {
  series_fit s;
  // Taken before lagged names are appended, so that mark_series_model() can cut the model's table
  // columns back to those of the file.
  s.header_columns = t.names.size();
  series::LagRequest request;
  try {
    request = series::parse_lags(rq.lags);
  } catch (const series::series_error& e) {
    throw input_error{std::string{"--"} + e.what()};
  }
  // The output, then the clock: the first other column, not an argument,
  // of dates or of numbers under a clock's name.
  int out_col = -1;
  if (!rq.output.empty()) {
    out_col = t.column(rq.output);
  } else {
    // Without a named output the last column that does not read as a clock is taken, so a date
    // column at the end of the table is not forecast by mistake.
    for (int c = static_cast<int>(t.names.size()) - 1; c >= 0 && out_col < 0;
         --c)
      if (!clock_of(t, static_cast<std::size_t>(c))) out_col = c;
  }
  int clock_col = -1;
  std::optional<series::ClockValues> clock;
  for (int c = 0; c < static_cast<int>(t.names.size()) && clock_col < 0; ++c) {
    if (c == out_col || std::find(rq.arguments.begin(), rq.arguments.end(),
                                  t.names[c]) != rq.arguments.end())
      continue;
    // The loop ends at the first clock found, so `clock` holds a value exactly when clock_col is
    // not negative. Later code tests either one.
    if ((clock = clock_of(t, static_cast<std::size_t>(c)))) clock_col = c;
  }
  column_request cr;
  cr.output =
      out_col >= 0 ? t.names[static_cast<std::size_t>(out_col)] : rq.output;
  cr.arguments = rq.arguments;
  cr.skip_text = true;
  selection sel = select_columns(t, cr);
  // Lags are counted in rows. If a row were dropped, lag 1 of the row after it would reach two
  // time steps back, so a missing value stops the fit instead.
  if (!sel.dropped.empty())
    throw input_error{t.file + " row " + std::to_string(sel.dropped.front()) +
                      ": a missing value; a series with --lags needs every "
                      "row, its rows being consecutive times"};
  // The clock takes no part as an argument.
  if (clock_col >= 0) {
    auto at = std::find(sel.columns.begin(), sel.columns.end(), clock_col);
    if (at != sel.columns.end()) {
      // The position is taken before the erase invalidates the iterator. The same position is then
      // removed from each row, or the values would no longer match their columns.
      const auto j = static_cast<std::size_t>(at - sel.columns.begin());
      sel.columns.erase(at);
      for (auto& row : sel.values)
        row.erase(row.begin() + static_cast<std::ptrdiff_t>(j));
    }
    // A clock of dates may have been skipped as text. It is in use as the clock, so it must not be
    // reported as a skipped column.
    std::erase_if(sel.skipped, [&](const skipped_column& k) {
      return k.column == clock_col;
    });
  }
  const std::string output =
      t.names[static_cast<std::size_t>(sel.columns.back())];
  std::vector<Column> columns;
  for (std::size_t j = 0; j < sel.columns.size(); ++j) {
    Column c{t.names[static_cast<std::size_t>(sel.columns[j])], {}};
    for (const auto& row : sel.values) c.values.push_back(row[j]);
    columns.push_back(std::move(c));
  }
  // Counted before the clock joins the columns below, so the clock does not use up any of the
  // engine's arguments.
  const int sources = static_cast<int>(columns.size());
  std::optional<std::string> clock_name;
  if (clock) {
    clock_name = t.names[static_cast<std::size_t>(clock_col)];
    columns.push_back({*clock_name, clock->values});
    try {
      series::check_clock(columns.back(), static_cast<std::size_t>(t.row[0]));
    } catch (const series::series_error& e) {
      fail_series(t, e);
    }
  }
  // A period in the request takes precedence over the clock's. 0 means that there is none.
  const int period = rq.period > 0 ? rq.period
                     : clock       ? series::clock_period(*clock)
                                   : 0;
  std::vector<LagTerm> terms;
  if (request.automatic) {
    const std::size_t n = columns.front().values.size();
    int bound = series::auto_lag_bound(request, period);
    // Every candidate fits the engine's 63 arguments and leaves rows.
    bound = std::min({bound, 63 / sources, static_cast<int>(n / 4)});
    if (bound < (sources == 1 ? 2 : 1))
      throw input_error{t.file + ": --lags " + rq.lags + ": " +
                        std::to_string(n) +
                        " rows are too few to choose lags from"};
    s.tuned =
        tune_lags(rq, t, columns, output, clock_name, bound, period, sources);
    const tuned_set& chosen =
        s.tuned->sets[static_cast<std::size_t>(s.tuned->chosen)];
    // The chosen list replaces the automatic request, so the steps below are the same for typed
    // and tuned lags. The text is set back to what the user wrote.
    request = series::parse_lags(chosen.lag_list);
    request.text = rq.lags;
    s.record.difference = chosen.difference;
  }
  try {
    terms = series::resolve_lags(request, columns, output, clock_name);
  } catch (const series::series_error& e) {
    fail_series(t, e);
  }
  series::LaggedTable lagged;
  try {
    lagged = series::build_lagged(columns, output, terms, clock_name,
                                  static_cast<std::size_t>(t.row[0]));
  } catch (const series::series_error& e) {
    fail_series(t, e);
  }
  const std::size_t lag = lagged.dropped;
  for (std::size_t j = 0; j < terms.size(); ++j) {
    const int source = t.column(terms[j].column);
    s.source.push_back(source);
    s.lag.push_back(terms[j].lag);
    // A term of lag 0 is the table's own column. Any other gets a new column after the existing
    // ones: in a table of 4 columns the first lagged term becomes column 4, counted from 0.
    // `source` keeps the file's column in both cases.
    if (terms[j].lag == 0) {
      s.columns.push_back(source);
    } else {
      s.columns.push_back(static_cast<int>(t.names.size()));
      t.names.push_back(lagged.names[j]);
    }
    s.values.push_back(lagged.arguments[j]);
  }
  s.columns.push_back(t.column(output));
  s.source.push_back(s.columns.back());
  s.lag.push_back(0);
  s.values.push_back(lagged.target);
  // The target, last in the values, becomes the change from the chosen lag of the output, as it
  // was during tuning. The difference is recorded so that it can be added back to a forecast.
  if (s.record.difference > 0)
    subtract(s.values.back(), s.values[static_cast<std::size_t>(
                                  output_term(terms, s.record.difference))]);
  s.rows.assign(sel.rows.begin() + static_cast<std::ptrdiff_t>(lag),
                sel.rows.end());
  s.skipped = std::move(sel.skipped);

  series_record& r = s.record;
  r.lags = rq.lags;
  r.terms = terms;
  r.period = period;
  if (clock) {
    r.clock = *clock_name;
    r.clock_kind = series::clock_kind_word(clock->kind);
    r.clock_day = clock->day_of_month;
    r.clock_decimals = clock->decimals;
    // For times 0, 0.3, 0.7, 1 the mean spacing is 1/3, so the tail is 0.667 and 1; the last two
    // cells alone would give a step of 0.3.
    const auto& v = clock->values;
    // Numbers go on at their mean spacing, which a rounded time's error
    // does not move (dates at their last spacing, whole months or days).
    if (v.size() >= 2)
      r.clock_tail = {clock->kind == series::clock_kind::number
                          ? v.back() - (v.back() - v.front()) /
                                           static_cast<double>(v.size() - 1)
                          : v[v.size() - 2],
                      v.back()};
  }
  // Every column's tail as long as the largest lag: the forecast's history.
  const int longest = std::max(1, series::largest_lag(terms));
  for (const Column& c : columns) {
    if (clock_name && c.name == *clock_name) continue;
    bool used = c.name == output;
    for (const LagTerm& term : terms) used = used || term.column == c.name;
    if (!used) continue;
    Column tail{c.name,
                {c.values.end() - static_cast<std::ptrdiff_t>(longest),
                 c.values.end()}};
    // The output comes last among the columns but goes to the front of the tail. Columns without a
    // term are left out, while the output is kept even if none of its lags is used.
    if (c.name == output)
      r.tail.insert(r.tail.begin(), std::move(tail));
    else
      r.tail.push_back(std::move(tail));
  }
  for (std::size_t i = 0; i < lag; ++i)
    r.lag_rows.push_back(t.row[sel.rows[i]]);
  // The values needed have been copied by now, so the text cells are released. The table handed on
  // still has its names and row numbers, but its cells can no longer be read.
  t.cells.clear();
  t.cells.shrink_to_fit();
  s.t = std::move(t);
  return s;
}

void mark_series_model(model& md, const series_fit& s) {
  // Lagged columns exist only in the fit's own table. The model keeps the file's columns and
  // describes each of its own by a file column and a lag, matched by position with the output
  // last.
  md.table_columns.resize(s.header_columns);
  for (std::size_t k = 0; k < md.columns.size() && k < s.source.size(); ++k) {
    md.columns[k].table_column = s.source[k];
    md.columns[k].lag = s.lag[k];
  }
  md.series = s.record;
}

std::string series_summary(const series_fit& s, const std::string& rows_text) {
  const series_record& r = s.record;
  std::string out =
      "Series: the rows in the file's order, the last rows "
      "examining; lags " +
      lags_words(r.terms) +
      (r.lags == lags_words(r.terms) ? "" : " (--lags " + r.lags + ")");
  out += "; period " + (r.period > 0 ? std::to_string(r.period) : "none");
  out += r.clock.empty() ? "; no clock"
                         : "; clock \"" + r.clock + "\" (" + r.clock_kind +
                               "s), never an argument";
  if (r.difference > 0)
    out += "; the model is of " + difference_words(r) +
           ", added back to forecast and predict";
  out += "\n";
  if (!r.lag_rows.empty())
    out +=
        "Left out the first " + std::to_string(r.lag_rows.size()) +
        (r.lag_rows.size() == 1 ? " row, which lacks" : " rows, which lack") +
        " a lag: row" + (r.lag_rows.size() == 1 ? " " : "s ") + rows_text +
        "\n";
  return out;
}

}  // namespace gmdh
