/*
 * Turns the options for the combinatorial algorithms into a checked search request, or into no
 * request when the rows of pairs fit instead. fit_flat_request wraps flat_request_for, which runs
 * the table-free checks first, then picks the algorithm from the options and the argument count,
 * then fills in defaults. An unset option carries meaning here, since a missing algorithm or basis
 * is resolved by the number of arguments. Bad combinations leave as input_error.
 */
#include "flat_options.h"

#include <cmath>

#include "number_text.h"
#include "table.h"

namespace gmdh {

void take_tuned_algorithm(flat_options& o, const tuned_set& s) {
  o.algorithm = algorithm_name(s.algorithm);
  // Stays unset for "powers": flat_request_for reads an unset basis with one argument as the
  // powers.
  o.basis.reset();
  if (s.algorithm != fit_algorithm::mia && s.basis != "powers")
    o.basis = s.basis;
  o.ridge = s.ridge;
  // Marks the criterion as given so that flat_request_for passes on its caller's criterion instead
  // of replacing it with 0.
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

void check_lags_with_algorithm(const flat_options& o, const std::string& lags) {
  // A prefix test, so a value that goes on after "auto" is refused too. With no algorithm given
  // the check passes, whatever the table later leads to.
  if (lags.rfind("auto", 0) == 0 && o.algorithm && *o.algorithm != "mia")
    throw input_error{"--lags " + lags + " with --algorithm " + *o.algorithm +
                      ": the lags are chosen by the rows of pairs' "
                      "rolling-origin fits; with " +
                      *o.algorithm + " give the lags (--lags 1-3,12, say)"};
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
    // An explicit mia was already refused these options in check_flat_options, so this call meets
    // only the default choice for a table without exactly one argument, hence the other wording.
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
  // One argument without --basis gets "powers", and with --basis linear it keeps "linear"; five
  // arguments without --basis get "linear".
  rq.basis = arguments == 1 && !o.basis ? "powers" : o.basis.value_or("linear");
  rq.degree = o.degree.value_or(default_degree);
  rq.keep = o.keep;
  rq.ridge = o.ridge;
  // The caller's criterion counts only when it was given: a default of 1 passed in here becomes 0,
  // regularity.
  rq.criterion = o.criterion_given ? criterion : 0;
  rq.threads = threads;
  rq.refit = o.refit != "no";
  check_flat_request(rq, arguments);
  return rq;
}

std::optional<flat_request> fit_flat_request(const flat_options& o,
                                             int arguments, int criterion,
                                             int threads) {
  std::optional<flat_request> rq =
      flat_request_for(o, arguments, criterion, threads);
  // No request means the rows of pairs fit, the one case where 0 is refused; with a request, 0 is
  // a valid criterion.
  if (!rq && criterion == 0)
    throw input_error{
        "--criterion 0 (regularity) is combi's and multi's; the rows of "
        "pairs take 1 to 8"};
  return rq;
}

}  // namespace gmdh
