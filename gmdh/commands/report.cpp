// gmdh report RUN [-o FILE.html]: one self-contained page that shows a run:
// summary, equations, the fit by sample, the criterion per row, the table of
// models and the engine's report.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "equations.h"
#include "fit_notes.h"
#include "html.h"
#include "model.h"
#include "model_view.h"
#include "number_text.h"
#include "report_analysis.h"
#include "report_flat.h"
#include "report_ftn6.h"
#include "report_ftn6_page.h"
#include "report_series.h"
#include "run_dir.h"
#include "svg.h"
#include "table.h"
#include "tune.h"
#include "words.h"
#include "write_whole.h"

namespace gmdh {

namespace {

// Filled while the command line is parsed, through the bindings made in add_report, and read later
// when run_report builds and writes the page.
struct report_options {
  std::string out;  // default RUN/report.html
  int steps = 0;    // --steps: the fan of a series; 0: one period, else 10
};

// The two ends are treated differently: the back loses blanks, CR and LF, the front blanks alone,
// so " Yield \r\n" becomes "Yield". Tabs stay. A string of blanks is emptied by the first loop,
// and the rest then works on an empty string.
std::string trim(std::string s) {
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\r' || s.back() == '\n'))
    s.pop_back();
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}

// The order is a contract with the coefficients: b[k] of an equation is shown under term_names[k].
// Loops over the terms stop at 6 as well as at r.l, so they stay inside this array.
const char* term_names[6] = {"1", "u", "v", "u·v", "u²", "v²"};

// Fills the content in the order the page's data becomes available: summary first, then equations,
// scatter plot, criterion plot and table of models. A run whose status is not a model returns
// early with the summary alone, so callers must accept content with empty plots and tables.
html::report_content from_model(const model& m, const std::string& run_dir,
                                const std::string& ftn6,
                                const std::vector<std::string>& notes) {
  const auto& r = m.run;
  const model_view view = make_model_view(m);
  // Columns are numbered from 1, as in the deck, hence k - 1. at() throws on a number outside the
  // columns, 0 included, instead of reading past the vector.
  const auto name = [&view](int k) -> const std::string& {
    return view.column_names.at(static_cast<std::size_t>(k - 1));
  };
  html::report_content c;
  // The view's title is trimmed of blanks; the page also drops a line end.
  c.title = trim(view.title);
  c.run = run_dir;
  c.ftn6 = ftn6;
  c.missing = notes;

  // The output is column deck_mp1 and the arguments are the columns before it: with deck_mp1 = 4,
  // columns 1 to 3 are arguments and 4 is the output. The loops over k < r.deck_mp1 below rely on
  // this.
  const int out_col = r.deck_mp1;
  const std::string out_name = name(out_col);
  std::string args;
  for (int k = 1; k < r.deck_mp1; ++k) args += (k > 1 ? ", " : "") + name(k);
  std::string data = m.table_file + ": " + std::to_string(r.n) +
                     " points; output " + out_name + "; arguments " + args;
  if (!m.dropped_rows.empty()) {
    data += "; rows dropped for a missing value:";
    for (std::size_t i = 0; i < m.dropped_rows.size(); ++i)
      data += (i ? ", " : " ") + std::to_string(m.dropped_rows[i]);
  }
  c.summary.push_back({"Data", data});
  if (m.output_by_default) c.summary.push_back({"Output", output_line(m)});
  std::string dropped;
  for (int k : r.dropped_columns)
    dropped += (dropped.empty() ? "" : ", ") + name(k);
  if (!dropped.empty())
    c.summary.push_back(
        {"Constant columns", dropped + " (left out by the engine)"});
  // Scale 0 means the column was not scaled and is not mentioned. A column x with scale 2 gives "x
  // held in the deck as value / 10^2".
  std::string scales;
  for (int k = 1; k <= static_cast<int>(m.columns.size()); ++k)
    if (m.columns[k - 1].scale != 0)
      scales += (scales.empty() ? "" : "; ") + name(k) +
                " held in the deck as value / 10^" +
                std::to_string(m.columns[k - 1].scale);
  if (!scales.empty())
    c.summary.push_back(
        {"Scales", scales + " (undone in everything shown here)"});

  // The examination sample has no count of its own here; it is what the other two leave. With n =
  // 30, na = 15 and nb = 10 it has 5 points.
  const int nc = r.n - r.na - r.nb;
  c.summary.push_back(
      {"Samples",
       std::to_string(r.na) + " training points (fit the descriptions), " +
           std::to_string(r.nb) + " checking (score them), " +
           std::to_string(nc) + " examination (used for neither)" +
           (m.holdout.empty() ? std::string{} : "; " + holdout_words(m))});
  std::string terms;
  for (int k = 0; k < r.l && k < 6; ++k)
    terms += (k ? ", " : "") + std::string(term_names[k]);
  if (m.flat) {
    flat_summary_terms(m, c);
  } else {
    c.summary.push_back(
        {"Descriptions", std::to_string(r.l) + " terms: " + terms});
    c.summary.push_back({"Criterion", criterion_words(r.criterion())});
  }
  c.summary.push_back({"Point order", order_words(r.order())});
  if (m.tuning) {
    const tuning& t = *m.tuning;
    c.summary.push_back({"Tuning", tuning_sentence(t)});
    c.tuning_text = "Every option set of the grid \"" + t.grid +
                    "\", scored by " + std::to_string(t.folds) +
                    "-fold cross-validation over the " +
                    std::to_string(t.fold_of_point.size()) +
                    " training and checking points (folds dealt by seed " +
                    std::to_string(t.seed) +
                    "; the examination points took no part): the "
                    "root-mean-square error of the final model "
                    "on each fold's points when fitted on the others, its mean "
                    "and its spread over the "
                    "folds, by error, smallest first. " +
                    rule_sentence(t) + " " + tuning_sentence(t);
    // For a series this replaces the cross-validation text just built, so it must come after that
    // assignment.
    if (m.series) c.tuning_text = series_tuning_text(t);
    c.tuning_header = tuning_header(tunes_lags(t));
    c.tuning_rows = tuning_rows(t);
    c.chosen_row = chosen_row(t);
  }
  if (!m.flat) c.summary.push_back({"Design option", design_words(r.design())});
  // Everything below reads rows, equations or model outputs, so a run that ended without a model
  // stops here, with the cause as the last line of its summary.
  if (r.status != kerun2::run_status::model) {
    c.summary.push_back({"Result", "no model: " + r.no_model_cause});
    return c;
  }
  if (!m.flat)
    c.summary.push_back({"Rows", std::to_string(r.rows.size()) + " run, " +
                                     std::to_string(r.kept_rows) +
                                     " kept; stopped because " +
                                     stop_words(r)});
  if (m.flat) {
    flat_result(m, c);
  } else if (!r.has_model()) {
    c.summary.push_back({"Result", "no model: no selection row was kept"});
  } else {
    // kept_rows and model_variable count from 1, so 3 kept rows put the final model in rows[2].
    // The has_model() branch above must come first: with no kept row, the index would wrap round
    // to a huge value.
    const auto& last = r.rows[static_cast<std::size_t>(r.kept_rows - 1)];
    c.summary.push_back(
        {"Final model",
         "variable " + std::to_string(r.model_variable) + " of row " +
             std::to_string(r.kept_rows) + " (criterion " +
             six_digits(
                 last.variables[static_cast<std::size_t>(r.model_variable - 1)]
                     .criterion) +
             ")"});
    // The array is indexed by sample in the order of the names below. A sample without points is
    // left out of the text, so no error is shown for an empty examination sample.
    const auto errs = sample_errors(m);
    static const char* names[3] = {"training", "checking", "examination"};
    std::string e;
    for (int s = 0; s < 3; ++s)
      if (errs[s].points > 0)
        e += (e.empty() ? "" : "; ") + std::string(names[s]) + " " +
             six_digits(errs[s].rms) + " (" + std::to_string(errs[s].points) +
             " points)";
    c.summary.push_back(
        {"RMS error",
         e + (m.columns.back().table_values.empty()
                  ? std::string{" (against the deck's values)"}
                  : std::string{
                        " (against the table's values; the engine's "
                        "report ftn6 gives them against the deck's)"})});
    for (const auto& w : holdout_warnings(m))
      c.summary.push_back({"Warning", w});

    for (const auto& eq : model_equations(m, false))
      c.equations.push_back(equation_text(m, eq));
    // Three terms are 1, u and v, so each equation is linear, and putting one into another stays
    // linear. The whole model can then be written as one linear formula, which the product and
    // square terms would not allow.
    if (r.l == 3) c.composed = composed_text(m, composed_linear(m));
  }

  // The fit by sample, every deck point with its table row and values.
  const auto model_out = user_outputs(m);
  if (!model_out.empty()) {
    const auto measured = measured_values(m, out_col);
    std::vector<std::vector<double>> argv;
    // argv[k - 1] holds the values of argument k, one for each deck point, so the labels below
    // index it by column first and by point second.
    for (int k = 1; k < r.deck_mp1; ++k) argv.push_back(measured_values(m, k));
    std::vector<svg::scatter_point> pts;
    for (int p = 0; p < r.n; ++p) {
      svg::scatter_point sp;
      sp.measured = measured[static_cast<std::size_t>(p)];
      sp.model = model_out[static_cast<std::size_t>(p)];
      // The run numbers its samples from 1 and the plot from 0, so sample 1 becomes svg::sample 0.
      // The two enumerations must keep the same order.
      sp.in = static_cast<svg::sample>(
          static_cast<int>(r.sample[static_cast<std::size_t>(p)]) - 1);
      std::string label = point_label(m, p) + " (" + svg::sample_name(sp.in) +
                          "): " + out_name + " " + svg::shortest(sp.measured) +
                          ", model " + svg::shortest(sp.model);
      for (int k = 1; k < r.deck_mp1; ++k)
        label += "; " + name(k) + " " +
                 svg::shortest(argv[static_cast<std::size_t>(k - 1)]
                                   [static_cast<std::size_t>(p)]);
      sp.label = label;
      pts.push_back(sp);
    }
    // Comes before the plot and the analysis so that both work on the points as this call leaves
    // them.
    mark_outside(m, pts);
    c.scatter_svg =
        svg::scatter(pts, {"measured " + out_name, "model " + out_name, ""});
    c.analysis = analysis(m, pts);
  }
  // Rows that were run but not kept are plotted too, with the flag false: 5 run and 3 kept gives
  // true for indexes 0 to 2 and false for 3 and 4.
  if (!r.rows.empty()) {
    std::vector<svg::criterion_row> rows;
    for (std::size_t k = 0; k < r.rows.size(); ++k)
      rows.push_back(
          {r.rows[k].best_criterion, static_cast<int>(k) < r.kept_rows});
    c.criterion_svg = svg::criterion_plot(rows, "best criterion");
    c.stop_margin = r.rules.stop_margin;
  }

  // The table of models: every kept row's descriptions with the
  // coefficients of the equations (the engine prints its own in ftn6).
  std::vector<std::vector<const equation*>> by_row(
      static_cast<std::size_t>(r.kept_rows + 1));
  // by_row stores pointers into this vector, so it has to stay alive and unchanged until the table
  // is built. by_row is indexed by the row number itself, which is why it has kept_rows + 1 slots
  // and slot 0 stays unused.
  const std::vector<equation> all = model_equations(m, true);
  for (const auto& e : all) {
    auto& row = by_row[static_cast<std::size_t>(e.row)];
    // Equations may arrive in any order and with gaps. If variable 3 comes first, the row grows to
    // three slots, the first two stay null, and the table shows dashes for those still null at the
    // end.
    if (row.size() < static_cast<std::size_t>(e.variable))
      row.resize(static_cast<std::size_t>(e.variable), nullptr);
    row[static_cast<std::size_t>(e.variable - 1)] = &e;
  }
  c.models_note =
      "The coefficients are those of the equations: the arguments in the units "
      "of the data, the "
      "intermediate values z and the output in the output's units.  The "
      "engine's table of models "
      "in its report below prints them in its own normalised units "
      "(docs/report-and-files.md says how they relate).";
  // The header and the cells below are built separately and must agree in order and number: three
  // leading columns, one for each term, then two closing ones. With three terms that makes 8.
  c.model_header = {"row", "variable", "partner"};
  for (int k = 0; k < r.l && k < 6; ++k)
    c.model_header.push_back(std::string("a") + std::to_string(k + 1) + " (" +
                             term_names[k] + ")");
  c.model_header.push_back("RMS error");
  c.model_header.push_back("criterion");
  // Runs from the last kept row down to the first, so the row that holds the final model stands at
  // the top of the table.
  for (int row = r.kept_rows; row >= 1; --row) {
    const auto& sr = r.rows[static_cast<std::size_t>(row - 1)];
    for (std::size_t i = 0; i < sr.variables.size(); ++i) {
      const auto& d = sr.variables[i];
      std::vector<std::string> cells{
          std::to_string(row), std::to_string(i + 1),
          d.partner ? std::to_string(d.partner) : std::string("-")};
      const auto& row_eqs = by_row[static_cast<std::size_t>(row)];
      const equation* e = i < row_eqs.size() ? row_eqs[i] : nullptr;
      for (int k = 0; k < r.l && k < 6; ++k)
        cells.push_back(e ? six_digits(e->b[k]) : std::string("-"));
      cells.push_back(six_digits(d.rms_error));
      cells.push_back(six_digits(d.criterion));
      // Taken before the push, so the current size is the index this line is about to get. With 3
      // kept rows and model_variable 2, row 3 comes first and the index is 1.
      if (row == r.kept_rows && static_cast<int>(i) + 1 == r.model_variable)
        c.final_model_row = static_cast<int>(c.model_rows.size());
      c.model_rows.push_back(std::move(cells));
    }
  }
  return c;
}

// The page of a run held open (its files read from the one directory).
html::report_content run_content(const open_run& run, bool from_records,
                                 int steps) {
  // An empty name means the run has no ftn6; the text is then empty too, and the tests on ftn6
  // below depend on that.
  const std::string ftn6_name = run.find("ftn6");
  const std::string ftn6 =
      ftn6_name.empty() ? std::string{} : run.read(ftn6_name);
  // Either file is enough to try loading the model. With neither, the page is made from ftn6
  // alone, unless from_records is set, in which case load_run is tried regardless.
  const bool has_model = run.has("model.json") || !run.find("ftn2").empty();
  if (!has_model && !from_records) {
    if (ftn6_name.empty())
      throw input_error{run.path() +
                        ": not a run directory (no model.json, ftn2 or ftn6)"};
    return report_from_ftn6(run.path(), ftn6);
  }
  std::vector<std::string> notes;
  load_options lo;
  lo.from_records = from_records;
  try {
    // Must come before from_model, which copies the notes gathered while loading into the list of
    // what the page lacks.
    const model m = load_run(run, lo, notes);
    html::report_content c = from_model(m, run.path(), ftn6, notes);
    add_series_plot(c, m, steps);
    if (ftn6.empty() && !m.flat)
      c.missing.push_back(
          "The run directory holds no ftn6: the engine's report is left out.");
    return c;
  } catch (const input_error& e) {
    // Without ftn6 there is nothing to fall back on, so the error goes to the caller. An
    // input_error thrown while the content is built, not just while loading, also ends up here.
    if (ftn6.empty()) throw;
    // The page still shows what ftn6 holds, and why there is no more.
    say(std::string{e.what()} + "; the page shows what ftn6 holds");
    return report_from_ftn6(
        run.path(), ftn6,
        std::string("The model could not be rebuilt: ") + e.what() +
            ". The equations are left out; the plots and the table of models "
            "show the "
            "numbers as ftn6 prints them (five significant digits).");
  }
}

// The page is built in full before anything is written, so a failure while reading the run leaves
// an earlier report as it was.
int run_report(const report_options& o, const open_run& run,
               bool from_records) {
  const std::string page = html::page(run_content(run, from_records, o.steps));
  if (!o.out.empty()) {
    write_whole(o.out, page);
    std::printf("Written %s: open it in a web browser\n", o.out.c_str());
    return status_ok;
  }
  // Into the run that was read, never into another one that took its name.
  const std::string shown = run.path() + "/report.html";
  // Made once because the same error is thrown from three places: before the write, when the write
  // fails, and after it.
  const input_error replaced{
      run.path() +
      ": the run was replaced while the report was made; run it again"};
  if (!run.still_named()) throw replaced;
  try {
    // The write goes through run.access(), the directory held open, while messages use the path
    // the user knows.
    write_whole_in(run.access(), "report.html", shown, page);
  } catch (const input_error&) {
    // A failed write may be just a consequence of the replacement, so that cause is reported
    // first; otherwise the original error is passed on.
    if (!run.still_named()) throw replaced;
    throw;
  }
  // The run can also be replaced during the write. The page then lies in a directory its path no
  // longer leads to, so it is removed through access() and the command fails instead of printing a
  // path without the page.
  if (!run.still_named()) {
    ::unlink((run.access() + "/report.html").c_str());
    throw replaced;
  }
  std::printf("Written %s: open it in a web browser\n", shown.c_str());
  return status_ok;
}

}  // namespace

void add_report(CLI::App& cmd_ref, command_action& act) {
  // Shared because parsing writes into these fields after add_report has returned; the copy
  // captured by act.run keeps them alive until the command runs.
  auto o = std::make_shared<report_options>();
  auto* cmd = &cmd_ref;
  cmd->add_option(
      "-o,--out", o->out,
      "The page to write (replaced whole); default: RUN/report.html");
  // The range check refuses 0 on the command line, so steps == 0 reliably means the option was not
  // given.
  cmd->add_option("--steps", o->steps,
                  "A run fitted with --lags: the steps of the forecast fan "
                  "(default: one period, else 10)")
      ->check(CLI::Range(1, 100000))
      ->type_name("H");
  // Dereferences in.dir without a test: whoever calls run must have opened the run directory
  // first.
  act.run = [o](command_input& in) {
    return run_report(*o, *in.dir, in.run.from_records);
  };
}

}  // namespace gmdh
