/*
 * Evaluates, prints and reads back flat polynomials, which are an intercept plus coefficients
 * times products of columns. A term lists deck columns numbered from 1 in ascending order, with a
 * column repeated for a power, and terms and coefficients run in parallel. flat_value and the text
 * functions rely on that shape, and read_flat_json enforces it on stored models. The functions
 * that take a whole model dereference m.flat, so it must be set before they are called.
 */
#include "flat_model.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "deck_units.h"
#include "model.h"
#include "model_categories.h"
#include "number_text.h"
#include "table.h"
#include "words.h"

namespace gmdh {

using nlohmann::json;

const char* algorithm_name(fit_algorithm a) {
  switch (a) {
    case fit_algorithm::combi:
      return "combi";
    case fit_algorithm::multi:
      return "multi";
    case fit_algorithm::full:
      return "full";
    default:
      return "mia";
  }
}

std::string flat_criterion_words(int criterion) {
  if (criterion == 0)
    return "0: regularity, the mean squared error on the checking points";
  return criterion_words(criterion);
}

// Every term needs at least one column, as t[0] is read unconditionally. With x = {2, 5, 4}, the
// term {1, 1, 3} is 2 * 2 * 4 = 16, and a coefficient of 0.5 adds 8. Factors and terms are taken
// in stored order; another order could change the last bits of the result.
double flat_value(const flat_model& f, const double* x) {
  double s = f.intercept;
  for (std::size_t k = 0; k < f.terms.size(); ++k) {
    const flat_term& t = f.terms[k];
    double v = x[t[0] - 1];
    for (std::size_t i = 1; i < t.size(); ++i) v = v * x[t[i] - 1];
    s = s + f.coefficients[k] * v;
  }
  return s;
}

std::vector<int> flat_columns(const flat_model& f) {
  // The set removes repeats and sorts: terms {1, 3} and {1, 1} give columns 1 and 3.
  std::set<int> used;
  for (const flat_term& t : f.terms) used.insert(t.begin(), t.end());
  return {used.begin(), used.end()};
}

std::string flat_term_text(const flat_term& t,
                           const std::vector<std::string>& names) {
  std::string s;
  // Takes one run of equal columns at a time, so repeats must be adjacent: {1, 1, 3} with names a,
  // b, c reads a^2*c.
  for (std::size_t i = 0; i < t.size();) {
    std::size_t j = i;
    while (j < t.size() && t[j] == t[i]) ++j;
    if (!s.empty()) s += '*';
    s += names.at(static_cast<std::size_t>(t[i] - 1));
    if (j - i > 1) s += "^" + std::to_string(j - i);
    i = j;
  }
  return s;
}

std::string flat_equation_text(const flat_model& f,
                               const std::vector<std::string>& names,
                               const std::string& output) {
  std::string s = output + " = " + shortest(f.intercept);
  for (std::size_t k = 0; k < f.terms.size(); ++k) {
    const double c = f.coefficients[k];
    // The sign becomes the operator and the magnitude follows it, so -2.5 prints as " - 2.5*a" and
    // not as "+ -2.5*a".
    s += std::signbit(c) ? " - " : " + ";
    s += shortest(std::fabs(c)) + "*" + flat_term_text(f.terms[k], names);
  }
  return s;
}

std::set<int> flat_kept_variables(const model& m) {
  const std::vector<int> c = flat_columns(*m.flat);
  return {c.begin(), c.end()};
}

namespace {

std::vector<std::string> column_names(const model& m) {
  std::vector<std::string> names;
  for (int c = 1; c <= m.run.deck_mp1; ++c) names.push_back(column_name(m, c));
  return names;
}

}  // namespace

std::string flat_equation_lines(const model& m) {
  std::vector<std::string> names = column_names(m);
  // An indicator reads as its column and level: [cut = Ideal].
  for (std::size_t c = 0; c + 1 < names.size(); ++c) {
    std::string ind = indicator_symbol(m, static_cast<int>(c + 1));
    if (!ind.empty()) names[c] = std::move(ind);
  }
  return flat_equation_text(*m.flat, names, names.back()) + "\n";
}

std::vector<double> flat_outputs(const model& m) {
  const int mp1 = m.run.deck_mp1;
  std::vector<std::vector<double>> columns;
  for (int c = 1; c < mp1; ++c) columns.push_back(measured_values(m, c));
  std::vector<double> out(static_cast<std::size_t>(m.run.n));
  // At least one element, so that x.data() points at storage even for a model without arguments.
  std::vector<double> x(static_cast<std::size_t>(std::max(mp1 - 1, 1)));
  for (std::size_t p = 0; p < out.size(); ++p) {
    for (std::size_t c = 0; c < columns.size(); ++c) x[c] = columns[c][p];
    out[p] = flat_value(*m.flat, x.data());
  }
  return out;
}

void set_flat_model_values(model& m) {
  const int scale = deck_column_scale(m, m.run.deck_mp1);
  // flat_value works in user units, so the outputs are brought to the output column's deck scale
  // before they serve as the run's model values.
  m.run.model_values = flat_outputs(m);
  for (double& v : m.run.model_values) v = to_deck_units(v, scale);
}

std::vector<std::string> flat_summary_lines(const model& m) {
  const flat_model& f = *m.flat;
  const std::vector<std::string> names = column_names(m);
  std::vector<std::string> out;
  std::string best = "Best criterion by number of terms:";
  for (std::size_t k = 0; k < f.best_of_size.size(); ++k) {
    // A size without a model is skipped but the others keep their number, as in "1: 4.2, 3: 3.9".
    if (!std::isfinite(f.best_of_size[k])) continue;
    // The line ends in a colon only until the first entry is added, which decides between a blank
    // and a comma.
    best += (best.back() == ':' ? " " : ", ") + std::to_string(k + 1) + ": " +
            six_digits(f.best_of_size[k]);
  }
  // full fits one model with every term, so there is no comparison of sizes to show.
  if (f.algorithm != fit_algorithm::full) out.push_back(best);
  std::string chosen;
  for (const flat_term& t : f.chosen)
    chosen += (chosen.empty() ? "" : ", ") + flat_term_text(t, names);
  out.push_back(
      "Final model: " + std::to_string(f.chosen.size()) +
      (f.chosen.size() == 1 ? " term" : " terms") + " (" + chosen + ") of " +
      std::to_string(f.candidates) +
      (f.algorithm == fit_algorithm::full
           ? std::string{", every term of the basis"}
           : std::string{", the best by "} +
                 (f.criterion == 0 ? "regularity" : "the criterion")));
  out.push_back("Equation (coefficients in full precision, user units; ridge " +
                shortest(f.ridge) +
                (f.refit ? "; fitted again on the training and checking points"
                         : "; fitted on the training points") +
                "):");
  out.push_back("  " + flat_equation_text(f, names, names.back()));
  return out;
}

flat_model read_flat_json(const json& j, const std::string& file,
                          int deck_mp1) {
  // Always throws, so the code after a failed test is not reached and can take the value as valid.
  const auto fail = [&](const std::string& what) {
    throw input_error{file + ": \"flat\": " + what};
  };
  if (!j.is_object()) fail("an object was expected");
  const auto at = [&](const char* key) -> const json& {
    if (!j.contains(key)) fail(std::string{"no \""} + key + "\"");
    return j.at(key);
  };
  const auto integer = [&](const char* key, int lo, int hi) {
    // Compared as long long before narrowing, so 4294967297 is refused instead of wrapping to 1.
    const json& v = at(key);
    if (!v.is_number_integer() || v.get<long long>() < lo ||
        v.get<long long>() > hi)
      fail(std::string{"\""} + key + "\": a whole number " +
           std::to_string(lo) + ".." + std::to_string(hi) + " was expected");
    return v.get<int>();
  };
  const auto real = [&](const json& v, const char* key) {
    if (!v.is_number()) fail(std::string{"\""} + key + "\": a number expected");
    const double d = v.get<double>();
    if (!std::isfinite(d)) fail(std::string{"\""} + key + "\": not finite");
    return d;
  };
  const auto terms = [&](const char* key) {
    std::vector<flat_term> out;
    const json& a = at(key);
    if (!a.is_array()) fail(std::string{"\""} + key + "\": a list expected");
    for (const json& t : a) {
      // An empty term is refused because flat_value reads its first column without a test.
      if (!t.is_array() || t.empty() || t.size() > 64)
        fail(std::string{"\""} + key + "\": a term is a list of columns");
      flat_term term;
      for (const json& c : t) {
        // Column deck_mp1 is the output and may not appear in a term: with deck_mp1 4, columns 1
        // to 3 are accepted.
        if (!c.is_number_integer() || c.get<long long>() < 1 ||
            c.get<long long>() >= deck_mp1)
          fail(std::string{"\""} + key + "\": not an argument's deck column");
        term.push_back(c.get<int>());
      }
      // Equal neighbours pass, since a repeated column is a power; flat_term_text needs them side
      // by side.
      if (!std::is_sorted(term.begin(), term.end()))
        fail(std::string{"\""} + key + "\": a term's columns not ascending");
      out.push_back(std::move(term));
    }
    return out;
  };
  flat_model f;
  // A value that is not a string becomes empty, which matches no name and so ends in the same
  // message as an unknown one.
  const std::string algorithm = at("algorithm").is_string()
                                    ? at("algorithm").get<std::string>()
                                    : std::string{};
  if (algorithm == "combi")
    f.algorithm = fit_algorithm::combi;
  else if (algorithm == "multi")
    f.algorithm = fit_algorithm::multi;
  else if (algorithm == "full")
    f.algorithm = fit_algorithm::full;
  else
    fail("\"algorithm\": combi, multi or full was expected");
  f.basis = at("basis").is_string() ? at("basis").get<std::string>() : "";
  if (f.basis != "linear" && f.basis != "interactions" &&
      f.basis != "quadratic" && f.basis != "powers")
    fail("\"basis\": linear, interactions, quadratic or powers was expected");
  f.degree = integer("degree", 0, 64);
  f.keep = integer("keep", 0, 1 << 20);
  f.criterion = integer("criterion", 0, 8);
  f.candidates = integer("candidates", 1, 1 << 20);
  f.ridge = real(at("ridge"), "ridge");
  // (Absent from the models written before the refit: training fits.)
  if (j.contains("refit")) {
    if (!j.at("refit").is_boolean()) fail("\"refit\": true or false expected");
    f.refit = j.at("refit").get<bool>();
  }
  f.intercept = real(at("intercept"), "intercept");
  f.chosen = terms("chosen");
  f.terms = terms("terms");
  const json& c = at("coefficients");
  // flat_value indexes both lists with one counter, so their lengths must agree.
  if (!c.is_array() || c.size() != f.terms.size())
    fail("\"coefficients\": one per term was expected");
  for (const json& v : c) f.coefficients.push_back(real(v, "coefficients"));
  const json& b = at("best_of_size");
  // Uses f.candidates as the bound, so that field has to be read first.
  if (!b.is_array() || b.size() > static_cast<std::size_t>(f.candidates))
    fail("\"best_of_size\": at most one per candidate term was expected");
  // JSON has no NaN, so null stands for a size without a model.
  for (const json& v : b)
    f.best_of_size.push_back(v.is_null() ? NAN : real(v, "best_of_size"));
  return f;
}

}  // namespace gmdh
