// Reading a user's table (a spreadsheet or R export) for the workbench, and
// choosing the columns and rows of a fit or a prediction from it.
//
// The table: a header row of names, then one row per point.
// - Separator: of comma, semicolon, tab, blank (only when the header's first
//   name is quoted, as R's write.table writes it) and bar, the one whose
//   field counts agree over the header and the first 20 data rows (the data
//   rows one more than the header for row names), the most fields winning,
//   the first of that list on a tie; when none agrees, the one of , ; TAB
//   that occurs most often outside quotes on the header line (comma on a
//   tie).  Or given (any byte but a quote or a line end; with a blank, blanks
//   are never skipped); a given one that does not fit the first rows makes
//   every fault name the one that would, and one column is then a fault.
// - Decimal mark: the one the numbers of the first rows use (a cell that is
//   a number only with a comma, or only with a point); with neither or both,
//   a comma exactly when the separator is a semicolon; a comma-separated
//   table has points.
// - Quoted fields as RFC 4180: a field that starts with '"' runs to the next
//   lone '"'; inside it "" is one quote, and the separator and line breaks
//   are ordinary characters (a line break inside quotes is kept as LF; the
//   row numbers count records, as a spreadsheet shows them, not physical
//   lines).  Blanks before the opening and after the closing quote are
//   allowed (unless the separator is a blank); other text after the closing
//   quote is an error.  A quote inside an unquoted field is an ordinary
//   character.
// - A UTF-8 byte order mark at the start is skipped; lines end in LF, CR LF
//   or a lone CR.  A UTF-16 file (with a byte order mark or without), a zip
//   archive (.xlsx, .ods) and an .xls workbook are refused, each with its
//   own message.
// - R's row names: when the header has one field fewer than the first data
//   row (write.table), or its first field is empty (write.csv), the first
//   column is row names and is dropped.
// - A separator at the end of every data row (with or without one at the
//   end of the header line) is dropped, not read as an empty last column; it
//   would otherwise look like row names and shift every column by one.
// - Names are trimmed of blanks; each must be non-empty, valid UTF-8 and
//   unique.  Cells are kept as they stand (numbers are read trimmed).
// - Blank lines at the end are ignored; a blank line between data rows is an
//   error (a user who left it there has most likely lost a point there, and
//   skipping it would shift every later row number away from the one the
//   spreadsheet shows).
// - A NUL byte anywhere is an error.  Cells are not checked for UTF-8: a
//   cell of a used column that is not a number is an error anyway (its bytes
//   shown escaped), and cells of unused columns, row names in Latin-1 say,
//   do not matter.
// - Bounded: a table read whole at most max_file_bytes and max_cells cells
//   in all (the header's included); one read a row at a time (table_reader)
//   rows of at most max_record_bytes (a line end included) and max_cells
//   fields each, as many rows as come.
// All faults are input_error with the file name, the row as a spreadsheet
// numbers it (the header is row 1) and, where there is one, the column name
// (or "field N" where the header names no such column).
#ifndef GMDH_TABLE_TABLE_H
#define GMDH_TABLE_TABLE_H

#include <cstddef>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "input_messages.h"

namespace gmdh {

// input_error: see input_messages.h.

namespace detail {
std::string_view trim_blanks(std::string_view s);  // the ends blank
bool is_missing_trimmed(std::string_view s);
}  // namespace detail

// `s` without leading and trailing blanks and tabs.  Cells mostly have
// none: those go no further than the check.
inline std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (s.empty() || (!blank(s.front()) && !blank(s.back()))) {
    return s;
  }
  return detail::trim_blanks(s);
}
// `s` without trailing blanks: a fixed field of the deck without its padding.
std::string_view trim_right(std::string_view s);

// The largest table the fit takes: N up to the deck's five-column field,
// m+1 up to the engine's 64 variables (kerun2::deck_field_limits).
inline constexpr std::size_t max_fit_points = 99999;
inline constexpr std::size_t max_fit_variables = 64;
// The reader's bounds follow: the cells of such a table with its header, each
// of at most 26 bytes (a double in full precision, "-1.2345678901234567e-100",
// and its separator).
inline constexpr std::size_t max_cells =
    (max_fit_points + 1) * max_fit_variables;
inline constexpr std::size_t max_file_bytes = max_cells * 26;  // 158 MiB
// A file of a run directory (model.json records every value of the table and
// every output of the last row: some 180 MB for the largest table).
inline constexpr std::size_t max_run_file_bytes =
    4 * max_file_bytes;  // 634 MiB
// A row read by table_reader: at most this many bytes, its line end included
// (and max_cells fields); a longer one is refused naming its row, and the
// field whose quote is still open there, if one is.
inline constexpr std::size_t max_record_bytes = max_file_bytes;

// Every whole file the workbench reads (tables, model.json, a run's ftn2,
// ftn6 and ftn3): opened once, a regular file only (a fifo, device or
// directory is refused without waiting on it), at most `limit` bytes.
// `path` is relative to the directory open as `dir_fd` when that is not -1;
// messages name `shown` (default `path`).  Throws input_error "SHOWN: not a
// regular file", "SHOWN: is a directory", "SHOWN: larger than N MiB; the
// reader takes at most that" or "SHOWN: cannot be read: CAUSE".
std::string read_whole_file(const std::string& path, int dir_fd = -1,
                            const std::string& shown = {},
                            std::size_t limit = max_file_bytes);

struct table_format {
  char sep = 0;  // 0: detect from the header line (',' ';' '\t')
  int decimal_comma =
      -1;  // -1: the mark the numbers use (see above); 0 no; 1 yes
  bool keep_row_names = false;  // R's row names kept as a first column named ""
};

struct table {
  std::string file;  // the name used in messages (as the user gave it)
  char sep = ',';
  bool decimal_comma = false;
  bool bom = false;
  bool row_names = false;  // a first column of row names (dropped unless kept)
  bool row_names_kept =
      false;  // kept (keep_row_names): names[0] is "", cells[r][0] the name
  bool trailing_separator =
      false;  // every data row ended in a separator, dropped
  std::vector<std::string> names;  // header names, UTF-8, trimmed of blanks
  std::vector<std::vector<std::string>>
      cells;  // [data row][column], unquoted text
  std::vector<long>
      row;  // spreadsheet row number of each data row (header is row 1)
  std::vector<std::string>
      row_name;  // row names dropped: each data row's name, trimmed
  int column(std::string_view name) const;  // index or -1
};

// A table read a row at a time, with the checks and messages of
// read_table: the header when constructed, then one data row per next().
// Memory does not grow with the rows; the cells cap bounds only a row.
// Whether every row ends in a separator is decided on the first MiB of
// rows; a later row that does not is an error.
class table_reader {
 public:
  // Reads from the open descriptor `fd` (left open); `file` names it in
  // messages.
  table_reader(int fd, const std::string& file, const table_format& = {});
  // Reads bytes in memory, which must outlive the reader.
  table_reader(std::string_view bytes, const std::string& file,
               const table_format& = {});
  ~table_reader();
  table_reader(const table_reader&) = delete;
  table_reader& operator=(const table_reader&) = delete;

  const table& header() const;  // all but the cells and rows
  // The next data row; false after the last one.
  bool next();
  long row() const;  // its spreadsheet row number
  // Its cells, as table::cells holds them; valid until the next call of next().
  std::span<const std::string_view> cells() const;
  // True when those cells lie one after another in the row as read, one
  // separator between each two, and none holds the separator, a quote, CR or
  // LF: the bytes from the first cell's start to the last one's end are the
  // cells as a table writes them.
  bool plain_row() const;
  // The row at once, as row(), cells(), row_name() and plain_row() give it;
  // valid until the next call of next().
  struct row_view {
    long row = 0;
    std::span<const std::string_view> cells;
    std::string_view name;
    bool plain = false;
  };
  const row_view& current() const;
  std::size_t fields_read() const;  // every field so far, the header's included
  // Its row name, trimmed, where R's row names are dropped; empty otherwise.
  std::string_view row_name() const;
  // Whether cell `k` of the row (as cells() numbers them) was quoted.
  bool quoted(std::size_t k) const;

 private:
  struct impl;
  std::unique_ptr<impl> p_;
};

// A table file opened for reading: `path` as given, or "-" for standard
// input (named "standard input" in messages).  Throws input_error for a
// directory or a file that cannot be opened.
class table_input {
 public:
  explicit table_input(const std::string& path);
  ~table_input();
  table_input(const table_input&) = delete;
  table_input& operator=(const table_input&) = delete;
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  bool standard_input() const { return fd_ == 0; }

 private:
  int fd_ = -1;
  std::string name_;
};

// Reads the file at `path`; the message name is `path` as given.
table read_table(const std::string& path, const table_format& = {});
// The same on bytes already in memory; `file` names them in messages.
table parse_table(std::string_view bytes, const std::string& file,
                  const table_format& = {});

// Empty, NA, NaN, "." or "?" after trimming blanks (NA and NaN in any case).
inline bool is_missing(std::string_view cell) {
  const std::string_view t = trim(cell);
  return t.size() <= 3 && detail::is_missing_trimmed(t);
}

// A cell's text as a number: optional sign, digits with one decimal mark
// ('.' or, with t.decimal_comma, ','), optional exponent; blanks around are
// allowed.  Inf, NaN, hexadecimal, and values beyond double range are not
// numbers, nor are digits not all zero that a double rounds to zero.  Throws
// input_error `FILE row R, column "C": "TEXT" is not a number` (or "is
// beyond the range of a double").
double cell_number(const table& t, std::size_t row, std::size_t col);
// The same for a cell of a row read by table_reader (`row`: its spreadsheet
// number).
double number_at(const table& t, long row, std::size_t col,
                 std::string_view cell);
// Parses without a table (false when not a number; `out_of_range`, when
// given, is set when the text is a number beyond the range of a double).
bool parse_number(std::string_view text, bool decimal_comma, double& v,
                  bool* out_of_range = nullptr);

// `plant.csv row 7, column "temp"` (row: index into t.cells).
std::string where(const table& t, std::size_t row, std::size_t col);
// The same with the spreadsheet row number itself.
std::string where_row(const table& t, long row, std::size_t col);
// `plant.csv column "temp"`.
std::string where_column(const table& t, std::size_t col);

// UTF-8 column name -> CP866 bytes for the deck (at most 20 bytes; `cut` set
// when shortened).  Throws input_error naming a character CP866 lacks or a
// control character, and the column.
std::string deck_name(const table& t, std::size_t col, bool& cut);
inline constexpr std::size_t deck_name_length = 20;

// The deck names of the used columns, in order; `cut` gets the table column
// of every name that was shortened.  Throws input_error when two names become
// equal (by the cut or by the conversion).
std::vector<std::string> deck_names(const table& t,
                                    const std::vector<int>& columns,
                                    std::vector<int>& cut);

// Column selection and missing values for a fit or a prediction.
struct column_request {
  std::string output;                  // fit: empty means the last column
  std::vector<std::string> arguments;  // empty: all columns but the output
  bool with_output = true;             // false (prediction): arguments only,
                                       // and `arguments` must be given
  bool strict = false;  // a missing value is an error, not a drop
  // Without `arguments`: an argument column holding a cell that is neither
  // a number nor a missing value is left out (listed in selection::skipped)
  // instead of being an error.
  bool skip_text = false;
  // With skip_text: a column named in `arguments` that holds text is left
  // out too (categories.h takes it as a text column).
  bool text_columns = false;
  // read_columns: the threads that read the cells into the columns (the
  // same result for every count).
  int threads = 1;
};

// A column left out for its text: the first cell that is not a number.
struct skipped_column {
  int column = -1;
  std::size_t row = 0;  // index into t.cells
  std::string text;     // that cell as the table holds it
};

struct selection {
  std::vector<int>
      columns;  // table columns used: arguments in order, then the output (fit)
  std::vector<std::size_t> rows;  // data rows kept (index into t.cells)
  std::vector<long>
      dropped;  // spreadsheet numbers of rows dropped for a missing value
  std::vector<std::vector<double>> values;  // [kept row][used column]
  std::vector<skipped_column> skipped;      // with skip_text, in table order
};

// Throws input_error for an unknown column name (naming it), the output among
// the arguments, a column named twice, a missing value with `strict`, a cell
// of a used column that is not a number (saying how to leave the column out),
// and, when fewer than two rows are kept, a column without any value.
selection select_columns(const table& t, const column_request& request);

// read_table and select_columns in one pass over the file at `path`, with
// the same checks and messages in the same order (a fault of the file's
// form before any of the selection), holding only the used columns' values:
// `t` without its cells, `sel` without its values, which are `columns`
// instead, [used column][kept row].  Unlike read_table, whether every row
// ends in a separator is decided on the first MiB of rows (table_reader).
struct column_table {
  table t;
  selection sel;
  std::vector<std::vector<double>> columns;
  // Per table column: its cell in the first data row is quoted or missing
  // (categories.h: only such a column can be quoted throughout).
  std::vector<bool> first_quoted;
};
column_table read_columns(const std::string& path, const table_format& format,
                          const column_request& request);

// The limits the fit gives the engine on a deck of `points` points and
// `variables` columns (arguments plus output): 3 <= variables <= 64,
// 2 <= points <= 99,999 (one training and one checking point at the least),
// no bound on points * variables but memory.  Throws input_error beginning
// with `file: ` and naming the cause.
void check_engine_limits(const std::string& file, std::size_t points,
                         std::size_t variables);

}  // namespace gmdh

#endif
