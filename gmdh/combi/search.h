// The combinatorial searches over a basis of candidate terms, each model
// fitted by least squares on the training points and scored by an external
// criterion on the checking points:
// - combi_search: every non-empty subset of at most 20 terms, visited in
//   Gray-code order, each model swept from the one before (sweep.h);
// - multi_search: forward stages over any basis, the `keep` best models of
//   each stage each given one more term.
// Both keep the best model of each number of terms and the best overall,
// the same for any number of threads: ties go to the model with fewer
// terms, then to the one whose lowest differing term has the lower number.
//
// The arguments and the output are scaled to [0, 1] by their range over the
// training and checking points, as the engine normalises its variables; the
// terms are formed from the scaled arguments, the coefficients are those of
// the scaled terms and output, and the ridge term is added to the diagonal
// of the training moments of the scaled terms (centred: the intercept is
// never shrunk).
#ifndef GMDH_COMBI_SEARCH_H
#define GMDH_COMBI_SEARCH_H

#include <cstdint>
#include <functional>
#include <vector>

#include "basis.h"

namespace gmdh {

// The points of a search: arguments[a][p] the value of argument a at point
// p, output[p]; training and checking hold point numbers (0-based).
struct search_sample {
  std::vector<std::vector<double>> arguments;
  std::vector<double> output;
  std::vector<int> training;
  std::vector<int> checking;
};

// The criteria: regularity (the mean squared error of the output on the
// checking points, smaller is better) and the engine's criteria 1 to 8 for
// a partial description (larger is better).  3 to 8 compare the training
// fit A with a fit B of the same terms on the checking points (the ridge
// in both), by R / P with P = sum (a^2 + b^2) and R = sum a b: of their
// outputs at the training and checking points (c_out) or of their
// coefficients on the scaled data, intercept first (c_coef).
enum class search_criterion {
  regularity = 0,
  correlation = 1,    // engine 1: S1 / sqrt(syy * S2) on the checking points
  determination = 2,  // engine 2: signed sqrt(1 - E / D) on them
  agree_outputs = 3,  // c_out
  agree_coefficients = 4,          // c_coef
  correlation_outputs = 5,         // r_1 - r_1^2 / 2 + c_out
  correlation_coefficients = 6,    // r_1 - r_1^2 / 2 + c_coef
  determination_outputs = 7,       // r_2 - r_2^2 / 2 + c_out
  determination_coefficients = 8,  // r_2 - r_2^2 / 2 + c_coef
};

// Whether the searches compute `engine_criterion` (0 for regularity, 1..8
// as the engine numbers them).
bool search_criterion_available(int engine_criterion);

struct search_options {
  search_criterion criterion = search_criterion::regularity;
  // Added to the diagonal of the training moments; finite and >= 0.
  double ridge = 0.0;
  int threads = 1;
  // multi: the models kept at each stage (>= 1), and the improvement of the
  // best criterion a stage must make for another stage to follow.
  int keep = 3;
  double margin = 1e-4;
};

struct search_model {
  std::vector<int> terms;  // ascending term numbers; empty: no model
  // The criterion in its own sense (see search_criterion).
  double criterion = 0.0;
  // intercept, then one coefficient per term of `terms`, on the scaled
  // arguments and output.
  std::vector<double> coefficients;
};

struct search_result {
  // best_of_size[k - 1]: the best model of k terms (terms empty when no
  // subset of k terms could be fitted).
  std::vector<search_model> best_of_size;
  search_model best;
  std::int64_t scored = 0;    // models scored
  std::int64_t singular = 0;  // subsets whose training moments are singular
  int stages = 0;             // multi: stages run
  // The scaling of the data: value = (raw - low) / width (width 0: all 0).
  std::vector<double> argument_low, argument_width;
  double output_low = 0.0, output_width = 0.0;
};

// A model of a search in the user's units: y = c[0] + sum c[k + 1] * term k
// of the raw arguments, over every term of the basis (those the scaling of
// a chosen product or square brings in as well, the rest 0).
std::vector<double> user_coefficients(const basis& b, const search_result& r,
                                      const search_model& model);

// The terms of `chosen` (a model of a search over `b` on `sample`) fitted
// again by least squares, with the same ridge, on the training and checking
// points together: the coefficients on the scaled data as the search's
// (its scaling is over those points already), the criterion the search's.
// The model itself when the terms are singular on them.  combi_error as the
// searches.
search_model refit_on_all_points(const search_sample& sample, const basis& b,
                                 const search_options& options,
                                 const search_model& chosen);

// Every term of `b` fitted by least squares, with the ridge, on the
// training and checking points together: no search; best the model of all
// the terms (its criterion NaN), best_of_size empty, the scaling as the
// searches'.  best.terms empty when they are singular there.  combi_error
// as the searches.
search_result full_fit(const search_sample& sample, const basis& b,
                       const search_options& options);

// The most terms combi_search takes.
inline constexpr int combi_max_terms = 20;

// combi_error on bad input: a basis of more than 20 terms, no terms, a
// ridge that is negative or not finite, fewer than two training points or
// no checking point, a value that is not finite, a point number outside the
// table.
search_result combi_search(const search_sample& sample, const basis& b,
                           const search_options& options);

search_result multi_search(const search_sample& sample, const basis& b,
                           const search_options& options);

// Every non-empty subset as combi_search sweeps it, one thread: visit(mask,
// coefficients, criterion) with bit k of mask for term k, the intercept and
// one coefficient per term of the mask in ascending order, and the criterion
// (not finite: never chosen).  A subset found singular is not visited.  For
// tests of the sweeps.
void combi_each_subset(
    const search_sample& sample, const basis& b, const search_options& options,
    const std::function<void(std::uint32_t, const std::vector<double>&,
                             double)>& visit);

}  // namespace gmdh

#endif
