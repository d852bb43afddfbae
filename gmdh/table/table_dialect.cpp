#include "table_dialect.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "table.h"

namespace gmdh::detail {

namespace {

// The separators the reader tells apart by itself, in the order that wins a
// tie.  A blank counts only where the header's names are quoted, as R's
// write.table writes them (a blank inside a name is otherwise too common).
constexpr char candidates[5] = {',', ';', '\t', ' ', '|'};

bool quoted_header(std::string_view s) {
  const std::size_t k = s.find_first_not_of(' ');
  return k != std::string_view::npos && s[k] == '"';
}

// What a byte is to the sniffing: 0 an ordinary byte, 1 a quote, 2 a line
// end, 3 + k the candidate k.
constexpr auto sniff_kind = [] {
  std::array<unsigned char, 256> t{};
  t['"'] = 1;
  t['\n'] = 2;
  t['\r'] = 2;
  for (std::size_t k = 0; k < std::size(candidates); ++k) {
    t[static_cast<unsigned char>(candidates[k])] =
        static_cast<unsigned char>(3 + k);
  }
  return t;
}();

// How well one candidate fits the first lines: every data row with the same
// number of fields, that of the header or one more (row names, or a
// separator at the end of every row), and as many fields as possible.
struct separator_fit {
  std::size_t lines = 0;  // lines counted, at most the header and
                          // sniffed_rows data rows
  std::size_t header = 0;
  std::size_t width = 0;
  bool fails = false;

  bool open() const { return !fails && lines <= sniffed_rows; }
  // A line of `n` fields.
  void add(std::size_t n) {
    if (lines == 0) {
      header = n;
      fails = n < 2;
    } else if (lines == 1) {
      width = n;
      fails = n != header && n != header + 1;
    } else {
      fails = n != width;
    }
    ++lines;
  }
  std::size_t score() const { return fails || lines == 0 ? 0 : header; }
};

}  // namespace

// The separator whose field counts fit the header and the first data rows
// (the most fields on a tie of two that fit; the first of the candidates
// on an equal count); 0 when none fits.  One pass over the lines serves
// every candidate: each counts its separators outside quotes, and counts a
// line that holds anything but blanks and tabs, or the candidate itself
// (blank lines are not counted).
char sniff_separator(std::string_view s) {
  constexpr std::size_t kinds = std::size(candidates);
  std::array<separator_fit, kinds> fit{};
  // A blank counts only where the header's names are quoted.
  fit[3].fails = !quoted_header(s);
  std::array<std::size_t, kinds> n{};
  n.fill(1);
  bool content = false;
  bool open_quote = false;  // a quote never closed: its line is not counted
  const auto line_end = [&] {
    bool any_open = false;
    for (std::size_t k = 0; k < kinds; ++k) {
      if (fit[k].open() && (content || n[k] > 1)) {
        fit[k].add(n[k]);
      }
      any_open = any_open || fit[k].open();
      n[k] = 1;
    }
    content = false;
    return any_open;
  };
  const char* p = s.data();
  const char* const end = p + s.size();
  for (; p != end; ++p) {
    const unsigned kind = sniff_kind[static_cast<unsigned char>(*p)];
    if (kind == 0) {
      content = true;
    } else if (kind >= 3) {
      ++n[kind - 3];
      // Blanks and tabs are no content of their own.
      content = content || (*p != ' ' && *p != '\t');
    } else if (kind == 2) {
      if (!line_end()) {
        break;
      }
    } else {
      // A quoted stretch: to the closing quote, line ends and all.
      content = true;
      const void* close = std::memchr(p + 1, '"', end - (p + 1));
      if (close == nullptr) {
        open_quote = true;
        break;
      }
      p = static_cast<const char*>(close);
    }
  }
  if (p == end && !open_quote) {
    line_end();
  }
  char best = 0;
  std::size_t best_score = 0;
  for (std::size_t k = 0; k < kinds; ++k) {
    if (fit[k].score() > best_score) {
      best = candidates[k];
      best_score = fit[k].score();
    }
  }
  return best;
}

// Without a fit: the most frequent of , ; TAB outside quotes on the header
// line, comma on a tie or when none occurs.
char detect_separator(std::string_view s) {
  if (const char c = sniff_separator(s)) {
    return c;
  }
  std::size_t counts[3] = {0, 0, 0};
  bool in_quotes = false;
  for (const char c : s) {
    if (c == '"') {
      in_quotes = !in_quotes;
    } else if (!in_quotes && (c == '\n' || c == '\r')) {
      break;
    } else if (!in_quotes) {
      counts[0] += c == ',';
      counts[1] += c == ';';
      counts[2] += c == '\t';
    }
  }
  static constexpr char seps[3] = {',', ';', '\t'};
  int best = 0;
  for (int k = 1; k < 3; ++k) {
    if (counts[k] > counts[best]) {
      best = k;
    }
  }
  return seps[best];
}

std::string separator_option(char c) {
  switch (c) {
    case '\t':
      return "tab (--sep tab)";
    case ' ':
      return "blank (--sep blank)";
    default:
      return std::string{"\""} + c + "\" (--sep " + c + ")";
  }
}

// What the first bytes say a file is when it is no text table: a zip
// archive (.xlsx, .ods), an old Excel file, or UTF-16 text without a byte
// order mark (every other byte zero).  Empty for anything else.
std::string not_a_text_table(std::string_view b) {
  if (b.substr(0, 4) == std::string_view{"PK\x03\x04", 4}) {
    return "a zip archive (a spreadsheet file as .xlsx or .ods writes it), not "
           "a text table; save the sheet "
           "as CSV (File > Save As, \"Text CSV\" or \"CSV UTF-8\") and give "
           "that file";
  }
  if (b.substr(0, 4) == std::string_view{"\xD0\xCF\x11\xE0", 4}) {
    return "an Excel .xls workbook, not a text table; save the sheet as CSV "
           "(File > Save As, \"CSV UTF-8\") "
           "and give that file";
  }
  const std::size_t n = std::min<std::size_t>(b.size(), 256) & ~std::size_t{1};
  if (n >= 4) {
    std::size_t even_zero = 0;
    std::size_t odd_zero = 0;
    for (std::size_t k = 0; k < n; k += 2) {
      even_zero += b[k] == '\0';
      odd_zero += b[k + 1] == '\0';
    }
    const std::size_t pairs = n / 2;
    const char* order =
        odd_zero * 10 >= pairs * 9 && even_zero == 0   ? "little-endian"
        : even_zero * 10 >= pairs * 9 && odd_zero == 0 ? "big-endian"
                                                       : nullptr;
    if (order != nullptr) {
      return std::string{"UTF-16 text ("} + order +
             ", without a byte order mark); save the table as UTF-8 (in R: "
             "write.csv(..., fileEncoding = "
             "\"UTF-8\"); in a spreadsheet: CSV UTF-8)";
    }
  }
  return {};
}

// The decimal mark the numbers use, from the cells of the first rows
// (`s`, the header line on): a comma when some cell is a number only with a
// comma for its mark (12,5) and none only with a point (12.5), a point in
// the opposite case; otherwise, with no such cell or both, a comma exactly
// when the separator is a semicolon.  A comma-separated table always has
// points: a quoted "1,234" there is no number.
bool decimal_comma_in(std::string_view s, char sep) {
  const bool by_separator = sep == ';';
  if (sep == ',') {
    return false;
  }
  bool comma = false;
  bool point = false;
  bool in_quotes = false;
  std::size_t begin = 0;
  double v = 0;
  for (std::size_t j = 0; j <= s.size(); ++j) {
    const char c = j == s.size() ? '\n' : s[j];
    if (c == '"') {
      in_quotes = !in_quotes;
      continue;
    }
    if (in_quotes || (c != sep && c != '\n' && c != '\r')) {
      continue;
    }
    std::string_view cell = trim(s.substr(begin, j - begin));
    begin = j + 1;
    if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') {
      cell = cell.substr(1, cell.size() - 2);
    }
    if (cell.find_first_of(",.") == std::string_view::npos) {
      continue;
    }
    const bool as_point = parse_number(cell, false, v);
    point = point || (as_point && cell.find('.') != std::string_view::npos);
    comma = comma || (!as_point && parse_number(cell, true, v));
    if (comma && point) {
      return by_separator;
    }
  }
  return comma ? true : point ? false : by_separator;
}

}  // namespace gmdh::detail
