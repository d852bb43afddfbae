// libFuzzer target: the workbench's table reader, column selection, deck
// names and six-character rendering.
//
// The input is one table file, read three ways: as detected, as semicolons
// with a decimal comma, and as tabs.  Any bytes either give an input_error
// whose message is valid UTF-8, or a table whose rows all have one cell per
// name and rising spreadsheet row numbers.  Each selected column then
// renders into fields of at most six characters that the engine reads back
// as the values recorded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_checks.h"
#include "render6.h"
#include "table.h"

namespace {

using fuzz_checks::check;
using fuzz_checks::valid_utf8;

void use(const gmdh::table& t) {
  check(!t.names.empty());
  check(t.cells.size() == t.row.size());
  long last = 1;
  for (std::size_t r = 0; r < t.cells.size(); ++r) {
    check(t.cells[r].size() == t.names.size());
    check(t.row[r] > last);
    last = t.row[r];
  }
  for (const std::string& n : t.names) {
    check(!n.empty() && valid_utf8(n));
  }
  for (const bool strict : {false, true}) {
    try {
      gmdh::column_request request;
      request.strict = strict;
      const gmdh::selection s = gmdh::select_columns(t, request);
      check(s.rows.size() + s.dropped.size() == t.cells.size());
      check(s.values.size() == s.rows.size());
      check(!strict || s.dropped.empty());
      std::vector<int> cut;
      try {
        const std::vector<std::string> names =
            gmdh::deck_names(t, s.columns, cut);
        for (const std::string& n : names) {
          check(n.size() <= gmdh::deck_name_length);
        }
      } catch (const gmdh::input_error& e) {
        check(valid_utf8(e.what()));
      }
      for (std::size_t j = 0; j < s.columns.size(); ++j) {
        std::vector<double> column;
        for (const std::vector<double>& row : s.values) {
          check(row.size() == s.columns.size());
          column.push_back(row[j]);
        }
        const gmdh::column_scale c = gmdh::scale_column(column);
        check(c.text.size() == column.size() && c.deck.size() == column.size());
        for (std::size_t k = 0; k < column.size(); ++k) {
          check(c.text[k].size() <= 6);
          check(gmdh::read_back(c.text[k]) == c.deck[k]);
        }
        check(c.max_change >= 0 && c.max_change < 1);
      }
    } catch (const gmdh::input_error& e) {
      check(valid_utf8(e.what()));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view bytes{reinterpret_cast<const char*>(data), size};
  gmdh::table_format formats[3];
  formats[1].sep = ';';
  formats[1].decimal_comma = 1;
  formats[2].sep = '\t';
  for (const gmdh::table_format& f : formats) {
    try {
      use(gmdh::parse_table(bytes, "fuzz.csv", f));
    } catch (const gmdh::input_error& e) {
      check(valid_utf8(e.what()));
    }
  }
  return 0;
}
