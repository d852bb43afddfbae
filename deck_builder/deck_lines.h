// The fixed-width lines of the deck builder: the deck's parameter, data,
// name and index lines, the argument column file names and the console
// texts.  Values are never parsed: they travel as text, cut to their field.
#ifndef DECK_BUILDER_DECK_LINES_H
#define DECK_BUILDER_DECK_LINES_H

#include <cstddef>
#include <string>
#include <string_view>

#include "cp866.h"

namespace deckbuild {

inline constexpr std::size_t line_width = 80;   // line buffer, deck lines
inline constexpr std::size_t name_width = 60;   // a column's name line
inline constexpr std::size_t value_width = 6;   // one value field
inline constexpr int slots_per_line = 10;       // value fields per line
inline constexpr std::size_t count_width = 5;   // one parameter field
inline constexpr std::size_t title_width = 55;  // the title field
inline constexpr std::size_t title_read_width = 60;
inline constexpr std::size_t file_name_width = 12;  // the file-name field
inline constexpr int last_column_number = 99;
inline constexpr int parameter_lines = 6;
inline constexpr int header_lines = 2;  // name line, ignored line

// Fixed names of the column files.
inline constexpr std::string_view parameter_file = "KVN.csV";
inline constexpr std::string_view output_column_file = "KVY.csV";
inline constexpr std::string_view deck_file_name = "ftn2";

// The deck's index record: im = 0 1 0 0 0 0 1 1 0 0, two columns each, in a
// line of 80 columns.
std::string index_line();

using dosfile::operator""_cp866;

// The console line of the error path, in CP866.
inline constexpr std::string_view data_error_text = " ОШИБКА ДАННЫХ"_cp866;

inline constexpr std::string_view stop_text = "Stop - Program terminated.";

// The first `w` bytes of `line`, padded on the right with blanks to `w`.
std::string field(std::string_view line, std::size_t w);

// The parameter line: the first 5 characters of lines 1..5 of the parameter
// file in columns 1-25, the first 55 of line 6 in columns 26-80.
std::string parameter_line(const std::string (&lines)[parameter_lines]);

// The 12-character file-name field of argument column file `n`: kv01.csv ..
// kv09.csv, kv10.csv .. kv99.csv; from 100 on the two digit positions hold
// asterisks (kv**.csv), a name that is never opened.
std::string column_file_name(int n);

// `text` without leading and trailing blanks.
std::string_view trim_blanks(std::string_view text);

// The console line shown before an argument column file is opened: 68
// blanks and the file-name field, so that the name ends in column 80.
std::string console_name_line(std::string_view name_field);

// Puts `value_line`, cut or padded to 6 characters, into slot k (1..10) of
// the 80-column line buffer: columns 6k-5 to 6k.
void put_value(std::string& buffer, int k, std::string_view value_line);

// True when `buffer` holds some character other than a blank.
bool holds_non_blank(std::string_view buffer);

}  // namespace deckbuild

#endif
