// gmdh_series: the lags asked for and the lagged table built, the recursive
// forecast over a one-step model, rolling-origin folds that keep later rows
// out of every fit, and empirical intervals holding their level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "clock.h"
#include "folds.h"
#include "forecast.h"
#include "lags.h"

namespace {

using namespace gmdh::series;

// date, flow, rain over five rows; the file's first data row is its line 2.
std::vector<Column> small_table() {
  // Flow is ten times the date and rain a tenth of it, so a lagged value names the row it came
  // from: 30 or 0.3 can only be the third row.
  return {{"date", {1, 2, 3, 4, 5}},
          {"flow", {10, 20, 30, 40, 50}},
          {"rain", {0.1, 0.2, 0.3, 0.4, 0.5}}};
}

LaggedTable lagged(const std::vector<Column>& columns, const std::string& text,
                   const std::optional<std::string>& clock = "date") {
  // The lags are parsed, then checked against the columns, then the table is built. Each step
  // works on the result of the one before, so a request with a fault in its text is refused before
  // the columns are looked at. The output is "flow" throughout.
  auto terms = resolve_lags(parse_lags(text), columns, "flow", clock);
  // The 2 is the number of the first data row: with two rows dropped, `dropped_rows` reads 2, 3
  // and not 0, 1.
  return build_lagged(columns, "flow", terms, clock, 2);
}

// `arguments` is held by column: one inner vector for each name, in the order of `names`, each as
// long as `target`.
struct LagCase {
  std::string text;
  std::vector<std::string> names;
  std::vector<std::vector<double>> arguments;
  std::vector<double> target;
  std::vector<std::size_t> dropped_rows;
};

TEST(SeriesLags, BuildsAndNamesTheLaggedColumns) {
  // The deepest lag decides how many leading rows go. For flow:1-2;rain:0-1 it is 2, so the first
  // target is 30, with flow 20 and 10 before it, rain 0.3 on its own row and 0.2 one row back. The
  // list "3,1" drops three rows although lag 2 is not used, and its lags come out in rising order.
  const std::vector<LagCase> cases = {
      {"flow:1-2;rain:0-1",
       {"flow[t-1]", "flow[t-2]", "rain", "rain[t-1]"},
       {{20, 30, 40}, {10, 20, 30}, {0.3, 0.4, 0.5}, {0.2, 0.3, 0.4}},
       {30, 40, 50},
       {2, 3}},
      // A count: every column but the clock, the output first.
      {"2",
       {"flow[t-1]", "flow[t-2]", "rain[t-1]", "rain[t-2]"},
       {{20, 30, 40}, {10, 20, 30}, {0.2, 0.3, 0.4}, {0.1, 0.2, 0.3}},
       {30, 40, 50},
       {2, 3}},
      {" 3 , 1 ",
       {"flow[t-1]", "flow[t-3]", "rain[t-1]", "rain[t-3]"},
       {{30, 40}, {10, 20}, {0.3, 0.4}, {0.1, 0.2}},
       {40, 50},
       {2, 3, 4}},
      // The output's lags come first whatever the order given; rain at lag 0
      // alone drops no row of its own.
      {"rain:0;flow:1",
       {"flow[t-1]", "rain"},
       {{10, 20, 30, 40}, {0.2, 0.3, 0.4, 0.5}},
       {20, 30, 40, 50},
       {2}},
      {"rain:0",
       {"rain"},
       {{0.1, 0.2, 0.3, 0.4, 0.5}},
       {10, 20, 30, 40, 50},
       {}},
  };
  for (const LagCase& c : cases) {
    SCOPED_TRACE(c.text);
    LaggedTable t = lagged(small_table(), c.text);
    EXPECT_EQ(t.names, c.names);
    EXPECT_EQ(t.arguments, c.arguments);
    EXPECT_EQ(t.target, c.target);
    EXPECT_EQ(t.dropped, c.dropped_rows.size());
    EXPECT_EQ(t.dropped_rows, c.dropped_rows);
    // The clock kept aside at the kept rows.
    const std::vector<double> date = small_table()[0].values;
    // The dropped rows are the leading ones, so the clock kept is the tail of the date column, in
    // step with `target`.
    std::vector<double> clock(date.begin() + t.dropped, date.end());
    EXPECT_EQ(t.clock, clock);
    // Without a name the size check below would hold trivially, 0 against 0.
    ASSERT_FALSE(t.names.empty());
    EXPECT_EQ(t.row(0).size(), t.names.size());
  }
}

TEST(SeriesLags, OneColumnIsASeries) {
  // A table with neither clock nor other columns: five values and lags 1 to 3 leave two rows, the
  // targets 8 and 16.
  std::vector<Column> series = {{"flow", {1, 2, 4, 8, 16}}};
  LaggedTable t = lagged(series, "3", std::nullopt);
  EXPECT_EQ(t.names,
            (std::vector<std::string>{"flow[t-1]", "flow[t-2]", "flow[t-3]"}));
  EXPECT_EQ(t.arguments,
            (std::vector<std::vector<double>>{{4, 8}, {2, 4}, {1, 2}}));
  EXPECT_EQ(t.target, (std::vector<double>{8, 16}));
  EXPECT_TRUE(t.clock.empty());
  // `row` reads across the argument columns, nearest lag first: 8, 4, 2 are the values before the
  // target 16.
  EXPECT_EQ(t.row(1), (std::vector<double>{8, 4, 2}));
}

TEST(SeriesLags, ReadsTheRequest) {
  // A number standing alone is a count and expands to the lags 1 to 12.
  LagRequest r = parse_lags("12");
  EXPECT_EQ(r.every, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_FALSE(r.automatic);
  EXPECT_EQ(parse_lags(" 1-3, 12 ").every, (std::vector<int>{1, 2, 3, 12}));
  // Lags are sorted and a repeated one is kept once.
  EXPECT_EQ(parse_lags("2,1,2").every, (std::vector<int>{1, 2}));
  LagRequest per = parse_lags("flow:12;rain:0-2");
  ASSERT_EQ(per.per_column.size(), 2u);
  EXPECT_EQ(per.per_column[0].first, "flow");
  // After a column's name the same 12 is a single lag, not a count.
  EXPECT_EQ(per.per_column[0].second, (std::vector<int>{12}));
  EXPECT_EQ(per.per_column[1].second, (std::vector<int>{0, 1, 2}));
  LagRequest a = parse_lags("auto");
  EXPECT_TRUE(a.automatic);
  // Without a bound of its own, auto goes to 24 when given 12 and falls back on the default when
  // given 0. The bound written in "auto:5" wins over the 12 passed with it.
  EXPECT_EQ(auto_lag_bound(a, 12), 24);
  EXPECT_EQ(auto_lag_bound(a, 0), default_auto_bound);
  LagRequest bounded = parse_lags("auto:5");
  EXPECT_TRUE(bounded.automatic);
  EXPECT_EQ(auto_lag_bound(bounded, 12), 5);
}

// Runs `f` and gives the text of the `series_error` it throws. An exception of another type passes
// through and fails the test; a normal return gives a text that matches none of the expected
// messages.
std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const series_error& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(SeriesLags, BadInputNamesTheOffendingPart) {
  struct Case {
    std::string text, message;
  };
  // The common end of the messages for a malformed range. "-1" gets it too: the dash is read as a
  // range with its lower end absent, not as a minus sign.
  const std::string range =
      "(two whole numbers from 0 to 100000 joined by -, as in 1-3)";
  // The first cases fail on the text alone, the later ones only against the table's columns and
  // rows. Lag 5 needs six rows because five would leave no row with a target. For rain:0-9 the
  // message names lag 5, the first that does not fit, not lag 9.
  const std::vector<Case> cases = {
      {"",
       "lags \"\": no lags; give a count (12), lags (1-3,12), lags per "
       "column (flow:1-3;rain:0-2) or auto"},
      {"x",
       "lags \"x\": \"x\" is not a count of lags (a whole number from 1 to "
       "100000)"},
      {"1000000",
       "lags \"1000000\": \"1000000\" is not a count of lags (a "
       "whole number from 1 to 100000)"},
      {"0", "lags \"0\": a count of lags is at least 1"},
      {"1-x", "lags \"1-x\": \"1-x\" is not a range of lags " + range},
      {"-1", "lags \"-1\": \"-1\" is not a range of lags " + range},
      {"3-1", "lags \"3-1\": the range \"3-1\" runs backwards"},
      {"1,,2", "lags \"1,,2\": an empty place in the list \"1,,2\""},
      {"1,2.5",
       "lags \"1,2.5\": \"2.5\" is not a lag (a whole number from 0 to "
       "100000)"},
      {"auto:0",
       "lags \"auto:0\": \"0\" is not a bound of auto (a whole "
       "number from 1 to 100000)"},
      {"flow:1;rain",
       "lags \"flow:1;rain\": \"rain\" names no lags (as in rain:0-2)"},
      {":1", "lags \":1\": \":1\" names no column (as in flow:1-3)"},
      {"flow:1;flow:2",
       "lags \"flow:1;flow:2\": the column \"flow\" is given lags twice"},
      {"flow:", "lags \"flow:\": no lag given"},
      // Against the table of five rows.
      {"5",
       "lags \"5\": lag 5 of \"flow\" is longer than the table: it has 5 "
       "rows, and lag 5 needs at least 6"},
      {"rain:0;flow:1;rain:7",
       "lags \"rain:0;flow:1;rain:7\": the column "
       "\"rain\" is given lags twice"},
      {"flow:1;rain:0-9",
       "lags \"flow:1;rain:0-9\": lag 5 of \"rain\" is "
       "longer than the table: it has 5 rows, and lag 5 "
       "needs at least 6"},
      {"0-2",
       "lags \"0-2\": lag 0 of the output \"flow\" is the value "
       "predicted; its lags start at 1"},
      {"flow:1;snow:0",
       "lags \"flow:1;snow:0\": no column \"snow\" in the "
       "table (its columns: date, flow, rain)"},
      {"date:1",
       "lags \"date:1\": \"date\" is the table's clock, never an argument"},
      {"auto", "lags \"auto\": auto is the tuner's to resolve into lags"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The whole message is compared, so a change of wording in the library has to be made here
    // too.
    EXPECT_EQ(message_of([&] { lagged(small_table(), c.text); }), c.message);
  }
}

TEST(SeriesLags, ClockNotIncreasingNamesTheRow) {
  struct Case {
    std::vector<double> clock;
    std::string message;
  };
  // Rows are numbered from 2, so the value at index 3 is reported as row 5. Equal times are
  // refused like falling ones, and NAN has a message of its own, since no comparison with it is
  // true.
  const std::vector<Case> cases = {
      {{1, 2, 4, 3, 5},
       "the clock \"date\" is not increasing at row 5: 3 after 4"},
      {{1, 2, 3, 4, 4},
       "the clock \"date\" is not increasing at row 6: 4 after 4"},
      {{1, NAN, 3, 4, 5}, "the clock \"date\" has no time at row 3"},
  };
  for (const Case& c : cases) {
    auto columns = small_table();
    columns[0].values = c.clock;
    EXPECT_EQ(message_of([&] { lagged(columns, "1"); }), c.message);
  }
}

// y[t] = 0.5 y[t-1] - 0.2 y[t-2] + 1 from y = 2, 3.
std::vector<double> exact_series(std::size_t n) {
  // The two start values are returned even when `n` is below 2. The third value is 0.5 * 3 - 0.2 *
  // 2 + 1 = 2.1.
  std::vector<double> y = {2, 3};
  while (y.size() < n) {
    std::size_t t = y.size();
    y.push_back(0.5 * y[t - 1] - 0.2 * y[t - 2] + 1);
  }
  return y;
}

// Least squares of target on the arguments and a constant (normal equations,
// Gaussian elimination with partial pivoting): the coefficients, constant
// last.
std::vector<double> least_squares(const LaggedTable& t) {
  // One unknown for each argument and one for the constant. The arguments have to be linearly
  // independent over the rows, or a pivot below is zero or mere rounding.
  std::size_t k = t.arguments.size() + 1;
  // Each row of `a` carries its right-hand side in the extra column k, so that swaps and
  // eliminations act on both together.
  std::vector<std::vector<double>> a(k, std::vector<double>(k + 1, 0));
  for (std::size_t i = 0; i < t.rows(); ++i) {
    std::vector<double> x = t.row(i);
    // The constant is fitted as an argument that is 1 on every row. Being appended last, it is the
    // last coefficient, where `linear` looks for it.
    x.push_back(1);
    for (std::size_t r = 0; r < k; ++r) {
      for (std::size_t c = 0; c < k; ++c) a[r][c] += x[r] * x[c];
      a[r][k] += x[r] * t.target[i];
    }
  }
  for (std::size_t c = 0; c < k; ++c) {
    std::size_t p = c;
    // The largest remaining entry of the column becomes the pivot, which keeps the factors `f` at
    // most 1 below it and limits the growth of rounding errors.
    for (std::size_t r = c + 1; r < k; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    std::swap(a[c], a[p]);
    // The column is cleared above the pivot as well as below, so the matrix ends diagonal and no
    // back substitution is needed.
    for (std::size_t r = 0; r < k; ++r) {
      if (r == c) continue;
      double f = a[r][c] / a[c][c];
      // Starting at c is enough: the pivot row's earlier columns are already zero.
      for (std::size_t j = c; j <= k; ++j) a[r][j] -= f * a[c][j];
    }
  }
  std::vector<double> b(k);
  // With only the diagonal left, each unknown is its right-hand side divided by its own pivot.
  for (std::size_t r = 0; r < k; ++r) b[r] = a[r][k] / a[r][r];
  return b;
}

OneStep linear(const std::vector<double>& b) {
  // The coefficients are captured by value, so the model stays usable after the caller's vector is
  // gone.
  return [b](std::span<const double> x) {
    double v = b.back();
    // `x` has to be shorter than `b` by one, in the order of the fit's arguments. With b = 0.5,
    // -0.2, 1 and x = 3, 2 the result is 1 + 1.5 - 0.4 = 2.1.
    for (std::size_t j = 0; j < x.size(); ++j) v += b[j] * x[j];
    return v;
  };
}

TEST(SeriesForecast, ExactAutoregressionRecoveredAndForecast) {
  std::vector<double> y = exact_series(40);
  // Only the first 30 values are history; the last ten are kept back as the truth the forecasts
  // are held against.
  std::vector<Column> history = {{"flow", {y.begin(), y.begin() + 30}}};
  auto terms = resolve_lags(parse_lags("2"), history, "flow", std::nullopt);
  // The law recovered by a fit on the lagged table.
  std::vector<double> b =
      least_squares(build_lagged(history, "flow", terms, {}));
  ASSERT_EQ(b.size(), 3u);
  EXPECT_NEAR(b[0], 0.5, 1e-9);
  EXPECT_NEAR(b[1], -0.2, 1e-9);
  EXPECT_NEAR(b[2], 1, 1e-9);
  // The law itself, forecast 10 steps past row 30: the series' next values.
  OneStep law = [](std::span<const double> x) {
    // The arguments come in the order of the lagged table's names: x[0] is flow[t-1], x[1] is
    // flow[t-2]. From the third step on both are forecasts themselves.
    return 0.5 * x[0] - 0.2 * x[1] + 1;
  };
  std::vector<double> f = forecast_steps(history, "flow", terms, {}, 10, law);
  ASSERT_EQ(f.size(), 10u);
  for (std::size_t h = 0; h < 10; ++h) EXPECT_NEAR(f[h], y[30 + h], 1e-12) << h;
  // Far ahead the forecasts settle on the law's fixed point, 1 / 0.7.
  EXPECT_NEAR(forecast_steps(history, "flow", terms, {}, 300, law).back(),
              1 / 0.7, 1e-12);
  // The fitted model forecasts the same to rounding.
  std::vector<double> g =
      forecast_steps(history, "flow", terms, {}, 10, linear(b));
  // The tolerance is wider than for the law itself, because the small errors of the fitted
  // coefficients enter every step and are carried on.
  for (std::size_t h = 0; h < 10; ++h) EXPECT_NEAR(g[h], y[30 + h], 1e-8) << h;
}

TEST(SeriesForecast, ArgumentsFromTheFutureRows) {
  std::vector<Column> history = {{"flow", {1, 2, 4}}, {"rain", {1, 2, 3}}};
  auto terms = resolve_lags(parse_lags("flow:1;rain:0-1"), history, "flow",
                            std::nullopt);
  // flow[t-1] + 10 rain + 100 rain[t-1], worked by hand:
  // step 1: 4 + 10*4 + 100*3 = 344; step 2: 344 + 10*5 + 100*4 = 794.
  OneStep model = [](std::span<const double> x) {
    // Weights of 1, 10 and 100 make an argument taken from the wrong place or row change the sum
    // visibly.
    return x[0] + 10 * x[1] + 100 * x[2];
  };
  // The future rows start right after the history: rain 4 belongs to step 1 and 5 to step 2, while
  // rain[t-1] at step 1 is still the history's last value, 3.
  std::vector<Column> future = {{"rain", {4, 5}}};
  EXPECT_EQ(forecast_steps(history, "flow", terms, future, 2, model),
            (std::vector<double>{344, 794}));
  // Rain at lag 0 needs a future row for each step, so a third step with two rows is refused
  // instead of being forecast from a stale value.
  EXPECT_EQ(
      message_of(
          [&] { forecast_steps(history, "flow", terms, future, 3, model); }),
      "forecast step 3 needs \"rain\" at future row 3; the future rows have 2");
  EXPECT_EQ(
      message_of([&] { forecast_steps(history, "flow", terms, {}, 1, model); }),
      "forecast step 1 needs \"rain\" at future row 1; the future rows "
      "have no column \"rain\"");
  // Arguments at lag 1 alone: one step needs no future row, two do.
  auto lag1 = resolve_lags(parse_lags("1"), history, "flow", std::nullopt);
  // At step 1 both arguments are the history's last values, 4 + 3 = 7. At step 2 rain[t-1] would
  // be the rain of future row 1, which is not given.
  OneStep sum = [](std::span<const double> x) { return x[0] + x[1]; };
  EXPECT_EQ(forecast_steps(history, "flow", lag1, {}, 1, sum),
            (std::vector<double>{7}));
  EXPECT_EQ(
      message_of([&] { forecast_steps(history, "flow", lag1, {}, 2, sum); }),
      "forecast step 2 needs \"rain[t-1]\" at future row 1; the future "
      "rows have no column \"rain\"");
}

TEST(SeriesForecast, ClockContinuesItsSpacing) {
  // The last spacing is continued, 1993 - 1991 = 2, not the first one of 1 nor an average.
  EXPECT_EQ(continue_clock({"year", {1990, 1991, 1993}}, 3),
            (std::vector<double>{1995, 1997, 1999}));
  EXPECT_EQ(message_of([] {
              continue_clock({"year", {1990}}, 1);
            }),
            "the clock \"year\" has 1 row: no spacing to continue");
}

// Dates read as a clock, its season, and its times written back.
TEST(SeriesClock, DatesTheirKindPeriodAndText) {
  struct clock_case {
    std::vector<std::string_view> cells;
    clock_kind kind;
    int period;
    std::string next;  // the time one spacing past the last, written back
  };
  // The same day in successive months makes a clock of months, and the day is written back. Month
  // ends on differing days (31, 28, 31) are counted in days: the spacings 28 and 31 give no
  // period, and the next time is 31 days after 31 March, 1 May. Months three apart have a period
  // of 4, successive days one of 7.
  const std::vector<clock_case> cases{
      {{"2001-11", "2001-12", "2002-01"}, clock_kind::month, 12, "2002-02"},
      {{"2001-01", "2001-04", "2001-07"}, clock_kind::month, 4, "2001-10"},
      {{"2001-01-31", "2001-02-28", "2001-03-31"},
       clock_kind::day,
       0,
       "2001-05-01"},
      {{"2001-01-15", "2001-02-15", "2001-03-15"},
       clock_kind::month,
       12,
       "2001-04-15"},
      {{"2000-02-27", "2000-02-28", "2000-02-29"},
       clock_kind::day,
       7,
       "2000-03-01"},
      {{"1999-12-30", "1999-12-31", "2000-01-01"},
       clock_kind::day,
       7,
       "2000-01-02"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string{c.cells.front()});
    const auto clock = read_dates(c.cells);
    // Stops the test here if the dates were not read, since `clock` is dereferenced below.
    ASSERT_TRUE(clock);
    EXPECT_EQ(clock->kind, c.kind);
    EXPECT_EQ(clock_period(*clock), c.period);
    const auto& v = clock->values;
    EXPECT_EQ(clock_text(*clock, v.back()), std::string{c.cells.back()});
    // Twice the last value less the one before it is the last plus the last spacing.
    EXPECT_EQ(clock_text(*clock, 2 * v.back() - v[v.size() - 2]), c.next);
  }
  // A month 13, a day the month lacks, one bad cell after a good one, another date format, and no
  // cells at all: each leaves the whole column unread.
  for (std::vector<std::string_view> bad :
       {std::vector<std::string_view>{"2001-13"},
        {"2001-02-30"},
        {"2001-01", "x"},
        {"01/02/2001"},
        {}})
    EXPECT_FALSE(read_dates(bad));
  EXPECT_TRUE(clock_name("Year"));
  EXPECT_TRUE(clock_name(" date "));
  EXPECT_FALSE(clock_name("t"));
  // Years as plain numbers: a spacing of 0.083333 is a twelfth of a year, hence the period 12.
  // Written back, they are rounded to six decimals and end without trailing zeros.
  ClockValues years{clock_kind::number, 0, 6, {1949, 1949.083333}};
  EXPECT_EQ(clock_period(years), 12);
  EXPECT_EQ(clock_text(years, 1955.0000003), "1955");
  EXPECT_EQ(clock_text(years, 1955.91666706), "1955.916667");
}

TEST(SeriesFolds, CutsSpreadOverTheRows) {
  // 20 rows, 4 folds, at least 8 rows to fit on and 3 to score. A fold fits on the rows before its
  // cut and scores the 3 from the cut on, so the last cut is 17.
  auto folds = rolling_origin_folds(20, 4, 8, 3);
  // The cuts from 8 to 20 - 3 = 17, by thirds of 9.
  std::vector<std::size_t> cuts, ends;
  for (const Fold& f : folds) {
    cuts.push_back(f.cut);
    ends.push_back(f.score_end);
  }
  EXPECT_EQ(cuts, (std::vector<std::size_t>{8, 11, 14, 17}));
  EXPECT_EQ(ends, (std::vector<std::size_t>{11, 14, 17, 20}));
  ASSERT_EQ(rolling_origin_folds(20, 1, 8, 3).size(), 1u);
  // A single fold takes the last possible cut, the one with the most rows to fit on.
  EXPECT_EQ(rolling_origin_folds(20, 1, 8, 3)[0].cut, 17u);
  // More folds than cuts: one a cut, 8..17.
  auto every = rolling_origin_folds(20, 50, 8, 3);
  ASSERT_EQ(every.size(), 10u);
  for (std::size_t i = 0; i < every.size(); ++i) EXPECT_EQ(every[i].cut, 8 + i);
  // 8 + 3 = 11 rows would be needed.
  EXPECT_EQ(
      message_of([] { rolling_origin_folds(10, 3, 8, 3); }),
      "rolling origin: 10 rows are too few to fit on 8 and score 3 after them");
  // Here the rows suffice (8 + 1), so the refusal comes from the number of folds alone.
  EXPECT_EQ(message_of([] { rolling_origin_folds(10, 0, 8, 1); }),
            "rolling origin: no fold asked for");
}

// An autoregression of order 2 with unit noise, from a seeded generator
// (Box-Muller of the generator's own doubles, the same on every library).
std::vector<double> noisy_series(std::size_t n, std::uint64_t seed, double a1,
                                 double a2) {
  std::mt19937_64 g(seed);
  auto uniform = [&] {
    // The shift keeps the top 53 bits, as many as a double holds exactly, and the divisor is 2 to
    // the 53rd. The half added keeps the result above 0, where the logarithm below would be
    // infinite.
    return (static_cast<double>(g() >> 11) + 0.5) / 9007199254740992.0;
  };
  auto normal = [&] {
    return std::sqrt(-2 * std::log(uniform())) *
           std::cos(6.283185307179586 * uniform());
  };
  // The start at 0 is far from the series' mean, 5 / (1 - a1 - a2), which is 25 for 0.6 and 0.2.
  // Hence the 100 extra values, cut off at the end.
  std::vector<double> y = {0, 0};
  for (std::size_t t = 2; t < n + 100; ++t)
    y.push_back(a1 * y[t - 1] + a2 * y[t - 2] + 5 + normal());
  return {y.begin() + 100, y.end()};  // past the start's transient
}

TEST(SeriesFolds, APlantedFutureValueChangesNoEarlierFit) {
  std::vector<double> y = noisy_series(60, 7, 0.5, -0.2);
  // Per fold, the fit's coefficients and the forecasts made with them.
  struct Fits {
    // One entry for each fold, in the order the fitter is called, which is the order of the cuts.
    std::vector<std::vector<double>> coefficients, forecasts;
  };
  auto run = [&](const std::vector<double>& values, Fits& fits) {
    std::vector<Column> columns = {{"flow", values}};
    auto terms = resolve_lags(parse_lags("2"), columns, "flow", std::nullopt);
    Fitter fit = [&](const LaggedTable& t) -> OneStep {
      fits.coefficients.push_back(least_squares(t));
      // The fold's list has to exist before the model is returned, because the model appends to it
      // on every call.
      fits.forecasts.emplace_back();
      OneStep model = linear(fits.coefficients.back());
      // The model keeps an index and not a reference: a later fold's `emplace_back` can move the
      // lists in memory.
      std::size_t fold = fits.forecasts.size() - 1;
      // `fits` is held by reference and has to outlive the model; `model` and `fold` are copies,
      // as they end with this call.
      return [&fits, model, fold](std::span<const double> x) {
        fits.forecasts[fold].push_back(model(x));
        return fits.forecasts[fold].back();
      };
    };
    // Cuts 20, 29, 38, 47, 56, each scoring 4 rows.
    return rolling_origin_errors(columns, "flow", terms, std::nullopt, 5, 20, 4,
                                 fit);
  };
  Fits fits, planted_fits;
  HorizonErrors errors = run(y, fits);
  std::vector<double> planted = y;
  // Row 40 lies among the rows scored by the fold cut at 38 (38 to 41), and among those fitted on
  // from cut 47 on.
  planted[40] = 1e6;
  HorizonErrors planted_errors = run(planted, planted_fits);
  const std::vector<std::size_t> cuts = {20, 29, 38, 47, 56};
  ASSERT_EQ(fits.coefficients.size(), cuts.size());
  ASSERT_EQ(planted_fits.coefficients.size(), cuts.size());
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    SCOPED_TRACE(cuts[i]);
    ASSERT_EQ(fits.forecasts[i].size(), 4u);
    // The first step from the two rows before the cut.
    const std::vector<double>& b = fits.coefficients[i];
    EXPECT_NEAR(fits.forecasts[i][0],
                b[2] + b[0] * y[cuts[i] - 1] + b[1] * y[cuts[i] - 2], 1e-9);
    // A cut at c fits on rows 0 to c - 1, so row 40 is unseen by the folds cut at 20, 29 and 38.
    // Their inputs are identical in both runs, so the results are compared exactly, without a
    // tolerance.
    if (cuts[i] <= 40) {
      // Row 40 after the cut: the same fit, the same forecasts.
      EXPECT_EQ(fits.coefficients[i], planted_fits.coefficients[i]);
      EXPECT_EQ(fits.forecasts[i], planted_fits.forecasts[i]);
    } else {
      // The plant reaches the later fits, so the test can see it.
      EXPECT_NE(fits.coefficients[i], planted_fits.coefficients[i]);
    }
  }
  // Fold 38 scores row 40 at horizon 3: its error carries the plant.
  EXPECT_NE(errors.errors[2][2], planted_errors.errors[2][2]);
}

TEST(SeriesIntervals, QuantilesByInterpolation) {
  struct Case {
    std::vector<double> values;
    double p, q;
  };
  // The position in the sorted values is p * (n - 1), interpolated between neighbours: for 0.1 of
  // four values it is 0.3, so 1 + 0.3 = 1.3. The ends 0 and 1 give the smallest and largest value,
  // and a single value is its own quantile at any p.
  const std::vector<Case> cases = {
      {{4, 1, 3, 2}, 0.5, 2.5}, {{4, 1, 3, 2}, 0.1, 1.3},
      {{4, 1, 3, 2}, 0, 1},     {{4, 1, 3, 2}, 1, 4},
      {{5}, 0.975, 5},          {{0, 10}, 0.025, 0.25},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(empirical_quantile(c.values, c.p), c.q);
  HorizonErrors e;
  // Five errors for the first horizon. Position 0.4 lies between -2 and -1, at -1.6, and that
  // quantile is added to the forecast of 10.
  e.errors = {{-2, -1, 0, 1, 2}};
  auto in = empirical_intervals({10}, e);
  ASSERT_EQ(in.size(), 1u);
  // g = 4 p: 0.4, 3.6, 0.1, 3.9.
  EXPECT_DOUBLE_EQ(in[0].lower80, 10 - 1.6);
  EXPECT_DOUBLE_EQ(in[0].upper80, 10 + 1.6);
  EXPECT_DOUBLE_EQ(in[0].lower95, 10 - 1.9);
  EXPECT_DOUBLE_EQ(in[0].upper95, 10 + 1.9);
  // Two forecasts need errors at two horizons, and `e` has them for one.
  EXPECT_EQ(message_of([&] {
              empirical_intervals({10, 11}, e);
            }),
            "intervals: no error measured at horizon 2");
}

// Horizons with fewer errors than `least` take those of the farther ones in
// turn; the last horizons, with none farther, keep what they have.
TEST(SeriesIntervals, FewErrorsPooledWithFartherHorizons) {
  HorizonErrors e;
  e.errors = {{1, 2}, {3}, {4, 5, 6}, {7}};
  // A farther horizon is taken whole: the first has 2 errors, 3 with the next, and then gets all
  // of 4, 5, 6, ending with six and not four. The third draws on the fourth, although only three
  // horizons are asked for.
  const HorizonErrors p = pooled_errors(e, 3, 4);
  ASSERT_EQ(p.errors.size(), 3u);
  EXPECT_EQ(p.errors[0], (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(p.errors[1], (std::vector<double>{3, 4, 5, 6}));
  EXPECT_EQ(p.errors[2], (std::vector<double>{4, 5, 6, 7}));
  EXPECT_EQ(pooled_errors(e, 4, 4).errors[3], (std::vector<double>{7}));
  // Enough already: a horizon's own errors alone.
  EXPECT_EQ(pooled_errors(e, 1, 2).errors[0], (std::vector<double>{1, 2}));
  EXPECT_EQ(least_errors, 39u);
}

TEST(SeriesIntervals, HoldTheirLevelOnASimulatedSeries) {
  // Errors measured by rolling origin on one series of the law, the
  // intervals checked on another (unseen) series of it.
  const std::size_t horizon = 3;
  // The law's coefficients are the same for both series; only the seed differs, 11 here and 12 for
  // the test.
  std::vector<Column> train = {{"y", noisy_series(600, 11, 0.6, 0.2)}};
  auto terms = resolve_lags(parse_lags("2"), train, "y", std::nullopt);
  Fitter fit = [](const LaggedTable& t) { return linear(least_squares(t)); };
  HorizonErrors errors = rolling_origin_errors(train, "y", terms, std::nullopt,
                                               500, 60, horizon, fit);
  // From 60 to 597 there are 538 possible cuts, enough for 500 distinct folds, and each fold gives
  // one error at every horizon.
  for (const auto& e : errors.errors) EXPECT_EQ(e.size(), 500u);
  // The errors come from the folds' own fits; the model checked below is fitted once more, on all
  // 600 rows.
  OneStep model = fit(build_lagged(train, "y", terms, std::nullopt));

  std::vector<double> test = noisy_series(2000, 12, 0.6, 0.2);
  std::vector<std::size_t> in80(horizon), in95(horizon), checked(horizon);
  // Origins move on by 3, the horizon, so no value is checked twice. The bound keeps `test[origin
  // + h]` within the series.
  for (std::size_t origin = 10; origin + horizon <= test.size(); origin += 3) {
    // The history ends just before the origin, so the values compared with the intervals are not
    // seen by the forecast.
    std::vector<Column> history = {
        {"y", {test.begin(), test.begin() + origin}}};
    auto f = forecast_steps(history, "y", terms, {}, horizon, model);
    auto in = empirical_intervals(f, errors);
    for (std::size_t h = 0; h < horizon; ++h) {
      double actual = test[origin + h];
      ++checked[h];
      // The comparison adds 1 when the value is inside, the bounds included, and 0 otherwise.
      in80[h] += in[h].lower80 <= actual && actual <= in[h].upper80;
      in95[h] += in[h].lower95 <= actual && actual <= in[h].upper95;
    }
  }
  for (std::size_t h = 0; h < horizon; ++h) {
    SCOPED_TRACE(h + 1);
    double c80 = static_cast<double>(in80[h]) / static_cast<double>(checked[h]);
    double c95 = static_cast<double>(in95[h]) / static_cast<double>(checked[h]);
    // The shares vary by chance around 0.95 and 0.80, so each gets a band. The upper limits matter
    // as well: intervals far too wide would pass the lower ones.
    EXPECT_GE(c95, 0.90);
    EXPECT_LE(c95, 0.99);
    EXPECT_GE(c80, 0.72);
    EXPECT_LE(c80, 0.88);
  }
}

}  // namespace
