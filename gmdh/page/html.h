// The report page: one self-contained UTF-8 HTML document (inline style and
// SVG, no script, nothing fetched) that shows a run.
#ifndef GMDH_HTML_H
#define GMDH_HTML_H

#include <string>
#include <utility>
#include <vector>

namespace gmdh::html {

// Everything the page shows, as UTF-8 text except `ftn6`.  Parts left empty
// are left out of the page; `missing` says why, in the user's words.
struct report_content {
  std::string title;                                          // the run's title
  std::string run;                                            // the run directory as the user named it
  std::vector<std::pair<std::string, std::string>> summary;   // term, its description
  std::vector<std::string> missing;                           // what the page cannot show, and why
  std::vector<std::string> equations;                         // one line per description
  std::string composed;                                       // L = 3: the linear model in the arguments
  std::string scatter_svg;                                    // from svg::scatter
  std::string criterion_svg;                                  // from svg::criterion_plot
  std::vector<std::string> model_header;                      // table of models: column heads
  std::vector<std::vector<std::string>> model_rows;           // and its rows
  int final_model_row = -1;                                   // index into model_rows, or -1
  std::string tuning_text;                                    // how the options were tuned
  std::vector<std::string> tuning_header;                     // the tuning table: column heads
  std::vector<std::vector<std::string>> tuning_rows;          // and its rows
  int chosen_row = -1;                                        // index into tuning_rows, or -1
  std::string ftn6;                                           // the engine's report, CP866 bytes
};

// The whole page.
std::string page(const report_content& content);

// CP866 report text as UTF-8 for a <pre> block: CR LF and lone CR become LF,
// a 0x1A ends the text, then escaped for XML.
std::string report_text(const std::string& cp866);

}  // namespace gmdh::html

#endif
