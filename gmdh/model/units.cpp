/*
 * Expands a two-variable quadratic after a linear change of each variable and collects the
 * coefficients of its six terms.
 */
#include "units.h"

namespace gmdh {

void substitute(const double p[6], double au, double bu, double av, double bv,
                double q[6]) {
  // Each q[k] reads p[k] and later entries only, so this order also works when q and p are the
  // same array.
  q[0] = p[0] + p[1] * au + p[2] * av + p[3] * au * av + p[4] * au * au +
         p[5] * av * av;
  q[1] = p[1] * bu + p[3] * bu * av + 2.0 * p[4] * au * bu;
  q[2] = p[2] * bv + p[3] * au * bv + 2.0 * p[5] * av * bv;
  q[3] = p[3] * bu * bv;
  q[4] = p[4] * bu * bu;
  q[5] = p[5] * bv * bv;
}

}  // namespace gmdh
