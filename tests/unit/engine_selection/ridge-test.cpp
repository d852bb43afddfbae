// The ridge term of the fits (engine_rules::ridge): G(i,i) + ridge on the
// diagonal of terms 2..L of the normal equations, never on the constant's,
// and the residual sum of the coefficients found.  lsqfit and the pair
// lanes of every instruction set against values worked out by hand and
// against a direct solve of the ridge's normal equations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine_paths.h"
#include "pair_lanes.h"
#include "point_tables.h"
#include "selection.h"

namespace kerun2 {
namespace {

using point = std::vector<double>;  // the L terms, then y

std::vector<double> fit(int l, const std::vector<point>& points, float ridge) {
  const int lp1 = l + 1;
  std::vector<double> design;
  for (const point& p : points) {
    design.insert(design.end(), p.begin(), p.end());
  }
  const int n = static_cast<int>(points.size());
  std::vector<double> result(lp1, -777.0);
  std::vector<double> work(lp1 * lp1, 0.0);
  lsqfit(n, lp1, lp1, /*outputs=*/1, {design.data(), lp1, n},
         {result.data(), lp1}, {work.data(), lp1, lp1}, l, 1, n, 0.001f, ridge);
  return result;
}

// y = 1 + 2u + 3v at the corners of the unit square.  With the terms
// centred, sum (u - 1/2)^2 = sum (v - 1/2)^2 = 1, their cross sum 0 and
// their sums with y 2 and 3: the ridge's coefficients are 2 / (1 + ridge)
// and 3 / (1 + ridge), the constant (14 - 2 b(2) - 2 b(3)) / 4; every step
// of the elimination is exact for ridges 0, 1 and 3.
const std::vector<point> square{
    {1, 0, 0, 1}, {1, 1, 0, 3}, {1, 0, 1, 4}, {1, 1, 1, 6}};

struct hand_case {
  float ridge;
  double expected[4];  // b(1..3), then the residual sum of those b
};

// The residual sums: with ridge 1 the outputs 2.25, 3.25, 3.75, 4.75 miss
// y by 1.25, 0.25, 0.25, 1.25 (3.25); with ridge 3 the outputs 2.875,
// 3.375, 3.625, 4.125 miss by 1.875, 0.375, 0.375, 1.875 (7.3125).
const hand_case hand_cases[] = {
    {0.0f, {1.0, 2.0, 3.0, 0.0}},
    {1.0f, {2.25, 1.0, 1.5, 3.25}},
    {3.0f, {2.875, 0.5, 0.75, 7.3125}},
};

TEST(Ridge, lsqfit_gives_the_hand_worked_coefficients) {
  for (const hand_case& c : hand_cases) {
    const std::vector<double> got = fit(3, square, c.ridge);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(got[k], c.expected[k])
          << "ridge " << c.ridge << ", element " << k + 1;
    }
  }
}

// The pair (u, v) of a deck whose training and checking positions are both
// the square's corners, on the lanes of every instruction set: the training
// and checking fits of partner 2 of variable 1 are the hand-worked ones.
TEST(Ridge, the_lanes_give_the_hand_worked_coefficients) {
  engine_paths::guard guard;
  for (int option = 0; option <= 1; ++option) {
    for (const hand_case& c : hand_cases) {
      point_tables d;
      d.size(8, 3, 3);
      d->n = 8;
      d->mp1 = 3;
      d->m = 2;
      d->na = 4;
      d->nb = 4;
      d->l = 3;
      const mat1<double> x = d->x_view();
      const mat1<double> w = d->work_view();
      for (int q = 1; q <= 8; ++q) {
        const point& p = square[static_cast<std::size_t>((q - 1) % 4)];
        d->point_order[q - 1] = q;
        for (int k = 1; k <= 3; ++k) {
          x(q, k) = p[static_cast<std::size_t>(k)];
          w(k, q) = p[static_cast<std::size_t>(k)];
        }
      }
      pair_lanes_area area(2, 8);
      const int criterion = 4;  // the checking fit, no sums over points
      pair_lanes_row(area.work(),
                     {d->x, d->work_data, d->point_order, option, 3, 2, 8, 4, 4,
                      3, criterion, 0.0, 0.001f, c.ridge});
      for (const engine_paths::path& path : engine_paths::lanes) {
        pair_lane_group g;
        pair_lanes_group(area.work(), path.set, 1, 1, g);
        for (int k = 0; k < 4; ++k) {
          const std::string what = std::string(path.name) + " option " +
                                   std::to_string(option) + " ridge " +
                                   std::to_string(c.ridge) + ", element " +
                                   std::to_string(k + 1);
          EXPECT_EQ(g.coef_train[1][k], c.expected[k]) << what;
          EXPECT_EQ(g.coef_check[1][k], c.expected[k]) << what;
        }
      }
    }
  }
}

// The ridge's normal equations (X'X + ridge D) b = X'y, D = diag(0, 1, ...,
// 1), built and solved by Gaussian elimination with partial pivoting in long
// double; and the residual sum of b over the points.
std::vector<double> direct_solve(int l, const std::vector<point>& points,
                                 double ridge) {
  std::vector<std::vector<long double>> a(
      static_cast<std::size_t>(l), std::vector<long double>(l + 1, 0.0L));
  for (const point& p : points) {
    for (int i = 0; i < l; ++i) {
      for (int j = 0; j <= l; ++j) {
        a[i][j] += static_cast<long double>(p[i]) * p[j];
      }
    }
  }
  for (int i = 1; i < l; ++i) {
    a[i][i] += ridge;
  }
  for (int c = 0; c < l; ++c) {
    int pivot = c;
    for (int r = c + 1; r < l; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) {
        pivot = r;
      }
    }
    std::swap(a[c], a[pivot]);
    for (int r = 0; r < l; ++r) {
      if (r != c) {
        const long double f = a[r][c] / a[c][c];
        for (int j = c; j <= l; ++j) {
          a[r][j] -= f * a[c][j];
        }
      }
    }
  }
  std::vector<double> b(static_cast<std::size_t>(l + 1), 0.0);
  for (int i = 0; i < l; ++i) {
    b[i] = static_cast<double>(a[i][l] / a[i][i]);
  }
  long double rss = 0.0L;
  for (const point& p : points) {
    long double e = p[static_cast<std::size_t>(l)];
    for (int i = 0; i < l; ++i) {
      e -= static_cast<long double>(b[i]) * p[i];
    }
    rss += e * e;
  }
  b[static_cast<std::size_t>(l)] = static_cast<double>(rss);
  return b;
}

// A full quadratic description 1, u, v, uv, u^2, v^2 of 12 points, y with
// an irregular part so that no ridge fits it exactly.
std::vector<point> quadratic_points() {
  std::vector<point> pts;
  for (int n = 0; n < 12; ++n) {
    const double u = 0.05 + 0.9 * std::fmod(n * 0.618034, 1.0);
    const double v = 0.05 + 0.9 * std::fmod(n * 0.414214 + 0.3, 1.0);
    const double y = 0.5 - u + 2.0 * v + 0.25 * u * v + 1.5 * u * u -
                     0.75 * v * v + 0.05 * std::sin(7.0 * n);
    pts.push_back({1.0, u, v, u * v, u * u, v * v, y});
  }
  return pts;
}

// u and 2u: without the ridge the second is dropped; with it both are
// kept, the shares 1 : 2 of the penalised solution.
const std::vector<point> collinear{
    {1, 0, 0, 1}, {1, 1, 2, 9}, {1, 2, 4, 17}, {1, 3, 6, 25}};

TEST(Ridge, lsqfit_agrees_with_a_direct_solve_and_shrinks_as_the_ridge_grows) {
  const float ridges[] = {0.0f, 0.001f, 0.1f, 1.0f, 10.0f};
  double last_norm = INFINITY;
  double last_rss = -1.0;
  for (const float ridge : ridges) {
    const std::vector<double> got = fit(6, quadratic_points(), ridge);
    const std::vector<double> want =
        direct_solve(6, quadratic_points(), static_cast<double>(ridge));
    double norm = 0.0;
    for (int k = 0; k < 6; ++k) {
      EXPECT_NEAR(got[k], want[k], 1e-9) << "ridge " << ridge << " b" << k + 1;
      norm += k > 0 ? got[k] * got[k] : 0.0;
    }
    EXPECT_NEAR(got[6], want[6], 1e-12) << "ridge " << ridge;
    // The terms' coefficients shrink, the residual sum grows.
    EXPECT_LT(norm, last_norm) << "ridge " << ridge;
    EXPECT_GT(got[6], last_rss) << "ridge " << ridge;
    last_norm = norm;
    last_rss = got[6];
  }

  // y = 1 + 8u: the shares of 8 are 8/5 and 16/5 at no ridge, shrunk by
  // 25 / (25 + ridge); with ridge 15, 1 and 2, the constant 5.5.
  const std::vector<double> plain = fit(3, collinear, 0.0f);
  EXPECT_EQ(plain[2], 0.0);
  const std::vector<double> kept = fit(3, collinear, 15.0f);
  const std::vector<double> want = direct_solve(3, collinear, 15.0);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(kept[k], want[k], 1e-12) << "b" << k + 1;
  }
  EXPECT_NEAR(kept[0], 5.5, 1e-12);
  EXPECT_NEAR(kept[1], 1.0, 1e-12);
  EXPECT_NEAR(kept[2], 2.0, 1e-12);
}

}  // namespace
}  // namespace kerun2
