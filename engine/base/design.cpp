#include "design.h"

#include "fixed_terms.h"

namespace kerun2 {

// The terms of every position for a fixed L, so that the row of one point
// is written without a loop.
template <int L>
static void fill_design(const mat1<const double>& xv,
                        const mat1<const double>& w, const mat1<double>& g,
                        int i, int j, int mp1, int n,
                        const vec1<const int>& order, int option) {
  for (int q = 1; q <= n; ++q) {
    const double u = w(i, q);
    const double v = option != 0 ? xv(order(q), j) : w(j, q);
    double* row = g.column(q);
    description_terms<L>(u, v, row);
    row[L] = w(mp1, q);
  }
}

void yy1(mat1<const double> x, mat1<double> design,
         mat1<const double> work_data, int i, int j, int l, int mp1, int n,
         int lp1, int outputs, vec1<const int> point_order, int option) {
  expect_agree(x.rows() == n && x.cols() == mp1, "yy1: x is N x (m+1)");
  expect_agree(work_data.rows() == mp1 && work_data.cols() == n,
               "yy1: work_data is (m+1) x N");
  expect_agree(lp1 == l + 1 && design.rows() == lp1 && design.cols() == n,
               "yy1: design is (L+1) x N");
  expect_agree(outputs == 1 && point_order.size() == n,
               "yy1: one output, N point numbers");
  with_terms(l, [&](auto terms) {
    fill_design<terms()>(x, work_data, design, i, j, mp1, n, point_order,
                         option);
  });
}

void apply_description(int l, int i, int mp1, mat1<double> new_vars,
                       vec1<const double> coef_all, mat1<const double> design,
                       int n, int lp1) {
  if (l < 1) {
    return;
  }
  expect_agree(new_vars.rows() == mp1 && new_vars.cols() == n,
               "apply_description: new_vars is (m+1) x N");
  expect_agree(lp1 == l + 1 && design.rows() == lp1 && design.cols() == n &&
                   coef_all.size() >= l,
               "apply_description: design is (L+1) x N");
  for (int q = 1; q <= n; ++q) {
    new_vars(i, q) = description_value(l, coef_all.data(), design.column(q));
  }
}

void description_terms(int l, double u, double v, double* terms) {
  with_terms(l, [&](auto count) { description_terms<count()>(u, v, terms); });
}

}  // namespace kerun2
