// External selection criteria and the best-partner record.
#include <cmath>

#include "fixed_terms.h"
#include "fl32.h"
#include "selection.h"
#include "shared_data.h"

namespace kerun2 {

// True when all L coefficients b(1..L) are exactly 0.0.
static bool all_zero(const double* b, int l) {
  for (int k = 0; k < l; ++k) {
    if (b[k] != 0.0) {
      return false;
    }
  }
  return true;
}

// yhat(p) := sum_{k=1..L} design(k,p) * b(k), p = p1..p2
template <int L>
static void outputs_of(const mat1<const double>& design, const double* b,
                       int p1, int p2, double* yhat) {
  for (int p = p1; p <= p2; ++p) {
    const double* point = design.column(p);
    double s = 0.0;
#pragma GCC unroll 6
    for (int k = 0; k < L; ++k) {
      s = s + point[k] * b[k];
    }
    yhat[p - 1] = s;
  }
}

static void model_outputs(const mat1<const double>& design, const double* b,
                          int l, int p1, int p2, double* yhat) {
  with_terms(l,
             [&](auto terms) { outputs_of<terms()>(design, b, p1, p2, yhat); });
}

// r_A := S1 / sqrt(fl32(syy_check * S2)) over the checking positions.
// False when the denominator is 0 (the criterion is undefined).
static bool corr_a(const mat1<const double>& design, int lp1,
                   const double* yhat, int p1, int p2, double syy_check,
                   double& r) {
  double s1 = 0.0;
  double s2 = 0.0;
  for (int p = p1; p <= p2; ++p) {
    const double y = design(lp1, p);
    s1 += y * yhat[p - 1];
    s2 += yhat[p - 1] * yhat[p - 1];
  }
  const double den = fl32(syy_check * s2);
  if (den == 0.0) {
    return false;
  }
  r = s1 / std::sqrt(den);
  return true;
}

// r_B := signed sqrt(fl32(1 - E/D)), E = sum (yhat - y)^2,
// D = sum (y - ybar)^2 over the checking positions.  False when D is 0.
static bool corr_b(const mat1<const double>& design, int lp1,
                   const double* yhat, int p1, int p2, double& r) {
  // ybar := (sum_{p} y(p)) / NB
  double sy = 0.0;
  for (int p = p1; p <= p2; ++p) {
    sy += design(lp1, p);
  }
  const double ybar = sy / static_cast<double>(p2 - p1 + 1);
  double e = 0.0;
  double d = 0.0;
  for (int p = p1; p <= p2; ++p) {
    const double y = design(lp1, p);
    const double dev = yhat[p - 1] - y;
    e += dev * dev;
    const double dy = y - ybar;
    d += dy * dy;
  }
  if (d == 0.0) {
    return false;
  }
  const double v = fl32(1.0 - e / d);
  if (v >= 0.0) {
    r = std::sqrt(v);
  } else {
    r = -std::sqrt(-v);
  }
  return true;
}

// Agreement of two fits: R / P with P = sum (a(k)^2 + b(k)^2) and
// R = sum a(k) * b(k) over k = 1..count.  c_out takes the model outputs at
// positions 1..NA+NB, c_coef the L coefficients.  False when P is 0.
static bool agreement(const double* a, const double* b, int count, double& c) {
  double pp = 0.0;
  double rr = 0.0;
  for (int k = 0; k < count; ++k) {
    pp += a[k] * a[k] + b[k] * b[k];
    rr += a[k] * b[k];
  }
  if (pp == 0.0) {
    return false;
  }
  c = rr / pp;
  return true;
}

// sel1: scores the fitted pair (i, j) by an external criterion and records
// it as the best partner of variable i in row r when it beats the value
// recorded so far.
//
//   r, i, j      [in]  row, variable, partner.
//   coef_train   [in]  b_A(1:L+1), the fit on positions 1..NA.
//   coef_check   [in]  b_B(1:L+1), the fit on positions NA+1..NA+NB; read
//                      only for criteria 3..8.
//   design       [in]  design(1:L+1, 1:N), point by point; row L+1 is y.
//   best_crit    [in,out] best_crit(1:m, 1:m), index (r, i): the best value
//                      so far (-2.0 before the first partner).
//   l, lp1       [in]  L and L+1 (leading dimension of design).
//   n            [in]  N, points.
//   m            [in]  leading dimension of best_crit and best_partner.
//   first_check  [in]  NA+1, first checking position.
//   last_check   [in]  NA+NB, last checking position.
//   syy_check    [in]  sum of y^2 over the checking positions.
//   criterion    [in]  im(7), 1..8 (larger is better):
//                        1 r_A   2 r_B   3 c_out   4 c_coef
//                        5 r_A - r_A^2/2 + c_out    6 r_A - r_A^2/2 + c_coef
//                        7 r_B - r_B^2/2 + c_out    8 r_B - r_B^2/2 + c_coef
//                      any other value scores nothing.
//   best_partner [in,out] best_partner(1:m, 1:m), index (r, i).
//   outputs      [scratch] 2 x N, the model outputs; when null, room for
//                      N <= 200 of its own.
//
// A fit whose L coefficients are all 0.0 is not scored, nor is a pair whose
// criterion is undefined: a zero denominator (fl32(syy_check*S2), D or P) or
// a value that is not finite.  A record needs c - best_crit(r,i) > 0, so the
// first of equal values stays.  fl32 ends the run on a single-precision
// overflow.
void sel1(int r, int i, int j, vec1<const double> coef_train,
          vec1<const double> coef_check, mat1<const double> design,
          mat1<double> best_crit, int l, int lp1, int n, int m, int first_check,
          int last_check, double syy_check, int criterion,
          mat1<int> best_partner, double* outputs) {
  expect_agree(lp1 == l + 1 && design.rows() == lp1 && design.cols() == n &&
                   (outputs != nullptr || n <= max_points),
               "sel1: design is (L+1) x N, room for the outputs");
  expect_agree(coef_train.size() >= l && coef_check.size() >= l,
               "sel1: L coefficients per fit");
  expect_agree(best_crit.rows() == m && best_crit.cols() == m &&
                   best_partner.rows() == m && best_partner.cols() == m,
               "sel1: best_crit and best_partner are m x m");
  expect_agree(
      last_check < first_check || (first_check >= 1 && last_check <= n),
      "sel1: checking positions within 1..N");
  const criterion_needs needs = needs_of_criterion(criterion);
  if (!needs.scores()) {
    return;
  }
  if (all_zero(coef_train.data(), l)) {
    return;
  }
  if (needs.check_fit() && all_zero(coef_check.data(), l)) {
    return;
  }
  const mat1<const double>& des = design;
  const mat1<double>& crit = best_crit;
  const mat1<int>& partner = best_partner;

  // Model outputs, each at the positions its criterion reads.
  double own_room[2 * max_points];
  double* const yhat_a = outputs != nullptr ? outputs : own_room;
  double* const yhat_b = yhat_a + n;
  if (needs.agree_out) {
    model_outputs(des, coef_train.data(), l, 1, last_check, yhat_a);
    model_outputs(des, coef_check.data(), l, 1, last_check, yhat_b);
  } else if (needs.train_outputs()) {
    model_outputs(des, coef_train.data(), l, first_check, last_check, yhat_a);
  }

  double rc = 0.0;
  if (needs.corr_a &&
      !corr_a(des, lp1, yhat_a, first_check, last_check, syy_check, rc)) {
    return;
  }
  if (needs.corr_b && !corr_b(des, lp1, yhat_a, first_check, last_check, rc)) {
    return;
  }
  double cc = 0.0;
  if (needs.agree_out && !agreement(yhat_a, yhat_b, last_check, cc)) {
    return;
  }
  if (needs.agree_coef &&
      !agreement(coef_train.data(), coef_check.data(), l, cc)) {
    return;
  }

  record_criterion(needs, rc, cc, r, i, j, crit, partner);
}

void record_criterion(criterion_needs needs, double rc, double cc, int r, int i,
                      int j, mat1<double> best_crit, mat1<int> best_partner) {
  double c = 0.0;
  if (!needs.agreement()) {
    c = rc;
  } else if (!needs.regularity()) {
    c = cc;
  } else {
    c = (rc - (rc * rc) * 0.5) + cc;
  }
  if (!std::isfinite(c)) {
    return;
  }
  if (c - best_crit(r, i) > 0.0) {
    best_crit(r, i) = c;
    best_partner(r, i) = j;
  }
}

}  // namespace kerun2
