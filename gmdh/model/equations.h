// The model as readable equations in the user's units.
//
// Every description the final model is built from becomes one equation
//   zR_I = b1 + b2*u + b3*v + b4*u*v + b5*u^2 + b6*v^2
// (terms past L left out, like terms of a pair with itself merged) whose
// inputs are the table's argument columns or the intermediate values of
// the row below, and whose value zR_I is in the output's units.  The
// engine fits in normalised units; the coefficients here are those fits
// rewritten exactly in double precision, so evaluating the equations agrees
// with the engine's own arithmetic (kerun2::model_output) to rounding.
#ifndef GMDH_MODEL_EQUATIONS_H
#define GMDH_MODEL_EQUATIONS_H

#include <set>
#include <string>
#include <vector>

#include "model.h"

namespace gmdh {

// One input of a description: an argument (kept variable k, user units) or
// an intermediate value zR_I of the row below (output units).
struct eq_input {
  bool argument = true;
  int index = 0;  // kept variable (argument) or variable I of row R
  int row = 0;    // R for an intermediate value
};

struct equation {
  int row = 0, variable = 0;  // the description (row R, variable I)
  bool final = false;         // the final model (the output's name is shown)
  eq_input u, v;
  bool has_v = false;  // a partner was recorded
  // Coefficients of 1, u, v, u*v, u^2, v^2 in user units (zeros past L).
  double b[6] = {0, 0, 0, 0, 0, 0};
};

// The descriptions of the final model (all of the kept rows with `all`),
// row by row, variables in increasing order.  Empty without a kept row.
std::vector<equation> model_equations(const model& m, bool all);

// The kept variables (1..kept_mp1-1) the final model is built from, in
// increasing order; empty without a kept row.
std::set<int> used_kept_variables(const model& m);

// "z1_3" or the output's name for the final model's description.
std::string equation_name(const model& m, const equation& e);
// One line: "z1_3 = 1.25 + 0.5*TEMP - 0.03*TEMP*TIME".
std::string equation_text(const model& m, const equation& e);

// For L = 3: the final model as a linear function of the arguments,
// coefficient 0 the constant, k the argument kept as variable k.
std::vector<double> composed_linear(const model& m);
std::string composed_text(const model& m, const std::vector<double>& c);

// The final model's output at one point by the equations, in output units;
// `args` holds the kept arguments' values in user units (kept order).
double evaluate_equations(const model& m, const std::vector<double>& args);
// The same with the descriptions made once for many points: `every` holds
// every_equation(m).
std::vector<equation> every_equation(const model& m);
double evaluate_equations(const model& m, const std::vector<equation>& every,
                          const std::vector<double>& args);

}  // namespace gmdh

#endif
