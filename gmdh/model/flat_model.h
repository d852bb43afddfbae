// The model of the combinatorial algorithms (combi, multi): one polynomial
// in the arguments, y = c0 + sum c_k * term_k, each term a product of deck
// columns, its coefficients in the user's units.  Its record in model.json
// (the key "flat"), its evaluation and its words.
#ifndef GMDH_MODEL_FLAT_MODEL_H
#define GMDH_MODEL_FLAT_MODEL_H

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace gmdh {

struct model;

// The algorithms of gmdh fit: the engine's rows of pairs, the two searches
// over a basis of candidate terms, and every term of the basis without a
// search (full).
enum class fit_algorithm { mia = 0, combi = 1, multi = 2, full = 3 };
// "mia", "combi", "multi", "full"
const char* algorithm_name(fit_algorithm a);

// A term: the deck columns (1-based) it multiplies, ascending, a column
// repeated for a power ({1, 1, 3}: x1^2 * x3).
using flat_term = std::vector<int>;

struct flat_model {
  fit_algorithm algorithm = fit_algorithm::combi;
  // The candidate terms: "linear", "interactions", "quadratic", or
  // "powers" (of one argument, 1..degree).
  std::string basis;
  int degree = 0;      // powers: the highest power; else 0
  int keep = 0;        // multi: the models kept at each stage; else 0
  double ridge = 0.0;  // on the terms scaled to [0, 1] (search.h)
  // The criterion: 0 regularity (the mean squared error on the checking
  // points, smaller is better), 1..8 the engine's (larger is better).
  int criterion = 0;
  int candidates = 0;  // the terms of the basis
  // Whether the coefficients are those of the chosen terms fitted again on
  // the training and checking points (else the training fit's).
  bool refit = false;
  // The terms the search chose, in the basis' order.
  std::vector<flat_term> chosen;
  // The model in the user's units: y = intercept + sum coefficients[k] *
  // terms[k], the terms those the chosen ones bring in once the scaling is
  // undone (a product brings its factors), every coefficient nonzero.
  double intercept = 0.0;
  std::vector<flat_term> terms;
  std::vector<double> coefficients;
  // best_of_size[k - 1]: the best criterion of the models of k terms; NaN
  // where none was fitted (multi: the stages not run).
  std::vector<double> best_of_size;
};

// The criterion's words: "0 (regularity)" or the engine's.
std::string flat_criterion_words(int criterion);

// The model at one point: x[c - 1] the value of deck column c in the
// user's units; the terms summed from the intercept up, each product taken
// from its first factor, as the exports write it.
double flat_value(const flat_model& f, const double* x);

// The deck columns the model uses, ascending.
std::vector<int> flat_columns(const flat_model& f);

// A term in the given names (deck column c is names[c - 1]): "x1",
// "x1*x3", "x2^2", "x1^2*x3".
std::string flat_term_text(const flat_term& t,
                           const std::vector<std::string>& names);

// "output = 1.5 + 2*x1 - 0.25*x1*x3", in full precision.
std::string flat_equation_text(const flat_model& f,
                               const std::vector<std::string>& names,
                               const std::string& output);

// The kept variables the model uses (every column of such a run is kept:
// kept variable k is deck column k).
std::set<int> flat_kept_variables(const model& m);

// gmdh equation's text: the equation in the columns' names, a line.
std::string flat_equation_lines(const model& m);

// The model at every deck point, in the user's units (from the table's
// values of the columns, measured_values).
std::vector<double> flat_outputs(const model& m);

// The model values of the run (deck units, as the engine's are kept) from
// flat_outputs.
void set_flat_model_values(model& m);

// The lines of gmdh fit's summary on the search and its model.
std::vector<std::string> flat_summary_lines(const model& m);

// The record of model.json read back (model.cpp writes it), its faults
// thrown as input_error naming `file`.
flat_model read_flat_json(const nlohmann::json& j, const std::string& file,
                          int deck_mp1);

}  // namespace gmdh

#endif
