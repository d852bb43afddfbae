// Inline SVG plots for the report page: model output against measured output,
// residuals, the tree of the final model
// and the best criterion per selection row.  The plots are plain markup (no
// script), sized for reading at 100 % zoom, every text escaped for XML.
#ifndef GMDH_PAGE_SVG_H
#define GMDH_PAGE_SVG_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "number_text.h"

namespace gmdh::svg {

// Tick marks at round numbers (1, 2 or 5 times a power of ten) that cover
// [lo, hi] with at most `most` intervals.  The axis runs from first to last.
// Bounds beyond 1e300 in magnitude are taken as 1e300 (the plots leave such
// values out).
struct ticks {
  double step = 1;
  int power = 0;         // step = digit * 10^power
  int digit = 1;         // 1, 2 or 5
  long first_index = 0;  // first tick = first_index * step
  long count = 0;        // number of ticks
  double first() const { return value(0); }
  double last() const { return value(count - 1); }
  double value(long k) const;
  std::string label(long k) const;  // exact decimal text of tick k
};
ticks round_ticks(double lo, double hi, int most = 6);

// The shortest decimal text that reads back as exactly v (number_text.h).
using gmdh::shortest;

// The samples of the engine's point order.
enum class sample { training = 0, checking = 1, examination = 2 };
const char* sample_name(sample s);  // "training", "checking", "examination"

struct scatter_point {
  double measured = 0;
  double model = 0;
  sample in = sample::training;
  std::string label;  // the point's tooltip: its table row and values (UTF-8)
  bool outside = false;  // an argument outside the fitted range: drawn with a
                         // ring around it
};

struct scatter_text {
  std::string x_title = "measured output";
  std::string y_title = "model output";
  std::string caption;  // shown above the plot (may be empty)
};

// Scatter plot of model output (y) against measured output (x), one marker
// shape and colour per sample, with the line of perfect agreement.  Points
// with a value that is not finite are left out and counted in a note below
// the plot.  Each marker carries class="point", data-sample and a <title>.
// Of more than max_drawn points a fixed random choice of max_drawn is drawn,
// said in the note; the scale and the legend's counts are of all of them.
inline constexpr std::size_t max_drawn = 3000;
std::string scatter(const std::vector<scatter_point>& points,
                    const scatter_text& text = {});

struct criterion_row {
  double value = 0;  // the best criterion of the row
  bool kept = true;  // false for the row that stopped the search
};

// The words of the criterion plot: by default those of the selection rows;
// combi's and multi's plot is by number of terms, the final model marked
// (a row not `kept`).
struct criterion_axis {
  std::string x_title = "selection row";
  std::string item = "row";  // the tooltip's "row 3"
  std::string kept = "kept row", marked = "row that stopped the search";
  std::string kept_tip = "kept", marked_tip = "stopped the search";
  bool dashed = true;  // the line dashed into a marked point
};

// Line and point plot of the best criterion per selection row (rows 1, 2, ...).
std::string criterion_plot(const std::vector<criterion_row>& rows,
                           const std::string& y_title,
                           const std::string& caption = {},
                           const criterion_axis& axis = {});

// ---- The page's analysis plots ---------------------------------------------

// One point of a residual plot: its residual (measured - model) against x.
struct residual_point {
  double x = 0;
  double residual = 0;
  sample in = sample::training;
  std::string label;
  bool outside = false;  // drawn with a ring around it, as in the scatter plot
};

// Residuals (y) against x, one marker per sample as in the scatter plot, a
// dashed zero line.  The y scale follows the training and checking points'
// residuals; one far beyond (an extrapolation) is drawn at the edge and
// counted in a note.  Of more than max_drawn points the same choice as
// scatter's is drawn, said in the note as there; the scale and the counts
// are of all of them.  `cls` is added to the svg's class ("plot residuals
// CLS").
std::string residual_plot(const std::vector<residual_point>& points,
                          const std::string& x_title,
                          const std::string& y_title, const std::string& cls,
                          const std::string& caption = {});

// A node of the model's tree: a table column (layer 0) or a partial
// description of row `layer`, with the nodes it takes as inputs.
struct tree_node {
  std::string label;  // "temp", "z2_1", the output's name
  std::string title;  // the tooltip: the description's equation
  int layer = 0;
  std::vector<int> inputs;  // indices into the node list
  bool final = false;
};

// The final model as a drawing: the columns on the left, each row of
// descriptions in a column of its own to the right, lines from the inputs.
// Each node is a <g class="node" data-layer=".."> with a <title>.  It is
// shown at most tree_page_width wide (the page's content width).
inline constexpr double tree_page_width = 1180;
std::string model_tree(const std::vector<tree_node>& nodes);

}  // namespace gmdh::svg

#endif
