// Result output: the model output listing, the table of models rewritten
// into data units with the model records, and the composed linear model.
//
// Tables are passed as 1-based views that carry their dimensions (the first
// index fastest); the counts passed beside them must agree with them.
#ifndef ENGINE_OUTPUT_RESULT_OUTPUT_H
#define ENGINE_OUTPUT_RESULT_OUTPUT_H

#include "field_notation.h"
#include "shared_data.h"

namespace kerun2 {

// bibxpr: lists the model outputs of the last kept row by deck point number,
// in output units; modes 2 and 3 choose best_var.  Long listings are
// formatted by up to `threads` workers, the lines the same for any count.
void bibxpr(mat1<const double> var_range, mat1<const double> work_data,
            vec1<const int> point_order, int mp1, int n, int& best_var,
            int first_exam, int mode, line_output& report, int threads = 1);

// A model output w (normalised output units) in output units, as the
// listing of model outputs converts it: w * rho_y + mu_y.
inline double output_units(double w, double range_y, double min_y) {
  return w * range_y + min_y;
}

// The root-mean-square error that the table of models prints for a residual
// sum of squares s (normalised units): rho_y * sqrt(|s| / df).
double rms_error(double s, int df, double range_y);

// bibrez: rewrites model_store of rows 1..rows into data units, prints the
// table of models and writes one model record per model line.
//   im3  [in] im(3); df [in] NA+NB-1
void bibrez(cube1<double> model_store, mat1<const int> best_partner,
            mat1<const double> best_crit, int m, int lp1, int best_var,
            int option, int rows, mat1<const double> var_range, int l, int mp1,
            int im3, int df, line_output& report, line_output& records);

// compose_linear: for L = 3, the model of each variable of the last kept row
// as a linear function of the arguments.
//   compose_work [scratch] (m+1) x (m+1); im3 [in] im(3)
void compose_linear(cube1<const double> model_store, int mp1, int rows,
                    mat1<const int> best_partner, int m, int lp1,
                    mat1<double> compose_work, int im3, line_output& report);

}  // namespace kerun2

#endif
