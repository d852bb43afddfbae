// The table's own small pieces: trimming, a column by name, the places of
// messages in a table's words, and the deck's names of its columns.
#include "table.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "cp866.h"
#include "input_messages.h"

namespace gmdh {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string column_label(const table& t, std::size_t col) {
  if (col < t.names.size()) {
    return field_named(t.names[col]);
  }
  return field_numbered(col + 1 + (t.row_names && !t.row_names_kept ? 1 : 0));
}

}  // namespace

std::string_view detail::trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && is_blank(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && s.back() == ' ') {
    s.remove_suffix(1);
  }
  return s;
}

int table::column(std::string_view name) const {
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (names[k] == name) {
      return static_cast<int>(k);
    }
  }
  return -1;
}

std::string where_row(const table& t, long row, std::size_t col) {
  return field_place(t.file, row, column_label(t, col));
}

std::string where(const table& t, std::size_t row, std::size_t col) {
  return where_row(t, row < t.row.size() ? t.row[row] : 0, col);
}

std::string where_column(const table& t, std::size_t col) {
  return t.file + " " + column_label(t, col);
}

std::string deck_name(const table& t, std::size_t col, bool& cut) {
  const std::string& name = t.names.at(col);
  std::string out;
  cut = false;
  char32_t cp = 0;
  std::size_t chars = 0;
  for (std::size_t k = 0; k < name.size();) {
    const std::size_t n = utf8_length(name, k, cp);
    if (n == 0) {
      fail_input(where_column(t, col) + ": the name is not UTF-8 text");
    }
    unsigned char byte = 0;
    if (cp < 0x20 || cp == 0x7F) {
      fail_input(where_column(t, col) +
                 ": the name holds a control character (" + unicode_name(cp) +
                 ")");
    }
    if (!dosfile::cp866_byte(cp, byte)) {
      fail_input(where_column(t, col) + ": the name holds \"" +
                 name.substr(k, n) + "\" (" + unicode_name(cp) +
                 "), which code page 866 lacks; rename the column");
    }
    if (chars == deck_name_length) {
      cut = true;
    } else {
      out += static_cast<char>(byte);
      ++chars;
    }
    k += n;
  }
  while (!out.empty() && out.back() == ' ') {
    out.pop_back();
  }
  return out;
}

std::vector<std::string> deck_names(const table& t,
                                    const std::vector<int>& columns,
                                    std::vector<int>& cut) {
  std::vector<std::string> out;
  std::unordered_map<std::string, std::size_t> seen;
  cut.clear();
  for (std::size_t j = 0; j < columns.size(); ++j) {
    const int col = columns[j];
    bool c = false;
    out.push_back(deck_name(t, static_cast<std::size_t>(col), c));
    if (c) {
      cut.push_back(col);
    }
    const auto [at, fresh] = seen.emplace(out.back(), j);
    if (!fresh) {
      fail_input(
          t.file + ": the columns " +
          shown_text(t.names[static_cast<std::size_t>(columns[at->second])]) +
          " and " + shown_text(t.names[static_cast<std::size_t>(col)]) +
          " have the same name in the deck, " +
          shown_text(dosfile::cp866_to_utf8(out.back())) +
          " (names are cut to " + std::to_string(deck_name_length) +
          " characters)");
    }
  }
  return out;
}

}  // namespace gmdh
