// The messages of a fault in a user's input file, for every reader of one
// (a table's rows and columns, and a format of lines and keys alike): the
// error they are thrown as, the place in the file, and the file's own text
// shown safely.
//
// A place reads `FILE row 7, column "temp"`: the file as the user named it,
// the record as the user's own program numbers it (a spreadsheet's rows
// from 1, the header included; a text editor's lines), and the field by its
// name.  The words come from input_words: "row" and "column" for a table,
// "line" and "key" for a file of JSON lines, say.
#ifndef GMDH_TABLE_INPUT_MESSAGES_H
#define GMDH_TABLE_INPUT_MESSAGES_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace gmdh {

// A user input fault; what() is the whole message without the program name,
// e.g. `plant.csv row 7, column "temp": "12,5x" is not a number`.  gmdh's
// main prints "gmdh: " + what() and exits 1.
class input_error : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws input_error{message}.
[[noreturn]] void fail_input(const std::string& message);

// What an input format calls its records and its fields in messages.
struct input_words {
  std::string_view record;  // "row"
  std::string_view field;   // "column"
};
inline constexpr input_words table_words{"row", "column"};
inline constexpr input_words json_lines_words{"line", "key"};

// `plant.csv row 7`.
std::string record_place(std::string_view file, long record,
                         const input_words& words = table_words);
// `column "temp"` (the name as shown_text shows it).
std::string field_named(std::string_view name,
                        const input_words& words = table_words);
// `column 3` (a field without a name, counted from 1).
std::string field_numbered(std::size_t number,
                           const input_words& words = table_words);
// `plant.csv row 7, column "temp"`: record_place, then a field's label as
// field_named or field_numbered make it.
std::string field_place(std::string_view file, long record,
                        std::string_view field_label,
                        const input_words& words = table_words);

// A text of the input for a message: quoted, control characters and bytes
// that are not UTF-8 as \xHH, cut after 40 characters ("..." after them).
std::string shown_text(std::string_view s);
// "U+00E9".
std::string unicode_name(char32_t cp);

// The length of the valid UTF-8 sequence at s[k], its code point in `cp`;
// 0 when there is none.
std::size_t utf8_length(std::string_view s, std::size_t k, char32_t& cp);
bool valid_utf8(std::string_view s);

}  // namespace gmdh

#endif
