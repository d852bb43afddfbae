/*
 * Turns a deck into fixed-width text, either as separate lines or as one run of bytes with line
 * ends. Both forms get their column layout from one template, which hands each finished line to a
 * callable, so they cannot differ in how values are packed. The parameter line comes first, then
 * the columns in stored order, then the index line if the deck has one.
 */
#include "deck_value.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "deck_lines.h"

namespace deckbuild {

void take_parameters(deck& d, const std::string (&lines)[parameter_lines]) {
  // The five counts take lines[0] to lines[4], which leaves the sixth line for the title.
  for (std::size_t k = 0; k < d.counts.size(); ++k) {
    d.counts[k] = field(lines[k], count_width);
  }
  // Line 6 is read as 60 characters; the first 55 fit the line.
  d.title =
      field(field(lines[parameter_lines - 1], title_read_width), title_width);
}

std::string parameter_line(const std::string (&lines)[parameter_lines]) {
  deck d;
  take_parameters(d, lines);
  return parameter_line(d);
}

std::string parameter_line(const deck& d) {
  std::string text;
  for (const std::string& count : d.counts) {
    text += field(count, count_width);
  }
  return text + field(d.title, title_width);
}

namespace {

// Calls line(text) for every line of a column in order: its values ten to
// a line (a last partly filled line only when it holds a non-blank
// character), then its name line.  The lines are made in one buffer.
template <class Line>
void each_column_line(const deck_column& c, Line&& line) {
  char buffer[line_width];
  std::memset(buffer, ' ', line_width);
  std::size_t k = 0;
  for (const std::string& value : c.values) {
    // A value shorter than six characters leaves the rest of its slot blank, because the buffer
    // was blanked beforehand. Ten slots fill 60 columns, so columns 61 to 80 stay blank.
    std::memcpy(buffer + k * value_width, value.data(),
                std::min(value.size(), value_width));
    if (++k < static_cast<std::size_t>(slots_per_line)) {
      continue;
    }
    // The view points into the buffer that is blanked next, so the callable must copy the text
    // before it returns.
    line(std::string_view{buffer, line_width});
    std::memset(buffer, ' ', line_width);
    k = 0;
  }
  // After a multiple of ten values k is 0 and no extra line follows; 13 values leave k at 3.
  if (k > 0 && holds_non_blank({buffer, line_width})) {
    line(std::string_view{buffer, line_width});
  }
  line(std::string_view{field(c.name, name_width)});
}

}  // namespace

std::vector<std::string> column_lines(const deck_column& c) {
  std::vector<std::string> lines;
  each_column_line(c, [&](std::string_view l) { lines.emplace_back(l); });
  return lines;
}

std::string index_line(const std::array<int, 10>& im) {
  std::string text;
  for (int v : im) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%2d", v);
    text += digits;
  }
  return field(text, line_width);
}

std::string index_line() { return index_line(default_index); }

std::vector<std::string> deck_lines(const deck& d) {
  std::vector<std::string> lines{parameter_line(d)};
  for (const deck_column& c : d.columns) {
    each_column_line(c, [&](std::string_view l) { lines.emplace_back(l); });
  }
  if (d.has_index) {
    lines.push_back(index_line(d.index));
  }
  return lines;
}

void append_column_bytes(std::string& out, const deck_column& c) {
  each_column_line(c, [&](std::string_view line) {
    out.append(line);
    out.append("\r\n", 2);
  });
}

std::string deck_bytes(const deck& d) {
  constexpr std::size_t per_line = line_width + 2;
  std::size_t lines = 2;
  for (const deck_column& c : d.columns) {
    // An upper bound: the 2 covers the name line and a possible partly filled line. 13 values give
    // 3 lines, exactly enough; 20 give 4 where 3 are written.
    lines += c.values.size() / slots_per_line + 2;
  }
  std::string bytes;
  bytes.reserve(lines * per_line);
  const auto add = [&](std::string_view line) {
    bytes.append(line);
    bytes.append("\r\n", 2);
  };
  add(parameter_line(d));
  for (const deck_column& c : d.columns) {
    append_column_bytes(bytes, c);
  }
  if (d.has_index) {
    add(index_line(d.index));
  }
  return bytes;
}

}  // namespace deckbuild
