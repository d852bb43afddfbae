#include "design.h"

#include "fixed_terms.h"
#include "shared_data.h"

namespace kerun2 {

// The terms of every position for a fixed L, so that the row of one point
// is written without a loop.
template <int L>
static void fill_design(const mat1<const double>& xv,
                        const mat1<const double>& w, const mat1<double>& g,
                        int i, int j, int mp1, int n, const int* point_order,
                        int option) {
  for (int q = 1; q <= n; ++q) {
    const double u = w(i, q);
    const double v = option != 0 ? xv(point_order[q - 1], j) : w(j, q);
    double* row = g.column(q);
    description_terms<L>(u, v, row);
    row[L] = w(mp1, q);
  }
}

void yy1(const double* x, double* design, const double* work_data, int i, int j,
         int l, int mp1, int n, int lp1, int /*outputs*/,
         const int* point_order, int option) {
  const mat1<const double> xv{x, n, max_x_values};
  const mat1<const double> w{work_data, mp1, 4096};
  const mat1<double> g{design, lp1, 1400};
  with_terms(l, [&](auto terms) {
    fill_design<terms()>(xv, w, g, i, j, mp1, n, point_order, option);
  });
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
    nv(i, q) = description_value(l, coef_all, g.column(q));
  }
}

void description_terms(int l, double u, double v, double* terms) {
  with_terms(l, [&](auto count) { description_terms<count()>(u, v, terms); });
}

}  // namespace kerun2
