// bibrez: the partial descriptions rewritten into data units, the table of
// models and the model records.
#include <cmath>
#include <span>

#include "cp866.h"
#include "result_output.h"
#include "shared_data.h"

namespace kerun2 {

static const line_description header{dosfile::to_cp866(
    "(4X,'ПАРА',12X,'КОЭФФИЦИЕНТЫ',62X,'СКО.ОБ. И ПР. ЗНАЧ.КРИТ.')")};
static const line_description row_line{dosfile::to_cp866("(' РЯД',I3)")};
// i, partner, a1..a6, root-mean-square error, criterion value.
static const line_description model_line{"(2I4,8G14.5)"};
// r, i, partner, a1..a6.
static const line_description model_record{"(3I2,6G12.5)"};

// Room of the flag vectors: variables of one row.
static constexpr int max_listed = max_points;  // 200

// The coefficients of one stored description, a(k) = model_store(r, i, k).
struct description {
  const cube1<double>& store;
  int r;
  int i;
  double& operator()(int k) const { return store(r, i, k); }
};

// Second input v in deck units, square term:
// a6 := a6 / rho_v^2, a1 := mu_v^2 a6 + a1, a3 := a3 - 2 mu_v a6.
static void v_square_step(const description& a, double rho_v, double mu_v) {
  const double t{a(6) / (rho_v * rho_v)};
  a(6) = t;
  a(1) = (mu_v * mu_v) * t + a(1);
  a(3) = a(3) - (mu_v * t) * 2.0;
}

// First input u in deck units, square term:
// a5 := a5 / rho_u^2, a1 := mu_u^2 a5 + a1, a2 := a2 - 2 mu_u a5.
static void u_square_step(const description& a, double rho_u, double mu_u) {
  const double t{a(5) / (rho_u * rho_u)};
  a(5) = t;
  a(1) = (mu_u * mu_u) * t + a(1);
  a(2) = a(2) - (mu_u * t) * 2.0;
}

// Both inputs in deck units, cross term: a4 := a4 / (rho_u rho_v),
// a1 := mu_u mu_v a4 + a1, a2 := a2 - mu_v a4, a3 := a3 - mu_u a4.
static void cross_step(const description& a, double rho_u, double mu_u,
                       double rho_v, double mu_v) {
  const double t{a(4) / (rho_u * rho_v)};
  a(4) = t;
  a(1) = (mu_u * mu_v) * t + a(1);
  a(2) = a(2) - mu_v * t;
  a(3) = a(3) - mu_u * t;
}

// Only v in deck units, cross term: a4 := a4 / rho_v, a2 := a2 - mu_v a4.
static void half_cross_step(const description& a, double rho_v, double mu_v) {
  const double t{a(4) / rho_v};
  a(4) = t;
  a(2) = a(2) - mu_v * t;
}

// bibrez: rewrites the stored partial descriptions of rows 1..R in place so
// that they take arguments in deck units and give the last row's output in
// output units, prints the table of models from row R down to row 1 and
// writes one model record per model line.
//
//   model_store  [in,out] m x m x (L+1), index (r, i, l): a1..aL of the
//                         description of variable i in row r and at l = L+1
//                         its residual sum of squares (normalised units); on
//                         exit a1..aL of rows 1..R are rewritten
//   best_partner [in]  m x m, index (r, i): the partner j, 0 for none
//   best_crit    [in]  m x m, index (r, i): the criterion value
//   m            [in]  the number of arguments (leading dimension)
//   lp1          [in]  L+1 (third dimension of model_store)
//   best_var     [in]  the variable of row R with the best criterion; 0
//                      when no row was kept
//   option       [in]  im(9): <= 0 lists every description, 1 the best
//                      model and the descriptions it is built from, >= 2
//                      none
//   rows         [in]  R, the number of kept rows (0 allowed)
//   var_range    [in]  2 x (m+1): (1, k) the range rho_k, (2, k) the
//                      minimum mu_k of deck column k; column m+1 the output
//   l            [in]  L, the number of terms of a description
//   mp1          [in]  m+1
//   im3          [in]  im(3): nonzero when the second input of rows >= 2 is
//                      an argument
//   df           [in]  NA+NB-1, the divisor of the mean square error
//   report       [out] the header, the row lines and the model lines
//   records      [out] the model records
//
// Every assignment stores back at once, so a later formula sees the new
// value.  With L below 3 only the terms that exist are rewritten (L = 1, the
// constant, has no input term; L = 2 has no second input).
void bibrez(cube1<double> model_store, mat1<const int> best_partner,
            mat1<const double> best_crit, int m, int lp1, int best_var,
            int option, int rows, mat1<const double> var_range, int l, int mp1,
            int im3, int df, line_output& report, line_output& records) {
  expect_agree(model_store.extent(1) == m && model_store.extent(2) == m &&
                   model_store.extent(3) == lp1 && lp1 == l + 1,
               "bibrez: model_store is m x m x (L+1)");
  expect_agree(best_partner.rows() == m && best_partner.cols() == m &&
                   best_crit.rows() == m && best_crit.cols() == m,
               "bibrez: best_partner and best_crit are m x m");
  expect_agree(var_range.rows() == 2 && var_range.cols() == mp1 &&
                   mp1 == m + 1 && m <= max_listed && rows <= m,
               "bibrez: var_range is 2 x (m+1), R <= m");
  const cube1<double>& store = model_store;
  const mat1<const int>& partner = best_partner;
  const mat1<const double>& crit = best_crit;
  const mat1<const double>& range = var_range;
  const double range_y{range(1, mp1)};
  const double min_y{range(2, mp1)};

  // Row 1: u = argument i, v = argument j.
  for (int i = 1; i <= m; ++i) {
    const description a{store, 1, i};
    const int j{partner(1, i)};
    const double rho_i{range(1, i)};
    const double mu_i{range(2, i)};
    if (l >= 2) {
      // a2 := a2 / rho_i, a1 := a1 - mu_i a2
      a(2) = a(2) / rho_i;
      a(1) = a(1) - mu_i * a(2);
    }
    if (j == 0 || l < 3) {
      continue;
    }
    const double rho_j{range(1, j)};
    const double mu_j{range(2, j)};
    // a3 := a3 / rho_j, a1 := a1 - mu_j a3
    a(3) = a(3) / rho_j;
    a(1) = a(1) - mu_j * a(3);
    if (l == 4) {
      cross_step(a, rho_i, mu_i, rho_j, mu_j);
    } else if (l == 5) {
      u_square_step(a, rho_i, mu_i);
      cross_step(a, rho_i, mu_i, rho_j, mu_j);
    } else if (l >= 6) {
      v_square_step(a, rho_j, mu_j);
      u_square_step(a, rho_i, mu_i);
      cross_step(a, rho_i, mu_i, rho_j, mu_j);
    }
  }

  // Rows 2..R with an argument as second input: v = argument j, while u,
  // an output of the row below, keeps its units (a5 is never changed here).
  if (im3 != 0 && l >= 3) {
    for (int r = 2; r <= rows; ++r) {
      for (int i = 1; i <= m; ++i) {
        const description a{store, r, i};
        const int j{partner(r, i)};
        if (j == 0) {
          continue;
        }
        const double rho_j{range(1, j)};
        const double mu_j{range(2, j)};
        // a3 := a3 / rho_j, a1 := a1 - mu_j a3
        a(3) = a(3) / rho_j;
        a(1) = a(1) - mu_j * a(3);
        if (l == 4 || l == 5) {
          half_cross_step(a, rho_j, mu_j);
        } else if (l >= 6) {
          v_square_step(a, rho_j, mu_j);
          half_cross_step(a, rho_j, mu_j);
        }
      }
    }
  }

  // Row R: output in output units, a(1:L) := rho_y a(1:L), a1 := mu_y + a1.
  if (rows >= 1) {
    for (int i = 1; i <= m; ++i) {
      const description a{store, rows, i};
      for (int k = 1; k <= l; ++k) {
        a(k) = range_y * a(k);
      }
      a(1) = min_y + a(1);
    }
  }

  // Listing.  listed(i) = 1 when variable i of the current row is printed.
  int listed_flags[max_listed];
  int listed_next_flags[max_listed];
  const vec1<int> listed{listed_flags, max_listed};
  const vec1<int> listed_next{listed_next_flags, max_listed};
  for (int i = 1; i <= m; ++i) {
    listed_next(i) = 0;
    listed(i) = option <= 0 ? 1 : 0;
  }
  // No row kept: there is no best variable to mark.
  if (option == 1 && best_var >= 1 && best_var <= m) {
    listed(best_var) = 1;
  }

  write_statement(report, header);
  const int shown{l < 6 ? l : 6};
  for (int r = rows; r >= 1; --r) {
    write_statement(report, row_line, r);
    for (int i = 1; i <= m; ++i) {
      if (listed(i) != 1) {
        continue;
      }
      double line[7];
      const vec1<double> c{line, 7};
      for (int k = 1; k <= 6; ++k) {
        c(k) = 0.0;
      }
      for (int k = 1; k <= shown; ++k) {
        c(k) = store(r, i, k);
      }
      // c7 := rho_y sqrt(|s| / DF), the residual sum taken by its magnitude
      c(7) = rms_error(store(r, i, l + 1), df, range_y);
      const std::span<const double> coefficients{line, 6};
      write_statement(report, model_line, i, partner(r, i),
                      std::span<const double>{line, 7}, crit(r, i));
      write_statement(records, model_record, r, i, partner(r, i), coefficients);
    }
    // The row below: each listed variable and its partner.
    for (int i = 1; i <= m; ++i) {
      if (listed(i) == 0) {
        continue;
      }
      listed_next(i) = 1;
      const int j{partner(r, i)};
      if (j >= 1 && j <= m) {
        listed_next(j) = 1;
      }
    }
    for (int i = 1; i <= m; ++i) {
      listed(i) = listed_next(i);
      listed_next(i) = 0;
    }
  }
}

double rms_error(double s, int df, double range_y) {
  const double divisor{static_cast<double>(df)};
  if (s >= 0.0) {
    return range_y * std::sqrt(s / divisor);
  }
  return range_y * std::sqrt(-(s / divisor));
}

}  // namespace kerun2
