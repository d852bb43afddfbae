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
//   new_vars     [scratch] (m+1) x N
//   mode         [in]  im(2)
//   report       [out] the "(1X,20I6)" lines of point_order
void rangd2(int t, int mp1, int n, mat1<const double> x, mat1<double> work_data,
            vec1<int> point_order, mat1<double> new_vars, int mode,
            line_output& report);

// lsqfit: least-squares fit of one partial description over working
// positions k1..k2, with stepwise elimination of collinear terms.
//   n, lp1, lp1_result, outputs  [in] N, L+1, L+1, 1 (dimensions)
//   design     [in]  (L+1) x N, point by point; row L+1 is y
//   result     [out] L coefficients, then the residual sum of squares
//                    (at least L+1 elements)
//   fit_work   [scratch] (L+1) x (L+1)
//   l          [in]  L
//   k1, k2     [in]  first and last working position (k2 < k1: empty)
//   tol        [in]  tolerance, single precision (the engine passes 0.001)
void lsqfit(int n, int lp1, int lp1_result, int outputs,
            mat1<const double> design, vec1<double> result,
            mat1<double> fit_work, int l, int k1, int k2, float tol);

// sel1: scores the fitted pair (i, j) by criterion im(7) and records it in
// best_crit(r, i), best_partner(r, i) when it beats the value there.
// `outputs` is room for 2 x N model outputs (null: N <= 200, room of its own).
void sel1(int r, int i, int j, vec1<const double> coef_train,
          vec1<const double> coef_check, mat1<const double> design,
          mat1<double> best_crit, int l, int lp1, int n, int m, int first_check,
          int last_check, double syy_check, int criterion,
          mat1<int> best_partner, double* outputs = nullptr);

// The last step of sel1, shared with the pair lanes: the criterion from its
// parts (criteria 1, 2 the regularity rc; 3, 4 the agreement cc; 5..8
// (rc - (rc*rc)*0.5) + cc), recorded as best_crit(r, i) with partner j when
// it is finite and beats the value there (the first of equal values stays).
void record_criterion(int criterion, double rc, double cc, int r, int i, int j,
                      mat1<double> best_crit, mat1<int> best_partner);

// Why rowstop ended the selection.
enum class row_stop_cause { go_on, margin, row_limit, overflow };

// rowstop: decides after row r whether another row follows (go_on = 1.0)
// and keeps the best value so far; may write the overflow line.  When
// `cause` is given it tells why the rows stop (go_on when they do not).
void rowstop(int mp1, int m, mat1<const double> best_crit, int r,
             double& best_so_far, mat1<const double> new_vars, float& go_on,
             float margin, int first_exam, int first_row, int n, int& best_var,
             line_output& report, row_stop_cause* cause = nullptr);

// The best value of row r of best_crit (m x m, index (r, i)) and in
// `variable` the first variable that has it.
double row_best(mat1<const double> best_crit, int r, int& variable);

}  // namespace kerun2

#endif
