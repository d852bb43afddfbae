// compose_linear: the models of the last kept row as linear functions of the
// arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "result_output.h"

namespace kerun2 {
namespace {

// m = 3, L = 3, the tables compose_linear reads.
struct tables {
  static constexpr int m = 3;
  double store[m * m * 4] = {};
  int partner[m * m] = {};
  double work[(m + 1) * (m + 1)] = {};
  void set(int r, int i, int j, double a1, double a2, double a3) {
    partner[(r - 1) + m * (i - 1)] = j;
    store[(r - 1) + m * (i - 1)] = a1;
    store[(r - 1) + m * (i - 1) + m * m] = a2;
    store[(r - 1) + m * (i - 1) + 2 * m * m] = a3;
  }
  std::string run(int rows, int im3) {
    string_output report;
    compose_linear({store, m, m, 4}, m + 1, rows, {partner, m, m}, m, 4,
                   {work, m + 1, m + 1}, im3, report);
    return report.text;
  }
};

// Row 2 variable 1 = 1 + 2 (row 1 var 1) + 3 (row 1 var 2); row 1 var 1 =
// 1 + x1 + x2; row 1 var 2 = 2 + x2 + x3:
//   A0 = 1 + 2*1 + 3*2 = 9, A1 = 2, A2 = 2 + 3 = 5, A3 = 3.
// Row 2 variable 2 passes row 1 variable 2 on unchanged (partner 0):
//   A0 = 2, A2 = 1, A3 = 1.
// Row 2 variable 3 is all zero: no pair at all.  Row 1 variable 3 has weight
// 0.0 everywhere and contributes nothing, not even its constant 7.
// After the last pair of a line the walk goes on to the next data item, so
// a short last line ends with the " A" of the next group.
TEST(ComposeLinear, substitutes_the_row_below) {
  tables t;
  t.set(2, 1, 2, 1, 2, 3);
  t.set(2, 2, 0, 0, 1, 0);
  t.set(2, 3, 0, 0, 0, 0);
  t.set(1, 1, 2, 1, 1, 1);
  t.set(1, 2, 3, 2, 1, 1);
  t.set(1, 3, 1, 7, 7, 7);
  EXPECT_EQ(t.run(2, 0),
            "\r\n"
            " A 0=  9.00000      A 1=  2.00000      A 2=  5.00000    "
            "  A 3=  3.00000      A\r\n"
            "\r\n"
            " A 0=  2.00000      A 2=  1.00000      A 3=  1.00000      A\r\n"
            "\r\n"
            " A\r\n");
}

TEST(ComposeLinear, one_kept_row_prints_nothing) {
  tables t;
  t.set(1, 1, 2, 1, 1, 1);
  t.set(1, 2, 3, 2, 1, 1);
  EXPECT_EQ(t.run(1, 0), "");
  EXPECT_EQ(t.run(0, 0), "");
}

// With a nonzero im(3) the partner of rows 2 and 3 is an argument:
//   row 1 var 1 = 1 + x1 + x2, row 2 var 1 = 1 + (row 1 var 1) + x2,
//   row 3 var 1 = 1 + 2 (row 2 var 1) + 3 x3 = 5 + 2 x1 + 4 x2 + 3 x3;
//   row 1 var 2 = 2 + x2 + x3, row 2 var 2 = row 1 var 2 (partner 0),
//   row 3 var 2 = (row 2 var 2) + x2 = 2 + 2 x2 + x3 (partner itself).
// With im(3) = 0 the same tables read every partner as a variable of the
// row below.
TEST(ComposeLinear, argument_partners_are_not_expanded) {
  tables t;
  t.set(3, 1, 3, 1, 2, 3);
  t.set(3, 2, 2, 0, 1, 1);
  t.set(3, 3, 0, 0, 0, 0);
  t.set(2, 1, 2, 1, 1, 1);
  t.set(2, 2, 0, 0, 1, 0);
  t.set(2, 3, 1, 7, 7, 7);
  t.set(1, 1, 2, 1, 1, 1);
  t.set(1, 2, 3, 2, 1, 1);
  t.set(1, 3, 1, 7, 7, 7);
  const std::string with_arguments =
      "\r\n"
      " A 0=  5.00000      A 1=  2.00000      A 2=  4.00000    "
      "  A 3=  3.00000      A\r\n"
      "\r\n"
      " A 0=  2.00000      A 2=  2.00000      A 3=  1.00000      A\r\n"
      "\r\n"
      " A\r\n";
  EXPECT_EQ(t.run(3, 1), with_arguments);
  EXPECT_EQ(t.run(3, 2), with_arguments);
  // im(3) = 0, variable 1: row 3 = 1 + 2 v1 + 3 v3 of row 2, where row 2
  // v1 = 1 + v1 + v2 and v3 = 7 + 7 v3 + 7 v1 of row 1; the weights on row 1
  // are v1 2 + 21 = 23, v2 2, v3 21 with the constant 1 + 2 + 21 = 24; row 1
  // v1 = 1 + x1 + x2, v2 = 2 + x2 + x3, v3 = 7 + 7 x3 + 7 x1:
  //   A0 = 24 + 23 + 4 + 147 = 198, A1 = 23 + 147 = 170, A2 = 23 + 2 = 25,
  //   A3 = 2 + 147 = 149.
  // Variable 2: row 3 = 1 v2 of row 2 (partner itself; the plain store of
  // a2 stands) = v2 of row 1 = 2 + x2 + x3.
  EXPECT_EQ(t.run(3, 0),
            "\r\n"
            " A 0=  198.000      A 1=  170.000      A 2=  25.0000    "
            "  A 3=  149.000      A\r\n"
            "\r\n"
            " A 0=  2.00000      A 2=  1.00000      A 3=  1.00000      A\r\n"
            "\r\n"
            " A\r\n");
}

// m = 6, R = 3, seven nonzero coefficients: six pairs on the first line
// (the group ends there, so no " A" follows), the seventh on the next.
//   row 3 var 1 = v1 + v2 of row 2
//   row 2: v1 = 1 + v1 + v3, v2 = 1 + v2 + v5 of row 1
//   row 1: v1 = 1 + x1 + 2 x4, v2 = 1 + x2 + 2 x6, v3 = 1 + x3 + 2 x4,
//          v5 = 1 + x5 + 2 x3
//   A0 = 2 + 4 = 6, A1 = 1, A2 = 1, A3 = 1 + 2 = 3, A4 = 2 + 2 = 4, A5 = 1,
//   A6 = 2.  Variables 2..6 of row 3 are all zero.
TEST(ComposeLinear, six_pairs_to_a_line) {
  constexpr int m = 6;
  double store[m * m * 4] = {};
  int partner[m * m] = {};
  double work[(m + 1) * (m + 1)] = {};
  auto set = [&](int r, int i, int j, double a1, double a2, double a3) {
    partner[(r - 1) + m * (i - 1)] = j;
    store[(r - 1) + m * (i - 1)] = a1;
    store[(r - 1) + m * (i - 1) + m * m] = a2;
    store[(r - 1) + m * (i - 1) + 2 * m * m] = a3;
  };
  set(3, 1, 2, 0, 1, 1);
  set(2, 1, 3, 1, 1, 1);
  set(2, 2, 5, 1, 1, 1);
  set(1, 1, 4, 1, 1, 2);
  set(1, 2, 6, 1, 1, 2);
  set(1, 3, 4, 1, 1, 2);
  set(1, 5, 3, 1, 1, 2);
  string_output report;
  compose_linear({store, m, m, 4}, m + 1, /*rows=*/3, {partner, m, m}, m, 4,
                 {work, m + 1, m + 1}, /*im3=*/0, report);
  std::string empty_blocks;
  for (int i = 2; i <= 6; ++i) {
    empty_blocks += "\r\n A\r\n";
  }
  EXPECT_EQ(report.text,
            "\r\n"
            " A 0=  6.00000      A 1=  1.00000      A 2=  1.00000    "
            "  A 3=  3.00000      A 4=  4.00000      A 5=  1.00000    \r\n"
            " A 6=  2.00000      A\r\n" +
                empty_blocks);
}

}  // namespace
}  // namespace kerun2
