/*
 * Builds the texts of column files in memory, and settles the listing default and the checked
 * title. A column file takes its two head lines from crlf_lines and scale_line, then its fields in
 * one buffer sized beforehand.
 */
#include "deck_files.h"

#include <cstdio>
#include <stdexcept>

#include "cp866.h"
#include "deck_lines.h"
#include "point_tables.h"
#include "table.h"

namespace gmdh {

std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

std::string scale_line(int power) {
  std::string line{"x 1E"};
  line += std::to_string(power);
  return line;
}

std::string kv_name(int n) {
  return std::string{deckbuild::trim_blanks(deckbuild::column_file_name(n))};
}

std::string column_file_text(const deckbuild::deck_column& c, int power) {
  // A power of 0 still gives an empty second line, so the fields begin on the third line either
  // way.
  std::string text = crlf_lines({c.name, power == 0 ? "" : scale_line(power)});
  std::size_t size = text.size();
  // Two bytes more a field for CR LF; the count must match the loop below, which writes through a
  // bare pointer.
  for (const auto& f : c.values) size += f.size() + 2;
  const std::size_t head = text.size();
  text.resize(size);
  // The fields are a few bytes each: copied byte by byte, without a call.
  char* p = text.data() + head;
  for (const auto& f : c.values) {
    for (const char ch : f) *p++ = ch;
    *p++ = '\r';
    *p++ = '\n';
  }
  return text;
}

bool beyond_package_tables(int n, int mp1) {
  // The product is taken in long long, since n * mp1 could overflow an int.
  return n > kerun2::max_points ||
         static_cast<long long>(n) * mp1 > kerun2::max_x_values;
}

int listed_outputs(const std::optional<int>& asked, int n, int mp1) {
  if (asked) return *asked;
  return beyond_package_tables(n, mp1) ? 4 : 1;
}

std::string given_title(const std::string& utf8, std::string_view option) {
  const std::string name{option};
  for (const char c : utf8) {
    // As a signed char, a UTF-8 byte from 0x80 up would be negative and pass for a control
    // character.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", u);
      throw input_error{
          name + ": a control character (" + code +
          ") cannot stand in a title; give printable characters only"};
    }
  }
  std::string title;
  try {
    title = dosfile::to_cp866(utf8);
  } catch (const std::invalid_argument&) {
    throw input_error{name + " \"" + utf8 +
                      "\": a character code page 866 lacks"};
  }
  // Measured after the conversion: code page 866 has one byte a character, UTF-8 two for a
  // Cyrillic letter.
  if (title.size() > deckbuild::title_width)
    throw input_error{name + ": " + std::to_string(title.size()) +
                      " characters; a title holds at most " +
                      std::to_string(deckbuild::title_width)};
  return title;
}

}  // namespace gmdh
