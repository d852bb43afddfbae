// bibrez: back-transformation of the stored descriptions, the table of
// models and the model records.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cp866.h"
#include "result_output.h"

namespace kerun2 {
namespace {

// The tables bibrez reads, sized for m variables and L terms.
struct tables {
  // The third index has l + 1 places, the last one for the residual that follows the l
  // coefficients. The ranges have m + 1 columns, the last one for the output. Everything starts at
  // zero, so an entry a test leaves alone has partner 0 and zero coefficients.
  tables(int m_, int l_)
      : m{m_},
        l{l_},
        store(static_cast<std::size_t>(m_ * m_ * (l_ + 1)), 0.0),
        partner(static_cast<std::size_t>(m_ * m_), 0),
        crit(static_cast<std::size_t>(m_ * m_), 0.0),
        range(static_cast<std::size_t>(2 * (m_ + 1)), 0.0) {}
  // Indices count from 1 and the row r runs fastest: with m = 3, a(2, 1, 4) is store[1 + 0 + 27] =
  // store[28]. k = l + 1 reaches the residual. Nothing checks the indices.
  double& a(int r, int i, int k) {
    return store[static_cast<std::size_t>((r - 1) + m * (i - 1) +
                                          m * m * (k - 1))];
  }
  // Partner of variable i in row r, itself counted from 1; 0 means the description has no second
  // input.
  int& p(int r, int i) {
    return partner[static_cast<std::size_t>((r - 1) + m * (i - 1))];
  }
  double& c(int r, int i) {
    return crit[static_cast<std::size_t>((r - 1) + m * (i - 1))];
  }
  // A value x normalises to (x - mu) / rho, so rho must not be zero. The pair for k lies side by
  // side, rho first; k = m + 1 sets the output's pair.
  void set_range(int k, double rho, double mu) {
    range[static_cast<std::size_t>(2 * (k - 1))] = rho;
    range[static_cast<std::size_t>(2 * (k - 1) + 1)] = mu;
  }
  // The arrays go in by pointer, so the rewritten coefficients are found in store afterwards. A
  // test that needs the stored values must copy the tables before the call.
  void run(int best_var, int option, int rows, int im3, int df,
           line_output& report, line_output& records) {
    // The extents must agree with the sizes the constructor gave the vectors; a new dimension has
    // to be changed in both places.
    bibrez({store.data(), m, m, l + 1}, {partner.data(), m, m},
           {crit.data(), m, m}, m, l + 1, best_var, option, rows,
           {range.data(), 2, m + 1}, l, m + 1, im3, df, report, records);
  }
  int m;
  int l;
  // Layout m by m by (l + 1), which the strides in a() repeat.
  std::vector<double> store;
  std::vector<int> partner;
  std::vector<double> crit;
  // Two numbers for each of the m + 1 columns: the variables first, the output last.
  std::vector<double> range;
};

// ---------------------------------------------------------------------------
// Back-transformation.  m = 3 with ranges (rho, mu): x1 (2, 1), x2 (4, 3),
// x3 (0.5, -2), y (2, 5).  Every expected value is worked out by hand and is
// exact in binary, e.g. for L = 6, row 1, pair (1, 2), a = (1,2,4,8,4,16):
//   y' = 1 + (x1-1) + (x2-3) + (x1-1)(x2-3) + (x1-1)^2 + (x2-3)^2
//      = 10 - 4 x1 - 6 x2 + x1 x2 + x1^2 + x2^2,
// and with R = 1 the output step gives 2 y' + 5 = (25, -8, -12, 2, 2, 2).
struct entry {
  // Row r, variable i and partner j, as p() and a() index them.
  int r;
  int i;
  int j;
  // Shorter initialisers are filled up with zeros; only the first l values are stored and
  // compared, so the L = 3 cases list three.
  double before[6];
  double after[6];
};
struct transform_case {
  const char* name;
  int l;
  // The values of im3 that must all give the same result; {1, 2, -1} shows that only zero against
  // nonzero matters, not size or sign.
  std::vector<int> im3s;
  // R, the number of rows passed to bibrez. It may be smaller than the highest row among the
  // entries, which is how a case shows that rows above R stay as they were.
  int rows;
  std::vector<entry> entries;
};

// Row 1 takes its inputs in deck units, row R gives its result in output units, and with R = 1
// both steps fall on the same row. The cases vary L, R and im3 so that each step shows up alone
// and combined.
TEST(Bibrez, back_transformation_gives_deck_and_output_units) {
  // The first entry traced: with u = (x1-1)/2 and v = (x2-3)/4, 1 + 2u + 4v is -3 + x1 + x2, and 2
  // y' + 5 makes it (-1, 2, 2). For x3 without a partner, (x3+2)/0.5 = 2 x3 + 4 becomes (13, 4,
  // 0).
  static const transform_case cases[] = {
      {"L3 R1, partner and partner 0",
       3,
       {0},
       1,
       {{1, 1, 2, {1, 2, 4}, {-1, 2, 2}},
        {1, 2, 0, {0, 1, 0}, {3.5, 0.5, 0}},
        {1, 3, 0, {0, 1, 0}, {13, 4, 0}}}},
      {"L4 R1, cross term both ways",
       4,
       {0},
       1,
       {{1, 1, 2, {1, 2, 4, 8}, {5, -4, 0, 2}},
        {1, 2, 1, {1, 4, 2, 8}, {5, 0, -4, 2}}}},
      {"L5 R1, u square and cross",
       5,
       {0},
       1,
       {{1, 1, 2, {1, 2, 4, 8, 4}, {7, -8, 0, 2, 2}},
        {1, 2, 0, {0, 1, 0, 0, 0}, {3.5, 0.5, 0, 0, 0}}}},
      {"L6 R1, full quadratic, partner itself",
       6,
       {0},
       1,
       {{1, 1, 2, {1, 2, 4, 8, 4, 16}, {25, -8, -12, 2, 2, 2}},
        {1, 2, 2, {1, 4, 4, 16, 16, 16}, {49, -16, -16, 2, 2, 2}}}},
      {"L6 R2 im3=0: row 2 only scaled to output units",
       6,
       {0},
       2,
       {{1, 1, 2, {1, 2, 4, 8, 4, 16}, {10, -4, -6, 1, 1, 1}},
        {1, 2, 2, {1, 4, 4, 16, 16, 16}, {22, -8, -8, 1, 1, 1}},
        {2, 1, 2, {1, 2, 3, 4, 5, 6}, {7, 4, 6, 8, 10, 12}},
        {2, 2, 1, {0.5, 1, 1, 1, 1, 1}, {6, 2, 2, 2, 2, 2}}}},
      // Row 2, pair (1, 2), v = x2 = 4 v' + 3:
      //   1 + 2u + (x2-3) + 2u(x2-3) + 4u^2 + (x2-3)^2
      //   = 7 - 4u - 5 x2 + 2 u x2 + 4u^2 + x2^2, then 2 y' + 5.
      {"L6 R2 im3 nonzero: second input of row 2 in deck units",
       6,
       {1, 2, -1},
       2,
       {{1, 1, 2, {1, 2, 4, 8, 4, 16}, {10, -4, -6, 1, 1, 1}},
        {1, 2, 2, {1, 4, 4, 16, 16, 16}, {22, -8, -8, 1, 1, 1}},
        {2, 1, 2, {1, 2, 4, 8, 4, 16}, {19, -8, -10, 4, 8, 2}},
        {2, 2, 0, {0, 1, 0, 0, 0, 0}, {5, 2, 0, 0, 0, 0}}}},
      {"L4 R3 im3 nonzero: half cross in rows 2 and 3",
       4,
       {1, 2},
       3,
       {{3, 1, 3, {1, 2, 0.5, 1}, {11, 12, 2, 4}},
        {2, 2, 2, {1, 1, 4, 4}, {-2, -2, 1, 1}},
        {1, 1, 2, {1, 2, 4, 8}, {0, -2, 0, 1}}}},
      {"L4 R3 im3=0: rows 2..R-1 keep their coefficients",
       4,
       {0},
       3,
       {{3, 1, 3, {1, 2, 0.5, 1}, {7, 4, 1, 2}},
        {2, 2, 2, {1, 1, 4, 4}, {1, 1, 4, 4}},
        {1, 1, 2, {1, 2, 4, 8}, {0, -2, 0, 1}}}},
      {"L4 R2 im3=1: the row above R is not touched",
       4,
       {1},
       2,
       {{3, 1, 3, {1, 2, 0.5, 1}, {1, 2, 0.5, 1}},
        {2, 2, 2, {1, 1, 4, 4}, {1, -4, 2, 2}},
        {1, 1, 2, {1, 2, 4, 8}, {0, -2, 0, 1}}}},
      {"L5 R2 im3=1: u square of row 2 keeps its units",
       5,
       {1},
       2,
       {{2, 3, 1, {1, 1, 2, 2, 7}, {5, 0, 2, 2, 14}},
        {1, 3, 0, {0, 1, 0, 0, 0}, {4, 2, 0, 0, 0}}}},
      {"L3 R2 im3=1",
       3,
       {1},
       2,
       {{2, 1, 2, {1, 1, 4}, {1, 2, 2}}, {1, 1, 2, {1, 2, 4}, {-3, 1, 1}}}},
  };
  for (const transform_case& tc : cases) {
    for (const int im3 : tc.im3s) {
      // Built anew for each im3, since the run overwrites the coefficients.
      tables t{3, tc.l};
      t.set_range(1, 2.0, 1.0);
      t.set_range(2, 4.0, 3.0);
      t.set_range(3, 0.5, -2.0);
      // With m = 3, column 4 is the output's range, not a fourth variable.
      t.set_range(4, 2.0, 5.0);
      for (const entry& e : tc.entries) {
        t.p(e.r, e.i) = e.j;
        for (int k = 1; k <= tc.l; ++k) {
          t.a(e.r, e.i, k) = e.before[k - 1];
        }
        // A residual unlike the coefficients: if a loop over the terms ran one too far and scaled
        // it, the check after the run would see it.
        t.a(e.r, e.i, tc.l + 1) = 0.75;
      }
      string_output report;
      string_output records;
      // Option 2 lists no descriptions, so records must stay empty while the coefficients are
      // still rewritten.
      t.run(1, 2, tc.rows, im3, 4, report, records);
      for (const entry& e : tc.entries) {
        for (int k = 1; k <= tc.l; ++k) {
          // Exact comparison is meant: the ranges and coefficients are chosen so that no step
          // rounds.
          EXPECT_EQ(t.a(e.r, e.i, k), e.after[k - 1])
              << tc.name << ", im3 " << im3 << ", row " << e.r << ", var "
              << e.i << ", a" << k;
        }
        EXPECT_EQ(t.a(e.r, e.i, tc.l + 1), 0.75)
            << tc.name << ": residual changed";
      }
      EXPECT_TRUE(records.text.empty()) << tc.name;
    }
  }
}

// ---------------------------------------------------------------------------
// Property: feeding deck-unit arguments through the rewritten descriptions,
// each row fed the outputs of the row below as they are, gives the model
// outputs in output units.

double poly(int l, const double* a, double u, double v) {
  // The order of the terms is that of the coefficients a1 to a6. A smaller l cuts the list from
  // the end: L = 4 keeps the cross term, L = 5 adds the square of u, L = 6 that of v. l may not
  // exceed 6.
  const double terms[6] = {1.0, u, v, u * v, u * u, v * v};
  double s = 0.0;
  for (int k = 0; k < l; ++k) {
    s += a[k] * terms[k];
  }
  return s;
}

// Two evaluations run side by side: the stored coefficients on normalised inputs, and the
// rewritten ones on deck values. Only the outputs of the top row are compared, after the first has
// been scaled by the output's range.
TEST(Bibrez, rewritten_descriptions_reproduce_the_model_in_data_units) {
  constexpr int m = 3;
  // Place 0 is a filler so that the indices count from 1; place m + 1 = 4 belongs to the output.
  const double rho[m + 2] = {0, 3.5, 0.25, 12.0, 7.0};
  const double mu[m + 2] = {0, -1.5, 10.0, 100.0, -3.0};
  // Partners by row: a pair, the pair with itself, none.
  const int partners[3][m] = {{2, 2, 0}, {3, 0, 1}, {1, 3, 2}};
  unsigned seed = 12345;
  // A fixed sequence, so a failure repeats. The remainder runs from 0 to 4000, which gives values
  // from -2 to 2 in steps of 0.001; the unsigned arithmetic wraps by definition.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<double>((seed >> 8) % 4001u) / 1000.0 - 2.0;
  };
  for (int l = 3; l <= 6; ++l) {
    for (const int im3 : {0, 1}) {
      for (int rows = 1; rows <= 3; ++rows) {
        tables t{m, l};
        for (int k = 1; k <= m + 1; ++k) {
          t.set_range(k, rho[k], mu[k]);
        }
        for (int r = 1; r <= 3; ++r) {
          for (int i = 1; i <= m; ++i) {
            t.p(r, i) = partners[r - 1][i - 1];
            for (int k = 1; k <= l; ++k) {
              t.a(r, i, k) = next();
            }
            // Without a partner the description is the identity (0, 1, 0, ...): it hands its first
            // input on. The random numbers are drawn first all the same.
            if (t.p(r, i) == 0) {
              for (int k = 1; k <= l; ++k) {
                t.a(r, i, k) = k == 2 ? 1.0 : 0.0;
              }
            }
          }
        }
        // A full copy, vectors included, because the run rewrites t in place and the normalised
        // side needs the old coefficients.
        tables before = t;
        string_output report;
        string_output records;
        t.run(1, 2, rows, im3, 4, report, records);
        for (int point = 0; point < 5; ++point) {
          double x[m + 1];
          for (int k = 1; k <= m; ++k) {
            // next() lies in [-2, 2], so the normalised value lies between -0.1 and 1.1: the range
            // itself and a little beyond both ends.
            x[k] = mu[k] + rho[k] * (0.5 + 0.3 * next());
          }
          // Normalised model, as the rows computed it.
          double norm[m + 1];
          double deck[m + 1];
          // The new outputs are kept apart until the row is done. In row 2 variable 3 has partner
          // 1, and with im3 = 0 it must read row 1's output for variable 1, not the one just
          // computed.
          double norm_next[m + 1];
          double deck_next[m + 1];
          for (int r = 1; r <= rows; ++r) {
            for (int i = 1; i <= m; ++i) {
              const int j = t.p(r, i);
              double a0[6];
              double a1[6];
              for (int k = 1; k <= l; ++k) {
                a0[k - 1] = before.a(r, i, k);
                a1[k - 1] = t.a(r, i, k);
              }
              double u0, v0, u1, v1;
              if (r == 1) {
                u0 = (x[i] - mu[i]) / rho[i];
                u1 = x[i];
                // The test for 0 must come before the indexing: x[0] is never set and rho[0] is
                // zero.
                v0 = j == 0 ? 0.0 : (x[j] - mu[j]) / rho[j];
                v1 = j == 0 ? 0.0 : x[j];
              } else {
                u0 = norm[i];
                u1 = deck[i];
                // With im3 = 0 the second input is the partner's output from the row below;
                // otherwise it is the original variable x_j, which the rewritten description takes
                // in deck units.
                if (im3 == 0) {
                  v0 = j == 0 ? 0.0 : norm[j];
                  v1 = j == 0 ? 0.0 : deck[j];
                } else {
                  v0 = j == 0 ? 0.0 : (x[j] - mu[j]) / rho[j];
                  v1 = j == 0 ? 0.0 : x[j];
                }
              }
              norm_next[i] = poly(l, a0, u0, v0);
              deck_next[i] = poly(l, a1, u1, v1);
            }
            for (int i = 1; i <= m; ++i) {
              norm[i] = norm_next[i];
              deck[i] = deck_next[i];
            }
          }
          for (int i = 1; i <= m; ++i) {
            // With R = 1 this checks the input and output steps together; with more rows the lower
            // ones must pass normalised values upward for the result to agree.
            const double expected = rho[m + 1] * norm[i] + mu[m + 1];
            // Rounding differs between the two routes, so the tolerance is relative for large
            // values and 1e-9 near zero.
            EXPECT_NEAR(deck[i], expected, 1e-9 * (1.0 + std::fabs(expected)))
                << "L " << l << ", im3 " << im3 << ", R " << rows << ", var "
                << i;
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Table of models and records.  m = 3, R = 3, L = 3; every range is 1 and
// every minimum 0, so the rewrite leaves the coefficients as stored:
// variable i of row r is (10r+i, 0.5, -1.0) with a partner, (0, 1, 0) without
// one; residual 4 r^2 with DF = 4 gives the error r; criterion r + i/10.
// Partners: row 3: 1-3, 2-1, 3-2; row 2: 1-3, 2-0, 3-1; row 1: 1-2, 2-0, 3-3.

// Header: the texts in columns 5-8, 21-32 and 95-118.
const std::string header_line =
    dosfile::to_cp866("    ПАРА" + std::string(12, ' ') + "КОЭФФИЦИЕНТЫ" +
                      std::string(62, ' ') + "СКО.ОБ. И ПР. ЗНАЧ.КРИТ.\r\n");
// Only the Cyrillic text needs converting; r is an ASCII digit, the same byte in CP866.
std::string row_line(char r) {
  return dosfile::to_cp866(" РЯД  ") + r + "\r\n";
}

// Model line and record of variable i in row r, written out by hand.
struct listed_line {
  // Row and variable are the key by which the option test picks the lines it expects.
  int r;
  int i;
  const char* line;
  const char* record;
};
// Fields of 14 (model line) and 12 (record) columns.
#define Z14 "    .00000    "
// Macros rather than constants, because adjacent string literals join only when they are literals.
// The four trailing blanks stand where G editing would put an exponent.
#define HALF14 "    .50000    "
#define MONE14 "   -1.0000    "
#define ONE14 "    1.0000    "
#define Z12 "  .00000    "
#define HALF12 "  .50000    "
#define MONE12 " -1.0000    "
#define ONE12 "  1.0000    "
// Six coefficients are shown although L = 3; the last three are zeros. After them the model line
// has the error and the criterion: for row 3, variable 1, sqrt(36 / 4) = 3 and 3 + 1/10 = 3.1. The
// record leaves both out and starts with the row number.
const listed_line table_lines[] = {
    {3, 1,
     "   1   3"
     "    31.000    " HALF14 MONE14 Z14 Z14 Z14 "    3.0000    "
     "    3.1000    "
     "\r\n",
     " 3 1 3"
     "  31.000    " HALF12 MONE12 Z12 Z12 Z12 "\r\n"},
    {3, 2,
     "   2   1"
     "    32.000    " HALF14 MONE14 Z14 Z14 Z14 "    3.0000    "
     "    3.2000    "
     "\r\n",
     " 3 2 1"
     "  32.000    " HALF12 MONE12 Z12 Z12 Z12 "\r\n"},
    {3, 3,
     "   3   2"
     "    33.000    " HALF14 MONE14 Z14 Z14 Z14 "    3.0000    "
     "    3.3000    "
     "\r\n",
     " 3 3 2"
     "  33.000    " HALF12 MONE12 Z12 Z12 Z12 "\r\n"},
    {2, 1,
     "   1   3"
     "    21.000    " HALF14 MONE14 Z14 Z14 Z14 "    2.0000    "
     "    2.1000    "
     "\r\n",
     " 2 1 3"
     "  21.000    " HALF12 MONE12 Z12 Z12 Z12 "\r\n"},
    {2, 2,
     "   2   0" Z14 ONE14 Z14 Z14 Z14 Z14 "    2.0000    "
     "    2.2000    "
     "\r\n",
     " 2 2 0" Z12 ONE12 Z12 Z12 Z12 Z12 "\r\n"},
    {2, 3,
     "   3   1"
     "    23.000    " HALF14 MONE14 Z14 Z14 Z14 "    2.0000    "
     "    2.3000    "
     "\r\n",
     " 2 3 1"
     "  23.000    " HALF12 MONE12 Z12 Z12 Z12 "\r\n"},
    {1, 1,
     "   1   2"
     "    11.000    " HALF14 MONE14 Z14 Z14 Z14 "    1.0000    "
     "    1.1000    "
     "\r\n",
     " 1 1 2"
     "  11.000    " HALF12 MONE12 Z12 Z12 Z12 "\r\n"},
    {1, 2,
     "   2   0" Z14 ONE14 Z14 Z14 Z14 Z14 "    1.0000    "
     "    1.2000    "
     "\r\n",
     " 1 2 0" Z12 ONE12 Z12 Z12 Z12 Z12 "\r\n"},
    {1, 3,
     "   3   3"
     "    13.000    " HALF14 MONE14 Z14 Z14 Z14 "    1.0000    "
     "    1.3000    "
     "\r\n",
     " 1 3 3"
     "  13.000    " HALF12 MONE12 Z12 Z12 Z12 "\r\n"},
};
#undef Z14
#undef HALF14
#undef MONE14
#undef ONE14
#undef Z12
#undef HALF12
#undef MONE12
#undef ONE12

// Guards the hand-written lines: 2I4 + 8G14.5 and 3I2 + 6G12.5 columns.
TEST(Bibrez, hand_written_lines_have_their_widths) {
  // The widths come to 122 and 80 characters with the CR LF. A blank lost in the table shows up
  // here and not as a puzzling difference in the listing tests.
  for (const listed_line& ll : table_lines) {
    EXPECT_EQ(std::string{ll.line}.size(), 8u + 8u * 14u + 2u) << ll.line;
    EXPECT_EQ(std::string{ll.record}.size(), 6u + 6u * 12u + 2u) << ll.record;
  }
}

tables listing_tables() {
  tables t{3, 3};
  for (int k = 1; k <= 4; ++k) {
    t.set_range(k, 1.0, 0.0);
  }
  // Written from row 1 up, while the listing runs from row 3 down.
  const int partners[3][3] = {{2, 0, 3}, {3, 0, 1}, {3, 1, 2}};
  for (int r = 1; r <= 3; ++r) {
    for (int i = 1; i <= 3; ++i) {
      const int j = partners[r - 1][i - 1];
      t.p(r, i) = j;
      t.a(r, i, 1) = j == 0 ? 0.0 : 10.0 * r + i;
      t.a(r, i, 2) = j == 0 ? 1.0 : 0.5;
      t.a(r, i, 3) = j == 0 ? 0.0 : -1.0;
      // Divided by DF = 4 this is r * r, so the error printed is r itself, as long as the tests
      // pass df = 4 and the output's rho is 1.
      t.a(r, i, 4) = 4.0 * r * r;
      t.c(r, i) = r + i / 10.0;
    }
  }
  return t;
}

// Option 1 follows the partners down from the best variable. For best 2, row 3 lists 2 with
// partner 1, so row 2 lists 1 and 2; there 1 has partner 3 and 2 has none, so row 1 lists 1, 2 and
// 3.
TEST(Bibrez, option_selects_the_listed_descriptions) {
  struct row {
    const char* name;
    int option;
    int best_var;
    std::vector<int> listed[3];  // rows 3, 2, 1
  };
  static const row rows[] = {
      {"im9 = 0: everything", 0, 1, {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}},
      {"im9 = -1: everything", -1, 2, {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}},
      {"im9 = 1, best 1: marked twice, listed once",
       1,
       1,
       {{1}, {1, 3}, {1, 3}}},
      {"im9 = 1, best 2: partner 0 marks only itself",
       1,
       2,
       {{2}, {1, 2}, {1, 2, 3}}},
      {"im9 = 1, no best variable: nothing marked", 1, 0, {{}, {}, {}}},
      {"im9 = 2: row lines only", 2, 1, {{}, {}, {}}},
      {"im9 = 7: row lines only", 7, 1, {{}, {}, {}}},
  };
  for (const row& c : rows) {
    tables t = listing_tables();
    string_output report;
    string_output records;
    t.run(c.best_var, c.option, 3, 0, 4, report, records);
    std::string want_report = header_line;
    std::string want_records;
    for (int r = 3; r >= 1; --r) {
      // The row line is expected even where nothing is listed under it.
      want_report += row_line(static_cast<char>('0' + r));
      for (const int i : c.listed[3 - r]) {
        // Looking the lines up by row and variable keeps report and records in step: each listed
        // description adds one line to both.
        for (const listed_line& ll : table_lines) {
          if (ll.r == r && ll.i == i) {
            want_report += ll.line;
            want_records += ll.record;
          }
        }
      }
    }
    EXPECT_EQ(report.text, want_report) << c.name;
    EXPECT_EQ(records.text, want_records) << c.name;
  }
}

// best_var is 0 as well, so option 1 has neither a row nor a variable to start from.
TEST(Bibrez, no_kept_row_writes_the_header_only) {
  for (const int option : {0, 1, 2}) {
    tables t = listing_tables();
    string_output report;
    string_output records;
    t.run(0, option, 0, 0, 4, report, records);
    EXPECT_EQ(report.text, header_line) << "im9 " << option;
    EXPECT_EQ(records.text, "") << "im9 " << option;
  }
}

// A residual sum of -4.0 with DF = 4 and rho_y = 2.0 gives the error
// 2.0 * sqrt(-(-4/4)) = 2.0, the same as +4.0.  R = 1: the output step
// doubles the coefficients.
TEST(Bibrez, negative_residual_is_taken_by_its_magnitude) {
  tables t{2, 3};
  t.set_range(1, 1.0, 0.0);
  t.set_range(2, 1.0, 0.0);
  // With m = 2 the output's range is column 3.
  t.set_range(3, 2.0, 0.0);
  t.p(1, 1) = 2;
  t.a(1, 1, 1) = 0.5;
  t.a(1, 1, 2) = 1.0;
  t.a(1, 1, 3) = 1.0;
  t.a(1, 1, 4) = -4.0;
  t.c(1, 1) = 0.5;
  // The first and third coefficients stay at the zeros of the constructor, so this is the
  // identity, and the output step makes it (0, 2, 0).
  t.p(1, 2) = 0;
  t.a(1, 2, 2) = 1.0;
  t.a(1, 2, 4) = 4.0;
  t.c(1, 2) = -2.0;
  string_output report;
  string_output records;
  t.run(1, 0, 1, 0, 4, report, records);
  const std::string z14 = "    .00000    ";
  const std::string z12 = "  .00000    ";
  // The criteria 0.5 and -2.0 appear as stored: the output's rho scales the coefficients and the
  // error but not them. Several 14-column fields are run together in one literal here.
  EXPECT_EQ(report.text,
            header_line + row_line('1') +
                "   1   2    1.0000        2.0000        2.0000    " + z14 +
                z14 + z14 + "    2.0000        .50000    \r\n" + "   2   0" +
                z14 + "    2.0000    " + z14 + z14 + z14 + z14 +
                "    2.0000       -2.0000    \r\n");
  EXPECT_EQ(records.text, " 1 1 2  1.0000      2.0000      2.0000    " + z12 +
                              z12 + z12 + "\r\n" + " 1 2 0" + z12 +
                              "  2.0000    " + z12 + z12 + z12 + z12 + "\r\n");
}

}  // namespace
}  // namespace kerun2
