#include "fit_combi.h"

#include <cmath>

#include "number_text.h"
#include "table.h"

namespace gmdh {

std::vector<CLI::Option*> add_flat_options(CLI::App& c, flat_options& o) {
  std::vector<CLI::Option*> out;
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

void take_tuned_algorithm(flat_options& o, const tuned_set& s) {
  o.algorithm = algorithm_name(s.algorithm);
  o.basis.reset();
  if (s.algorithm != fit_algorithm::mia && s.basis != "powers")
    o.basis = s.basis;
  o.ridge = s.ridge;
  o.criterion_given = s.algorithm != fit_algorithm::mia;
}

namespace {

// --basis and --degree where the rows of pairs fit: `given` says whether
// --algorithm mia was given.
void refuse_basis_and_degree(const flat_options& o, bool given) {
  if (o.basis)
    throw input_error{"--basis " + *o.basis +
                      ": the candidate terms of combi and multi; " +
                      (given ? "the rows of pairs (--algorithm mia) take "
                               "--terms"
                             : "give --algorithm combi or multi")};
  if (o.degree)
    throw input_error{
        std::string{"--degree: the powers of one argument for combi and "
                    "multi"} +
        (given ? ", not --algorithm mia"
               : "; give --algorithm combi or multi")};
}

}  // namespace

void check_flat_options(const flat_options& o) {
  if (!std::isfinite(o.ridge) || o.ridge < 0.0)
    throw input_error{"--ridge " + shortest(o.ridge) +
                      ": the ridge term is a finite number of at least 0"};
  if (o.algorithm && *o.algorithm == "mia") refuse_basis_and_degree(o, true);
}

bool flat_algorithm_for(const flat_options& o, int arguments) {
  if (o.algorithm) return *o.algorithm != "mia";
  return arguments == 1;
}

std::optional<flat_request> flat_request_for(const flat_options& o,
                                             int arguments, int criterion,
                                             int threads) {
  check_flat_options(o);
  if (!flat_algorithm_for(o, arguments)) {
    refuse_basis_and_degree(o, false);
    return std::nullopt;
  }
  if (o.degree && arguments != 1)
    throw input_error{"--degree " + std::to_string(*o.degree) +
                      ": the powers of a single argument, and the table "
                      "gives " +
                      std::to_string(arguments) +
                      " arguments; give --basis for several"};
  flat_request rq;
  rq.algorithm = !o.algorithm              ? fit_algorithm::combi
                 : *o.algorithm == "multi" ? fit_algorithm::multi
                 : *o.algorithm == "full"  ? fit_algorithm::full
                                           : fit_algorithm::combi;
  rq.basis = arguments == 1 && !o.basis ? "powers" : o.basis.value_or("linear");
  rq.degree = o.degree.value_or(default_degree);
  rq.keep = o.keep;
  rq.ridge = o.ridge;
  rq.criterion = o.criterion_given ? criterion : 0;
  rq.threads = threads;
  rq.refit = o.refit != "no";
  check_flat_request(rq, arguments);
  return rq;
}

std::string flat_points_words(const flat_model& f, int order) {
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
  if (o.algorithm || f.basis != "powers") return {};
  return "One argument: the rows of pairs need two, so the algorithm is "
         "combi over the argument's powers 1.." +
         std::to_string(f.degree) +
         " (--degree; --algorithm multi for forward stages)\n";
}

}  // namespace gmdh
