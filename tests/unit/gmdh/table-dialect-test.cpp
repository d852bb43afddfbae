// The dialect sniffer on its own: the separator, the decimal mark and the
// files that are no text table, from the first bytes of a file.
#include <gtest/gtest.h>

#include <string>

#include "table_dialect.h"

namespace {

using gmdh::detail::decimal_comma_in;
using gmdh::detail::detect_separator;
using gmdh::detail::not_a_text_table;
using gmdh::detail::separator_option;
using gmdh::detail::sniff_separator;

TEST(TableDialect, the_separator_that_fits_the_first_rows) {
  const struct {
    const char* text;
    char sniffed;   // 0: none fits
    char detected;  // with the header line's counts where none fits
  } cases[] = {
      {"a;b;c\n1;2;3\n", ';', ';'},
      {"a,b\n1,2\n", ',', ','},
      {"a\tb\n1\t2\n", '\t', '\t'},
      {"a|b\n1|2\n", '|', '|'},
      {"\"a\" \"b\"\n1 2\n", ' ', ' '},  // blank: the header's names quoted
      {"a b\n1 2\n", 0, ','},            // ... and only then; comma by default
      {"a;b,c\n1;2,3\n", ',', ','},      // equal counts: the first candidate
      {"a;b;c,d\n1;2;3,4\n", ';', ';'},  // the most fields
      {"a,b\n1,2,3,4\n", 0, ','},        // no data row that fits the header
      {"a;b,c;d\n1;2\n", 0, ';'},        // the most frequent on the header line
      {"x,y\n1,2\n", ',', ','},
      {"a,b\n1,2\n\n3,4\n", ',', ','},       // a blank line is not counted
      {"\"a;b\",c\n\"1;2\",3\n", ',', ','},  // quoted separators are text
      {"a;b\n1;2\n3;4;5\n", 0, ';'},         // a later row of another width
      {"\"a,b\n1,2\n", 0, ','},              // a quote never closed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sniff_separator(c.text), c.sniffed) << c.text;
    EXPECT_EQ(detect_separator(c.text), c.detected) << c.text;
  }
}

TEST(TableDialect, the_decimal_mark_the_numbers_use) {
  const struct {
    const char* text;
    char sep;
    bool comma;
  } cases[] = {
      {"a;b\n1,5;2\n", ';', true},
      {"a|b\n1,5|2\n", '|', true},
      {"a\tb\n1.5\t2\n", '\t', false},
      {"a;b\n1.5;2\n", ';', false},   // a point wins over the separator
      {"a;b\n1;2\n", ';', true},      // no mark: a comma after a semicolon
      {"a\tb\n1\t2\n", '\t', false},  // ... a point after anything else
      {"a|b\n1|2\n", '|', false},
      {"a b\n1,5 2.5\n", ' ', false},  // both, after a blank
      {"a;b\n1,5;2.5\n", ';', true},   // both: by the separator
      {"a\tb\n1,5\t2.5\n", '\t', false},
      {"a,b\n\"1,5\",2\n", ',', false},  // a comma-separated table has points
      {"a;b\n\"1,5\";2\n", ';', true},   // a quoted cell counts
      {"a;b\nx,y;2\n", ';', true},       // no number: by the separator
  };
  for (const auto& c : cases)
    EXPECT_EQ(decimal_comma_in(c.text, c.sep), c.comma) << c.text;
}

TEST(TableDialect, files_that_are_no_text_table) {
  const struct {
    std::string bytes;
    std::string begins;  // empty: a text table
  } cases[] = {
      {std::string{"PK\x03\x04rest", 8}, "a zip archive"},
      {std::string{"\xD0\xCF\x11\xE0rest", 8}, "an Excel .xls workbook"},
      {std::string{"a\0,\0b\0", 6}, "UTF-16 text (little-endian, "},
      {std::string{"\0a\0,\0b", 6}, "UTF-16 text (big-endian, "},
      {std::string{"a\0,", 3}, ""},  // too short to tell
      {"a,b\n1,2\n", ""},
      {std::string{"a,b\n1\0002\n", 8}, ""},  // one NUL: the reader's fault
  };
  for (const auto& c : cases) {
    const std::string what = not_a_text_table(c.bytes);
    if (c.begins.empty())
      EXPECT_EQ(what, "");
    else
      EXPECT_EQ(what.substr(0, c.begins.size()), c.begins);
  }
}

TEST(TableDialect, separators_as_messages_name_them) {
  EXPECT_EQ(separator_option('\t'), "tab (--sep tab)");
  EXPECT_EQ(separator_option(' '), "blank (--sep blank)");
  EXPECT_EQ(separator_option(';'), "\";\" (--sep ;)");
  EXPECT_EQ(separator_option('|'), "\"|\" (--sep |)");
}

}  // namespace
