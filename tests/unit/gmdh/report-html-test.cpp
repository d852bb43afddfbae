// The report page: every part present, self-contained, ftn6 in UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "html.h"

namespace {

using gmdh::html::page;
using gmdh::html::report_content;
using gmdh::html::report_text;

// One input covers the decoding, both line ends, the escaping and the cut: the bytes from 0x1A on,
// here including \" tail\", must not reach the output.
TEST(ReportText, converts_cp866_and_ends_at_0x1a) {
  // "При" in CP866, CR LF and a lone CR as line ends, markup escaped.
  EXPECT_EQ(report_text("\x8F\xE0\xA8\r\na<b\rc\x1A tail"), "При\na&lt;b\nc");
  EXPECT_EQ(report_text(""), "");
}

// Each field gets a distinct value, so a part that is dropped or put in the wrong element fails
// its own check.
TEST(Page, holds_every_part_and_needs_nothing_else) {
  report_content c;
  c.title = "Опыт <1>";
  c.run = "runs/plant";
  c.summary = {{"Data", "plant.csv, 20 rows"},
               {"Samples", "8 training, 8 checking, 4 examination"}};
  c.missing = {"model.json is missing"};
  c.equations = {"z1_2 = 0.5 + 2*temp", "yield = 1 + z1_2"};
  c.composed = "yield = 1.5 + 2*temp";
  c.scatter_svg = "<svg id=\"s1\"></svg>\n";
  c.criterion_svg = "<svg id=\"s2\"></svg>\n";
  c.model_header = {"row", "variable"};
  c.model_rows = {{"1", "1"}, {"1", "2"}, {"2", "1"}};
  // The index counts from 0, so 2 means the third row, {\"2\", \"1\"}. Counting from 1 would mark
  // {\"1\", \"2\"} instead and fail the check on the final row.
  c.final_model_row = 2;
  // The page takes the raw CP866 bytes and converts them itself, so text already in UTF-8 would be
  // decoded twice.
  c.ftn6 = "\x8F\xE0\xA8 & more\r\n";
  const std::string p = page(c);
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(p.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_NE(p.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(p.find("<h1>Опыт &lt;1&gt;</h1>"), std::string::npos);
  EXPECT_NE(
      p.find("<dt>Samples</dt><dd>8 training, 8 checking, 4 examination</dd>"),
      std::string::npos);
  EXPECT_NE(p.find("<li>model.json is missing</li>"), std::string::npos);
  EXPECT_NE(p.find("<li>yield = 1 + z1_2</li>"), std::string::npos);
  EXPECT_NE(p.find("<p class=\"composed\">yield = 1.5 + 2*temp</p>"),
            std::string::npos);
  EXPECT_NE(p.find("<svg id=\"s1\">"), std::string::npos);
  EXPECT_NE(p.find("<svg id=\"s2\">"), std::string::npos);
  EXPECT_NE(p.find("<tr class=\"final\"><td>2</td><td>1</td></tr>"),
            std::string::npos);
  EXPECT_NE(p.find("<pre class=\"ftn6\">При &amp; more\n</pre>"),
            std::string::npos);
  // Nothing is fetched: no script, no source or style sheet from elsewhere.
  for (const char* outside :
       {"<script", "src=", "stylesheet", "@import", "url("})
    EXPECT_EQ(p.find(outside), std::string::npos) << outside;
}

// With only a title and a report set, the other sections must vanish together with their ids, not
// remain as empty headings.
TEST(Page, leaves_out_the_parts_it_does_not_have) {
  report_content c;
  c.title = "t";
  c.ftn6 = std::string(1, 'x');  // a one-byte report
  const std::string p = page(c);
  for (const char* part : {"id=\"equations\"", "id=\"plots\"", "id=\"models\"",
                           "class=\"missing\""})
    EXPECT_EQ(p.find(part), std::string::npos) << part;
  EXPECT_NE(p.find("<pre class=\"ftn6\">x</pre>"), std::string::npos);
}

}  // namespace
