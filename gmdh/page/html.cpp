/*
 * Builds the report page by appending to one string from top to bottom: head and style, summary,
 * model, plots, analysis, tables, engine report. Apart from the summary, a section appears only
 * when the content it hangs on is not empty. Text fields are escaped at the point where they are
 * inserted, while the SVG fields are pasted as they are and so must already be well-formed markup.
 * The page function takes the analysis part from analysis_sections and the engine's report from
 * report_text, both of which return finished markup.
 */
#include "html.h"

#include "cp866.h"
#include "svg.h"
#include "xml_text.h"

namespace gmdh::html {

namespace {

using text::escape;

// Inline style only: the page must open from disk with nothing else.
constexpr const char* style = R"css(
body { font-family: "DejaVu Sans", Verdana, Arial, sans-serif; font-size: 16px; line-height: 1.45;
       color: #1d1d1d; background: #fff; margin: 0; }
main { max-width: 1180px; margin: 0 auto; padding: 24px 28px 48px; }
h1 { font-size: 26px; margin: 0 0 4px; }
h2 { font-size: 20px; margin: 34px 0 10px; padding-bottom: 4px; border-bottom: 2px solid #d8dee6; }
p.run { color: #555; margin: 0 0 10px; }
dl.summary { display: grid; grid-template-columns: max-content auto; gap: 4px 18px; margin: 0; }
dl.summary dt { font-weight: bold; }
dl.summary dd { margin: 0; }
ul.missing { background: #fff4e0; border-left: 4px solid #e69f00; padding: 8px 12px 8px 32px; }
ol.equations { font-family: "DejaVu Sans Mono", Consolas, monospace; font-size: 15px; padding-left: 28px; }
ol.equations li { margin: 4px 0; overflow-wrap: anywhere; }
p.composed { font-family: "DejaVu Sans Mono", Consolas, monospace; font-size: 15px; margin-left: 28px;
             overflow-wrap: anywhere; }
div.plots { display: flex; flex-wrap: wrap; gap: 24px; align-items: flex-start; }
figure { margin: 0; }
figcaption { color: #444; font-size: 14px; max-width: 520px; }
div.scroll { overflow-x: auto; }
table.models { border-collapse: collapse; font-size: 14px; font-variant-numeric: tabular-nums; }
table.models th, table.models td { border: 1px solid #cfd6de; padding: 3px 8px; text-align: right;
                                   white-space: nowrap; }
table.models th { background: #eef2f6; }
table.models tr.final td { background: #fff1c9; font-weight: bold; }
ul.arguments li { margin: 2px 0; }
table.baseline { border-collapse: collapse; font-size: 14px; font-variant-numeric: tabular-nums; }
table.baseline th, table.baseline td { border: 1px solid #cfd6de; padding: 3px 8px; text-align: right; }
table.baseline th { background: #eef2f6; }
table.baseline td:first-child { text-align: left; }
p.verdict { background: #fde8e8; border-left: 4px solid #d00000; padding: 8px 12px; font-weight: bold; }
pre.ftn6 { font-family: "DejaVu Sans Mono", Consolas, monospace; font-size: 12.5px; line-height: 1.3;
           background: #f6f8fa; border: 1px solid #d8dee6; padding: 10px; overflow-x: auto; }
@media print {
  main { max-width: none; padding: 0; }
  figure, tr, li { break-inside: avoid; }
  ul.arguments li { margin: 2px 0; }
table.baseline { border-collapse: collapse; font-size: 14px; font-variant-numeric: tabular-nums; }
table.baseline th, table.baseline td { border: 1px solid #cfd6de; padding: 3px 8px; text-align: right; }
table.baseline th { background: #eef2f6; }
table.baseline td:first-child { text-align: left; }
p.verdict { background: #fde8e8; border-left: 4px solid #d00000; padding: 8px 12px; font-weight: bold; }
pre.ftn6 { white-space: pre-wrap; overflow: visible; }
}
)css";

// A table of the page, the row `highlighted` (or none, -1) marked.
std::string table(const std::vector<std::string>& header,
                  const std::vector<std::vector<std::string>>& rows,
                  int highlighted) {
  // Takes raw text and escapes the header and cells itself, so callers must not escape first. Row
  // lengths are not compared with the header: a shorter row simply ends early. The scroll wrapper
  // lets a wide table scroll by itself rather than widen the page.
  std::string out =
      "<div class=\"scroll\">\n<table class=\"models\">\n<thead><tr>";
  for (const auto& h : header)
    out += "<th scope=\"col\">" + escape(h) + "</th>";
  out += "</tr></thead>\n<tbody>\n";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // r counts from 0, so a highlighted of -1 matches no row.
    out += static_cast<int>(r) == highlighted ? "<tr class=\"final\">" : "<tr>";
    for (const auto& cell : rows[r]) out += "<td>" + escape(cell) + "</td>";
    out += "</tr>\n";
  }
  return out + "</tbody>\n</table>\n</div>\n";
}

}  // namespace

// Line ends and the end mark are handled while one character is still one byte; conversion to
// UTF-8 follows, and escaping comes last. For example the bytes A CR LF B CR C 0x1A D give the
// three lines A, B and C, and D is dropped.
std::string report_text(const std::string& cp866) {
  std::string bytes;
  bytes.reserve(cp866.size());
  for (std::size_t i = 0; i < cp866.size(); ++i) {
    const char c = cp866[i];
    if (c == '\x1A') break;
    if (c == '\r') {
      bytes += '\n';
      // Skips the LF of a CR LF pair so that the pair gives one line break, not two. The bound is
      // tested first, because a CR may be the last byte.
      if (i + 1 < cp866.size() && cp866[i + 1] == '\n') ++i;
      continue;
    }
    bytes += c;
  }
  return escape(dosfile::cp866_to_utf8(bytes));
}

// Sections follow each other in reading order, and each one closes the tags it opened before the
// next begins. A new optional section should keep its opening and closing tags under the same
// condition, or the markup after it would nest wrongly.
std::string page(const report_content& c) {
  std::string out;
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out +=
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n";
  out += "<meta name=\"generator\" content=\"gmdh report\">\n";
  // No request leaves the page, not even for a favicon.
  out += "<link rel=\"icon\" href=\"data:,\">\n";
  out += "<title>" +
         escape(c.title.empty() ? std::string("GMDH run") : c.title) +
         " - GMDH report</title>\n";
  // The style goes in unescaped: a style element's content is not decoded for entities, so escaped
  // quotes around font names would break the rules.
  out += std::string("<style>") + style + "</style>\n</head>\n<body>\n<main>\n";
  out += "<h1>" + escape(c.title.empty() ? std::string("GMDH run") : c.title) +
         "</h1>\n";
  if (!c.run.empty())
    out += "<p class=\"run\">Run directory: <code>" + escape(c.run) +
           "</code></p>\n";

  // Written even when both summary and missing are empty; the heading then stands alone.
  out += "<section id=\"summary\">\n<h2>Summary</h2>\n";
  if (!c.summary.empty()) {
    out += "<dl class=\"summary\">\n";
    // The terms appear in the order of the vector, so the caller decides the order of the summary.
    for (const auto& [term, text] : c.summary)
      out += "<dt>" + escape(term) + "</dt><dd>" + escape(text) + "</dd>\n";
    out += "</dl>\n";
  }
  if (!c.missing.empty()) {
    out += "<ul class=\"missing\">\n";
    for (const auto& m : c.missing) out += "<li>" + escape(m) + "</li>\n";
    out += "</ul>\n";
  }
  out += "</section>\n";

  if (!c.equations.empty()) {
    out +=
        "<section id=\"equations\">\n<h2>The final model</h2>\n<ol "
        "class=\"equations\">\n";
    for (const auto& e : c.equations) out += "<li>" + escape(e) + "</li>\n";
    out += "</ol>\n";
    // Sits inside the equations section: a composed model without equations is not shown.
    if (!c.composed.empty())
      out +=
          "<p>The same model as one linear function of the arguments:</p>\n<p "
          "class=\"composed\">" +
          escape(c.composed) + "</p>\n";
    out += "</section>\n";
  }

  if (!c.series_svg.empty())
    out +=
        "<section id=\"series\">\n<h2>The series and its forecast</h2>\n"
        "<figure id=\"series-plot\">\n" +
        c.series_svg + "<figcaption>" + escape(c.series_note) +
        "</figcaption>\n</figure>\n</section>\n";
  // Either plot opens the section, and both share one flex container, so they stand side by side
  // when the window is wide enough and wrap when it is not.
  if (!c.scatter_svg.empty() || !c.criterion_svg.empty()) {
    out += "<section id=\"plots\">\n<h2>Plots</h2>\n<div class=\"plots\">\n";
    if (!c.scatter_svg.empty()) {
      out += "<figure id=\"fit-plot\">\n" + c.scatter_svg +
             "<figcaption>Model output against measured output at every point. "
             "Points on the dashed "
             "line agree exactly. Hover over a point for its table row and "
             "values.</figcaption>\n</figure>\n";
    }
    if (!c.criterion_svg.empty()) {
      // The default caption describes selection rows and quotes the run's margin through
      // rule_value_text, the function stop_words uses too, so summary and caption write the number
      // alike. A given criterion_caption replaces the whole text, margin included.
      out += "<figure id=\"criterion-plot\">\n" + c.criterion_svg +
             "<figcaption>" +
             (c.criterion_caption.empty()
                  ? "The best criterion of each selection row (larger is "
                    "better). The search stops "
                    "when a row no longer improves on the best before it by "
                    "more than " +
                        kerun2::rule_value_text(c.stop_margin) +
                        ", or at the row "
                        "limit."
                  : escape(c.criterion_caption)) +
             "</figcaption>\n</figure>\n";
    }
    out += "</div>\n</section>\n";
  }

  // Comes back empty when there is nothing to analyse, so no test is needed before appending.
  out += analysis_sections(c.analysis);

  if (!c.model_rows.empty()) {
    out += "<section id=\"models\">\n<h2>Table of models</h2>\n";
    out += "<p>The partial descriptions of the kept rows, the last row first";
    // The same index picks this wording and the marked row in the table below. It must be -1 or
    // less than the number of model_rows, or the sentence would promise a highlighted line that
    // the table lacks.
    out += c.final_model_row >= 0
               ? "; the highlighted line is the final model. "
               : ". ";
    out += escape(c.models_note.empty()
                      ? std::string{"The coefficients as the engine's table of "
                                    "models prints "
                                    "them (docs/report-and-files.md says in "
                                    "which units)."}
                      : c.models_note) +
           "</p>\n";
    out += table(c.model_header, c.model_rows, c.final_model_row);
    out += "</section>\n";
  }

  // The rows decide whether the section appears; tuning_text without rows is not shown.
  if (!c.tuning_rows.empty()) {
    out += "<section id=\"tuning\">\n<h2>Tuning of the options</h2>\n";
    out += "<p>" + escape(c.tuning_text) + "</p>\n";
    out += table(c.tuning_header, c.tuning_rows, c.chosen_row);
    out += "</section>\n";
  }

  if (!c.ftn6.empty()) {
    // report_text has already escaped its result. Escaping it again would show entities such as
    // &lt; in the report instead of the characters.
    out +=
        "<section id=\"ftn6\">\n<h2>The engine's report (ftn6)</h2>\n<pre "
        "class=\"ftn6\">" +
        report_text(c.ftn6) + "</pre>\n</section>\n";
  }
  out += "</main>\n</body>\n</html>\n";
  return out;
}

// Has three independent blocks, each with its own condition, so a run without residuals can still
// show its arguments or its baselines.
std::string analysis_sections(const analysis_content& a) {
  std::string out;
  if (!a.residual_svg.empty() || !a.order_svg.empty()) {
    out +=
        "<section id=\"residuals\">\n<h2>Residuals</h2>\n<div "
        "class=\"plots\">\n";
    if (!a.residual_svg.empty())
      out += "<figure id=\"residual-plot\">\n" + a.residual_svg +
             "<figcaption>Measured minus model output against the model "
             "output. Points spread evenly "
             "around the dashed zero line, without a trend or a funnel, are "
             "what a good model "
             "leaves.</figcaption>\n</figure>\n";
    if (!a.order_svg.empty())
      out += "<figure id=\"order-plot\">\n" + a.order_svg +
             "<figcaption>The same residuals against the row of the table: a "
             "drift or runs of one sign "
             "show an effect of time or of the order of measurement that the "
             "arguments do not "
             "carry.</figcaption>\n</figure>\n";
    out += "</div>\n";
    // Stands inside the residuals section and therefore needs at least one of the two residual
    // plots to be seen.
    if (!a.outside_note.empty())
      out += "<p class=\"outside\">" + escape(a.outside_note) + "</p>\n";
    out += "</section>\n";
  }
  // The tree or the used arguments open this section; a list of unused arguments alone does not.
  if (!a.tree_svg.empty() || !a.used.empty()) {
    out +=
        "<section id=\"arguments\">\n<h2>Which arguments the model uses</h2>\n";
    if (!a.tree_svg.empty())
      out += "<figure id=\"tree\">\n<div class=\"scroll\">\n" + a.tree_svg +
             "</div>\n<figcaption>The final model (right) built from the "
             "partial descriptions of each row "
             "down to the table's columns (left). Hover over a node for its "
             "equation.</figcaption>\n"
             "</figure>\n";
    out += "<ul class=\"arguments\">\n";
    // Joins names with commas and gives "none" for an empty list, so that neither line ends after
    // its colon. It returns raw text; the joined string is escaped where it is inserted.
    const auto list = [](const std::vector<std::string>& v) {
      std::string s;
      for (const auto& x : v) s += (s.empty() ? "" : ", ") + x;
      return s.empty() ? std::string("none") : s;
    };
    out +=
        "<li class=\"used\"><b>Used:</b> " + escape(list(a.used)) + "</li>\n";
    out += "<li class=\"unused\"><b>Not used:</b> " + escape(list(a.unused)) +
           "</li>\n</ul>\n</section>\n";
  }
  // Verdict and note depend on the table: without baseline rows neither is shown.
  if (!a.baseline_rows.empty()) {
    out +=
        "<section id=\"baseline\">\n<h2>The model against simple "
        "baselines</h2>\n";
    if (!a.verdict.empty())
      out += "<p class=\"verdict\">" + escape(a.verdict) + "</p>\n";
    // The class baseline left-aligns the first column through the style sheet, which the models
    // class used by table() does not do.
    out += "<div class=\"scroll\">\n<table class=\"baseline\">\n<thead><tr>";
    for (const auto& h : a.baseline_header)
      out += "<th scope=\"col\">" + escape(h) + "</th>";
    out += "</tr></thead>\n<tbody>\n";
    for (const auto& r : a.baseline_rows) {
      out += "<tr>";
      for (const auto& cell : r) out += "<td>" + escape(cell) + "</td>";
      out += "</tr>\n";
    }
    out += "</tbody>\n</table>\n</div>\n";
    if (!a.baseline_note.empty())
      out += "<p class=\"baseline-note\">" + escape(a.baseline_note) + "</p>\n";
    out += "</section>\n";
  }
  return out;
}

}  // namespace gmdh::html
