/*
 * Tabulates the terms of a two-variable model for each point and evaluates fitted coefficients on
 * that table. Column q holds the terms in rows 1..l and the last row of work_data in row l + 1, so
 * lp1 must be at least l + 1.
 */
#include "design.h"

#include "shared_data.h"

namespace kerun2 {

void yy1(const double* x, double* design, const double* work_data, int i,
         int j, int l, int mp1, int n, int lp1, int /*outputs*/,
         const int* point_order, int option) {
  const mat1<const double> xv{x, n, max_x_values};
  const mat1<const double> w{work_data, mp1, 4096};
  const mat1<double> g{design, lp1, 1400};
  for (int q = 1; q <= n; ++q) {
    const double u = w(i, q);
    const double v = option != 0 ? xv(point_order[q - 1], j) : w(j, q);
    // For u = 2 and v = 3 these are 1, 2, 3, 6, 4, 9; l takes the leading ones and must not exceed
    // 6.
    const double terms[6] = {1.0, u, v, u * v, u * u, v * v};
    for (int k = 1; k <= l; ++k) {
      g(k, q) = terms[k - 1];
    }
    g(l + 1, q) = w(mp1, q);
  }
}

void apply_description(int l, int i, int mp1, double* new_vars,
                       const double* coef_all, const double* design, int n,
                       int lp1) {
  if (l < 1) {
    return;
  }
  const mat1<double> nv{new_vars, mp1, 4096};
  const mat1<const double> g{design, lp1, 1400};
  for (int q = 1; q <= n; ++q) {
    double s = 0.0;
    for (int k = 1; k <= l; ++k) {
      s = s + coef_all[k - 1] * g(k, q);
    }
    nv(i, q) = s;
  }
}

}  // namespace kerun2
