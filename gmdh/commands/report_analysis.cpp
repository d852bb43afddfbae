/*
 * Adds to each examination point a flag and label text when a used argument leaves its fitted
 * range, then turns the points into the report's analysis content. mark_outside has to run before
 * analysis, which reads the flags it sets for the plots and for the extrapolation note. analysis
 * derives residuals from the points, the tree from the model's equations, and the comparison table
 * and verdict from baseline::compare. Column and variable numbers count from 1 in both functions,
 * so each vector access subtracts 1.
 */
#include "report_analysis.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "baseline.h"
#include "equations.h"
#include "model_view.h"

namespace gmdh {

namespace {

// The engine's sample assignment keeps the table's order of the points:
// the samples are made from the rows as they come, so that a residual's row
// is a meaningful axis.
bool holdout_keeps_file_order(const model&) { return true; }

// Four significant digits for the baseline table: 1234.56 gives "1235" and 12345.6 gives
// "1.235e+04". A dash stands for infinity or NaN, so callers may pass an undefined figure straight
// in.
std::string fig(double v) {
  if (!std::isfinite(v)) return "–";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

}  // namespace

// Appends to the labels it finds, so a second call on the same points would repeat the text.
// Position p in pts has to be the same point as position p in the run's samples and columns.
void mark_outside(const model& m, std::vector<svg::scatter_point>& pts) {
  const auto& r = m.run;
  const model_view view = make_model_view(m);
  const std::set<int> used = used_kept_variables(m);
  for (std::size_t p = 0; p < pts.size() && p < r.sample.size(); ++p) {
    if (r.sample[p] != kerun2::sample_kind::examination) continue;
    std::string names;
    // k numbers the kept variables and col the deck columns. The ranges are indexed by k, the
    // values and names by col, so the two must not be swapped.
    for (int k : used) {
      const int col = kept_column(m, k);
      const auto& values =
          r.deck_columns[static_cast<std::size_t>(col - 1)].values;
      const auto& g = r.ranges[static_cast<std::size_t>(k - 1)];
      if (p >= values.size()) continue;
      const double d = values[p];
      // The limits themselves count as inside, and a NaN value fails both tests and is not
      // reported. With a range of 0 to 10, a value of 12 in column "x" adds "x" above, and 10 adds
      // nothing.
      if (d < g.minimum || d > g.maximum)
        names += (names.empty() ? "\"" : ", \"") +
                 view.column_names.at(static_cast<std::size_t>(col - 1)) +
                 (d < g.minimum ? "\" below" : "\" above");
    }
    if (names.empty()) continue;
    pts[p].outside = true;
    pts[p].label += "; outside the fitted range: " + names;
  }
}

// Without a final model or points it returns the content as constructed, with no plot, table or
// verdict filled in.
html::analysis_content analysis(const model& m,
                                const std::vector<svg::scatter_point>& pts) {
  html::analysis_content a;
  const auto& r = m.run;
  if (!has_final_model(m) || pts.empty()) return a;
  const model_view view = make_model_view(m);
  // The reference points into view, so it is valid only while view lives. A column number of 0
  // wraps to a huge index, which at() rejects with an exception.
  const auto name = [&view](int deck_column) -> const std::string& {
    return view.column_names.at(static_cast<std::size_t>(deck_column - 1));
  };
  const std::string out_name = name(r.deck_mp1);

  // Residual plots.
  std::vector<svg::residual_point> by_model, by_row;
  std::size_t outside = 0;
  for (std::size_t p = 0; p < pts.size(); ++p) {
    svg::residual_point q;
    // Positive where the model is too low: measured 5 against model 3 gives 2.
    q.residual = pts[p].measured - pts[p].model;
    q.in = pts[p].in;
    q.outside = pts[p].outside;
    q.label = pts[p].label + "; residual " + svg::shortest(q.residual);
    if (q.outside) ++outside;
    q.x = pts[p].model;
    by_model.push_back(q);
    // Both plots share one residual point and differ only in x, so x is overwritten after the
    // first copy is stored. Without a recorded table row the point's position counted from 1 is
    // used: p = 0 is drawn at 1.
    q.x = static_cast<double>(
        p < m.point_rows.size() ? m.point_rows[p] : static_cast<long>(p) + 1);
    by_row.push_back(q);
  }
  a.residual_svg = svg::residual_plot(
      by_model, "model " + out_name, "residual (measured - model)", "by-model");
  if (holdout_keeps_file_order(m))
    a.order_svg = svg::residual_plot(
        by_row, m.point_rows.empty() ? "point of the deck" : "row of the table",
        "residual (measured - model)", "by-row");
  if (outside > 0)
    a.outside_note =
        std::to_string(outside) +
        (outside == 1 ? " examination point lies" : " examination points lie") +
        " outside the fitted range of an argument the model uses (ringed in "
        "red in the plots): "
        "there the model extrapolates.";

  // The tree of the final model.
  std::vector<svg::tree_node> nodes;
  std::map<int, int> arg_node;                // kept variable -> node
  std::map<std::pair<int, int>, int> z_node;  // (row, variable) -> node
  // Argument nodes go in first, then one node per equation. Links are positions in nodes, so
  // nothing may be reordered or removed once a position has been recorded.
  const auto eqs = model_equations(m, false);
  const std::set<int> used = used_kept_variables(m);
  for (int k : used) {
    arg_node[k] = static_cast<int>(nodes.size());
    svg::tree_node n;
    n.label = name(kept_column(m, k));
    n.title = n.label + " (a column of the table)";
    nodes.push_back(n);
  }
  for (const auto& e : eqs) {
    svg::tree_node n;
    n.layer = e.row;
    n.final = e.final;
    n.label = e.final ? out_name : equation_name(m, e);
    n.title = equation_text(m, e);
    const auto input = [&](const eq_input& in) {
      // The count test comes first because operator[] would insert a missing argument with
      // position 0 and link the equation to the first node. An unknown input gives -1 instead.
      if (in.argument)
        return arg_node.count(in.index) ? arg_node[in.index] : -1;
      const auto it = z_node.find({in.row, in.index});
      return it == z_node.end() ? -1 : it->second;
    };
    // An equation finds its inputs only among those already handled, so eqs has to list a
    // description before any that takes it; otherwise the link is -1.
    n.inputs.push_back(input(e.u));
    // When both inputs are the same value the node gets one link, not two parallel ones.
    if (e.has_v && !(e.v.argument == e.u.argument && e.v.index == e.u.index &&
                     e.v.row == e.u.row))
      n.inputs.push_back(input(e.v));
    // Recorded before the push, when the size is still the position the new node is about to take.
    z_node[{e.row, e.variable}] = static_cast<int>(nodes.size());
    nodes.push_back(n);
  }
  // The nodes are built for a flat model too, but its tree is not drawn.
  if (!m.flat) a.tree_svg = svg::model_tree(nodes);
  // The output is column deck_mp1, so the loop stops before it. A kept index of 0 marks a column
  // the engine left out as constant; one above 0 that is not in used was available but not taken
  // by the model.
  for (int c = 1; c < r.deck_mp1; ++c) {
    const int k = r.deck_columns[static_cast<std::size_t>(c - 1)].kept_index;
    if (k > 0 && used.count(k))
      a.used.push_back(name(c));
    else
      a.unused.push_back(name(c) +
                         (k == 0 ? " (constant, left out by the engine)" : ""));
  }

  // The baselines on the training and checking points.
  std::vector<double> y, model_y;
  // y, model_y and in run in parallel, one entry per point with the examination points included;
  // the sample in in tells compare which points are which.
  std::vector<svg::sample> in;
  for (const auto& p : pts) {
    y.push_back(p.measured);
    model_y.push_back(p.model);
    in.push_back(p.in);
  }
  std::vector<std::vector<double>> x;
  std::string arg_list;
  // Every kept argument goes in, not just those the model uses, since the linear fit is over all
  // of them. arg_list is built in the same loop so the note names the columns in the order they
  // were passed.
  for (int k = 1; k < r.kept_mp1; ++k) {
    x.push_back(user_values(m, kept_column(m, k)));
    arg_list += (arg_list.empty() ? "" : ", ") + name(kept_column(m, k));
  }
  const auto cmp = baseline::compare(y, model_y, x, in);
  a.baseline_header = {"predictor",        "RMSE training", "RMSE checking",
                       "RMSE examination", "R² training",   "R² checking",
                       "R² examination"};
  // One name, three RMSE cells and three R² cells fill the seven header columns, so the samples
  // must come in the header's order: training, checking, examination. The RMSE is tested by its
  // number of points, while R² relies on fig to show an undefined value as a dash.
  const auto row = [](const std::string& name, const baseline::by_sample& f) {
    std::vector<std::string> cells{name};
    for (const auto& s : f) cells.push_back(s.points > 0 ? fig(s.rmse) : "–");
    for (const auto& s : f) cells.push_back(fig(s.r2));
    return cells;
  };
  a.baseline_rows.push_back(row("GMDH model", cmp.model));
  a.baseline_rows.push_back(
      row("mean of the training and checking outputs", cmp.mean));
  if (cmp.has_linear)
    a.baseline_rows.push_back(row("linear fit in all arguments", cmp.linear));
  a.baseline_note =
      "Both baselines are fitted on the training and checking points, the "
      "points the model was "
      "fitted and chosen on; the examination points are new to all three. R² = "
      "1 − Σ(y − ŷ)² / "
      "Σ(y − ȳ)² with ȳ the mean of the sample's outputs. The linear fit: "
      "least squares in " +
      arg_list + ", with a constant." +
      (cmp.has_linear ? std::string()
                      : " No linear fit: " + cmp.no_linear + ".");
  // Index 2 is the examination sample. A baseline is named only when its error is strictly
  // smaller, so a tie gives no verdict: with a model RMSE of 2, a linear fit at 1.5 and a mean at
  // 3, only the linear fit is mentioned.
  const auto& exam = cmp.model[2];
  if (exam.points > 0) {
    std::string better;
    if (cmp.has_linear && cmp.linear[2].rmse < exam.rmse)
      better = "the linear fit in all arguments (RMSE " +
               fig(cmp.linear[2].rmse) + ")";
    if (cmp.mean[2].rmse < exam.rmse)
      better += (better.empty() ? "" : " and ") +
                std::string("the mean (RMSE ") + fig(cmp.mean[2].rmse) + ")";
    if (!better.empty())
      a.verdict = "On the examination points " + better +
                  " does better than the GMDH model (RMSE " + fig(exam.rmse) +
                  ").";
  }
  return a;
}

}  // namespace gmdh
