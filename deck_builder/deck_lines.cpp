/*
 * Shapes text into fixed-width fields; field() does the cutting and padding for the functions here
 * that build or overwrite text.
 */
#include "deck_lines.h"

namespace deckbuild {

std::string field(std::string_view line, std::size_t w) {
  std::string text{line.substr(0, w)};
  text.resize(w, ' ');
  return text;
}

std::string column_file_name(int n) {
  // "kv" and n in two digit positions (I2.2), ".csv"; a number that does
  // not fit gives asterisks.
  std::string name{"kv**.csv"};
  // For 7 the digits are 0 and 7, giving kv07.csv and four blanks.
  if (n >= 1 && n <= last_column_number) {
    name[2] = static_cast<char>('0' + n / 10);
    name[3] = static_cast<char>('0' + n % 10);
  }
  return field(name, file_name_width);
}

// The result still views the caller's characters; text of blanks alone comes back empty.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') {
    text.remove_prefix(1);
  }
  while (!text.empty() && text.back() == ' ') {
    text.remove_suffix(1);
  }
  return text;
}

std::string console_name_line(std::string_view name_field) {
  return std::string(line_width - file_name_width, ' ') +
         field(name_field, file_name_width);
}

void put_value(std::string& buffer, int k, std::string_view value_line) {
  // Slot 10 starts at offset 54; six bytes replace six, so an 80-column buffer keeps its length.
  const std::size_t at = static_cast<std::size_t>(k - 1) * value_width;
  buffer.replace(at, value_width, field(value_line, value_width));
}

bool holds_non_blank(std::string_view buffer) {
  return buffer.find_first_not_of(' ') != std::string_view::npos;
}

}  // namespace deckbuild
