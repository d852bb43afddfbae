#include "deck_value.h"

#include <cstdio>

#include "deck_lines.h"

namespace deckbuild {

void take_parameters(deck& d, const std::string (&lines)[parameter_lines]) {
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

std::vector<std::string> column_lines(const deck_column& c) {
  std::vector<std::string> lines;
  std::string buffer(line_width, ' ');
  int k = 1;
  for (const std::string& value : c.values) {
    put_value(buffer, k, value);
    if (k < slots_per_line) {
      ++k;
      continue;
    }
    lines.push_back(buffer);
    buffer.assign(line_width, ' ');
    k = 1;
  }
  if (holds_non_blank(buffer)) {
    lines.push_back(buffer);
  }
  lines.push_back(field(c.name, name_width));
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
    for (std::string& line : column_lines(c)) {
      lines.push_back(std::move(line));
    }
  }
  if (d.has_index) {
    lines.push_back(index_line(d.index));
  }
  return lines;
}

std::string deck_bytes(const deck& d) {
  std::string bytes;
  for (const std::string& line : deck_lines(d)) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

}  // namespace deckbuild
