/*
 * Fills the report for a model held as one polynomial over candidate terms. flat_summary_terms
 * writes the algorithm and criterion lines; flat_result adds the chosen terms, the errors by
 * sample, the equation and, unless all terms were fitted without a search, a plot of the best
 * criterion by number of terms. Both append to the same report content, so the order of the calls
 * is the order of the summary lines. Both read m.flat without testing it, so the caller must have
 * made sure it is set.
 */
#include "report_flat.h"

#include <cmath>

#include "flat_model.h"
#include "number_text.h"
#include "svg.h"
#include "words.h"

namespace gmdh {

void flat_summary_terms(const model& m, html::report_content& c) {
  const flat_model& f = *m.flat;
  // The degree is shown for the powers basis alone: degree 3 reads "the powers 1..3 of the
  // argument".
  std::string basis =
      f.basis == "powers"
          ? "the powers 1.." + std::to_string(f.degree) + " of the argument"
          : "the " + f.basis + " basis of the arguments";
  c.summary.push_back(
      {"Algorithm", std::string{algorithm_name(f.algorithm)} + " over " +
                        basis + ", " + std::to_string(f.candidates) +
                        " candidate terms" +
                        (f.algorithm == fit_algorithm::multi
                             ? " (forward stages, " + std::to_string(f.keep) +
                                   " models kept at each)"
                         : f.algorithm == fit_algorithm::full
                             ? std::string{" (all of them, no search)"}
                             : std::string{" (every subset)"}) +
                        "; ridge " + shortest(f.ridge)});
  c.summary.push_back({"Criterion", flat_criterion_words(f.criterion)});
}

void flat_result(const model& m, html::report_content& c) {
  const flat_model& f = *m.flat;
  std::vector<std::string> names;
  // The loop runs through deck_mp1, so the output's name is the last entry; the equation below
  // takes it with names.back().
  for (int k = 1; k <= m.run.deck_mp1; ++k) names.push_back(column_name(m, k));
  std::string chosen;
  for (const flat_term& t : f.chosen)
    chosen += (chosen.empty() ? "" : ", ") + flat_term_text(t, names);
  const std::size_t size = f.chosen.size();
  // best_of_size starts at one term, so a model of 3 terms reads entry 2. A model with no terms,
  // or with more than the list covers, has no entry and gets NAN.
  const double best = size >= 1 && size <= f.best_of_size.size()
                          ? f.best_of_size[size - 1]
                          : NAN;
  const bool full = f.algorithm == fit_algorithm::full;
  c.summary.push_back(
      {"Final model",
       std::to_string(size) + " of " + std::to_string(f.candidates) +
           " terms: " + chosen +
           (full ? std::string{} : " (criterion " + six_digits(best) + ")")});
  const auto errs = sample_errors(m);
  std::string e;
  // The errors are indexed from 0 but sample_kind counts from 1, hence the s + 1 in the cast. A
  // sample without points is skipped, so no error over 0 points is shown.
  for (int s = 0; s < 3; ++s)
    if (errs[s].points > 0)
      e += (e.empty() ? "" : "; ") +
           std::string{sample_words(static_cast<kerun2::sample_kind>(s + 1))} +
           " " + six_digits(errs[s].rms) + " (" +
           std::to_string(errs[s].points) + " points)";
  c.summary.push_back({"RMS error", e + " (against the table's values)"});
  c.equations.push_back(flat_equation_text(f, names, names.back()));
  if (full) return;  // no search: no criterion by number of terms

  std::vector<svg::criterion_row> rows;
  // The second value is false only for the row of the final model's size. With 3 terms chosen out
  // of 5 sizes, that is k = 2.
  for (std::size_t k = 0; k < f.best_of_size.size(); ++k)
    rows.push_back({f.best_of_size[k], k + 1 != size});
  svg::criterion_axis axis;
  axis.x_title = "number of terms";
  axis.item = "terms";
  axis.kept = "best model of that many terms";
  axis.marked = "the final model";
  axis.kept_tip = "the best of that many terms";
  axis.marked_tip = "the final model";
  axis.dashed = false;
  c.criterion_svg = svg::criterion_plot(rows, "best criterion", {}, axis);
  // Criterion 0 is the one where smaller is better. The run without a search has returned by now,
  // so the other branch of the last choice describes the staged search.
  c.criterion_caption =
      "The best criterion of the models of each number of terms (" +
      std::string{f.criterion == 0 ? "smaller" : "larger"} +
      " is better), the final model marked: " +
      (f.algorithm == fit_algorithm::combi
           ? "the best of every subset, fewer terms on a tie."
           : "the best of the last stage that improved on the one before.");
}

}  // namespace gmdh
