// The report page: one self-contained UTF-8 HTML document (inline style and
// SVG, no script, nothing fetched) that shows a run.
#ifndef GMDH_PAGE_HTML_H
#define GMDH_PAGE_HTML_H

#include <string>
#include <utility>
#include <vector>

#include "engine_rules.h"

namespace gmdh::html {

// The parts of the page that answer an analyst's questions: how the errors
// are spread, which arguments the model uses, whether it beats a straight
// line.  Parts left empty are left out.
struct analysis_content {
  std::string residual_svg;  // residuals against the model output
  std::string order_svg;     // residuals against the table's row order
  std::string tree_svg;      // the final model as a tree (svg::model_tree)
  std::vector<std::string> used,
      unused;  // the arguments the final model uses and does not
  std::vector<std::string> baseline_header;  // the table of model and baselines
  std::vector<std::vector<std::string>> baseline_rows;
  std::string baseline_note;  // how the baselines were made
  std::string verdict;        // said plainly when a baseline does better
  std::string outside_note;   // examination points outside the fitted range
};

// Everything the page shows, as UTF-8 text except `ftn6`.  Parts left empty
// are left out of the page; `missing` says why, in the user's words.
struct report_content {
  std::string title;  // the run's title
  std::string run;    // the run directory as the user named it
  std::vector<std::pair<std::string, std::string>>
      summary;                         // term, its description
  std::vector<std::string> missing;    // what the page cannot show, and why
  std::vector<std::string> equations;  // one line per description
  std::string composed;       // L = 3: the linear model in the arguments
  std::string scatter_svg;    // from svg::scatter
  std::string criterion_svg;  // from svg::criterion_plot
  // The stop margin the criterion plot's caption states: the run's.
  float stop_margin = kerun2::engine_rules{}.stop_margin;
  std::string criterion_caption;  // instead of the rows' caption, when given
  std::vector<std::string> model_header;  // table of models: column heads
  std::string models_note;  // what its coefficients are (default: ftn6's)
  std::vector<std::vector<std::string>> model_rows;  // and its rows
  int final_model_row = -1;                // index into model_rows, or -1
  std::string tuning_text;                 // how the options were tuned
  std::vector<std::string> tuning_header;  // the tuning table: column heads
  std::vector<std::vector<std::string>> tuning_rows;  // and its rows
  int chosen_row = -1;      // index into tuning_rows, or -1
  std::string series_svg;   // a series fit: svg::series_plot
  std::string series_note;  // its caption
  std::string ftn6;         // the engine's report, CP866 bytes
  analysis_content analysis;
};

// The sections of `analysis` (empty when it holds nothing).
std::string analysis_sections(const analysis_content& a);

// The whole page.
std::string page(const report_content& content);

// CP866 report text as UTF-8 for a <pre> block: CR LF and lone CR become LF,
// a 0x1A ends the text, then escaped for XML.
std::string report_text(const std::string& cp866);

}  // namespace gmdh::html

#endif
