// The design matrix of a pair and the evaluation of a fitted partial
// description.
#ifndef ENGINE_RUN_DESIGN_H
#define ENGINE_RUN_DESIGN_H

namespace kerun2 {

// yy1: fills design(1..L, q) with the first L of 1, u, v, u*v, u^2, v^2 and
// design(L+1, q) with y, for every working position q = 1..N.
//   x            [in]  N x (m+1), variable by variable (normalised deck data)
//   design       [out] (L+1) x N, point by point
//   work_data    [in]  (m+1) x N, point by point
//   i, j         [in]  the pair: u = work_data(i, q)
//   l, mp1, n, lp1, outputs [in] L, m+1, N, L+1, 1
//   point_order  [in]  deck number at each working position
//   option       [in]  im(3): 0 v = work_data(j, q); otherwise
//                      v = x(point_order(q), j)
void yy1(const double* x, double* design, const double* work_data, int i, int j,
         int l, int mp1, int n, int lp1, int outputs, const int* point_order,
         int option);

// apply_description: new_vars(i, q) = sum_{l=1..L} coef_all(l) *
// design(l, q) for every q = 1..N.
void apply_description(int l, int i, int mp1, double* new_vars,
                       const double* coef_all, const double* design, int n,
                       int lp1);

}  // namespace kerun2

#endif
