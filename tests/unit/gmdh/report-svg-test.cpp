// The report's plots: round tick marks, XML escaping, and every point drawn
// once in its sample's marker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "svg.h"
#include "xml_text.h"

namespace {

using namespace gmdh::svg;
using gmdh::text::escape;

// Counts matches that do not overlap, since each search resumes after the previous match. The
// needle must not be empty: the position would then never advance and the loop would not end.
std::size_t count(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (auto p = hay.find(needle); p != std::string::npos;
       p = hay.find(needle, p + needle.size()))
    ++n;
  return n;
}

// Collects the text of every tick. The count is of ticks, not of the steps between them, so the
// valid indexes run from 0 to count - 1.
std::vector<std::string> labels(const ticks& t) {
  std::vector<std::string> out;
  for (long k = 0; k < t.count; ++k) out.push_back(t.label(k));
  return out;
}

// Each case fixes the whole list of labels, which checks the step, both ends and the number format
// together. The ends move outward to multiples of the step: 0.306 to 22.146 in steps of 5 becomes
// 0 to 25.
TEST(RoundTicks, cover_the_range_in_steps_of_one_two_or_five) {
  struct tick_case {
    double lo, hi;
    int most;
    std::vector<std::string> want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<tick_case> cases{
      {0, 1, 6, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
      {0.306, 22.146, 6, {"0", "5", "10", "15", "20", "25"}},
      {-0.65747, 20.475, 6, {"-5", "0", "5", "10", "15", "20", "25"}},
      // Bounds that are ticks stay the ends (0.7 / 0.1 is 6.999...).
      {0.1, 0.7, 6, {"0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7"}},
      {123456.7,
       123457.3,
       6,
       {"123456.7", "123456.8", "123456.9", "123457", "123457.1", "123457.2",
        "123457.3"}},
      {0,
       3e7,
       6,
       {"0", "5000000", "10000000", "15000000", "20000000", "25000000",
        "30000000"}},
      {1e-9, 5e-9, 6, {"1e-9", "2e-9", "3e-9", "4e-9", "5e-9"}},
      {-3e-4,
       2e-4,
       5,
       {"-0.0003", "-0.0002", "-0.0001", "0", "0.0001", "0.0002"}},
      // One value: a band of 5 % either side; zero alone: -1 to 1.
      {5, 5, 6, {"4.7", "4.8", "4.9", "5", "5.1", "5.2", "5.3"}},
      {0, 0, 6, {"-1", "-0.5", "0", "0.5", "1"}},
      // Reversed bounds are swapped; bounds that are not numbers give 0 to 1.
      {1, 0, 6, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
      {nan, 3, 6, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
  };
  for (const auto& c : cases) {
    const ticks t = round_ticks(c.lo, c.hi, c.most);
    EXPECT_EQ(labels(t), c.want) << c.lo << " .. " << c.hi;
    // The limit is on steps, one fewer than the ticks: -5 to 25 by 5 has seven labels but six
    // steps, exactly the most allowed.
    EXPECT_LE(t.count - 1, c.most);
    EXPECT_TRUE(t.digit == 1 || t.digit == 2 || t.digit == 5);
  }
}

// Ranges where plain arithmetic breaks down: the width of -big to big overflows to infinity, and 5
// % of 5e-324 rounds to zero, so a band of that size would not widen a single value.
TEST(RoundTicks, stay_finite_and_few_at_the_ends_of_the_doubles) {
  const double big = std::numeric_limits<double>::max();
  for (const auto& [lo, hi] :
       std::vector<std::pair<double, double>>{{-1e300, 1e300},
                                              {-big, big},
                                              {big, big},
                                              {0, 1e-300},
                                              {9.9e299, 1e300},
                                              {-1e-320, 1e-320},
                                              {5e-324, 5e-324}}) {
    const ticks t = round_ticks(lo, hi, 6);
    // Six steps at most make seven ticks, and a usable axis needs two or more.
    EXPECT_LE(t.count, 7) << lo << " .. " << hi;
    EXPECT_GE(t.count, 2);
    EXPECT_TRUE(std::isfinite(t.first()) && std::isfinite(t.last()));
    // Bounds are required to be covered only as far as 1e300 in size. For -big to big it is enough
    // that the ticks reach from -1e300 to 1e300.
    EXPECT_LE(t.first(), std::max(lo, -1e300));
    EXPECT_GE(t.last(), std::min(hi, 1e300));
    // The ends must differ strictly, or a division by the length of the axis would be by zero.
    EXPECT_LT(t.first(), t.last());
  }
}

// Bad input is replaced byte by byte, so the three bytes of a surrogate give three marks. Tab and
// newline pass unchanged, and a CR is dropped before LF but replaced when alone. Both kinds of
// quote are escaped too, so the result also fits inside an attribute.
TEST(Escape, replaces_markup_bad_bytes_and_control_characters) {
  struct esc_case {
    std::string in, want;
  };
  const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
  const std::vector<esc_case> cases{
      {"a<b & \"c\" 'd'>", "a&lt;b &amp; &quot;c&quot; &#39;d&#39;&gt;"},
      {"Выход продукта", "Выход продукта"},
      {"tab\there\nline", "tab\there\nline"},
      {"crlf\r\nend", "crlf\nend"},
      {"lone\rcr", "lone" + bad + "cr"},
      {"\x01\x1A\x7F", bad + bad + bad},
      {"\xFF", bad},
      {"\xC0\xAF", bad + bad},            // overlong '/'
      {"\xED\xA0\x80", bad + bad + bad},  // a surrogate
      {"\xD0", bad},                      // cut short at the end
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape(c.in), c.want) << c.in;
}

// The text has as few digits as still read back to the same double: 0.1 needs one, while
// 12.482000000000001 needs all 17 because 12.482 reads as a different value.
TEST(Shortest, reads_back_exactly) {
  EXPECT_EQ(shortest(0.1), "0.1");
  EXPECT_EQ(shortest(-2.5), "-2.5");
  EXPECT_EQ(shortest(1e30), "1e+30");
  EXPECT_EQ(shortest(12.482000000000001), "12.482000000000001");
  EXPECT_EQ(shortest(std::numeric_limits<double>::infinity()), "inf");
}

// Sixteen drawable points, 8 + 5 + 3, are mixed with three that cannot be drawn: a NaN, an
// infinity and a value beyond 1e300. The latter may appear only in the note.
TEST(Scatter, draws_every_point_once_in_its_sample) {
  std::vector<scatter_point> pts;
  const std::vector<std::pair<sample, int>> per{
      {sample::training, 8}, {sample::checking, 5}, {sample::examination, 3}};
  int row = 2;
  for (const auto& [s, n] : per)
    for (int k = 0; k < n; ++k, ++row)
      pts.push_back({1.0 + row, 1.1 * row, s, "row " + std::to_string(row)});
  pts.push_back({std::nan(""), 1, sample::checking, "row 99"});
  pts.push_back({1, std::numeric_limits<double>::infinity(),
                 sample::examination, "row 100"});
  pts.push_back({2e300, 1, sample::training, "row 101"});
  // Replaces the label of the first point, which was row 2, with one that needs escaping in its
  // title.
  pts[0].label = "row 2: temp <5> & \"hot\"";
  const std::string s = scatter(pts);
  EXPECT_EQ(count(s, "data-sample=\"training\""), 8u);
  EXPECT_EQ(count(s, "data-sample=\"checking\""), 5u);
  EXPECT_EQ(count(s, "data-sample=\"examination\""), 3u);
  EXPECT_EQ(count(s, "class=\"point\""), 16u);
  // Each marker is a shape of its own: circles, squares, triangles.
  EXPECT_EQ(count(s, "<circle"), 9u);        // 8 + the legend's
  EXPECT_EQ(count(s, "height=\"10\""), 6u);  // 5 squares + the legend's
  EXPECT_EQ(count(s, "<polygon"), 4u);       // 3 + the legend's
  EXPECT_NE(
      s.find("<title>row 2: temp &lt;5&gt; &amp; &quot;hot&quot;</title>"),
      std::string::npos);
  // Row 101 is a training point too, so a legend of 8 rather than 9 shows that points left out are
  // not counted there.
  EXPECT_NE(s.find("training (8)"), std::string::npos);
  EXPECT_NE(s.find("3 points not drawn"), std::string::npos);
  EXPECT_EQ(s.find("row 99"), std::string::npos);
  EXPECT_EQ(s.find("<script"), std::string::npos);
  EXPECT_EQ(count(s, "<svg"), 1u);
  EXPECT_EQ(count(s, "</svg>"), 1u);
}

// One wild model value (an extrapolation at an examination point) does not
// set the scale: the others stay spread over the plot, and it is drawn at
// the scale's edge, said so in its title and in a note.
TEST(Scatter, a_model_value_far_off_the_measured_range_is_drawn_at_the_edge) {
  std::vector<scatter_point> pts;
  for (int k = 1; k <= 10; ++k)
    pts.push_back(
        {1.0 * k, 1.0 * k + 0.3, sample::training, "row " + std::to_string(k)});
  // One wild value above and one below, so that both edges of the scale are used.
  pts.push_back({4, 1.8e6, sample::examination, "row 12"});
  pts.push_back({5, -2.5e6, sample::examination, "row 13"});
  pts.push_back({6, 14, sample::checking, "row 14"});  // near: inside the scale
  const std::string s = scatter(pts);
  EXPECT_EQ(count(s, "data-sample=\"examination\""), 2u);
  // Off-scale points carry a longer class value, so a count of class=\"point\" with its closing
  // quote does not include them.
  EXPECT_EQ(count(s, "class=\"point off-scale\""), 2u);
  EXPECT_EQ(count(s, "(off the scale: drawn at its edge)</title>"), 2u);
  EXPECT_NE(
      s.find(
          "2 points with a model value far off the scale, drawn at its edge"),
      std::string::npos);
  // A scale stretched over -2.5e6 to 1.8e6 in steps of 1000000 would carry this label.
  EXPECT_EQ(s.find(">1000000<"), std::string::npos)
      << "the scale follows the wild value";
  // The angle brackets demand a whole text element, so the title that contains \"row 14\" cannot
  // satisfy this check.
  EXPECT_NE(s.find(">14<"), std::string::npos)
      << "a near model value is inside the scale";
}

// A large run: a fixed choice of max_drawn points drawn, the counts of all
// in the legend and the note.
TEST(Scatter, many_points_draw_a_fixed_choice_and_say_so) {
  std::vector<scatter_point> pts;
  for (int k = 0; k < 10000; ++k)
    pts.push_back({1.0 * k, 1.0 * k + 0.5,
                   k % 2 ? sample::checking : sample::training,
                   "row " + std::to_string(k + 2)});
  // The undrawable point is counted apart: the note must say 1 not drawn, and 10000, not 10001, as
  // the number chosen from.
  pts.push_back({std::nan(""), 1, sample::checking, "row 99999"});
  const std::string s = scatter(pts);
  EXPECT_EQ(count(s, "class=\"point\""), max_drawn);
  EXPECT_NE(s.find("training (5000)"), std::string::npos);
  EXPECT_NE(s.find("checking (5000)"), std::string::npos);
  EXPECT_NE(s.find("1 point not drawn: a value that is not a finite number or "
                   "beyond 1e300; " +
                   std::to_string(max_drawn) +
                   " of the 10000 points drawn (a fixed random choice)"),
            std::string::npos);
  EXPECT_EQ(scatter(pts), s) << "the choice is the same every time";
  // A spread choice: points from the whole range, not the first ones only.
  int upper_half = 0;
  // The label is searched for with its tags, so that \"row 5002\" is not found inside a longer
  // text.
  for (int k = 5000; k < 10000; ++k)
    upper_half +=
        s.find("<title>" + pts[k].label + "</title>") != std::string::npos;
  EXPECT_GT(upper_half, 1000);
  // Were every drawn point a training point, this count would equal max_drawn, so the choice must
  // reach the checking sample as well.
  EXPECT_LT(count(s, "data-sample=\"training\""), max_drawn);
  // Exactly at the limit nothing may be thinned out. The cut also removes the NaN point, which
  // stands last.
  pts.resize(max_drawn);
  EXPECT_EQ(count(scatter(pts), "class=\"point\""), max_drawn);
}

// The tick labels of the y axis (right-aligned beside it), lowest first.
std::vector<std::string> y_labels(const std::string& plot) {
  std::vector<std::string> out;
  const std::string open = "text-anchor=\"end\" font-size=\"14\">";
  for (auto at = plot.find(open); at != std::string::npos;
       at = plot.find(open, at + 1)) {
    const auto from = at + open.size();
    out.push_back(plot.substr(from, plot.find('<', from) - from));
  }
  return out;
}

// The residual scale: the training and checking residuals and zero set it
// (here 0 to 2, a span of 2); an examination residual within one span more
// (-2 to 4) widens it, one beyond does not.  Worked out by hand: residuals
// -1.9 to 3.6, with 5 % either side -2.175 to 3.875, in at most 6 steps of
// 1, 2 or 5: -4 to 4 by 2.  Of the two beyond, -2.5 is still on that scale;
// only 4.5 is drawn at its edge and counted.
TEST(ResidualPlot, the_scale_and_the_points_off_it_as_worked_out_by_hand) {
  struct point_case {
    double residual;
    sample in;
  };
  const std::vector<point_case> cases{
      {0.5, sample::training},     {1.5, sample::training},
      {2, sample::checking},       {3.6, sample::examination},
      {-2.5, sample::examination}, {4.5, sample::examination},
      {-1.9, sample::examination}};
  std::vector<residual_point> pts;
  for (std::size_t k = 0; k < cases.size(); ++k)
    pts.push_back({1.0 + static_cast<double>(k), cases[k].residual, cases[k].in,
                   "row " + std::to_string(k + 2)});
  const std::string s = residual_plot(pts, "x", "residual", "by-row");
  EXPECT_EQ(y_labels(s), (std::vector<std::string>{"-4", "-2", "0", "2", "4"}));
  EXPECT_EQ(count(s, "class=\"point off-scale\""), 1u);
  EXPECT_NE(s.find("<title>row 7 (off the scale: drawn at its edge)</title>"),
            std::string::npos);
  EXPECT_NE(s.find("<title>row 6</title>"), std::string::npos);
  EXPECT_NE(
      s.find(">1 point with a residual far off the scale, drawn at its edge<"),
      std::string::npos);
  // At the edge: x 0 to 8 over 430 pixels from 64.8 (the widest label, two
  // characters, 16.8 wide, and 48), so x 6 at 387.3; the frame's top at 68
  // (10, a legend of two lines 48 high, 10).
  EXPECT_NE(s.find("<rect x=\"64.8\" y=\"68.0\" width=\"430.0\" "
                   "height=\"300.0\""),
            std::string::npos);
  EXPECT_NE(s.find("<polygon points=\"387.3,61.0 393.8,73.0 380.8,73.0\""),
            std::string::npos);
  // Without the far ones, no note and the same scale.
  pts.erase(pts.begin() + 4, pts.begin() + 6);
  const std::string near = residual_plot(pts, "x", "residual", "by-row");
  EXPECT_EQ(y_labels(near),
            (std::vector<std::string>{"-4", "-2", "0", "2", "4"}));
  EXPECT_EQ(near.find("class=\"note\""), std::string::npos);
}

// The residual plots of a large run draw the fit plot's choice of points,
// said in the same words; the legend counts all of them.
TEST(ResidualPlot, many_points_draw_the_fit_plots_choice_and_say_so) {
  std::vector<scatter_point> fit;
  std::vector<residual_point> res;
  for (int k = 0; k < 10000; ++k) {
    const sample s = k % 2 ? sample::checking : sample::training;
    const std::string label = "row " + std::to_string(k + 2);
    fit.push_back({1.0 * k, 1.0 * k + 0.5, s, label});
    res.push_back({1.0 * k, -0.5, s, label});
  }
  fit.push_back({std::nan(""), 1, sample::checking, "row 99999"});
  res.push_back({1, std::nan(""), sample::checking, "row 99999"});
  const std::string f = scatter(fit);
  const std::string r = residual_plot(res, "x", "residual", "by-row");
  EXPECT_EQ(count(r, "class=\"point\""), max_drawn);
  EXPECT_NE(r.find("training (5000)"), std::string::npos);
  EXPECT_NE(r.find("checking (5000)"), std::string::npos);
  EXPECT_NE(r.find("1 point not drawn: a value that is not a finite number or "
                   "beyond 1e300; " +
                   std::to_string(max_drawn) +
                   " of the 10000 points drawn (a fixed random choice)"),
            std::string::npos);
  for (int k = 0; k < 10000; ++k) {
    const std::string title = "<title>" + fit[k].label + "</title>";
    ASSERT_EQ(f.find(title) != std::string::npos,
              r.find(title) != std::string::npos)
        << fit[k].label << ": drawn in one plot and not in the other";
  }
  EXPECT_EQ(residual_plot(res, "x", "residual", "by-row"), r);
  // Up to max_drawn points: every one drawn, no word of a choice.
  res.resize(max_drawn);
  const std::string all = residual_plot(res, "x", "residual", "by-row");
  EXPECT_EQ(count(all, "class=\"point\""), max_drawn);
  EXPECT_EQ(all.find("points drawn"), std::string::npos);
}

// With no points there is no range to scale from, yet the axes and a legend with zero counts must
// still come out.
TEST(Scatter, an_empty_set_still_makes_a_plot) {
  const std::string s = scatter({});
  EXPECT_EQ(count(s, "class=\"point\""), 0u);
  EXPECT_NE(s.find("training (0)"), std::string::npos);
}

// The flag of each entry says whether the row was kept, and the row number is its position counted
// from 1. The criterion falls to 1.12 and then rises to 1.13 in row 4, the one marked as the stop.
TEST(CriterionPlot, marks_the_row_that_stopped_the_search) {
  const std::string s = criterion_plot(
      {{1.27, true}, {1.21, true}, {1.12, true}, {1.13, false}}, "criterion");
  EXPECT_EQ(count(s, "data-row=\"kept\""), 3u);
  EXPECT_EQ(count(s, "data-row=\"stop\""), 1u);
  EXPECT_NE(
      s.find("<title>row 4: best criterion 1.13 (stopped the search)</title>"),
      std::string::npos);
  // Every row has its tick: 1 to 4.
  for (const char* r : {">1</text>", ">2</text>", ">3</text>", ">4</text>"})
    EXPECT_NE(s.find(r), std::string::npos) << r;
  // The row axis must end at the last row, although the position after it would be a whole number
  // too.
  EXPECT_EQ(s.find(">5</text>"), std::string::npos);
}

// Round steps over 1 to 40 naturally start at 0 and may run past 40, but no such rows exist, so
// those labels must be left out. The criterion is 2 in every row, which keeps 0, 40 and 45 off its
// own axis and ties these checks to the row axis.
TEST(CriterionPlot, many_rows_get_round_ticks_inside_the_rows) {
  std::vector<criterion_row> rows(40, {2.0, true});
  const std::string s = criterion_plot(rows, "criterion");
  EXPECT_EQ(count(s, "class=\"point\""), 40u);
  EXPECT_NE(s.find(">40</text>"), std::string::npos);
  EXPECT_EQ(s.find(">0</text>"), std::string::npos);
  EXPECT_EQ(s.find(">45</text>"), std::string::npos);
}

}  // namespace

namespace {

// A model's tree of `rows` rows over six columns: two descriptions a row,
// the last row the final model's one, each taking the row before's two.
std::vector<tree_node> tree_of_rows(int rows) {
  std::vector<tree_node> nodes;
  for (const char* c : {"carat", "depth", "table", "x", "y", "z"})
    nodes.push_back({c, "", 0, {}, false});
  std::vector<int> before{0, 1};
  for (int l = 1; l <= rows; ++l) {
    std::vector<int> here;
    for (int k = 1; k <= (l == rows ? 1 : 2); ++k) {
      here.push_back(static_cast<int>(nodes.size()));
      nodes.push_back({l == rows
                           ? "price"
                           : "z" + std::to_string(l) + "_" + std::to_string(k),
                       "", l, before, l == rows});
    }
    before = {here[0], here.size() > 1 ? here[1] : here[0]};
  }
  return nodes;
}

// The number after `name="` in the first tag of `s` that has it.
double attribute(const std::string& s, const std::string& name,
                 std::size_t from = 0) {
  const auto at = s.find(" " + name + "=\"", from);
  return at == std::string::npos ? -1
                                 : std::stod(s.substr(at + name.size() + 3));
}

}  // namespace

// The page's content is 1180 px wide (main's max-width in html.cpp): a tree
// of 12 rows (13 columns of boxes, once 13 * (62 + 56) + 20 = 1554 px)
// fits it drawn at full size, its gaps narrowed; one of 15 too, its boxes
// narrowed as well (16 * (48.5 + 24) + 20 = 1180); one of 40 rows is shown
// scaled down to it; one of 2 rows keeps its gaps of 56.
TEST(ModelTree, fits_the_page_width) {
  ASSERT_EQ(tree_page_width, 1180);
  for (const int rows : {12, 15, 40, 2}) {
    SCOPED_TRACE(rows);
    const std::string s = model_tree(tree_of_rows(rows));
    const double shown = attribute(s, "width");
    const double shown_h = attribute(s, "height");
    const auto box = s.find("viewBox=\"0 0 ");
    ASSERT_NE(box, std::string::npos);
    std::istringstream vb{s.substr(box + 13)};
    double drawn = 0, drawn_h = 0;
    vb >> drawn >> drawn_h;
    EXPECT_LE(shown, 1180);
    EXPECT_NEAR(shown / drawn, shown_h / drawn_h, 0.01);
    // Every box within the drawing.
    const double box_w = attribute(s, "width", s.find("<rect x="));
    for (auto r = s.find("<rect x=\""); r != std::string::npos;
         r = s.find("<rect x=\"", r + 1))
      EXPECT_LE(attribute(s, "x", r - 1) + box_w, drawn);
    if (rows == 12 || rows == 15) EXPECT_EQ(shown, drawn);
    if (rows == 40) EXPECT_EQ(shown, 1180);
    if (rows == 2) EXPECT_EQ(drawn, 3 * (box_w + 56) + 20);
    EXPECT_EQ(count(s, "data-layer="), 6u + 2 * rows - 1);
  }
}
