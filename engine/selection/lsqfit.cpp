// Least-squares fit of one partial description by stepwise elimination.
#include <cmath>

#include "fit_sums.h"
#include "fixed_terms.h"
#include "selection.h"
#include "shared_data.h"

namespace kerun2 {

// The stepwise elimination on the sums acc = G(1,1), G(1,2), ..., G(nt,nt)
// for a fixed order nt = L+1, so that G lives in registers and on the
// stack.  Indices are 1-based as in the algorithm.  Without Ridge the ridge
// term is 0 and its steps are not compiled in.
template <int NT, bool Ridge>
static void eliminate(const double* acc, double* result, double tolerance,
                      double ridge) {
  constexpr int l = NT - 1;
  double g[NT + 1][NT + 1];
  int c = 0;
  for (int i = 1; i <= NT; ++i) {
    for (int j = i; j <= NT; ++j) {
      g[i][j] = acc[c];
      g[j][i] = acc[c];
      ++c;
    }
  }

  // G(i,i) := G(i,i) + ridge, i = 2..L: every term but the constant
  if constexpr (Ridge) {
    for (int i = 2; i <= l; ++i) {
      g[i][i] = g[i][i] + ridge;
    }
  }

  // d0(i) := G(i,i), i = 2..L
  double d0[NT + 1];
  for (int i = 2; i <= l; ++i) {
    d0[i] = g[i][i];
  }

  // U(1,i) := G(1,i) / G(1,1);  G(i,i) := G(i,i) - G(i,1) * U(1,i)
  for (int i = 2; i <= NT; ++i) {
    if (g[1][1] == 0.0) {
      g[1][i] = 1.0;
    } else {
      g[1][i] = g[1][i] / g[1][1];
    }
    g[i][i] = g[i][i] - g[i][1] * g[1][i];
  }

  for (int i = 2; i <= l; ++i) {
    // q := |G(i,i) / d0(i)|; the term is dropped when tol > q
    double q = 1.0;
    if (d0[i] != 0.0) {
      q = std::fabs(g[i][i] / d0[i]);
    }
    if (tolerance > q) {
      for (int k = i + 1; k <= NT; ++k) {
        g[i][k] = 0.0;
      }
      continue;
    }
    for (int j = i + 1; j <= NT; ++j) {
      // s := sum_{k=1..i-1} G(j,k) * U(k,i)
      double s = 0.0;
      for (int k = 1; k <= i - 1; ++k) {
        s = s + g[j][k] * g[k][i];
      }
      // U(i,j) := (G(i,j) - s) / G(i,i)
      if (g[i][i] == 0.0) {
        g[i][j] = 1.0;
      } else {
        g[i][j] = (g[i][j] - s) / g[i][i];
      }
      // U(k,j) := U(k,j) - U(k,i) * U(i,j), k = 1..i-1
      for (int k = 1; k <= i - 1; ++k) {
        g[k][j] = g[k][j] - g[k][i] * g[i][j];
      }
      // G(j,j) := G(j,j) - G(i,i) * U(i,j)^2
      const double u2 = g[i][j] * g[i][j];
      g[j][j] = g[j][j] - g[i][i] * u2;
    }
  }

  // b(k) := U(k,L+1), k = 1..L;  result(L+1) := G(L+1,L+1)
  for (int k = 1; k <= l; ++k) {
    result[k - 1] = g[k][NT];
  }
  result[NT - 1] = g[NT][NT];
  // With the ridge, G(L+1,L+1) is the residual sum plus ridge * s,
  // s := sum_{k=2..L} b(k)^2: result(L+1) := G(L+1,L+1) - ridge * s, the
  // residual sum of the coefficients found.
  if constexpr (Ridge) {
    double s = 0.0;
    for (int k = 2; k <= l; ++k) {
      s = s + result[k - 1] * result[k - 1];
    }
    result[NT - 1] = result[NT - 1] - ridge * s;
  }
}

// lsqfit: least-squares coefficients of the L terms of a partial description
// over the working positions k1..k2, dropping every term that is (nearly) a
// linear combination of the terms before it.
//
//   n           [in]  N, points: the columns of `design`.
//   lp1         [in]  L+1, rows of `design` and order of `fit_work`.
//   lp1_result  [in]  L+1, length of `result`.
//   outputs     [in]  output rows of `design`; the engine has one, row L+1,
//                     and only that case is handled.
//   design      [in]  design(1:L+1, 1:N), point by point: rows 1..L the terms
//                     at each working position, row L+1 the output y.
//   result      [out] result(1:L) the coefficients b of the terms, in term
//                     order; result(L+1) the residual sum of squares over
//                     k1..k2.  A dropped term has coefficient exactly 0.
//   fit_work    [scratch] fit_work(1:L+1, 1:L+1), the caller's work matrix;
//                     the elimination runs in a local matrix G of the fixed
//                     order L+1 (the lower triangle keeps the unreduced
//                     sums, the upper triangle becomes the normalised rows
//                     U), so fit_work is not touched.
//   l           [in]  L, the number of terms, 1..6.  Counts that do not
//                     agree with each other or with the views are a fault of
//                     the caller (expect_agree), never a fit left stale.
//   k1, k2      [in]  first and last working position; k2 < k1 is an empty
//                     range (all sums 0).
//   tol         [in]  single-precision tolerance; term i is dropped when
//                     tol > |reduced G(i,i) / initial G(i,i)|, strictly.
//   ridge       [in]  single-precision ridge term (engine_rules::ridge),
//                     >= 0: before the elimination, G(i,i) := G(i,i) + ridge
//                     (widened exactly to double, one addition) for the
//                     terms i = 2..L, never for term 1, the constant, nor for
//                     the output's row.  The coefficients then minimise the
//                     residual sum plus ridge * (b(2)^2 + ... + b(L)^2),
//                     the same term whatever the number of points; the
//                     "initial G(i,i)" of the test above includes it.  The
//                     elimination's G(L+1,L+1) is then that minimum, and
//                     result(L+1) := G(L+1,L+1) - ridge * s with
//                     s := b(2)^2 + ... + b(L)^2 summed from 0.0 in that
//                     order: the residual sum of the coefficients found.
//                     With ridge 0 neither step is taken: the results are
//                     those of the plain fit, bit for bit.
//
// Term 1 is never tested.  A zero pivot gives a normalised row of 1.0, a
// zero initial diagonal a ratio of 1.0.  The output row takes part in the
// elimination as term L+1, so the residual sum ends in G(L+1, L+1).
void lsqfit(int n, int lp1, int lp1_result, int outputs,
            mat1<const double> design, vec1<double> result,
            mat1<double> fit_work, int l, int k1, int k2, float tol,
            float ridge) {
  (void)fit_work;  // the elimination works in a local matrix
  const int nt = l + 1;
  expect_agree(
      l >= 1 && l <= max_terms && lp1 == nt && lp1_result >= nt && outputs == 1,
      "lsqfit: 1 <= L <= 6, L+1 terms, one output");
  expect_agree(design.rows() == lp1 && design.cols() == n &&
                   result.size() >= lp1_result && fit_work.rows() >= lp1 &&
                   fit_work.cols() >= lp1,
               "lsqfit: design is (L+1) x N, result L+1, fit_work (L+1)^2");
  expect_agree(k2 < k1 || (k1 >= 1 && k2 <= n),
               "lsqfit: positions k1..k2 within 1..N");

  // G(i,j) := sum_{p=k1..k2} design(i,p) * design(j,p)
  double acc[fit_sums_room];
  form_sums(nt, design.data(), k1, k2, acc);
  lsqfit_sums(l, acc, result, tol, ridge);
}

void lsqfit_sums(int l, const double* acc, vec1<double> result, float tol,
                 float ridge) {
  expect_agree(l >= 1 && l <= max_terms && result.size() >= l + 1,
               "lsqfit_sums: 1 <= L <= 6, result L+1");
  const double tolerance = static_cast<double>(tol);
  const double ridge_term = static_cast<double>(ridge);
  with_terms(l, [&](auto terms) {
    if (ridge_term != 0.0) {
      eliminate<terms() + 1, true>(acc, result.data(), tolerance, ridge_term);
    } else {
      eliminate<terms() + 1, false>(acc, result.data(), tolerance, 0.0);
    }
  });
}

}  // namespace kerun2
