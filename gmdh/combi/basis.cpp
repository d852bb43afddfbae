#include "basis.h"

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

}  // namespace gmdh
