// A deck in memory: what "ftn2" holds, field by field, as text.  The deck
// builder makes it from the column files and writes it as "ftn2"; the
// workbench makes it from a table; the engine runs it (engine_entry.h).
// Values are never parsed here: each field is the text the deck holds.
#ifndef DECK_BUILDER_DECK_VALUE_H
#define DECK_BUILDER_DECK_VALUE_H

#include <array>
#include <string>
#include <vector>

#include "deck_lines.h"

namespace deckbuild {

// The deck's index array im(1..10) as the deck builder writes it.
inline constexpr std::array<int, 10> default_index = {0, 1, 0, 0, 0,
                                                      0, 1, 1, 0, 0};

// One column of the deck: its name line and its value fields.
struct deck_column {
  std::string name;                 // at most 60 characters are used
  std::vector<std::string> values;  // at most 6 characters of each are used
};

struct deck {
  // m+1, N, NA, NB, L as texts, at most 5 characters of each used.
  std::array<std::string, 5> counts;
  std::string title;                 // at most 55 characters are used
  std::vector<deck_column> columns;  // the arguments, then the output
  std::array<int, 10> index = default_index;
  // False for the deck of the deck builder's error path, which ends with
  // the last column it could copy.
  bool has_index = true;
};

// The counts and the title from the parameter file's lines 1..6.
void take_parameters(deck& d, const std::string (&lines)[parameter_lines]);

// The deck's first line: the counts in five columns each, then the title.
std::string parameter_line(const deck& d);
// The lines of one column: its values ten to a line (a last partly filled
// line only when it holds a non-blank character), then its name line.
std::vector<std::string> column_lines(const deck_column& c);
// The index line: im(1..10) in two columns each, in a line of 80.
std::string index_line(const std::array<int, 10>& im);

// Appends the bytes of one column's lines, each ended by CR LF (as
// deck_bytes writes them).
void append_column_bytes(std::string& out, const deck_column& c);

// Every line of the deck, without line ends.
std::vector<std::string> deck_lines(const deck& d);
// The bytes of "ftn2": every line ended by CR LF.
std::string deck_bytes(const deck& d);

}  // namespace deckbuild

#endif
