// Stop test between selection rows.
#include <atomic>
#include <climits>
#include <cmath>

#include "cp866.h"
#include "fl32.h"
#include "selection.h"
#include "shared_data.h"
#include "workers.h"

namespace kerun2 {

// "ОСТАНОВ ПО ПЕРЕПОЛНЕНИЮ" (stop on overflow)
static const line_description overflow_line{
    dosfile::to_cp866("('ОСТАНОВ ПО ПЕРЕПОЛНЕНИЮ')")};

// Magnitude limits of the new variables, single-precision values (exact).
static constexpr double exam_limit = static_cast<double>(1e7f);
static constexpr double fit_limit = static_cast<double>(1e4f);

// Whether v fails a magnitude test, decided without fl32 where fl32 would
// end the run: such a magnitude (and anything from 1e30 on) fails both.
bool fails_exam(double v) {
  return !(std::fabs(v) < 1e30) || !(std::fabs(fl32(v)) < exam_limit);
}
bool fails_fit(double v) {
  return !(std::fabs(v) < 1e30) || !(std::fabs(fl32(v)) <= fit_limit);
}

// The first value that fails over positions p1..p2 in the order of the
// scan variable by variable: the lowest variable with a failure, at its
// first failing position.  The points are taken in blocks, each point's
// variables together (one pass over the table instead of one a variable),
// spread over `threads` workers.  Returns false when none fails.
template <class Fails>
bool first_failure(mat1<const double> nv, int m, int p1, int p2, int threads,
                   Fails fails, int& variable, int& position) {
  std::atomic<int> first[max_variables];
  for (int i = 1; i <= m; ++i) {
    first[i - 1].store(INT_MAX, std::memory_order_relaxed);
  }
  for_each_block(threads, p2 - p1 + 1, [&](int b1, int b2) {
    int seen[max_variables];
    for (int i = 1; i <= m; ++i) {
      seen[i - 1] = INT_MAX;
    }
    for (int p = p1 - 1 + b1; p <= p1 - 1 + b2; ++p) {
      for (int i = 1; i <= m; ++i) {
        if (seen[i - 1] == INT_MAX && fails(nv(i, p))) {
          seen[i - 1] = p;
        }
      }
    }
    for (int i = 1; i <= m; ++i) {
      int known = first[i - 1].load(std::memory_order_relaxed);
      while (seen[i - 1] < known &&
             !first[i - 1].compare_exchange_weak(known, seen[i - 1],
                                                 std::memory_order_relaxed)) {
      }
    }
  });
  for (int i = 1; i <= m; ++i) {
    const int p = first[i - 1].load(std::memory_order_relaxed);
    if (p != INT_MAX) {
      variable = i;
      position = p;
      return true;
    }
  }
  return false;
}

// rowstop: decides after row r whether another selection row follows, keeps
// the best row value so far, and stops on an overflow of the new variables.
//
//   mp1          [in]  m+1, leading dimension of new_vars.
//   m            [in]  variables per row; leading dimension of best_crit.
//   best_crit    [in]  best_crit(1:m, 1:m), index (row, variable); row r
//                      holds this row's best value of each variable.
//   r            [in]  the row just completed.
//   best_so_far  [in,out] best row value of the earlier rows; set to this
//                      row's best when the row is recorded.
//   new_vars     [in]  new_vars(1:m+1, 1:N), point by point.
//   go_on        [out] 1.0 another row follows, 0.0 the selection stops.
//   margin       [in]  single precision: the row's best must exceed
//                      best_so_far by more than this.
//   first_exam   [in]  NA+NB+1, first examination position.
//   first_row    [in]  first row of the improvement and row-limit tests.
//   n            [in]  N, points.
//   best_var     [in,out] the variable at which best_so_far was reached.
//   report       [out] the line "ОСТАНОВ ПО ПЕРЕПОЛНЕНИЮ" on an overflow.
//   cause        [out] optional: why the selection stops, go_on if not.
//
// Stops without recording when the improvement is not above the margin or
// when r = m.  After a record the new variables are scanned in single
// precision: |v| >= 1e7 at an examination position (only when there are at
// least two), then |v| > 1e4 at a training or checking position; the first
// failing value writes the overflow line and stops.  A NaN fails both tests.
// fl32 ends the run on a magnitude of 2^128 or more.
void rowstop(int mp1, int m, mat1<const double> best_crit, int r,
             double& best_so_far, mat1<const double> new_vars, float& go_on,
             float margin, int first_exam, int first_row, int n, int& best_var,
             line_output& report, row_stop_cause* cause, int threads) {
  expect_agree(best_crit.rows() == m && best_crit.cols() == m,
               "rowstop: best_crit is m x m");
  expect_agree(new_vars.rows() == mp1 && new_vars.cols() == n,
               "rowstop: new_vars is (m+1) x N");
  const mat1<const double>& nv = new_vars;
  row_stop_cause why = row_stop_cause::go_on;
  if (cause == nullptr) {
    cause = &why;
  }
  *cause = row_stop_cause::go_on;
  go_on = 1.0f;

  int kstar = 1;
  const double qmax = row_best(best_crit, r, kstar);

  if (r >= first_row) {
    if (!(qmax - best_so_far > static_cast<double>(margin))) {
      go_on = 0.0f;
      *cause = row_stop_cause::margin;
      return;
    }
    if (r == m) {
      go_on = 0.0f;
      *cause = row_stop_cause::row_limit;
      return;
    }
  }
  best_so_far = qmax;
  best_var = kstar;

  bool overflow = false;
  if (worth_workers(n, mp1)) {
    // The same first failing value as the scans below; fl32 of it ends the
    // run where theirs would.
    int i = 0;
    int p = 0;
    overflow =
        (first_exam < n &&
         first_failure(nv, m, first_exam, n, threads, fails_exam, i, p)) ||
        first_failure(nv, m, 1, first_exam - 1, threads, fails_fit, i, p);
    if (overflow) {
      fl32(nv(i, p));
    }
  } else if (first_exam < n) {
    for (int i = 1; i <= m && !overflow; ++i) {
      for (int p = first_exam; p <= n; ++p) {
        if (!(std::fabs(fl32(nv(i, p))) < exam_limit)) {
          overflow = true;
          break;
        }
      }
    }
  }
  for (int i = 1; i <= m && !overflow && !worth_workers(n, mp1); ++i) {
    for (int p = 1; p <= first_exam - 1; ++p) {
      if (!(std::fabs(fl32(nv(i, p))) <= fit_limit)) {
        overflow = true;
        break;
      }
    }
  }
  if (overflow) {
    write_statement(report, overflow_line);
    go_on = 0.0f;
    *cause = row_stop_cause::overflow;
  }
}

// qmax := max_k best_crit(r,k), the first k on ties
double row_best(mat1<const double> crit, int r, int& variable) {
  const auto m = crit.cols();
  double qmax = crit(r, 1);
  variable = 1;
  for (std::ptrdiff_t k = 1; k <= m; ++k) {
    if (qmax < crit(r, k)) {
      qmax = crit(r, k);
      variable = static_cast<int>(k);
    }
  }
  return qmax;
}

}  // namespace kerun2
