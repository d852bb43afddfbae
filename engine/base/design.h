// The design matrix of a pair and the evaluation of a fitted partial
// description.
#ifndef ENGINE_BASE_DESIGN_H
#define ENGINE_BASE_DESIGN_H

#include "shared_data.h"

namespace kerun2 {

// The first L terms of a partial description at one point with first input
// u and second input v: 1, u, v, u*v, u^2, v^2 in this order.
// T is double, or a vector of doubles whose lanes are points of their own.
template <int L, class T>
inline void description_terms(T u, T v, T* terms) {
  terms[0] = T{} + 1.0;
  if constexpr (L >= 2) {
    terms[1] = u;
  }
  if constexpr (L >= 3) {
    terms[2] = v;
  }
  if constexpr (L >= 4) {
    terms[3] = u * v;
  }
  if constexpr (L >= 5) {
    terms[4] = u * u;
  }
  if constexpr (L >= 6) {
    terms[5] = v * v;
  }
}

// The same for L = 1..6 given at run time; other L write nothing.
void description_terms(int l, double u, double v, double* terms);

// The value of a fitted description at one point: sum over k = 1..L, in
// increasing k from 0.0, of coef(k) * terms(k).
template <class T>
inline T description_value(int l, const T* coef, const T* terms) {
  T s = T{};
  for (int k = 0; k < l; ++k) {
    s = s + coef[k] * terms[k];
  }
  return s;
}

// yy1: fills design(1..L, q) with the first L of 1, u, v, u*v, u^2, v^2 and
// design(L+1, q) with y, for every working position q = 1..N.
//   x            [in]  N x (m+1), variable by variable (normalised deck data)
//   design       [out] (L+1) x N, point by point
//   work_data    [in]  (m+1) x N, point by point
//   i, j         [in]  the pair: u = work_data(i, q)
//   l, mp1, n, lp1, outputs [in] L, m+1, N, L+1, 1; they must agree with
//                      the views' dimensions
//   point_order  [in]  N deck numbers, one per working position
//   option       [in]  im(3): 0 v = work_data(j, q); otherwise
//                      v = x(point_order(q), j)
void yy1(mat1<const double> x, mat1<double> design,
         mat1<const double> work_data, int i, int j, int l, int mp1, int n,
         int lp1, int outputs, vec1<const int> point_order, int option);

// design_points: what yy1 writes for positions first..last only, position q
// at points + (L+1) * (q - first), (L+1) * (last - first + 1) values: the
// design of a pair a block of points at a time.  The other arguments are
// those of yy1.
void design_points(mat1<const double> x, mat1<const double> work_data, int i,
                   int j, int l, int mp1, int first, int last,
                   vec1<const int> point_order, int option, double* points);

// apply_description: new_vars(i, q) = sum_{l=1..L} coef_all(l) *
// design(l, q) for every q = 1..N.
//   new_vars [in,out] (m+1) x N; coef_all [in] L+1; design [in] (L+1) x N
void apply_description(int l, int i, int mp1, mat1<double> new_vars,
                       vec1<const double> coef_all, mat1<const double> design,
                       int n, int lp1);

}  // namespace kerun2

#endif
