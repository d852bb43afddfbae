/*
 * Lists the terms a search may pick and carries a fitted model back to the units of the input.
 * make_basis fixes the numbering by the order in which it adds terms, and the names, the models'
 * term lists and user_coefficients rely on it. user_coefficients also needs the ranges held in the
 * search_result, because the model was fitted on variables scaled by them.
 */
#include "basis.h"

#include "search.h"

namespace gmdh {

const char* basis_kind_name(basis_kind kind) {
  switch (kind) {
    case basis_kind::interactions:
      return "interactions";
    case basis_kind::quadratic:
      return "quadratic";
    default:
      return "linear";
  }
}

basis make_basis(int arguments, basis_kind kind) {
  if (arguments < 1)
    throw combi_error(
        "the basis has no terms: a model needs at least one "
        "argument");
  basis b;
  b.arguments = arguments;
  b.kind = kind;
  // These go in first, so term a is argument a alone. Three arguments and quadratic give x1, x2,
  // x3, x1*x2, x1*x3, x2*x3, x1^2, x2^2, x3^2.
  for (int a = 0; a < arguments; ++a) b.terms.push_back({a, -1});
  if (kind != basis_kind::linear) {
    for (int a = 0; a < arguments; ++a)
      for (int c = a + 1; c < arguments; ++c) b.terms.push_back({a, c});
  }
  if (kind == basis_kind::quadratic) {
    for (int a = 0; a < arguments; ++a) b.terms.push_back({a, a});
  }
  return b;
}

std::string basis::name(int k, const std::vector<std::string>& names) const {
  const basis_term& t = terms.at(static_cast<std::size_t>(k));
  const std::string& a = names.at(static_cast<std::size_t>(t.first));
  if (t.second < 0) return a;
  if (t.second == t.first) return a + "^2";
  return a + "*" + names.at(static_cast<std::size_t>(t.second));
}

std::string basis::name(int k) const {
  std::vector<std::string> names;
  for (int a = 0; a < arguments; ++a)
    names.push_back("x" + std::to_string(a + 1));
  return name(k, names);
}

std::vector<double> user_coefficients(const basis& b, const search_result& r,
                                      const search_model& model) {
  std::vector<double> out(static_cast<std::size_t>(b.size()) + 1, 0.0);
  // A model without coefficients, as refit leaves it when a pivot is too small, gives all zeros.
  if (model.coefficients.size() != model.terms.size() + 1) return out;
  // The index of each term by its arguments.
  const auto index_of = [&](int first, int second) {
    for (int k = 0; k < b.size(); ++k) {
      const basis_term& t = b.terms[static_cast<std::size_t>(k)];
      if (t.first == first && t.second == second) return k + 1;
    }
    return -1;
  };
  const double wy = r.output_width;
  out[0] = r.output_low + wy * model.coefficients[0];
  for (std::size_t i = 0; i < model.terms.size(); ++i) {
    const basis_term& t = b.terms.at(static_cast<std::size_t>(model.terms[i]));
    const double c = wy * model.coefficients[i + 1];
    const std::size_t a = static_cast<std::size_t>(t.first);
    const double wa = r.argument_width.at(a), la = r.argument_low.at(a);
    if (wa == 0.0) continue;  // the scaled argument is 0 throughout
    if (t.second < 0) {
      out[static_cast<std::size_t>(index_of(t.first, -1))] += c / wa;
      out[0] -= c * la / wa;
      continue;
    }
    const std::size_t bb = static_cast<std::size_t>(t.second);
    const double wb = r.argument_width.at(bb), lb = r.argument_low.at(bb);
    if (wb == 0.0) continue;
    // c (xa - la)(xb - lb) / (wa wb)
    const double f = c / (wa * wb);
    // Multiplied out, the product feeds four entries. For a square both linear updates hit the
    // same one: with c = 4, la = 1 and wa = 2, f is 1 and the result is x^2 - 2x + 1. make_basis
    // gives each argument its linear term, so index_of finds them.
    out[static_cast<std::size_t>(index_of(t.first, t.second))] += f;
    out[static_cast<std::size_t>(index_of(t.first, -1))] -= f * lb;
    out[static_cast<std::size_t>(index_of(t.second, -1))] -= f * la;
    out[0] += f * la * lb;
  }
  return out;
}

}  // namespace gmdh
