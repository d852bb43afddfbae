// The candidate terms of the combinatorial searches (combi, multi): from m
// arguments, the arguments alone (linear), with their pairwise products
// (interactions), and with their squares as well (quadratic).  The intercept
// is in every model and is not a term of the basis.
#ifndef GMDH_COMBI_BASIS_H
#define GMDH_COMBI_BASIS_H

#include <stdexcept>
#include <string>
#include <vector>

namespace gmdh {

// Bad input to the searches: the message says what and why.
class combi_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class basis_kind { linear, interactions, quadratic };

// "linear", "interactions", "quadratic".
const char* basis_kind_name(basis_kind kind);

// One term: argument `first` (0-based) alone when second < 0, the product
// first * second (first < second) or the square (first == second).
struct basis_term {
  int first = 0;
  int second = -1;
};

struct basis {
  int arguments = 0;
  basis_kind kind = basis_kind::linear;
  // Numbered 0..size-1: the arguments in order, then the products (x1*x2,
  // x1*x3, ..., x2*x3, ...), then the squares.
  std::vector<basis_term> terms;

  int size() const { return static_cast<int>(terms.size()); }
  // The value of term k at a point whose argument values are `x`.
  double value(int k, const double* x) const {
    const basis_term& t = terms[static_cast<std::size_t>(k)];
    return t.second < 0 ? x[t.first] : x[t.first] * x[t.second];
  }
  // Term k in the given argument names: "x1", "x1*x3", "x2^2".
  std::string name(int k, const std::vector<std::string>& names) const;
  // Term k in default names x1..xm.
  std::string name(int k) const;
};

// The basis of `kind` over `arguments` arguments.  combi_error when there
// is no argument.
basis make_basis(int arguments, basis_kind kind);

}  // namespace gmdh

#endif
