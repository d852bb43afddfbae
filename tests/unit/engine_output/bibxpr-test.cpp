// bibxpr: headings, the choice of the best variable and the listing by deck
// point number in output units.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cp866.h"
#include "result_output.h"

namespace kerun2 {
namespace {

std::string cp(const std::string& utf8) { return dosfile::to_cp866(utf8); }

// m = 3, N = 4, examination positions 3..4 (E1 = 3).  work_data point by
// point, normalised; row 4 is y = 0.5 everywhere.  Squared errors:
//   variable        1..2    3..4
//   1 (.5 .5 0 0)     0      .5
//   2 (.5 .5 .25 .75) 0      .125
//   3 (0 1 .75 .25)   .5     .125
// so the examination search picks 3 (tie with 2, later wins) and the
// training and checking search picks 2 (tie with 1).
struct fixture {
  fixture() {
    const double rows[4][4] = {{0.5, 0.5, 0.0, 0.0},
                               {0.5, 0.5, 0.25, 0.75},
                               {0.0, 1.0, 0.75, 0.25},
                               {0.5, 0.5, 0.5, 0.5}};
    for (int k = 1; k <= 4; ++k) {
      for (int p = 1; p <= 4; ++p) {
        work[(k - 1) + 4 * (p - 1)] = rows[k - 1][p - 1];
      }
    }
  }
  // rho_y = 2, mu_y = 1 in column 4.
  double range[8] = {0, 0, 0, 0, 0, 0, 2.0, 1.0};
  double work[16];
  int order[4] = {3, 1, 4, 2};
};

// Values w * 2 + 1 by deck point: deck point 1 stands at position 2, 2 at 4,
// 3 at 1, 4 at 3.
const std::string block1 =
    "   I=  1\r\n   2.0000      1.0000      2.0000      1.0000    \r\n";
const std::string block2 =
    "   I=  2\r\n   2.0000      2.5000      2.0000      1.5000    \r\n";
const std::string block3 =
    "   I=  3\r\n   3.0000      1.5000      1.0000      2.5000    \r\n";

const std::string all_heading =
    "\r\n\r\n" + std::string(30, ' ') + cp("ВЫВОД ВСЕХ РЕШЕНИЙ") + "\r\n\r\n";
const std::string closing_lines =
    cp("+" + std::string(19, ' ') + "ТОЧНОСТИ НА\r\n+ЛУЧШЕЕ РЕШЕНИЕ ПО\r\n");

TEST(Bibxpr, modes_write_their_headings_and_blocks) {
  struct row {
    const char* name;
    int mode;
    int best_var_in;
    int best_var_out;
    std::string expected;
  };
  const row rows[] = {
      {"mode 1: all variables", 1, 1, 1,
       all_heading + block1 + block2 + block3},
      {"mode 0", 0, 2, 2, all_heading + block1 + block2 + block3},
      {"mode 5", 5, 2, 2, all_heading + block1 + block2 + block3},
      {"mode -1", -1, 0, 0, all_heading + block1 + block2 + block3},
      {"mode 2: examination, later wins the tie", 2, 1, 3,
       "\r\n" + std::string(31, ' ') + cp("ЭКЗ.ПОСЛ.") + "\r\n" +
           closing_lines + block3},
      {"mode 3: training and checking, later wins the tie", 3, 1, 2,
       "\r\n" + std::string(31, ' ') + cp("ОБУЧ. И ПРОВ. ПОСЛ.") + "\r\n" +
           closing_lines + block2},
      {"mode 4: best_var as it stands", 4, 1, 1,
       "\r\n" + std::string(19, ' ') + cp("КРИТЕРИЮ ОТБОРА") + "\r\n" +
           cp("+ЛУЧШЕЕ РЕШЕНИЕ ПО") + "\r\n" + block1},
      {"mode 4: no variable kept", 4, 0, 0,
       "\r\n" + std::string(19, ' ') + cp("КРИТЕРИЮ ОТБОРА") + "\r\n" +
           cp("+ЛУЧШЕЕ РЕШЕНИЕ ПО") + "\r\n"},
  };
  for (const row& c : rows) {
    fixture f;
    int best_var = c.best_var_in;
    string_output report;
    bibxpr({f.range, 2, 4}, {f.work, 4, 4}, {f.order, 4}, /*mp1=*/4, /*n=*/4,
           best_var, /*first_exam=*/3, c.mode, report);
    EXPECT_EQ(report.text, c.expected) << c.name;
    EXPECT_EQ(best_var, c.best_var_out) << c.name;
  }
}

// Without examination points every examination sum is 0.0: the last
// variable wins.
TEST(Bibxpr, no_examination_points_choose_the_last_variable) {
  fixture f;
  int best_var = 1;
  string_output report;
  bibxpr({f.range, 2, 4}, {f.work, 4, 4}, {f.order, 4}, /*mp1=*/4, /*n=*/4,
         best_var, /*first_exam=*/5, /*mode=*/2, report);
  EXPECT_EQ(best_var, 3);
  EXPECT_EQ(report.text, "\r\n" + std::string(31, ' ') + cp("ЭКЗ.ПОСЛ.") +
                             "\r\n" + closing_lines + block3);
}

// N = 12, m = 2: ten values to a line, by deck point number through
// point_order.  Variable 1 is p at position p, point_order(p) = 13 - p, so
// deck point k holds 13 - k; rho_y = 1, mu_y = 0.
TEST(Bibxpr, values_ten_to_a_line_by_deck_point) {
  double range[6] = {0, 0, 0, 0, 1.0, 0.0};
  std::vector<double> work(3 * 12, 0.0);
  int order[12];
  for (int p = 1; p <= 12; ++p) {
    work[static_cast<std::size_t>(3 * (p - 1))] = p;
    work[static_cast<std::size_t>(1 + 3 * (p - 1))] = 0.5;
    order[p - 1] = 13 - p;
  }
  int best_var = 1;
  string_output report;
  bibxpr({range, 2, 3}, {work.data(), 3, 12}, {order, 12}, /*mp1=*/3,
         /*n=*/12, best_var, /*first_exam=*/13, /*mode=*/1, report);
  const std::string half10 = std::string{"  .50000    "} + "  .50000    " +
                             "  .50000    " + "  .50000    " + "  .50000    " +
                             "  .50000    " + "  .50000    " + "  .50000    " +
                             "  .50000    " + "  .50000    ";
  EXPECT_EQ(report.text,
            all_heading + "   I=  1\r\n" +
                "   12.000      11.000      10.000      9.0000      8.0000"
                "      7.0000      6.0000      5.0000      4.0000      3.0000"
                "    \r\n" +
                "   2.0000      1.0000    \r\n" + "   I=  2\r\n" + " " +
                half10 + "\r\n" + "   .50000      .50000    \r\n");
}

}  // namespace
}  // namespace kerun2
