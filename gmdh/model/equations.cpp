/*
 * Turns the fitted partial descriptions, whose coefficients apply to normalised values, into
 * equations in the table's units, and prints, composes or evaluates them. make_equation converts
 * one description; model_equations collects those the final model rests on, every_equation the
 * full grid. Rows are worked upwards from 1, since a later row takes outputs of the row before,
 * and evaluate_equations relies on the order every_equation gives.
 */
#include "equations.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "model_categories.h"
#include "model_view.h"
#include "number_text.h"
#include "units.h"

namespace gmdh {

namespace {

// The arguments are 1 to kept_mp1 - 1 and the output is kept_mp1 itself, hence the mm = kept_mp1 -
// 1 below.
int kept_mp1(const model& m) { return m.run.kept_mp1; }

// The normalisation of an input in the table's units (user value =
// minimum + range * normalised value).
const view_variable& unit_of(const model& m, const model_view& view,
                             const eq_input& in) {
  // An earlier row's output is an estimate of the output column, so it takes that column's range
  // and minimum. Kept variables count from 1, the vector from 0.
  return view.kept.at(
      static_cast<std::size_t>((in.argument ? in.index : kept_mp1(m)) - 1));
}

// Both r and i count from 1. Past the first row, u is the same variable's output one row back.
equation make_equation(const model& m, const model_view& view, int r, int i) {
  const auto& d = m.run.rows.at(r - 1).variables.at(i - 1);
  equation e;
  e.row = r;
  e.variable = i;
  e.u = r == 1 ? eq_input{true, i, 0} : eq_input{false, i, r - 1};
  e.has_v = d.partner > 0;
  if (e.has_v) {
    // With a design other than 0 the partner is an argument in every row; with 0 it is one in the
    // first row only.
    const bool arg = r == 1 || m.run.design() != 0;
    e.v =
        arg ? eq_input{true, d.partner, 0} : eq_input{false, d.partner, r - 1};
  }
  double a[6] = {0, 0, 0, 0, 0, 0};
  for (int l = 0; l < m.run.l && l < 6; ++l) a[l] = d.fitted.at(l);
  // Without a partner the terms in v (v, u*v, v*v) must vanish, whatever was fitted.
  if (!e.has_v) a[2] = a[3] = a[5] = 0;
  const view_variable& uu = unit_of(m, view, e.u);
  const view_variable none;  // minimum 0, range 1
  const view_variable& uv = e.has_v ? unit_of(m, view, e.v) : none;
  // (x - minimum) / range written as au + bu * x: minimum 10 and range 5 give au = -2 and bu =
  // 0.2, so x = 20 becomes 2.
  const double bu = 1.0 / uu.range, au = -uu.minimum / uu.range;
  const double bv = 1.0 / uv.range, av = -uv.minimum / uv.range;
  double c[6];
  substitute(a, au, bu, av, bv, c);
  const view_variable& out =
      view.kept.at(static_cast<std::size_t>(kept_mp1(m) - 1));
  // Going back to the output's units, the range scales all six coefficients, but the minimum
  // shifts the constant alone.
  for (int k = 0; k < 6; ++k) e.b[k] = out.range * c[k];
  e.b[0] += out.minimum;
  return e;
}

// zR_I: the output of variable I of row R.
std::string z_name(int row, int variable) {
  std::string name{"z"};
  name += std::to_string(row);
  name += '_';
  name += std::to_string(variable);
  return name;
}

bool same_input(const eq_input& a, const eq_input& b) {
  return a.argument == b.argument && a.index == b.index && a.row == b.row;
}

std::string input_name(const model& m, const eq_input& in) {
  if (in.argument) {
    // An indicator's symbol is returned as it comes, without the quoting below.
    std::string ind = indicator_symbol(m, kept_column(m, in.index));
    if (!ind.empty()) return ind;
  }
  std::string n = in.argument ? column_name(m, kept_column(m, in.index))
                              : z_name(in.row, in.index);
  // A name that would not read as one symbol is quoted: one is letters,
  // digits, "_" and "." (any character beyond ASCII counting as a letter),
  // not beginning with a digit.
  bool plain = !n.empty() && !(n[0] >= '0' && n[0] <= '9');
  for (unsigned char ch : n)
    if (!(std::isalnum(ch) || ch == '_' || ch == '.' || ch >= 0x80))
      plain = false;
  return plain ? n : "\"" + n + "\"";
}

void put_term(std::string& out, double c, const std::string& symbol,
              bool& first) {
  // A zero term is left out, except the constant (empty symbol), so the right side is never blank.
  if (c == 0.0 && !symbol.empty()) return;
  if (first) {
    out += shortest(c);
  } else {
    // The sign becomes the operator and the size follows: 2 and then -3 on x reads "2 - 3*x".
    out += c < 0 ? " - " : " + ";
    out += shortest(std::fabs(c));
  }
  if (!symbol.empty()) out += "*" + symbol;
  first = false;
}

}  // namespace

std::vector<equation> model_equations(const model& m, bool all) {
  std::vector<equation> out;
  const int rows = m.run.kept_rows;
  const int mm = kept_mp1(m) - 1;
  if (rows < 1 || m.run.model_variable < 1) return out;
  // need[r][i]: the description (r, i) is part of what is shown.
  const model_view view = make_model_view(m);
  // Index 0 stays unused in both directions, so that r and i can be used as they are.
  std::vector<std::vector<bool>> need(rows + 1, std::vector<bool>(mm + 1, all));
  need[rows][m.run.model_variable] = true;
  // Going down from the last row, a row's marks are complete before they are passed on. With
  // design 0, description (3, 2) with partner 5 marks (2, 2) and (2, 5); with another design the
  // partner is an argument and needs no equation.
  for (int r = rows; r >= 2; --r)
    for (int i = 1; i <= mm; ++i) {
      if (!need[r][i]) continue;
      need[r - 1][i] = true;
      const int j = m.run.rows[r - 1].variables[i - 1].partner;
      if (j > 0 && m.run.design() == 0) need[r - 1][j] = true;
    }
  for (int r = 1; r <= rows; ++r)
    for (int i = 1; i <= mm; ++i)
      if (need[r][i]) {
        equation e = make_equation(m, view, r, i);
        e.final = r == rows && i == m.run.model_variable;
        out.push_back(e);
      }
  return out;
}

std::set<int> used_kept_variables(const model& m) {
  if (m.flat) return flat_kept_variables(m);
  std::set<int> kept;
  for (const auto& e : model_equations(m, false)) {
    // Outputs of earlier rows are skipped here: their own equations are in the list and bring in
    // their arguments.
    if (e.u.argument) kept.insert(e.u.index);
    if (e.has_v && e.v.argument) kept.insert(e.v.index);
  }
  return kept;
}

std::string equation_name(const model& m, const equation& e) {
  if (e.final) return input_name(m, {true, kept_mp1(m), 0});
  return z_name(e.row, e.variable);
}

std::string equation_text(const model& m, const equation& e) {
  const int l = m.run.l;
  double b[6];
  for (int k = 0; k < 6; ++k) b[k] = k < l ? e.b[k] : 0.0;
  const std::string u = input_name(m, e.u);
  std::string out = equation_name(m, e) + " = ";
  bool first = true;
  if (e.has_v && same_input(e.u, e.v)) {
    // A pair of a variable with itself: one linear and one square term.
    put_term(out, b[0], "", first);
    // With u and v the same, 1 + 2*u + 3*v is shown as 1 + 5*u.
    put_term(out, b[1] + b[2], u, first);
    put_term(out, b[3] + b[4] + b[5], u + "^2", first);
    return out;
  }
  const std::string v = e.has_v ? input_name(m, e.v) : "";
  put_term(out, b[0], "", first);
  put_term(out, b[1], u, first);
  if (e.has_v) {
    put_term(out, b[2], v, first);
    put_term(out, b[3], u + "*" + v, first);
  }
  put_term(out, b[4], u + "^2", first);
  if (e.has_v) put_term(out, b[5], v + "^2", first);
  return out;
}

std::vector<double> composed_linear(const model& m) {
  const int rows = m.run.kept_rows;
  const int mm = kept_mp1(m) - 1;
  // Only constant, u and v terms stay linear when one row is put into the next; for other models
  // the result is empty.
  if (m.run.l != 3 || rows < 1 || m.run.model_variable < 1) return {};
  const model_view view = make_model_view(m);
  // lin[i]: the variable i of the current row as 1 + mm coefficients.
  std::vector<std::vector<double>> prev(mm + 1), cur(mm + 1);
  for (int r = 1; r <= rows; ++r) {
    for (int i = 1; i <= mm; ++i) {
      const equation e = make_equation(m, view, r, i);
      std::vector<double> c(mm + 1, 0.0);
      c[0] = e.b[0];
      const auto add = [&](const eq_input& in, double w) {
        if (in.argument) {
          // Added, not assigned, since u and v may be the same argument.
          c[in.index] += w;
        } else {
          // Weight 2 on an earlier output 1 + 3*x adds 2 to the constant and 6 to the coefficient
          // of x.
          for (int k = 0; k <= mm; ++k) c[k] += w * prev[in.index][k];
        }
      };
      add(e.u, e.b[1]);
      if (e.has_v) add(e.v, e.b[2]);
      cur[i] = std::move(c);
    }
    // After the swap prev holds the row just done, so after the loop it is the last row.
    prev.swap(cur);
  }
  return prev[m.run.model_variable];
}

std::string composed_text(const model& m, const std::vector<double>& c) {
  std::string out = input_name(m, {true, kept_mp1(m), 0}) + " = ";
  bool first = true;
  // An empty c, as composed_linear may return, throws here; callers must test for it first.
  put_term(out, c.at(0), "", first);
  for (std::size_t k = 1; k < c.size(); ++k)
    put_term(out, c[k], input_name(m, {true, static_cast<int>(k), 0}), first);
  return out;
}

std::vector<equation> every_equation(const model& m) {
  std::vector<equation> every;
  const int mm = kept_mp1(m) - 1;
  if (m.run.kept_rows < 1 || mm < 1) return every;
  const model_view view = make_model_view(m);
  for (int r = 1; r <= m.run.kept_rows; ++r)
    for (int i = 1; i <= mm; ++i) every.push_back(make_equation(m, view, r, i));
  return every;
}

// `args` holds one value per kept argument, in the table's units and in kept order; a list too
// short for an argument in use throws. No model, or a list `every` of the wrong length, gives NaN.
double evaluate_equations(const model& m, const std::vector<equation>& every,
                          const std::vector<double>& args) {
  const int rows = m.run.kept_rows;
  const int mm = kept_mp1(m) - 1;
  if (rows < 1 || m.run.model_variable < 1 ||
      every.size() != static_cast<std::size_t>(rows) *
                          static_cast<std::size_t>(std::max(mm, 0)))
    return std::nan("");
  std::vector<double> prev(mm + 1), cur(mm + 1);
  auto e = every.begin();
  for (int r = 1; r <= rows; ++r) {
    // The iterator moves along with i, so `every` must be ordered by row, then variable; the
    // length test above cannot detect another order.
    for (int i = 1; i <= mm; ++i, ++e) {
      const auto val = [&](const eq_input& in) {
        return in.argument ? args.at(in.index - 1) : prev[in.index];
      };
      const double u = val(e->u);
      const double v = e->has_v ? val(e->v) : 0.0;
      const double* b = e->b;
      cur[i] = b[0] + b[1] * u + b[2] * v + b[3] * u * v + b[4] * u * u +
               b[5] * v * v;
    }
    prev.swap(cur);
  }
  return prev[m.run.model_variable];
}

// Converts the whole model anew at each call; for many points, make the list once with
// every_equation and pass it to the other overload.
double evaluate_equations(const model& m, const std::vector<double>& args) {
  if (m.run.kept_rows < 1 || m.run.model_variable < 1) return std::nan("");
  return evaluate_equations(m, every_equation(m), args);
}

}  // namespace gmdh
