// Placeholder table reader until branch `table` lands (replaced by its
// gmdh/table.cpp): RFC 4180 fields, a detected separator, a UTF-8 BOM, R's
// row names.
#include "table.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cp866.h"

namespace gmdh {
namespace {

// Reads a separated text file into memory as text cells and converts them to numbers on request.
// read_table loads the whole file, settles separator and decimal mark, has split cut the text into
// records, then takes the first as the header and requires the same field count of the rest. Each
// record's starting line is kept beside its cells, so errors can point into the file.
std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string{s.substr(b, e - b)};
}

// Splits the text into records of fields; `line` gets each record's first line.
std::vector<std::vector<std::string>> split(const std::string& text, char sep,
                                            std::vector<long>& line) {
  std::vector<std::vector<std::string>> out;
  std::vector<std::string> rec;
  std::string field;
  bool quoted = false, in_quotes = false, any = false;
  long ln = 1, rec_line = 1;
  // The extra pass at i == size acts as a final newline, so a last record without one is still
  // stored, even inside an unclosed quote.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool end = i == text.size();
    const char c = end ? '\n' : text[i];
    if (in_quotes && !end) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') { field += '"'; ++i; }
        else in_quotes = false;
      } else {
        // Line breaks inside quotes belong to the field but still advance the count, so later
        // records report their true line.
        if (c == '\n') ++ln;
        field += c;
      }
      continue;
    }
    // A quote opens a quoted field only when nothing but blanks precede it; in ab"c it is plain
    // text.
    if (c == '"' && trim(field).empty()) { field.clear(); quoted = in_quotes = true; any = true; continue; }
    if (c == sep) { rec.push_back(quoted ? field : trim(field)); field.clear(); quoted = false; any = true; continue; }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\n') {
      // Blank lines yield no record, while `any` keeps a line holding just a separator or "".
      if (any || !field.empty()) {
        rec.push_back(quoted ? field : trim(field));
        out.push_back(std::move(rec));
        line.push_back(rec_line);
      }
      rec.clear(); field.clear(); quoted = false; any = false;
      ++ln; rec_line = ln;
      continue;
    }
    field += c;
  }
  return out;
}

}  // namespace

int table::column(std::string_view name) const {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}

table read_table(const std::string& path, const table_format& f) {
  std::ifstream in{path, std::ios::binary};
  if (!in) throw input_error{path + ": cannot be opened"};
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  table t;
  t.file = path;
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) { t.bom = true; text.erase(0, 3); }
  t.sep = f.sep;
  if (t.sep == 0) {
    const std::string head = text.substr(0, text.find('\n'));
    int best = 0;
    t.sep = ',';
    for (char c : {',', ';', '\t'}) {
      int n = 0;
      for (char h : head) n += h == c;
      // Strict > leaves the comma in place on a tie: a;b,c gives ','.
      if (n > best) { best = n; t.sep = c; }
    }
  }
  t.decimal_comma = f.decimal_comma < 0 ? t.sep == ';' : f.decimal_comma == 1;
  std::vector<long> line;
  auto recs = split(text, t.sep, line);
  if (recs.empty()) throw input_error{path + ": no header line"};
  t.names = recs[0];
  // Row names show as a blank first heading, erased below, or as a first data row one field longer
  // than the header, as in x,y over 1,5,6, where the header has nothing to erase.
  t.row_names = (!t.names.empty() && t.names[0].empty()) ||
                (recs.size() > 1 && recs[1].size() == t.names.size() + 1);
  if (t.row_names && !t.names.empty() && t.names[0].empty()) t.names.erase(t.names.begin());
  for (std::size_t r = 1; r < recs.size(); ++r) {
    auto& rec = recs[r];
    if (t.row_names && !rec.empty()) rec.erase(rec.begin());
    // Compared after the row name is gone, so both counts cover data columns only.
    if (rec.size() != t.names.size()) {
      std::ostringstream m;
      m << path << " row " << line[r] << ": " << rec.size() << " fields where the header has "
        << t.names.size();
      throw input_error{m.str()};
    }
    t.cells.push_back(std::move(rec));
    t.row.push_back(line[r]);
  }
  return t;
}

bool is_missing(std::string_view cell) {
  const std::string c = trim(cell);
  return c.empty() || c == "NA" || c == "NaN" || c == "." || c == "?";
}

std::string where(const table& t, std::size_t row, std::size_t col) {
  return t.file + " row " + std::to_string(t.row[row]) + ", column \"" + t.names[col] + "\"";
}

double cell_number(const table& t, std::size_t row, std::size_t col) {
  std::string c = trim(t.cells[row][col]);
  if (t.decimal_comma)
    for (char& ch : c)
      if (ch == ',') ch = '.';
  char* end = nullptr;
  errno = 0;
  const double v = c.empty() ? 0 : std::strtod(c.c_str(), &end);
  // The empty test must come first because end is then still null. Infinity is caught by v - v,
  // which is NaN and so unequal to 0.
  if (c.empty() || *end != 0 || errno == ERANGE || !(v == v) || v - v != 0)
    throw input_error{where(t, row, col) + ": \"" + t.cells[row][col] + "\" is not a number"};
  return v;
}

std::string deck_name(const table& t, std::size_t col, bool& cut) {
  std::string b;
  try {
    b = dosfile::to_cp866(t.names[col]);
  } catch (const std::invalid_argument&) {
    throw input_error{t.file + " row 1, column \"" + t.names[col] +
                      "\": the name has a character code page 866 lacks"};
  }
  // Code page 866 takes one byte per character, so cutting at 20 bytes cannot split one.
  cut = b.size() > 20;
  if (cut) b.resize(20);
  return b;
}

}  // namespace gmdh
