// The report page of a run directory that holds ftn6 alone, or whose model
// cannot be rebuilt: what ftn6 holds, its numbers as printed.
#include "report_ftn6_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "number_text.h"
#include "report_ftn6.h"
#include "svg.h"

namespace gmdh {

namespace {

// In the order of a description's coefficients, a1 to a6. The table heads take a leading part of
// this list, so the order must follow that of ftn6_model_line::coef.
const char* const term_names[6] = {"1", "u", "v", "u·v", "u²", "v²"};

}  // namespace

// Works by checking each list in the parsed report against the counts before using it; a plot
// whose lists do not agree is left out and a line in `missing` says so. The equations, the
// composed formula and the analysis stay empty, so the page has no sections for them.
html::report_content report_from_ftn6(const std::string& run_dir,
                                      const std::string& ftn6,
                                      const std::string& why) {
  html::report_content c;
  c.run = run_dir;
  c.ftn6 = ftn6;
  const ftn6_content f = read_ftn6(ftn6);
  c.title = f.title;
  // A count that is not positive is left out of the summary.
  if (f.m > 0) c.summary.push_back({"Arguments", std::to_string(f.m)});
  if (f.n > 0)
    c.summary.push_back(
        {"Samples", std::to_string(f.n) + " points: " + std::to_string(f.na) +
                        " training, " + std::to_string(f.nb) + " checking, " +
                        std::to_string(f.nc) + " examination"});
  if (f.l > 0)
    c.summary.push_back({"Descriptions", std::to_string(f.l) + " terms"});
  // A reason given by the caller replaces the standard text; the two are not combined.
  if (!why.empty())
    c.missing.push_back(why);
  else
    c.missing.push_back(
        "This run directory holds ftn6 but neither model.json nor ftn2, so the "
        "model cannot be rebuilt "
        "exactly: the equations are left out, and the plots and the table of "
        "models show the numbers as "
        "ftn6 prints them (five significant digits). Make the run with gmdh "
        "fit, or put the run's ftn2 "
        "beside ftn6, to see everything (or give --from-records to rebuild the "
        "model from ftn3's five-digit "
        "coefficients).");
  if (f.overflow)
    c.summary.push_back(
        {"Stop",
         "the search stopped on an overflow (ОСТАНОВ ПО ПЕРЕПОЛНЕНИЮ)"});

  // The final model: the best criterion in the last row the table lists,
  // the first on ties.
  int last_row = 0;
  // Stays 0 when the table has no lines, which later turns off the criterion plot and its notice.
  for (const auto& ml : f.models) last_row = std::max(last_row, ml.row);
  // Points into f.models, so f must stay unchanged as long as this is used; the table loop at the
  // end compares addresses with it.
  const ftn6_model_line* final_line = nullptr;
  for (const auto& ml : f.models)
    if (ml.row == last_row &&
        (!final_line || ml.criterion > final_line->criterion))
      final_line = &ml;
  if (final_line)
    c.summary.push_back(
        {"Final model", "variable " + std::to_string(final_line->variable) +
                            " of row " + std::to_string(last_row) +
                            " (criterion " + six_digits(final_line->criterion) +
                            ", as ftn6 prints it)"});

  // The fit by sample, when ftn6 lists the final model's outputs.
  const auto n = static_cast<std::size_t>(f.n);
  // The listing is looked up by variable number. Without a final model this is the end iterator,
  // and the plot is skipped.
  const auto listed =
      final_line ? f.listing.find(final_line->variable) : f.listing.end();
  // The counts are the report's text: nothing is sized by them before the
  // lists they count are there.
  bool order_ok = f.point_order.size() == n && n > 0;
  // The inverse of point_order, counted from 1, with 0 for a point not met yet. For example the
  // order 3, 1, 2 gives position[3] = 1, position[1] = 2 and position[2] = 3.
  std::vector<int> position(order_ok ? n + 1 : 0, 0);
  // Accepts a true permutation only: n numbers within 1..n without a repeat must name every point
  // once, so no position is left at 0.
  for (std::size_t q = 0; order_ok && q < n; ++q) {
    const int p = f.point_order[q];
    if (p < 1 || static_cast<std::size_t>(p) > n ||
        position[static_cast<std::size_t>(p)] != 0)
      order_ok = false;
    else
      position[static_cast<std::size_t>(p)] = static_cast<int>(q) + 1;
  }
  // The last data column is the measured output, and the columns before it are the arguments.
  if (listed != f.listing.end() && listed->second.size() == n &&
      !f.data.empty() && f.data.back().size() == n && order_ok) {
    std::vector<svg::scatter_point> pts;
    const std::string out_name = f.names.back();
    for (std::size_t p = 1; p <= n; ++p) {
      svg::scatter_point sp;
      sp.measured = f.data.back()[p - 1];
      sp.model = listed->second[p - 1];
      const int q = position[p];
      // The order lists the training points first, then the checking points, then the examination
      // points. With na = 10 and nb = 5, places 1 to 10 are training, 11 to 15 checking, and 16 on
      // examination.
      sp.in = q <= f.na          ? svg::sample::training
              : q <= f.na + f.nb ? svg::sample::checking
                                 : svg::sample::examination;
      std::string label = "point " + std::to_string(p) + " (" +
                          svg::sample_name(sp.in) + "): " + out_name + " " +
                          six_digits(sp.measured) + ", model " +
                          six_digits(sp.model);
      // Stops before the output column, which the label already holds, and passes over an argument
      // that has no value for each point.
      for (std::size_t k = 0; k + 1 < f.data.size(); ++k)
        if (f.data[k].size() == n)
          label += "; " + f.names[k] + " " + six_digits(f.data[k][p - 1]);
      sp.label = label;
      pts.push_back(std::move(sp));
    }
    c.scatter_svg =
        svg::scatter(pts, {"measured " + out_name, "model " + out_name, ""});
  } else if (final_line) {
    c.missing.push_back(
        "ftn6 does not list the final model's output at every point: the fit "
        "plot is left out.");
  }

  // The best criterion per row, when the table lists every variable of
  // every row (the row that stopped the search is not in ftn6).
  const bool all_listed =
      last_row > 0 && f.m > 0 &&
      static_cast<std::size_t>(last_row) * static_cast<std::size_t>(f.m) ==
          f.models.size();
  // The product alone does not prove a full table. With m = 3 and two rows, four lines in row 1
  // and two in row 2 also make six, so the lines are counted per row as well.
  if (all_listed) {
    // Minus infinity lets the first criterion of a row win the maximum. The rows are marked as
    // kept because the one that stopped the search is not listed.
    std::vector<svg::criterion_row> rows(static_cast<std::size_t>(last_row),
                                         {-INFINITY, true});
    std::vector<int> lines(static_cast<std::size_t>(last_row), 0);
    for (const auto& ml : f.models) {
      // Rows count from 1, and last_row is the largest of them, so the index stays below the end.
      auto& r = rows[static_cast<std::size_t>(ml.row - 1)];
      r.value = std::max(r.value, ml.criterion);
      ++lines[static_cast<std::size_t>(ml.row - 1)];
    }
    bool complete = true;
    for (int k : lines) complete = complete && k == f.m;
    if (complete) c.criterion_svg = svg::criterion_plot(rows, "best criterion");
  }
  // An empty plot covers both ways to fail, the wrong total and the uneven rows.
  if (last_row > 0 && f.m > 0 && c.criterion_svg.empty())
    c.missing.push_back(
        "ftn6's table of models does not list every description: the criterion "
        "plot is left out.");

  if (!f.models.empty()) {
    c.model_header = {"row", "variable", "partner"};
    // A term count outside 1 to 6 falls back to six columns, which also keeps k within term_names.
    const int terms = f.l >= 1 && f.l <= 6 ? f.l : 6;
    for (int k = 0; k < terms; ++k)
      c.model_header.push_back(std::string("a") + std::to_string(k + 1) + " (" +
                               term_names[k] + ")");
    c.model_header.push_back("RMS error");
    c.model_header.push_back("criterion");
    for (const auto& ml : f.models) {
      // A partner of 0 means there is none and is shown as a dash.
      std::vector<std::string> cells{
          std::to_string(ml.row), std::to_string(ml.variable),
          ml.partner ? std::to_string(ml.partner) : std::string("-")};
      for (int k = 0; k < terms; ++k)
        cells.push_back(six_digits(ml.coef[static_cast<std::size_t>(k)]));
      cells.push_back(six_digits(ml.rms));
      cells.push_back(six_digits(ml.criterion));
      // Compares addresses and not values, so a line with equal numbers is not taken for the final
      // one. The size before the push is the index this line is about to get.
      if (&ml == final_line)
        c.final_model_row = static_cast<int>(c.model_rows.size());
      c.model_rows.push_back(std::move(cells));
    }
  }
  return c;
}

}  // namespace gmdh
