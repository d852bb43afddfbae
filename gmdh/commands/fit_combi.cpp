/*
 * Registers on a CLI11 command the options that steer the flat fits, and puts a fitted flat model
 * into words for the summary. The two registering functions bind each option to a field of the
 * caller's flat_options, which the parse then fills. The two wording functions run after a fit:
 * they read the basis, degree and counts from the flat_model, so they tell what was fitted rather
 * than what was typed.
 */
#include "fit_combi.h"

#include <cmath>

#include "number_text.h"
#include "table.h"

namespace gmdh {

// The command keeps references to the fields of `o` and writes them while parsing, so `o` must
// outlive the parse.
std::vector<CLI::Option*> add_flat_options(CLI::App& c, flat_options& o) {
  std::vector<CLI::Option*> out;
  // No default is captured: without the option o.algorithm stays unset, which is how
  // flat_default_line tells a default from an explicit choice.
  out.push_back(
      c.add_option("--algorithm", o.algorithm,
                   "mia: the rows of pairs of the engine (the default); combi: "
                   "every subset of the candidate terms of --basis (at most " +
                       std::to_string(flat_combi_max_terms) +
                       "), each fitted by least squares on the training points "
                       "and scored on the checking points; multi: forward "
                       "stages over any basis, the --keep best models of each "
                       "stage given one more term; full: every term of "
                       "--basis, fitted by least squares (with --ridge) on the "
                       "training and checking points together, no search.  "
                       "With a single argument the default is combi over its "
                       "powers (--degree)")
          ->check(CLI::IsMember({"mia", "combi", "multi", "full"})));
  out.push_back(
      c.add_option("--basis", o.basis,
                   "The candidate terms of combi, multi and full: linear (the "
                   "arguments), interactions (and their pairwise products), "
                   "quadratic (and their squares) (default: linear)")
          ->check(CLI::IsMember({"linear", "interactions", "quadratic"})));
  out.push_back(
      c.add_option(
           "--degree", o.degree,
           "With a single argument: the highest of its powers combi and "
           "multi take as candidate terms (default: " +
               std::to_string(default_degree) + ")")
          ->check(CLI::Range(1, 20)));
  // capture_default_str copies the value o.keep has now into the help, so the field's default must
  // be set before this call.
  out.push_back(
      c.add_option("--keep", o.keep, "multi: the models kept at each stage")
          ->check(CLI::Range(1, 1000))
          ->capture_default_str());
  out.push_back(
      c.add_option("--ridge", o.ridge,
                   "A ridge term added to the least squares of every model "
                   "fitted, on the terms scaled to [0, 1] (0: none)")
          ->capture_default_str());
  return out;
}

CLI::Option* add_refit_option(CLI::App& c, flat_options& o) {
  return c
      .add_option("--refit", o.refit,
                  "combi and multi: once the terms are chosen on the "
                  "training points by the criterion on the checking points, "
                  "their coefficients fitted again by least squares (the "
                  "same ridge) on the training and checking points together "
                  "(yes, the default), or kept from the training points "
                  "(no); the folds of --tune follow the same rule")
      ->check(CLI::IsMember({"yes", "no"}))
      ->capture_default_str();
}

// For example, multi over powers with degree 3, 3 candidates, keep 5 and ridge 0.1 gives
// "algorithm multi over the powers 1..3 of the argument (3 candidate terms; 5 kept at each stage);
// criterion 0, order 1, ridge 0.1". A ridge of exactly 0 is left out.
std::string flat_points_words(const flat_model& f, int order) {
  // "powers" is not a value --basis accepts; it marks a model over one argument's powers.
  const std::string basis =
      f.basis == "powers"
          ? "the powers 1.." + std::to_string(f.degree) + " of the argument"
          : "the " + f.basis + " basis";
  return std::string{"algorithm "} + algorithm_name(f.algorithm) + " over " +
         basis + " (" + std::to_string(f.candidates) + " candidate term" +
         (f.candidates == 1 ? "" : "s") +
         (f.algorithm == fit_algorithm::multi
              ? "; " + std::to_string(f.keep) + " kept at each stage"
              : std::string{}) +
         "); criterion " + std::to_string(f.criterion) + ", order " +
         std::to_string(order) +
         (f.ridge != 0.0 ? ", ridge " + shortest(f.ridge) : std::string{});
}

std::string flat_default_line(const flat_options& o, const flat_model& f) {
  // Empty when the user chose the algorithm or the basis is another, so the result can be appended
  // untested; otherwise it ends its own line.
  if (o.algorithm || f.basis != "powers") return {};
  return "One argument: the rows of pairs need two, so the algorithm is "
         "combi over the argument's powers 1.." +
         std::to_string(f.degree) +
         " (--degree; --algorithm multi for forward stages)\n";
}

}  // namespace gmdh
