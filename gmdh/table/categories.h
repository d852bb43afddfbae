// Text columns as arguments: a column of text with few distinct values (its
// levels) enters a fit as indicator columns of 0 and 1, one per level but a
// reference level, each an ordinary column of numbers to the deck.
//
// - A column is text when a cell of it is neither a number nor a missing
//   value, or, in a file whose numbers are unquoted, when every cell of it
//   that is not missing is quoted (R's write.csv of a factor or a string:
//   "1", "4"); --categorical names more, --numeric takes a column back.
// - Levels: the cells trimmed of blanks, in byte order (as R sorts a
//   factor's levels in the C locale); the reference level is the most
//   frequent, the first in that order on a tie.  An indicator is named
//   `column=level`.
// - A text column of more than max_levels levels is left out (with a line
//   naming it and its count) unless --categorical names it; so is one of a
//   single level (it cannot vary) and one whose every cell is a level of its
//   own (names or codes of the rows).
// - A column of numbers but a few cells (more than half of its cells
//   numbers) is no text column: a typing error, say.  Without --arguments
//   it is left out as before (selection::skipped), named in --arguments it
//   is an error; --categorical takes it as text.
// - A row with a missing cell (empty, NA, ...) in a text column is dropped,
//   as one with a missing number is (--strict: an error).
// - The row counter of pandas: a first column named "Unnamed: 0" holding
//   0..n-1 or 1..n in order (a file read and saved again with its index) is
//   taken as the rows' names, not as an argument, unless --arguments names
//   it.
#ifndef GMDH_TABLE_CATEGORIES_H
#define GMDH_TABLE_CATEGORIES_H

#include <cstddef>
#include <string>
#include <vector>

#include "table.h"

namespace gmdh {

inline constexpr std::size_t max_levels = 20;

// --categorical and --numeric: column names as given.
struct category_request {
  std::vector<std::string> categorical;
  std::vector<std::string> numeric;
};

// A text column entering as indicators.
struct level_set {
  int column = -1;  // its column (table column, or values column)
  std::string name;
  std::vector<std::string> levels;  // byte order
  std::vector<std::size_t> counts;  // kept rows of each level
  std::size_t reference = 0;        // index into levels
  bool by_quotes = false;  // text for its quotes alone (its cells are numbers)
  std::vector<int> indicators;  // their columns, one per level but the
                                // reference, in level order
};

struct text_columns {
  std::size_t own_columns = 0;  // the table's own; names beyond: indicators
  std::vector<level_set> sets;
  struct left_out {
    int column = -1;
    std::size_t levels = 0;
    bool distinct = false;  // every cell a level of its own (names, say)
  };
  std::vector<left_out> left;  // too many levels, or a single one
  // expand_value_texts: the values' own names, then the indicators', and
  // each column it made, by its index into them.
  std::vector<std::string> names;
  std::vector<int> columns;
  int row_counter = -1;   // pandas' counter taken as row names
  long counter_base = 0;  // its first value, 0 or 1
};

// The name of the indicator of `level` of column `name`.
std::string indicator_name(const std::string& name, const std::string& level);

// The levels of a text column from its cells (trimmed, none missing).
level_set count_levels(int column, const std::string& name,
                       const std::vector<std::string>& cells);

// The 0/1 values of each indicator of `s` at the cells.
std::vector<std::vector<double>> indicator_values(
    const level_set& s, const std::vector<std::string>& cells);

// After read_columns (the request with skip_text and text_columns): the text
// columns of the file at `path` read in a second pass where there are any,
// classified, and in `ct` the indicators put in their column's place among
// the arguments (their names appended to ct.t.names), the rows with a
// missing text cell dropped, pandas' counter taken out; ct.sel.skipped is
// then empty.  Throws input_error for a name of --categorical or --numeric
// that no column has, the output named in either, a column in both, a
// --numeric column holding text, and a missing text cell with --strict.
text_columns take_text_columns(column_table& ct, const std::string& path,
                               const table_format& format,
                               const column_request& request,
                               const category_request& cats);

// The values' form of the same (the Python module's path): `texts[k]`, where
// not empty, holds the cells of column k (then columns[k] is empty); the
// last column is the output.  Text columns and --categorical ones (numbers
// read as their texts) become indicators; names and columns are replaced by
// the deck's.  Throws input_error as take_text_columns does.
text_columns expand_value_texts(const std::string& file,
                                std::vector<std::string>& names,
                                std::vector<std::vector<double>>& columns,
                                std::vector<std::vector<std::string>>& texts,
                                const category_request& cats);

// `t` with each indicator's name as the deck takes it: a character code
// page 866 lacks (or a control character) in a level as "?", so that any
// level makes a deck name (the summary and model.json keep the level).
table deck_naming(const table& t, const text_columns& tc);
// One name so made.
std::string deck_safe_name(const std::string& name);

// The summary's lines of the text columns (each ending in a line break).
std::string text_columns_summary(const table& t, const text_columns& tc);

// " (the indicators of text columns count among them: "cut" 4, ...)", or
// empty where there are none.
std::string indicator_count_note(const text_columns& tc);
// " (left out for holding text: "a", "b")", or empty where none is.
std::string text_left_out_note(const table& t, const text_columns& tc);

}  // namespace gmdh

#endif
