// compose_linear: the linear models of the last kept row written as linear
// functions of the arguments.
#include "result_output.h"
#include "shared_data.h"

namespace kerun2 {

// An empty line, then the pairs " Ak=value" six to a line.
static const line_description coefficient_lines{
    "(/,(6(' A',I2,'=',G13.6,1X)))"};

// Room of the printed list: the constant and up to 99 arguments.
static constexpr int max_pairs = range_variables;  // 100

// compose_linear: for L = 3, substitutes the descriptions of the rows below
// into each description of the last kept row until only arguments remain,
// and prints the nonzero coefficients of the result.
//
//   model_store  [in]  m x m x 4, index (r, i, l): a1, a2, a3 of variable i
//                      in row r, already in deck and output units (a2 the
//                      first input, a3 the partner)
//   mp1          [in]  m+1 (at most 100)
//   rows         [in]  R, the number of kept rows; nothing is printed for
//                      R <= 1
//   best_partner [in]  m x m, index (r, i): the partner, 0 for none
//   m            [in]  the number of arguments (leading dimension)
//   lp1          [in]  L+1 = 4 (third dimension of model_store)
//   compose_work [scratch] (m+1) x (m+1), W: W(1, 1) the constant and
//                      W(1, 1+k) the coefficient of variable k of the row
//                      reached; rows 2..m+1 the expansions of one step
//   im3          [in]  im(3): nonzero when the partner in rows >= 2 is an
//                      argument; its coefficients then gather in A and join
//                      W(1, .) at the end instead of being expanded
//   report       [out] per variable i: an empty line and the pairs
//                      (index, coefficient), index 0 the constant
//
// A weight that is exactly 0.0 is not expanded; only coefficients that are
// not exactly 0.0 are printed.
void compose_linear(cube1<const double> model_store, int mp1, int rows,
                    mat1<const int> best_partner, int m, int lp1,
                    mat1<double> compose_work, int im3, line_output& report) {
  expect_agree(model_store.extent(1) == m && model_store.extent(2) == m &&
                   model_store.extent(3) == lp1 && lp1 >= 4,
               "compose_linear: model_store is m x m x (L+1), L >= 3");
  expect_agree(best_partner.rows() == m && best_partner.cols() == m &&
                   mp1 == m + 1 && mp1 <= max_pairs && rows <= m,
               "compose_linear: best_partner is m x m, m+1 <= 100, R <= m");
  expect_agree(compose_work.rows() == mp1 && compose_work.cols() == mp1,
               "compose_linear: compose_work is (m+1) x (m+1)");
  // With one kept row the descriptions already are linear in the arguments.
  if (rows <= 1) {
    return;
  }
  const cube1<const double>& store = model_store;
  const mat1<const int>& partner = best_partner;
  const mat1<double>& w = compose_work;
  double argument_coef[max_pairs];
  const vec1<double> a{argument_coef, max_pairs};
  int index_list[max_pairs];
  double coef_list[max_pairs];
  const vec1<int> index{index_list, max_pairs};
  const vec1<double> coefficient{coef_list, max_pairs};

  for (int i = 1; i <= m; ++i) {
    // W(1, .) := the description of variable i in row R
    for (int c = 1; c <= mp1; ++c) {
      w(1, c) = 0.0;
    }
    for (int c = 2; c <= mp1; ++c) {
      a(c) = 0.0;
    }
    const int j{partner(rows, i)};
    w(1, 1) = store(rows, i, 1);
    if (j != 0) {
      if (im3 != 0) {
        a(1 + j) = store(rows, i, 3);
      } else {
        w(1, 1 + j) = store(rows, i, 3);
      }
    }
    w(1, 1 + i) = store(rows, i, 2);

    for (int r = rows - 1; r >= 1; --r) {
      // W(k, .) := W(1, k) * (description of variable k-1 in row r)
      for (int c = 1; c <= mp1; ++c) {
        for (int k = 2; k <= mp1; ++k) {
          w(k, c) = 0.0;
        }
      }
      for (int k = 2; k <= mp1; ++k) {
        const double f{w(1, k)};
        if (f == 0.0) {
          continue;
        }
        const int q{partner(r, k - 1)};
        w(k, 1) = store(r, k - 1, 1) * f;
        if (q != 0) {
          if (r >= 2 && im3 != 0) {
            a(1 + q) = store(r, k - 1, 3) * f + a(1 + q);
          } else {
            w(k, 1 + q) = store(r, k - 1, 3) * f;
          }
        }
        w(k, k) = store(r, k - 1, 2) * f;
      }
      // W(1, 1) := W(1, 1) + sum_k W(k, 1); W(1, c) := sum_k W(k, c)
      for (int k = 2; k <= mp1; ++k) {
        w(1, 1) = w(k, 1) + w(1, 1);
      }
      for (int c = 2; c <= mp1; ++c) {
        w(1, c) = 0.0;
        for (int k = 2; k <= mp1; ++k) {
          w(1, c) = w(k, c) + w(1, c);
        }
      }
    }
    if (im3 != 0) {
      // W(1, c) := W(1, c) + A(c), the arguments taken as partners
      for (int c = 2; c <= mp1; ++c) {
        w(1, c) = w(1, c) + a(c);
      }
    }

    int count{0};
    for (int c = 1; c <= mp1; ++c) {
      if (w(1, c) != 0.0) {
        count = count + 1;
        index(count) = c - 1;
        coefficient(count) = w(1, c);
      }
    }
    output_statement s{report, coefficient_lines};
    for (int k = 1; k <= count; ++k) {
      s.put(index(k));
      s.put(coefficient(k));
    }
    s.finish();
  }
}

}  // namespace kerun2
