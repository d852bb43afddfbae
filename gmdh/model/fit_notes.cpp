/*
 * Judges a fitted model on its examination points, the rows kept out of training and checking, and
 * words the result for the reader. The range and error checks rest on fitted(), which splits
 * points by their sample kind, and on fitted_range(), which takes a column's extremes over the
 * points that are not examination points. holdout_warnings() first tests the columns the final
 * model uses, then compares errors, and calls furthest_outside() over all argument columns when
 * the error is too large. Distances outside a range are shares of its width, so columns in
 * different units can be compared.
 */
#include "fit_notes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "deck_units.h"
#include "equations.h"
#include "number_text.h"
#include "words.h"

namespace gmdh {

namespace {

// A run can hold points without a sample kind for each. fitted() indexes the kinds by point
// without a check of its own, so this must hold before it is called.
bool has_samples(const model& m) {
  return m.run.n > 0 && static_cast<int>(m.run.sample.size()) == m.run.n;
}

// Training and checking points both count as fitted, since the model was estimated on the one and
// chosen on the other. The point p is 0-based and must be below run.n.
bool fitted(const model& m, int p) {
  return m.run.sample[static_cast<std::size_t>(p)] !=
         kerun2::sample_kind::examination;
}

std::string share_text(double share) {
  char buf[64];
  // Three significant digits: a share of 0.12345 becomes "12.3%". From 1000% on, %g changes to
  // exponent form.
  std::snprintf(buf, sizeof buf, "%.3g%%", share * 100);
  return buf;
}

// The argument columns whose examination values lie furthest outside the
// range of their training and checking values (at most three, furthest
// first): "; furthest outside the fitted range on the examination points:
// "x" 25% above, "b" 3% below", or the words that none lies outside.
std::string furthest_outside(const model& m) {
  struct far_column {
    double share;
    int col;
    bool below;
  };
  std::vector<far_column> far;
  for (int col = 1; col < m.run.deck_mp1; ++col) {
    const value_range g = fitted_range(m, col);
    const double span = g.maximum - g.minimum;
    const std::vector<double> v = measured_values(m, col);
    // Share 0 stands for "nothing outside". The strict comparison below keeps it there for a
    // column whose examination points all lie within the range, and such a column is then not
    // listed.
    far_column worst{0, col, false};
    for (int p = 0; p < m.run.n && p < static_cast<int>(v.size()); ++p) {
      if (fitted(m, p)) continue;
      const double x = v[static_cast<std::size_t>(p)];
      if (x >= g.minimum && x <= g.maximum) continue;
      const bool below = x < g.minimum;
      const double by = below ? g.minimum - x : x - g.maximum;
      // A column constant on the fitted points: any value off it is far.
      const double share = span > 0 ? by / span : HUGE_VAL;
      // With fitted values from 10 to 20, an examination value of 22.5 gives 2.5 / 10 = 0.25,
      // reported as 25% above. The infinite share of a constant column beats any finite one, so
      // these columns sort first and are worded without a percentage.
      if (share > worst.share) worst = {share, col, below};
    }
    if (worst.share > 0) far.push_back(worst);
  }
  if (far.empty())
    return "; no argument's examination values lie outside the range of its "
           "training and checking values";
  // Stable, so that columns with equal shares, several constant ones for instance, stay in column
  // order and the text is the same on each run.
  std::stable_sort(far.begin(), far.end(),
                   [](const far_column& a, const far_column& b) {
                     return a.share > b.share;
                   });
  std::string s =
      "; the arguments furthest outside their range on the examination "
      "points: ";
  for (std::size_t i = 0; i < far.size() && i < 3; ++i) {
    s += i ? ", \"" : "\"";
    s += column_name(m, far[i].col);
    s += "\" ";
    if (std::isinf(far[i].share)) {
      s += "off its constant value";
    } else {
      s += share_text(far[i].share);
      s += far[i].below ? " below" : " above";
    }
  }
  return s;
}

}  // namespace

std::string output_line(const model& m) {
  return "output: " + column_name(m, m.run.deck_mp1) +
         " (the last column; choose another with --output)";
}

std::string holdout_words(const model& m) {
  if (m.holdout == "random")
    return "rows shuffled with seed " + std::to_string(m.seed) +
           "; --seed N another, --holdout last the table's order";
  if (m.holdout == "last")
    return "the table's order: the last rows examine (--holdout last)";
  return {};
}

value_range fitted_range(const model& m, int deck_column) {
  const std::vector<double> v = measured_values(m, deck_column);
  value_range g;
  // The range starts as 0 to 0, so the first fitted value must replace both ends. Without the
  // flag, values from 5 to 9 would give a minimum of 0. With no fitted point the range stays 0 to
  // 0.
  bool first = true;
  for (int p = 0; p < m.run.n && p < static_cast<int>(v.size()); ++p) {
    if (!fitted(m, p)) continue;
    const double x = v[static_cast<std::size_t>(p)];
    if (first || x < g.minimum) g.minimum = x;
    if (first || x > g.maximum) g.maximum = x;
    first = false;
  }
  return g;
}

value_range raw_value_range(const model& m, int kept) {
  const auto& rg = m.run.ranges.at(static_cast<std::size_t>(kept - 1));
  const int col = kept_column(m, kept);
  const model_column& c = m.columns.at(static_cast<std::size_t>(col - 1));
  // The table's values serve only when there is one for each point of the run and the sample kinds
  // are known. They are then converted by the column's scale, because the fallback range and the
  // result are in deck units.
  if (static_cast<int>(c.table_values.size()) != m.run.n || !has_samples(m))
    return {rg.minimum, rg.maximum};
  value_range g = fitted_range(m, col);
  g.minimum = to_deck_units(g.minimum, c.scale);
  g.maximum = to_deck_units(g.maximum, c.scale);
  return g;
}

std::vector<std::string> holdout_warnings(const model& m) {
  std::vector<std::string> out;
  const auto& r = m.run;
  if (!has_samples(m) || r.n - r.na - r.nb <= 0) return out;

  // Examination points outside the range of an argument the final model
  // uses (one it does not use cannot make the model extrapolate).
  const std::set<int> used =
      r.has_model() ? used_kept_variables(m) : std::set<int>{};
  // One flag per point, so a point outside the range of several arguments is counted and listed
  // once.
  std::vector<bool> outside(static_cast<std::size_t>(r.n), false);
  double worst = 0;
  std::string worst_where;
  for (const int k : used) {
    const int col = kept_column(m, k);
    const value_range g = fitted_range(m, col);
    const double span = g.maximum - g.minimum;
    // A constant column has no width to measure a share against and is passed over here, whereas
    // furthest_outside() reports it as off its constant value. The negated test also passes over a
    // NaN width.
    if (!(span > 0)) continue;
    const std::vector<double> v = measured_values(m, col);
    for (int p = 0; p < r.n; ++p) {
      if (fitted(m, p)) continue;
      const double x = v[static_cast<std::size_t>(p)];
      if (x >= g.minimum && x <= g.maximum) continue;
      outside[static_cast<std::size_t>(p)] = true;
      const bool below = x < g.minimum;
      const double share = (below ? g.minimum - x : x - g.maximum) / span;
      if (share > worst) {
        worst = share;
        // The name quoted: a column named "table" is no word of the note.
        worst_where =
            "\"" + column_name(m, col) + (below ? "\" below" : "\" above");
      }
    }
  }
  int count = 0;
  std::string rows;
  for (int p = 0; p < r.n; ++p) {
    if (!outside[static_cast<std::size_t>(p)]) continue;
    // Ten rows at most are named while the count goes on: with 12 points outside, the list ends in
    // ", ... (2 more)".
    if (count < 10) rows += (count ? ", " : "") + point_label(m, p);
    ++count;
  }
  if (count > 10) rows += ", ... (" + std::to_string(count - 10) + " more)";
  if (count > 0) {
    const int nc = r.n - r.na - r.nb;
    out.push_back(std::to_string(count) + " of " + std::to_string(nc) +
                  " examination point" + (nc == 1 ? "" : "s") +
                  (count == 1 ? " lies" : " lie") +
                  " outside the range of the training and checking points: " +
                  rows + "; at most " + share_text(worst) +
                  " of the range beyond it (" + worst_where + ")");
  }

  // The examination error against the error on the points the model was
  // fitted and chosen on.
  if (r.has_model()) {
    const auto e = sample_errors(m);
    const int fit_points = e[0].points + e[1].points;
    // The two errors are pooled as mean squares weighted by their points, not averaged. For 20
    // points at 1 and 10 points at 2 this is sqrt((20 + 40) / 30) = 1.41, so the warning starts
    // above 4.24.
    const double fit_rms = std::sqrt((e[0].rms * e[0].rms * e[0].points +
                                      e[1].rms * e[1].rms * e[1].points) /
                                     fit_points);
    if (e[2].points > 0 && e[2].rms > 3 * fit_rms)
      out.push_back("the examination error " + six_digits(e[2].rms) +
                    " is more than three times the error on the training and "
                    "checking points (" +
                    six_digits(fit_rms) +
                    "): the model does not hold on the examination points" +
                    furthest_outside(m));
  }
  return out;
}

}  // namespace gmdh
