// Fitting and selection rules: the ordering of the data points, the
// least-squares fit of a partial description, the external criteria with the
// best-partner record, and the stop test between selection rows.
//
// Tables are passed as 1-based views that carry their dimensions (the first
// index fastest); the counts passed beside them must agree with them.
#ifndef ENGINE_SELECTION_SELECTION_H
#define ENGINE_SELECTION_SELECTION_H

#include "field_notation.h"
#include "shared_data.h"

namespace kerun2 {

// rangd2: fixes the working order of the points and gathers the data.
//   t            [in]  NA+NB, the points that are ranked or redistributed
//   mp1          [in]  m+1, variables (leading dimension of work_data)
//   n            [in]  N, points (leading dimension of x)
//   x            [in]  N x (m+1), variable by variable, normalised
//   work_data    [out] (m+1) x N, point by point, in working order
//   point_order  [out] N deck numbers, one per working position
//   mode         [in]  im(2)
//   report       [out] the "(1X,20I6)" lines of point_order
//   threads      [in]  workers for the steps over every point and variable
void rangd2(int t, int mp1, int n, mat1<const double> x, mat1<double> work_data,
            vec1<int> point_order, int mode, line_output& report,
            int threads = 1);

// lsqfit: least-squares fit of one partial description over working
// positions k1..k2, with stepwise elimination of collinear terms.
//   n, lp1, lp1_result, outputs  [in] N, L+1, L+1, 1 (dimensions)
//   design     [in]  (L+1) x N, point by point; row L+1 is y
//   result     [out] L coefficients, then the residual sum of squares
//                    (at least L+1 elements)
//   fit_work   [scratch] (L+1) x (L+1)
//   l          [in]  L
//   k1, k2     [in]  first and last working position (k2 < k1: empty)
//   tol        [in]  tolerance, single precision (the run's
//                    engine_rules::tolerance, by default 0.001)
//   ridge      [in]  the ridge term, single precision (the run's
//                    engine_rules::ridge, by default 0: none), added to the
//                    diagonal of the normal equations of terms 2..L
void lsqfit(int n, int lp1, int lp1_result, int outputs,
            mat1<const double> design, vec1<double> result,
            mat1<double> fit_work, int l, int k1, int k2, float tol,
            float ridge = 0.0f);

// The elimination of lsqfit on sums acc = G(1,1), G(1,2), ..., G(L+1,L+1)
// formed already (fit_sums.h), the same result for the same sums.
void lsqfit_sums(int l, const double* acc, vec1<double> result, float tol,
                 float ridge = 0.0f);

// What a criterion im(7) is made of, decoded here only: the regularity on the
// checking positions (r_A for 1, 5, 6; r_B for 2, 7, 8) and the agreement of
// a training and a checking fit (of their outputs at positions 1..NA+NB for
// 3, 5, 7; of their coefficients for 4, 6, 8).  A value outside 1..8 needs
// nothing and scores nothing.
struct criterion_needs {
  bool corr_a;      // r_A
  bool corr_b;      // r_B
  bool agree_out;   // c_out
  bool agree_coef;  // c_coef
  bool regularity() const { return corr_a || corr_b; }
  bool agreement() const { return agree_out || agree_coef; }
  // The fit on the checking positions (criteria 3..8).
  bool check_fit() const { return agreement(); }
  // The training fit's outputs (every criterion but 4).
  bool train_outputs() const { return regularity() || agree_out; }
  bool scores() const { return regularity() || agreement(); }
};

constexpr criterion_needs needs_of_criterion(int criterion) {
  criterion_needs n{};
  if (criterion < 1 || criterion > criteria) {
    return n;
  }
  n.corr_a = criterion == 1 || criterion == 5 || criterion == 6;
  n.corr_b = criterion == 2 || criterion == 7 || criterion == 8;
  n.agree_out = criterion == 3 || criterion == 5 || criterion == 7;
  n.agree_coef = criterion == 4 || criterion == 6 || criterion == 8;
  return n;
}

// sel1: scores the fitted pair (i, j) by criterion im(7) and records it in
// best_crit(r, i), best_partner(r, i) when it beats the value there.
// `outputs` is room for 2 x N model outputs (null: N <= 200, room of its own).
void sel1(int r, int i, int j, vec1<const double> coef_train,
          vec1<const double> coef_check, mat1<const double> design,
          mat1<double> best_crit, int l, int lp1, int n, int m, int first_check,
          int last_check, double syy_check, int criterion,
          mat1<int> best_partner, double* outputs = nullptr);

// The last step of sel1, shared with the pair lanes: the criterion from its
// parts (the regularity rc alone, the agreement cc alone, or both as
// (rc - (rc*rc)*0.5) + cc), recorded as best_crit(r, i) with partner j when
// it is finite and beats the value there (the first of equal values stays).
void record_criterion(criterion_needs needs, double rc, double cc, int r, int i,
                      int j, mat1<double> best_crit, mat1<int> best_partner);

// Why rowstop ended the selection.
enum class row_stop_cause { go_on, margin, row_limit, overflow };

// rowstop: decides after row r whether another row follows (go_on = 1.0)
// and keeps the best value so far; may write the overflow line.  When
// `cause` is given it tells why the rows stop (go_on when they do not).  A
// large table is scanned on up to `threads` workers, with the same outcome.
void rowstop(int mp1, int m, mat1<const double> best_crit, int r,
             double& best_so_far, mat1<const double> new_vars, float& go_on,
             float margin, int first_exam, int first_row, int n, int& best_var,
             line_output& report, row_stop_cause* cause = nullptr,
             int threads = 1);

// The best value of row r of best_crit (m x m, index (r, i)) and in
// `variable` the first variable that has it.
double row_best(mat1<const double> best_crit, int r, int& variable);

}  // namespace kerun2

#endif
