// lsqfit: least-squares fit with stepwise elimination of collinear terms.
//
// Expected doubles were worked out by hand where the arithmetic is exact and
// otherwise by a separate step-by-step calculation of the elimination, then
// checked against the exact least-squares solution.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "fl32.h"
#include "selection.h"

namespace kerun2 {
namespace {

using point = std::vector<double>;  // the L terms, then y

struct fit_case {
  const char* description;
  int l;
  std::vector<point> points;  // working positions 1..N
  int k1;
  int k2;
  float tol;
  std::vector<double> expected;  // L coefficients, residual sum
};

// Runs lsqfit on the points and returns the L+1 results; the result vector
// has a sentinel after element L+1 that must stay untouched.
std::vector<double> fit(const fit_case& c) {
  const int lp1 = c.l + 1;
  std::vector<double> design;
  for (const point& p : c.points) {
    design.insert(design.end(), p.begin(), p.end());
  }
  std::vector<double> result(lp1 + 1, -777.0);
  std::vector<double> work(lp1 * lp1, -777.0);
  const int n = static_cast<int>(c.points.size());
  lsqfit(n, lp1, lp1, /*outputs=*/1, {design.data(), lp1, n},
         {result.data(), lp1 + 1}, {work.data(), lp1, lp1}, c.l, c.k1, c.k2,
         c.tol);
  EXPECT_EQ(result[lp1], -777.0) << c.description;
  result.resize(lp1);
  return result;
}

// y = 1 + 2u + 3v + 0.25uv + 1.5u^2 - 0.75v^2 with terms 1, u, v, uv, u^2,
// v^2 and noise of +-0.01, at positions 3..10; the points around the range
// are junk that must not enter the sums.
std::vector<point> quadratic_points() {
  static const double uv[8][2] = {{0.1, 0.9}, {0.2, 0.4}, {0.3, 0.8},
                                  {0.5, 0.1}, {0.7, 0.6}, {0.9, 0.3},
                                  {0.4, 0.5}, {0.6, 0.95}};
  static const double c[6] = {0.5, -1.0, 2.0, 0.25, 1.5, -0.75};
  const point junk(7, 7.0);
  std::vector<point> pts{junk, junk};
  for (int n = 0; n < 8; ++n) {
    const double u = uv[n][0];
    const double v = uv[n][1];
    point t{1.0, u, v, u * v, u * u, v * v};
    double y = 0.0;
    for (int k = 0; k < 6; ++k) {
      y += t[k] * c[k];
    }
    t.push_back(y + (n % 2 == 0 ? 0.01 : -0.01));
    pts.push_back(t);
  }
  pts.push_back(junk);
  return pts;
}

// Two points (1, x | 1) and (0, y | 1): G(1,1) = 1, U(1,2) = x, and x, y are
// chosen so that G(2,2) = x*x + y*y = 1.0 and the ratio 1 - x*x is exactly
// `ratio`.
std::vector<point> ratio_points(double x, double y) {
  return {{1.0, x, 1.0}, {0.0, y, 1.0}};
}

TEST(Lsqfit, table_of_designs) {
  const float tol = 0.001f;
  static const fit_case cases[] = {
      {"well conditioned, y = 1 + 2u + 3v exactly",
       3,
       {{1, 0, 0, 1}, {1, 1, 0, 3}, {1, 0, 1, 4}, {1, 1, 1, 6}, {1, 2, 1, 8}},
       1,
       5,
       tol,
       {0x1.0000000000000p+0, 0x1.ffffffffffffep+0, 0x1.8000000000003p+1,
        -0x1.4000000000000p-46}},
      {"full quadratic over positions 3..10 of 11",
       6,
       quadratic_points(),
       3,
       10,
       tol,
       {0x1.9567135108049p-2, -0x1.847b73898b381p-1, 0x1.1aa9677222262p+1,
        0x1.44785625c6910p-4, 0x1.57bfc0e2f44c8p+0, -0x1.b4c6e03684aaep-1,
        0x1.3fe9c73659300p-14}},
      {"term 3 = 2 * term 2: dropped, term 2 carries 2 + 2*3",
       3,
       {{1, 0, 0, 1}, {1, 1, 2, 9}, {1, 2, 4, 17}, {1, 3, 6, 25}},
       1,
       4,
       tol,
       {1.0, 8.0, 0.0, 0.0}},
      {"all-zero term 3: kept, zero pivot gives coefficient 1.0",
       3,
       {{1, 0, 0, 1}, {1, 1, 0, 3}, {1, 2, 0, 5}, {1, 3, 0, 7}},
       1,
       4,
       tol,
       {1.0, 2.0, 1.0, 0.0}},
      {"all-zero term 1: never dropped, U(1,.) = 1.0",
       3,
       {{0, 0, 1, 3}, {0, 1, 0, 2}, {0, 1, 1, 5}, {0, 2, 1, 7}},
       1,
       4,
       tol,
       {-4.0, 2.0, 3.0, 0.0}},
      {"empty range, L = 3",
       3,
       {{1, 2, 3, 4}, {5, 6, 7, 8}},
       2,
       1,
       tol,
       {0.0, 0.0, 1.0, 0.0}},
      {"empty range, L = 6",
       6,
       {point(7, 1.5)},
       2,
       1,
       tol,
       {0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0}},
      {"L = 1: the mean of y",
       1,
       {{1, 1}, {1, 2}, {1, 6}},
       1,
       3,
       tol,
       {3.0, 14.0}},
      {"ratio exactly the single-precision 0.001: kept",
       2,
       ratio_points(0x1.ffbe7296388acp-1, 0x1.030dc5513b1bap-5),
       1,
       2,
       tol,
       {-0x1.e9b61c3884e4ep+4, 0x1.f9f6e3cf76b52p+4, 0x1.dc00000000000p-45}},
      {"ratio between the 64-bit 0.001 and the single-precision one: dropped",
       2,
       ratio_points(0x1.ffbe72963892cp-1, 0x1.030dc5512b4bfp-5),
       1,
       2,
       tol,
       {1.0, 0.0, 1.0}},
  };
  for (const fit_case& c : cases) {
    const std::vector<double> got = fit(c);
    ASSERT_EQ(got.size(), c.expected.size()) << c.description;
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k], c.expected[k])
          << c.description << ", element " << k + 1;
    }
  }
}

TEST(Lsqfit, quadratic_fit_is_the_least_squares_solution) {
  // Exact least-squares solution of the quadratic design, from rational
  // arithmetic on the same points.
  static const double exact[6] = {0.395901014156996,  -0.7587543588064546,
                                  2.2082948024075892, 0.07921632434254519,
                                  1.3427696756445295, -0.8530798021842397};
  const fit_case c{"quadratic", 6, quadratic_points(), 3, 10, 0.001f, {}};
  const std::vector<double> got = fit(c);
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(got[k], exact[k], 1e-11) << "coefficient " << k + 1;
  }
  EXPECT_NEAR(got[6], 7.62732496233573e-05, 1e-15);
}

TEST(Lsqfit, tolerance_is_the_widened_single_precision_value) {
  EXPECT_EQ(sp_tol_0_001, 0.0010000000474974513);
  // The two ratio designs straddle it: 1 - x*x is the ratio.
  const double kept = 1.0 - 0x1.ffbe7296388acp-1 * 0x1.ffbe7296388acp-1;
  const double dropped = 1.0 - 0x1.ffbe72963892cp-1 * 0x1.ffbe72963892cp-1;
  EXPECT_EQ(kept, sp_tol_0_001);
  EXPECT_GT(dropped, 0.001);
  EXPECT_LT(dropped, sp_tol_0_001);
}

// A size that does not agree with the views is the caller's fault: it stops
// the run (an assertion where they are on, an internal error otherwise)
// instead of leaving the previous fit in the result.
TEST(Lsqfit, counts_that_disagree_with_the_views_stop_the_run) {
  std::vector<double> design(4 * 5, 1.0);
  std::vector<double> result(4, -777.0);
  std::vector<double> work(16, 0.0);
  const auto wrong_l = [&] {
    lsqfit(5, 4, 4, /*outputs=*/1, {design.data(), 4, 5}, {result.data(), 4},
           {work.data(), 4, 4}, /*l=*/4, 1, 5, 0.001f);
  };
  const auto short_design = [&] {
    lsqfit(5, 4, 4, /*outputs=*/1, {design.data(), 4, 4}, {result.data(), 4},
           {work.data(), 4, 4}, /*l=*/3, 1, 5, 0.001f);
  };
#ifdef NDEBUG
  EXPECT_THROW(wrong_l(), std::logic_error);
  EXPECT_THROW(short_design(), std::logic_error);
#else
  EXPECT_DEATH(wrong_l(), "agree");
  EXPECT_DEATH(short_design(), "agree");
#endif
  EXPECT_EQ(result[0], -777.0);
}

}  // namespace
}  // namespace kerun2
