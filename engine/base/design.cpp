/*
 * Builds the rows of a least-squares style table, the L terms of two variables followed by y, and
 * evaluates a description from such rows. yy1 fills the whole design and design_points any run of
 * positions; both check shapes and then share fill_design. with_terms turns the run-time l into a
 * constant, which selects the matching fill_design.
 */
#include "design.h"

#include <cstddef>

#include "fixed_terms.h"

namespace kerun2 {

// The terms and y of positions first..last for a fixed L, so that the row
// of one point is written without a loop; position q at
// points + (L+1) * (q - first).
template <int L>
static void fill_design(const mat1<const double>& xv,
                        const mat1<const double>& w, int i, int j, int mp1,
                        int first, int last, const vec1<const int>& order,
                        int option, double* points) {
  for (int q = first; q <= last; ++q) {
    const double u = w(i, q);
    // x is indexed by original point number, hence order(q), while w is already arranged by
    // position.
    const double v = option != 0 ? xv(order(q), j) : w(j, q);
    // The cast makes the product ptrdiff_t, so large tables don't overflow int. With L = 5 and
    // first = 3, position 5 starts at 6 * 2 = 12.
    double* row = points + static_cast<std::ptrdiff_t>(L + 1) * (q - first);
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
    // Starting at position 1 puts position q in column q of design.
    fill_design<terms()>(x, work_data, i, j, mp1, 1, n, point_order, option,
                         design.data());
  });
}

void design_points(mat1<const double> x, mat1<const double> work_data, int i,
                   int j, int l, int mp1, int first, int last,
                   vec1<const int> point_order, int option, double* points) {
  expect_agree(work_data.rows() == mp1 && x.cols() == mp1 &&
                   (last < first || (first >= 1 && last <= work_data.cols() &&
                                     last <= point_order.size())),
               "design_points: positions first..last of work_data");
  with_terms(l, [&](auto terms) {
    fill_design<terms()>(x, work_data, i, j, mp1, first, last, point_order,
                         option, points);
  });
}

void apply_description(int l, int i, int mp1, mat1<double> new_vars,
                       vec1<const double> coef_all, mat1<const double> design,
                       int n, int lp1) {
  // Without terms new_vars stays as it is, and the shapes aren't checked.
  if (l < 1) {
    return;
  }
  expect_agree(new_vars.rows() == mp1 && new_vars.cols() == n,
               "apply_description: new_vars is (m+1) x N");
  expect_agree(lp1 == l + 1 && design.rows() == lp1 && design.cols() == n &&
                   coef_all.size() >= l,
               "apply_description: design is (L+1) x N");
  for (int q = 1; q <= n; ++q) {
    // Writes row i alone; the other rows keep their values.
    new_vars(i, q) = description_value(l, coef_all.data(), design.column(q));
  }
}

// For callers that know l only at run time; it forwards to the fixed-size template.
void description_terms(int l, double u, double v, double* terms) {
  with_terms(l, [&](auto count) { description_terms<count()>(u, v, terms); });
}

}  // namespace kerun2
