// bibxpr: the listing of the model outputs of the last kept row.
#include <span>
#include <vector>

#include "cp866.h"
#include "result_output.h"
#include "shared_data.h"
#include "value_listing.h"

namespace kerun2 {

// Headings of the four modes and the two closing lines.  The "+" that opens
// a closing line is an ordinary character of the line.
static const line_description all_heading{
    dosfile::to_cp866("(/,/,30X,'ВЫВОД ВСЕХ РЕШЕНИЙ',/)")};
static const line_description exam_heading{
    dosfile::to_cp866("(/,31X,'ЭКЗ.ПОСЛ.')")};
static const line_description train_heading{
    dosfile::to_cp866("(/,31X,'ОБУЧ. И ПРОВ. ПОСЛ.')")};
static const line_description criterion_heading{
    dosfile::to_cp866("(/,19X,'КРИТЕРИЮ ОТБОРА')")};
static const line_description accuracy_closing{
    dosfile::to_cp866("('+',19X,'ТОЧНОСТИ НА')")};
static const line_description best_closing{
    dosfile::to_cp866("('+','ЛУЧШЕЕ РЕШЕНИЕ ПО')")};
// "I=" and the variable, then the values ten to a line.
static const line_description variable_line{"(3X,'I=',I3,/,(1X,10G12.5))"};
// The value lines of variable_line alone, for the chunks after its first.
static const line_description value_lines{"(1X,10G12.5)"};
static constexpr int values_per_line = 10;

// Squared error of variable i against the output over positions
// first..last: sum_{p=first..last} (y_p - w_ip)^2.
static double squared_error(const mat1<const double>& w, int mp1, int i,
                            int first, int last) {
  double s{0.0};
  for (int p = first; p <= last; ++p) {
    const double d{w(mp1, p) - w(i, p)};
    s = s + d * d;
  }
  return s;
}

// Writes the block of variable i: its model values in output units, by deck
// point number.
static void list_variable(const mat1<const double>& w,
                          const vec1<const int>& order, int n, int i,
                          double range_y, double min_y, line_output& report,
                          std::vector<double>& value_room,
                          value_listing& listing) {
  value_room.resize(static_cast<std::size_t>(n));
  double* const value_buffer = value_room.data();
  const vec1<double> value{value_buffer, n};
  // value(order(p)) := w(i, p) * rho_y + mu_y
  for (int p = 1; p <= n; ++p) {
    value(order(p)) = output_units(w(i, p), range_y, min_y);
  }
  listing.write(
      report, value_lines,
      std::span<const double>{value_buffer, static_cast<std::size_t>(n)},
      values_per_line, [i](line_output& out, std::span<const double> first) {
        write_statement(out, variable_line, i, first);
      });
}

// bibxpr: lists, for one or all variables of the last kept row, the model
// value at every data point in output units, by deck point number.
//
//   var_range   [in]  2 x (m+1); only column m+1 is used: (1, m+1) the range
//                     rho_y of the output, (2, m+1) its minimum mu_y
//   work_data   [in]  (m+1) x N, point by point: rows 1..m the variables of
//                     the last kept row at each working position, row m+1
//                     the normalised output
//   point_order [in]  N deck point numbers, one per working position
//   mp1         [in]  m+1
//   n           [in]  N, the number of points
//   best_var    [in,out] the variable chosen by the stop test; modes 2 and 3
//                     overwrite it with the variable they find; 0 when no
//                     row was kept
//   first_exam  [in]  E1 = NA+NB+1, the first examination position
//   mode        [in]  im(8): 2 the smallest squared error over E1..N, 3 the
//                     smallest over 1..E1-1, 4 best_var as it stands, any
//                     other value all variables 1..m
//   report      [out] the heading lines and the variable blocks
//   threads     [in]  workers for the formatting of long blocks
//
// In modes 2 and 3 variable 1 is taken first and a later variable replaces
// the choice when its sum is <= the smallest so far (later wins ties).  In
// mode 4 with best_var = 0 only the two heading lines are written.
void bibxpr(mat1<const double> var_range, mat1<const double> work_data,
            vec1<const int> point_order, int mp1, int n, int& best_var,
            int first_exam, int mode, line_output& report, int threads) {
  expect_agree(var_range.rows() == 2 && var_range.cols() == mp1,
               "bibxpr: var_range is 2 x (m+1)");
  expect_agree(work_data.rows() == mp1 && work_data.cols() == n &&
                   point_order.size() == n,
               "bibxpr: work_data is (m+1) x N, N point numbers");
  const int m{mp1 - 1};
  const mat1<const double>& range = var_range;
  const mat1<const double>& w = work_data;
  const vec1<const int>& order = point_order;
  const double range_y{range(1, mp1)};
  const double min_y{range(2, mp1)};
  std::vector<double> values;  // one variable's values by deck point
  value_listing listing{threads};

  if (mode == 2 || mode == 3) {
    write_statement(report, mode == 2 ? exam_heading : train_heading);
    // Positions outside 1..N hold no point (counts that do not fit N).
    int first{mode == 2 ? first_exam : 1};
    int last{mode == 2 ? n : first_exam - 1};
    first = first < 1 ? 1 : first;
    last = last > n ? n : last;
    int chosen{1};
    double smallest{squared_error(w, mp1, 1, first, last)};
    for (int i = 2; i <= m; ++i) {
      const double s{squared_error(w, mp1, i, first, last)};
      if (s <= smallest) {
        smallest = s;
        chosen = i;
      }
    }
    best_var = chosen;
    write_statement(report, accuracy_closing);
    write_statement(report, best_closing);
    list_variable(w, order, n, best_var, range_y, min_y, report, values,
                  listing);
    return;
  }
  if (mode == 4) {
    write_statement(report, criterion_heading);
    write_statement(report, best_closing);
    if (best_var >= 1 && best_var <= m) {
      list_variable(w, order, n, best_var, range_y, min_y, report, values,
                    listing);
    }
    return;
  }
  write_statement(report, all_heading);
  for (int i = 1; i <= m; ++i) {
    list_variable(w, order, n, i, range_y, min_y, report, values, listing);
  }
}

}  // namespace kerun2
