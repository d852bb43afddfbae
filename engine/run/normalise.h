// Variable ranges and the scaling of the data to [0, 1].
#ifndef ENGINE_RUN_NORMALISE_H
#define ENGINE_RUN_NORMALISE_H

#include "field_notation.h"
#include "shared_data.h"

namespace kerun2 {

// normalise: ranges over points 1..t, in-place scaling of every point, the
// range table in the report and one range record per variable.
//   x          [in,out] N x (m+1), variable by variable
//   mp1, n     [in]  m+1, N
//   var_range  [out] 2 x (m+1): (1,k) max - min, (2,k) min
//   t          [in]  NA+NB
//   var_names  [in]  the names
//   maxima     [out] when given: the m+1 maxima
//   threads    [in]  workers for the variables of a large table
void normalise(mat1<double> x, int mp1, int n, mat1<double> var_range, int t,
               const char (*var_names)[name_length], line_output& report,
               line_output& records, double* maxima = nullptr, int threads = 1);

// A value w of a variable with the given minimum and range (maximum -
// minimum), normalised: (w - minimum) / range.
inline double normalised(double w, double minimum, double range) {
  return (w - minimum) / range;
}

}  // namespace kerun2

#endif
