/*
 * Finds each variable's maximum and minimum over the first t points, scales all n of its values
 * with them in place, then reports the ranges. The scaling can be spread over workers because an
 * item touches one column of x and one of var_range. The report and record lines are written
 * afterwards on the calling thread, in variable order. During this, row 1 of var_range holds
 * maxima; it becomes max - min only at the end.
 */
#include "normalise.h"

#include <string_view>

#include "fl32.h"
#include "workers.h"

namespace kerun2 {

namespace {
const line_description range_head{"(6X,'X MAX',12X,'X MIN')"};
const line_description range_line{"(2(4X,G13.6),5A4)"};
const line_description range_record{"(I2,3G13.6,5A4)"};
const line_description two_empty_lines{"(/)"};
}  // namespace

void normalise(mat1<double> x, int mp1, int n, mat1<double> var_range, int t,
               const char (*var_names)[name_length], line_output& report,
               line_output& records, double* maxima, int threads) {
  expect_agree(x.rows() == n && x.cols() == mp1, "normalise: x is N x (m+1)");
  expect_agree(var_range.rows() == 2 && var_range.cols() == mp1 && t <= n,
               "normalise: var_range is 2 x (m+1), T <= N");
  const mat1<double>& xv = x;
  const mat1<double>& range = var_range;

  // Each variable on its own: max, min over points 1..t (ties keep the
  // first maximum), then x(p, k) := (x(p, k) - min) / (max - min).
  for_each_item(worth_workers(n, mp1) ? threads : 1, mp1, [&](int item, int) {
    const int k = item + 1;
    double hi = xv(1, k);
    double lo = xv(1, k);
    for (int p = 1; p <= t; ++p) {
      const double v = xv(p, k);
      if (v >= hi) {
        hi = v;
      } else if (v < lo) {
        lo = v;
      }
    }
    range(1, k) = hi;
    range(2, k) = lo;
    const double width = hi - lo;
    // Points after t are scaled but had no say in the range, so they can leave [0, 1]: with lo 2
    // and hi 10, a later 12 becomes 1.25.
    for (int p = 1; p <= n; ++p) {
      xv(p, k) = normalised(xv(p, k), lo, width);
    }
  });

  write_statement(report, range_head);
  for (int k = 1; k <= mp1; ++k) {
    const double hi = range(1, k);
    const double lo = range(2, k);
    const double s = (hi - lo) / 2.0 - sp_1e_15;
    const text_pieces name{std::string_view{var_names[k - 1], name_length}, 4};
    write_statement(report, range_line, hi, lo, name);
    write_statement(records, range_record, k, hi, lo, s, name);
  }
  write_statement(report, two_empty_lines);

  // Runs after the table is written, which still needs the maximum in row 1; the caller's copy is
  // taken before the subtraction overwrites it.
  for (int k = 1; k <= mp1; ++k) {
    if (maxima != nullptr) {
      maxima[k - 1] = range(1, k);
    }
    range(1, k) = range(1, k) - range(2, k);
  }
}

}  // namespace kerun2
