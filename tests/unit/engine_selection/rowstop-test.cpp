// rowstop: the improvement test, the row limit, the record and the overflow
// scans in single precision.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine_error.h"
#include "fl32.h"
#include "selection.h"

namespace kerun2 {
namespace {

// "ОСТАНОВ ПО ПЕРЕПОЛНЕНИЮ" in code page 866, then CR LF.
const std::string overflow_bytes{
    "\x8e\x91\x92\x80\x8d\x8e\x82 \x8f\x8e "
    "\x8f\x85\x90\x85\x8f\x8e\x8b\x8d\x85\x8d\x88\x9e\r\n"};

// m = 3 variables, N = 6 points; positions 1..4 training and checking,
// 5..6 examination unless a case says otherwise.  All new variables 0.5.
struct stop_run {
  static constexpr int m = 3;
  int n = 6;
  int first_exam = 5;
  int r = 1;
  // Stored column by column, as the view in run() reads it: row r, variable i sits at (r-1) +
  // m*(i-1). Entries outside the row under test stay 0.
  double best_crit[m * m] = {};
  // Sized for the default six points; a case that raises n must assign a larger vector before it
  // calls var() or run().
  std::vector<double> new_vars = std::vector<double>((m + 1) * 6, 0.5);
  double best_so_far = -2.0;
  // 77 is no variable index for m = 3, and the -1 of go_on below is neither of its two answers, so
  // a field left untouched can be told from a written one.
  int best_var = 77;
  float go_on = -1.0f;
  string_output report;

  // Fills row r of best_crit, so r has to be set first; with r = 2 the three values land at
  // indices 1, 4 and 7.
  void row(double c1, double c2, double c3) {
    best_crit[(r - 1) + m * 0] = c1;
    best_crit[(r - 1) + m * 1] = c2;
    best_crit[(r - 1) + m * 2] = c3;
  }
  // Both indices count from 1 and the m + 1 values of one point lie together: var(2, 3) is
  // new_vars[1 + 4 * 2], element 9.
  double& var(int i, int p) { return new_vars[(i - 1) + (m + 1) * (p - 1)]; }
  // best_so_far, go_on and best_var are passed as they stand, so they hold the state before the
  // call and the result after it.
  void run(int threads = 1) {
    rowstop(m + 1, m, {best_crit, m, m}, r, best_so_far,
            {new_vars.data(), m + 1, n}, go_on, /*margin=*/1e-4f, first_exam,
            /*first_row=*/1, n, best_var, report, nullptr, threads);
  }
};

// 0.7 stands at variables 2 and 3 and the lower index must win. The gain over 0.1 is 0.6 and r = 2
// is below m = 3, so the row is recorded.
TEST(Rowstop, row_best_with_first_index_ties) {
  stop_run s;
  s.r = 2;
  s.best_so_far = 0.1;
  s.row(0.3, 0.7, 0.7);
  s.run();
  EXPECT_EQ(s.go_on, 1.0f);
  EXPECT_EQ(s.best_so_far, 0.7);
  EXPECT_EQ(s.best_var, 2);
  EXPECT_EQ(s.report.text, "");
}

// A row goes on only when r < m and best - before is strictly greater than the single-precision
// margin. 0.5 + margin is exact in double, so its gain equals the margin and fails, while 2^-40
// more passes.
TEST(Rowstop, improvement_test_and_row_limit) {
  const double margin = static_cast<double>(1e-4f);  // 9.999999747378752e-05
  struct row {
    int r;
    double before;
    double best;
    bool goes_on;
    const char* description;
  };
  static const row rows[] = {
      {1, -2.0, 0.5, true, "row 1 against -2.0"},
      {1, -2.0, -2.0, false, "row 1 without any model"},
      {1, -2.0, -1.9999, true, "row 1 at -1.9999: 1.00000000000004e-4"},
      {1, -2.0, -1.99990001, false, "row 1 at -1.99990001: below margin"},
      {2, 0.5, 0.5 + margin, false, "improvement exactly 1e-4 in single"},
      {2, 0.5, 0.5 + margin + 0x1p-40, true, "just above the margin"},
      {2, 0.0, 1e-4, true, "64-bit 1e-4 lies above the single margin"},
      {2, 0.5, 0.4, false, "worse row"},
      {3, 0.5, 0.9, false, "r = m: better but not recorded"},
  };
  for (const row& c : rows) {
    stop_run s;
    s.r = c.r;
    s.best_so_far = c.before;
    // The best value sits at variable 2 with lower neighbours on both sides, so a recorded row
    // must give 2 and a refused one leaves 77.
    s.row(c.best - 1.0, c.best, c.best - 0.5);
    s.run();
    EXPECT_EQ(s.go_on, c.goes_on ? 1.0f : 0.0f) << c.description;
    EXPECT_EQ(s.best_so_far, c.goes_on ? c.best : c.before) << c.description;
    EXPECT_EQ(s.best_var, c.goes_on ? 2 : 77) << c.description;
    EXPECT_EQ(s.report.text, "") << c.description;
  }
}

// Values are rounded to single before the comparison. Near 1e4 singles lie 2^-10 apart, so
// 10000.0001 falls back to 1e4 and passes, but 10000.001 becomes about 10000.00098 and stops. Near
// 1e7 the step is 1, so 9999999.7 becomes 1e7. The training and checking limit lets 1e4 itself
// pass; the examination limit already stops at 1e7.
TEST(Rowstop, overflow_scans_in_single_precision) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct row {
    int first_exam;
    int i;
    int p;
    double value;
    bool stops;
    const char* description;
  };
  static const row rows[] = {
      {5, 2, 3, 12000.0, true, "12000 at a training position"},
      {5, 2, 6, 12000.0, false, "12000 at an examination position"},
      {5, 3, 5, 1e7, true, "1e7 at an examination position"},
      {5, 1, 6, -1e7, true, "-1e7 at an examination position"},
      {5, 1, 6, 9999999.0, false, "9999999 at an examination position"},
      {5, 1, 6, 9999999.7, true, "9999999.7 rounds to 1e7 in single"},
      {5, 1, 1, 10000.0, false, "1e4 at a training position"},
      {5, 1, 1, 10000.0001, false, "10000.0001 rounds to 1e4 in single"},
      {5, 1, 4, -10000.001, true, "-10000.001 stays above 1e4 in single"},
      {6, 3, 6, 1e30, false, "a single examination position is not tested"},
      {6, 3, 5, 12000.0, true, "then position 5 is a checking position"},
      {5, 4, 2, 1e30, false, "the output row is never tested"},
      {5, 2, 2, nan, true, "NaN at a checking position"},
      {5, 2, 5, nan, true, "NaN at an examination position"},
  };
  for (const row& c : rows) {
    stop_run s;
    s.r = 2;
    s.best_so_far = 0.1;
    // The best value 0.6 clearly beats 0.1 and r is below m, so only the scans can turn go_on to 0
    // here.
    s.row(0.6, 0.2, 0.2);
    s.first_exam = c.first_exam;
    s.var(c.i, c.p) = c.value;
    s.run();
    EXPECT_EQ(s.go_on, c.stops ? 0.0f : 1.0f) << c.description;
    EXPECT_EQ(s.report.text, c.stops ? overflow_bytes : "") << c.description;
    // The record stays in either case.
    EXPECT_EQ(s.best_so_far, 0.6) << c.description;
    EXPECT_EQ(s.best_var, 1) << c.description;
  }
}

TEST(Rowstop, overflow_line_is_written_once) {
  stop_run s;
  s.r = 2;
  s.best_so_far = 0.1;
  s.row(0.6, 0.2, 0.2);
  // 1e8 breaks both limits, at six positions of two variables: twelve failures, yet a single line
  // is expected.
  for (int p = 1; p <= 6; ++p) {
    s.var(1, p) = 1e8;
    s.var(3, p) = 1e8;
  }
  s.run();
  EXPECT_EQ(s.report.text, overflow_bytes);
}

// 2^128 is the first power of two beyond the single range, so the call ends in fatal_error instead
// of the overflow line. An infinity in the input is treated alike.
TEST(Rowstop, magnitude_of_2_pow_128_is_fatal_before_any_line) {
  struct row {
    int i;
    int p;
    double value;
    const char* description;
  };
  static const row rows[] = {
      {1, 2, 0x1p128, "2^128 at a training position"},
      {3, 6, -0x1p128, "-2^128 at an examination position"},
      {2, 5, std::numeric_limits<double>::infinity(), "infinity"},
  };
  for (const row& c : rows) {
    stop_run s;
    s.r = 2;
    s.best_so_far = 0.1;
    s.row(0.6, 0.2, 0.2);
    s.var(c.i, c.p) = c.value;
    try {
      s.run();
      // Reached only when run() returns normally; without it a missing error would go unnoticed,
      // since the report is empty then too.
      ADD_FAILURE() << c.description << ": no error";
    } catch (const fatal_error& e) {
      EXPECT_EQ(e.status(), exit_fp_overflow) << c.description;
    }
    EXPECT_EQ(s.report.text, "") << c.description;
  }
}

// A table large enough to be scanned a block of points at a time: the
// outcome is that of the first failing value variable by variable, then
// position, on any number of workers.  Two values per case; positions
// 1..200,000 training and checking, the rest examination.
TEST(Rowstop, large_table_stops_at_the_first_failure_in_variable_order) {
  const double big = 0x1p128;
  struct failure {
    int i;
    int p;
    double value;
  };
  enum outcome { goes_on, overflow_line, fatal };
  struct row {
    failure a;
    failure b;
    outcome expected;
    const char* description;
  };
  // In the first five cases both values fail, but with different outcomes, so the result tells
  // which one counted as first. 20000 at variable 1, position 199999 must win over 2^128 at
  // variable 2, position 5, although a scan by position would meet the latter earlier.
  static const row rows[] = {
      {{1, 199999, 20000.0},
       {2, 5, big},
       overflow_line,
       "variable 1 late before variable 2 early"},
      {{1, 180000, big}, {2, 3, 20000.0}, fatal, "the fatal value comes first"},
      {{3, 150000, 20000.0},
       {3, 150001, big},
       overflow_line,
       "the earlier position of one variable"},
      {{3, 4097, big},
       {3, 4096, 20000.0},
       overflow_line,
       "the earlier position across a block boundary"},
      {{2, 249000, 2e7},
       {1, 7, big},
       overflow_line,
       "the examination positions are scanned first"},
      {{2, 200001, std::numeric_limits<double>::quiet_NaN()},
       {1, 1, 1.0},
       overflow_line,
       "NaN at the first examination position"},
      {{2, 249000, 9999999.0}, {1, 7, 10000.0}, goes_on, "within the limits"},
  };
  for (const row& c : rows) {
    for (int threads : {1, 4}) {
      stop_run s;
      s.n = 250001;
      s.first_exam = 200001;
      // The table must be regrown after n is set and before var() writes to it: 4 * 250001 =
      // 1,000,004 values.
      s.new_vars.assign(static_cast<std::size_t>((stop_run::m + 1) * s.n), 0.5);
      s.r = 2;
      s.best_so_far = 0.1;
      s.row(0.6, 0.2, 0.2);
      s.var(c.a.i, c.a.p) = c.a.value;
      s.var(c.b.i, c.b.p) = c.b.value;
      const std::string what =
          std::string(c.description) + ", threads " + std::to_string(threads);
      outcome got = goes_on;
      try {
        s.run(threads);
        got = s.go_on == 0.0f ? overflow_line : goes_on;
      } catch (const fatal_error& e) {
        EXPECT_EQ(e.status(), exit_fp_overflow) << what;
        got = fatal;
      }
      EXPECT_EQ(got, c.expected) << what;
      // A fatal outcome must leave the report empty even when the other value of the case, such as
      // the 20000 of the second one, would have produced the line by itself.
      EXPECT_EQ(s.report.text,
                c.expected == overflow_line ? overflow_bytes : "")
          << what;
    }
  }
}

}  // namespace
}  // namespace kerun2
