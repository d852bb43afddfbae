// Units of a partial description: the engine fits in normalised units, the
// workbench shows and evaluates in the table's.
#ifndef GMDH_MODEL_UNITS_H
#define GMDH_MODEL_UNITS_H

namespace gmdh {

// p, a description in (u, v), rewritten for u = au + bu*U, v = av + bv*V
// (terms 1, u, v, u*v, u^2, v^2): its coefficients q in (U, V).
void substitute(const double p[6], double au, double bu, double av, double bv,
                double q[6]);

}  // namespace gmdh

#endif
