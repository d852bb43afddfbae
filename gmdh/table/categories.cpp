// Text columns as indicator arguments: which columns are text, their levels,
// the indicators put in their place, and pandas' row counter taken out.
#include "categories.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cp866.h"
#include "input_messages.h"
#include "number_text.h"
#include "table.h"
#include "table_files.h"

namespace gmdh {

// Turns text columns into 0/1 indicator columns between the reading of a table and the fit.
// take_text_columns works on a file: it sorts the columns into numbers and text from the first
// reading, fetches the text cells in a second pass, drops rows with missing text and rebuilds the
// selection in argument order. expand_value_texts does the same for values already in memory. Both
// go through count_levels and indicator_values, and append indicator names behind the table's own,
// so an index from own_columns up means an indicator. The remaining functions use that split to
// make deck names and messages.
std::string indicator_name(const std::string& name, const std::string& level) {
  return name + "=" + level;
}

// The map does the sorting: its string order is byte order, so levels and counts come out parallel
// and sorted. No cells give empty lists with reference 0, so a caller must check the number of
// levels before it reads levels[reference].
level_set count_levels(int column, const std::string& name,
                       const std::vector<std::string>& cells) {
  std::map<std::string, std::size_t> seen;
  for (const std::string& c : cells) ++seen[c];
  level_set s;
  s.column = column;
  s.name = name;
  for (const auto& [level, count] : seen) {
    s.levels.push_back(level);
    s.counts.push_back(count);
  }
  // The strict comparison keeps the earlier level on a tie. Cells b, a, b, a, c give levels a, b,
  // c with counts 2, 2, 1, and the reference stays at a.
  for (std::size_t k = 1; k < s.counts.size(); ++k)
    if (s.counts[k] > s.counts[s.reference]) s.reference = k;
  return s;
}

// The result has one entry fewer than s.levels, so past the reference its index lags the level's
// by one; callers walk it with a counter of their own. A row holding the reference level is 0 in
// all of them.
std::vector<std::vector<double>> indicator_values(
    const level_set& s, const std::vector<std::string>& cells) {
  std::vector<std::vector<double>> out;
  for (std::size_t k = 0; k < s.levels.size(); ++k) {
    if (k == s.reference) continue;
    std::vector<double> v(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i)
      v[i] = cells[i] == s.levels[k] ? 1.0 : 0.0;
    out.push_back(std::move(v));
  }
  return out;
}

namespace {

// The text columns of a fit and their cells by data row.
struct text_cells {
  int column = -1;
  bool by_quotes = false;
  std::vector<std::string> cells;  // trimmed
};

// Which columns enter as indicators and which are left out, by their levels
// over the kept rows `rows` (a missing cell not counted).
void choose_entering(std::vector<text_cells>& texts,
                     const std::vector<std::size_t>& rows,
                     const std::set<int>& given, text_columns& out) {
  std::vector<text_cells> entering;
  for (text_cells& tc : texts) {
    // The views point into tc.cells and are used up before tc is moved away; the set only serves
    // to count distinct texts without copying them.
    std::set<std::string_view> levels;
    std::size_t cells = 0;
    for (std::size_t r : rows)
      if (!is_missing(tc.cells[r])) levels.insert(tc.cells[r]), ++cells;
    // Being named in --categorical lifts the limit on levels and the test for distinct cells, but
    // not the need for two levels.
    const bool named = given.count(tc.column) != 0;
    const bool many = levels.size() > max_levels && !named;
    const bool distinct = levels.size() == cells && !named;
    // A column with no present cell has 0 levels of 0 cells and is left out here too. Where both
    // tests hold, the count is the reason recorded: 25 different texts in 25 rows go down as too
    // many levels, not as distinct.
    if (many || distinct || levels.size() < 2) {
      out.left.push_back({tc.column, levels.size(), distinct && !many});
      continue;
    }
    entering.push_back(std::move(tc));
  }
  texts = std::move(entering);
}

// The rows of `rows` with no missing cell in a text column (with `strict`
// the first missing one is an error); the others' spreadsheet numbers go to
// `dropped`.
std::vector<std::size_t> rows_with_texts(const table& t,
                                         const std::vector<text_cells>& texts,
                                         const std::vector<std::size_t>& rows,
                                         bool strict,
                                         std::vector<long>& dropped) {
  // `texts` holds the entering columns by now, so a missing cell in a column that was left out
  // costs no row. With `strict` the error names the first such cell by rows, then by argument
  // order.
  std::vector<std::size_t> kept;
  for (std::size_t r : rows) {
    bool missing = false;
    for (const text_cells& tc : texts) {
      if (!is_missing(tc.cells[r])) continue;
      if (strict)
        fail_input(where(t, r, static_cast<std::size_t>(tc.column)) +
                   ": a missing value (" + shown_text(tc.cells[r]) + ")");
      missing = true;
    }
    if (missing)
      dropped.push_back(t.row[r]);
    else
      kept.push_back(r);
  }
  return kept;
}

// A column's index in `cols`, or -1.
int index_of(const std::vector<int>& cols, int c) {
  const auto at = std::find(cols.begin(), cols.end(), c);
  return at == cols.end() ? -1 : static_cast<int>(at - cols.begin());
}

// The names of --categorical and --numeric as columns, checked.
void option_columns(const table& t, const category_request& cats, int output,
                    std::set<int>& cat_cols, std::set<int>& num_cols) {
  // A fit without an output passes -1, which matches no found column, so the output test then does
  // nothing.
  const auto find = [&](const std::string& name, const char* option) {
    const int c = t.column(name);
    if (c < 0)
      fail_input(t.file + ": " + option + ": no column is named " +
                 shown_text(name));
    if (c == output)
      fail_input(t.file + ": " + option + ": " + shown_text(name) +
                 " is the output column, which holds numbers; choose "
                 "another output with --output");
    return c;
  };
  for (const std::string& n : cats.categorical)
    cat_cols.insert(find(n, "--categorical"));
  // This loop must follow the one over --categorical, since the clash is found by looking into the
  // finished cat_cols. A name repeated within one option is harmless, as the set holds it once.
  for (const std::string& n : cats.numeric) {
    const int c = find(n, "--numeric");
    if (cat_cols.count(c))
      fail_input(t.file + ": the column " + shown_text(n) +
                 " is named in both --categorical and --numeric");
    num_cols.insert(c);
  }
}

// The cells of the columns `wanted` by data row, and for each whether every
// cell that is not missing is quoted (and one is not missing); `unquoted`:
// a cell of the column `numbers` that is not missing stands unquoted.
void read_texts(const std::string& path, const table_format& format,
                const table& t, std::vector<text_cells>& wanted,
                std::vector<bool>& all_quoted, int numbers, bool& unquoted) {
  // The file is opened and parsed again because the first reading kept neither the text cells nor,
  // beyond the first row, which cells were quoted.
  const detail::table_file file{path, true};
  table_reader rd{file.fd(), path, format};
  all_quoted.assign(wanted.size(), true);
  // Without this a column of nothing but missing cells would pass as quoted throughout, since no
  // cell of it ever clears all_quoted.
  std::vector<bool> any(wanted.size(), false);
  unquoted = false;
  std::size_t rows = 0;
  while (rd.next()) {
    const auto cells = rd.cells();
    for (std::size_t j = 0; j < wanted.size(); ++j) {
      const auto c = static_cast<std::size_t>(wanted[j].column);
      const std::string_view cell = trim(cells[c]);
      wanted[j].cells.emplace_back(cell);
      if (!is_missing(cell)) {
        any[j] = true;
        if (!rd.quoted(c)) all_quoted[j] = false;
      }
    }
    if (numbers >= 0 && !unquoted) {
      const auto c = static_cast<std::size_t>(numbers);
      unquoted = !is_missing(cells[c]) && !rd.quoted(c);
    }
    ++rows;
  }
  // Callers index these cells with row numbers from the first reading, so a different row count
  // would put them out of step or out of range.
  if (rows != t.row.size())
    fail_input(path + ": the file changed while it was read (" +
               std::to_string(t.row.size()) + " data rows, then " +
               std::to_string(rows) + ")");
  for (std::size_t j = 0; j < wanted.size(); ++j)
    all_quoted[j] = all_quoted[j] && any[j];
}

// pandas' counter: column 0 named "Unnamed: 0", read as numbers, holding
// 0..n-1 or 1..n (`base`) at every kept row.
bool is_row_counter(const table& t, const selection& sel,
                    const std::vector<std::vector<double>>& columns, int j,
                    long& base) {
  // The emptiness test must come before v[0] and sel.rows[0] are read below. `base` is meaningful
  // only when the result is true.
  if (t.names.empty() || t.names[0] != "Unnamed: 0" || j < 0) return false;
  const std::vector<double>& v = columns[static_cast<std::size_t>(j)];
  if (v.empty() || sel.rows.size() != v.size()) return false;
  // The values are compared with data row indices, not with their place among the kept rows, so
  // gaps left by dropped rows do no harm. Kept rows 0, 2, 3 with values 1, 3, 4 give base 1 and
  // pass. A fraction cut off here is caught by the exact comparison in the loop.
  base = static_cast<long>(v[0]) - static_cast<long>(sel.rows[0]);
  if (base != 0 && base != 1) return false;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (v[i] != static_cast<double>(sel.rows[i]) + static_cast<double>(base))
      return false;
  return true;
}

// Column numbers and values are parallel lists and must shrink together. j is a place in the
// selection, not a table column, and must not be -1.
void erase_column(column_table& ct, int j) {
  ct.sel.columns.erase(ct.sel.columns.begin() + j);
  ct.columns.erase(ct.columns.begin() + j);
}

}  // namespace

text_columns take_text_columns(column_table& ct, const std::string& path,
                               const table_format& format,
                               const column_request& request,
                               const category_request& cats) {
  table& t = ct.t;
  selection& sel = ct.sel;
  text_columns out;
  // Taken before any indicator name is appended to t.names, as later code tells own columns from
  // indicators by this number.
  out.own_columns = t.names.size();
  const int output =
      request.with_output && !sel.columns.empty() ? sel.columns.back() : -1;
  std::set<int> cat_cols, num_cols;
  option_columns(t, cats, output, cat_cols, num_cols);

  // The arguments in their order, as the selection took them.
  std::vector<int> args;
  // `args` keeps the text columns' places too, which sel.columns lacks for the skipped ones; the
  // final order is rebuilt from it.
  if (request.arguments.empty()) {
    for (int c = 0; c < static_cast<int>(out.own_columns); ++c)
      if (c != output) args.push_back(c);
  } else {
    for (const std::string& a : request.arguments) args.push_back(t.column(a));
  }
  for (int c : cat_cols)
    if (index_of(args, c) < 0)
      fail_input(t.file + ": --categorical: the column " +
                 shown_text(t.names[static_cast<std::size_t>(c)]) +
                 " is not among the arguments");

  // pandas' counter out.
  if (request.arguments.empty() && !cat_cols.count(0) && !num_cols.count(0)) {
    // j is -1 when column 0 was not read as numbers, and it then cannot be the counter.
    const int j = index_of(sel.columns, 0);
    long base = 0;
    if (j >= 0 && 0 != output && is_row_counter(t, sel, ct.columns, j, base)) {
      erase_column(ct, j);
      out.row_counter = 0;
      out.counter_base = base;
      // Names the file already has are kept. Otherwise all data rows get one, dropped rows too, so
      // that row_name stays indexed by data row.
      if (t.row_name.empty())
        for (std::size_t r = 0; r < t.row.size(); ++r)
          t.row_name.push_back(std::to_string(static_cast<long>(r) + base));
      // With no arguments named and column 0 not the output, args begins with column 0, so the
      // first entry is the counter.
      args.erase(args.begin());
    }
  }

  std::vector<text_cells> texts;
  // Kept aside because skipped[j] must still match text column j further down, where a column may
  // be put back into sel.skipped.
  const std::vector<skipped_column> skipped = std::move(sel.skipped);
  for (const skipped_column& sk : skipped) {
    if (num_cols.count(sk.column))
      fail_input(where(t, sk.row, static_cast<std::size_t>(sk.column)) + ": " +
                 shown_text(sk.text) +
                 " is not a number (the column is named in --numeric)");
    texts.push_back({sk.column, false, {}});
  }
  sel.skipped.clear();
  // Entries before this index came from sel.skipped in the same order; those after it were read as
  // numbers and have no skipped entry.
  const std::size_t from_skipped = texts.size();
  // --categorical of a column read as numbers: its cells as text.
  for (int c : cat_cols)
    if (const int j = index_of(sel.columns, c); j >= 0) {
      // The numbers are given up and the cells read again as written, so that "1" and "1.0" remain
      // different levels. A --categorical column that was skipped has no place in sel.columns and
      // is in texts already.
      erase_column(ct, j);
      texts.push_back({c, false, {}});
    }
  // The columns read as numbers that may be text for their quotes.
  std::vector<int> candidates;
  for (int c : sel.columns)
    if (c != output && !num_cols.count(c) && !cat_cols.count(c))
      candidates.push_back(c);
  // Only a column quoted (or missing) in the first row can be quoted
  // throughout; another's unquoted number says the file's numbers are so.
  bool unquoted_first = false;
  // The predicate also records what it removes: one column with an unquoted value in the first row
  // is enough to show that the file does not quote its numbers.
  std::erase_if(candidates, [&](int c) {
    const auto k = static_cast<std::size_t>(c);
    const bool out = k >= ct.first_quoted.size() || !ct.first_quoted[k];
    unquoted_first = unquoted_first || out;
    return out;
  });
  const bool quotes_possible = !candidates.empty();
  // With no text and no column that could be text by its quotes, the second pass over the file is
  // saved.
  if (texts.empty() && !quotes_possible) return out;

  const std::size_t named = texts.size();  // from_skipped, then --categorical
  // The order in `wanted` matters from here on: skipped columns, then --categorical ones, then
  // from `named` on the candidates by quotes.
  std::vector<text_cells> wanted = std::move(texts);
  if (quotes_possible)
    for (int c : candidates) wanted.push_back({c, false, {}});
  std::vector<bool> all_quoted;
  bool output_unquoted = false;
  read_texts(path, format, t, wanted, all_quoted, output, output_unquoted);
  texts.clear();
  // A column of numbers but a few cells: no text column.
  for (std::size_t j = 0; j < named; ++j) {
    // The share of numbers is not asked of a column the user named in --categorical. The index
    // test comes first and covers the named columns that had been read as numbers.
    if (j >= from_skipped || cat_cols.count(wanted[j].column)) {
      texts.push_back(std::move(wanted[j]));
      continue;
    }
    std::size_t cells = 0, numbers = 0;
    for (std::size_t r : sel.rows) {
      const std::string& c = wanted[j].cells[r];
      double v = 0;
      if (is_missing(c)) continue;
      ++cells;
      if (parse_number(c, t.decimal_comma, v)) ++numbers;
    }
    // Doubling avoids a division and its rounding. Of 10 present cells, 5 numbers still make a
    // text column (10 <= 10), while 6 make it a column of numbers with stray text (12 > 10).
    if (2 * numbers <= cells) {
      texts.push_back(std::move(wanted[j]));
      continue;
    }
    const skipped_column& sk = skipped[j];
    if (!request.arguments.empty())
      fail_input(where(t, sk.row, static_cast<std::size_t>(sk.column)) + ": " +
                 shown_text(sk.text) +
                 " is not a number; name only columns of numbers in "
                 "--arguments (--categorical takes a column as text)");
    // The column goes back as skipped, and since it is in neither texts nor sel.columns, the
    // rebuilding below passes it over.
    sel.skipped.push_back(sk);
  }
  // The numbers unquoted: the output's, or those of a column not quoted
  // throughout.
  bool numbers_unquoted = output_unquoted || unquoted_first;
  for (std::size_t j = named; j < wanted.size(); ++j)
    numbers_unquoted = numbers_unquoted || !all_quoted[j];
  // Where the file quotes its numbers as well, quotes tell nothing about a column, and the
  // candidates stay numbers.
  if (numbers_unquoted)
    for (std::size_t j = named; j < wanted.size(); ++j)
      if (all_quoted[j]) {
        wanted[j].by_quotes = true;
        // The place is looked up afresh each time, because earlier erasures shift the later
        // columns. It is found, as candidates were taken from sel.columns.
        erase_column(ct, index_of(sel.columns, wanted[j].column));
        texts.push_back(std::move(wanted[j]));
      }
  if (texts.empty()) return out;
  // The text columns in argument order.
  std::sort(texts.begin(), texts.end(),
            [&](const text_cells& a, const text_cells& b) {
              return index_of(args, a.column) < index_of(args, b.column);
            });

  // The rows kept hold every entering text column's level.
  choose_entering(texts, sel.rows, cat_cols, out);
  std::vector<long> dropped;
  const std::vector<std::size_t> rows =
      rows_with_texts(t, texts, sel.rows, request.strict, dropped);
  if (!dropped.empty()) {
    std::vector<std::size_t> keep;  // index into the kept rows before
    // `rows` is a subsequence of sel.rows in the same order, so one walk with two indices matches
    // them. Kept rows 0, 2, 3, 5 with 2 dropped give keep = 0, 2, 3.
    for (std::size_t i = 0, k = 0; i < sel.rows.size(); ++i)
      if (k < rows.size() && sel.rows[i] == rows[k]) keep.push_back(i), ++k;
    for (std::vector<double>& v : ct.columns) {
      // Moving values forward in place is sound because keep rises and keep[i] >= i, so no value
      // is overwritten before it is read.
      for (std::size_t i = 0; i < keep.size(); ++i) v[i] = v[keep[i]];
      v.resize(keep.size());
    }
    // Both lists were filled in data row order, which the merge relies on. They share no row, as
    // `dropped` was drawn from the rows still kept.
    std::vector<long> all;
    std::merge(sel.dropped.begin(), sel.dropped.end(), dropped.begin(),
               dropped.end(), std::back_inserter(all));
    sel.dropped = std::move(all);
    sel.rows = rows;
  }

  // The columns in argument order, each text column's indicators in its
  // place; the output last.
  std::vector<int> cols;
  std::vector<std::vector<double>> values;
  for (int c : args) {
    const int j = index_of(sel.columns, c);
    if (j >= 0) {
      cols.push_back(c);
      // The value column is moved out, which is fine as args holds a column once; sel.columns
      // itself must stay unchanged until the loop and the output are done, since index_of looks
      // places up in it.
      values.push_back(std::move(ct.columns[static_cast<std::size_t>(j)]));
      continue;
    }
    const auto tc =
        std::find_if(texts.begin(), texts.end(),
                     [&](const text_cells& x) { return x.column == c; });
    if (tc == texts.end()) continue;  // left out
    std::vector<std::string> cells;
    cells.reserve(rows.size());
    for (std::size_t r : rows) cells.push_back(tc->cells[r]);
    // Levels are counted over the rows that remain after the drop, so the counts and the reference
    // describe the data of the fit.
    level_set s = count_levels(c, t.names[static_cast<std::size_t>(c)], cells);
    s.by_quotes = tc->by_quotes;
    std::vector<std::vector<double>> ind = indicator_values(s, cells);
    for (std::size_t k = 0, i = 0; k < s.levels.size(); ++k) {
      if (k == s.reference) continue;
      // The index is taken before the name is appended, so it is the one the name will get. With 4
      // names and levels a, b, c of which b is the reference, a gets column 4 and c column 5,
      // while i runs 0, 1.
      s.indicators.push_back(static_cast<int>(t.names.size()));
      t.names.push_back(indicator_name(s.name, s.levels[k]));
      cols.push_back(s.indicators.back());
      values.push_back(std::move(ind[i++]));
    }
    out.sets.push_back(std::move(s));
  }
  if (output >= 0) {
    cols.push_back(output);
    // The output is still in sel.columns: the counter, --categorical and quote steps each exclude
    // it from erasure.
    values.push_back(std::move(
        ct.columns[static_cast<std::size_t>(index_of(sel.columns, output))]));
  }
  sel.columns = std::move(cols);
  ct.columns = std::move(values);
  return out;
}

text_columns expand_value_texts(const std::string& file,
                                std::vector<std::string>& names,
                                std::vector<std::vector<double>>& columns,
                                std::vector<std::vector<std::string>>& texts,
                                const category_request& cats) {
  text_columns out;
  out.own_columns = names.size();
  // A table of just a file name and column names, enough for option_columns to look names up and
  // word its errors; its names then grow by the indicators.
  table t;
  t.file = file;
  t.names = names;
  const int output = static_cast<int>(names.size()) - 1;
  std::set<int> cat_cols, num_cols;
  option_columns(t, cats, output, cat_cols, num_cols);
  texts.resize(names.size());
  std::size_t rows = 0;
  for (std::size_t k = 0; k < names.size(); ++k) {
    // The length is checked for all columns before any is moved or expanded. A column's cells are
    // in one of the two places, and the texts win where there are any.
    const std::size_t n =
        texts[k].empty() ? columns[k].size() : texts[k].size();
    if (k > 0 && n != rows)
      throw input_error{file + " column \"" + names[k] +
                        "\": " + std::to_string(n) +
                        " values where the first has " + std::to_string(rows)};
    rows = n;
  }
  std::vector<std::string> new_names;
  std::vector<std::vector<double>> new_columns;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const int c = static_cast<int>(k);
    std::vector<std::string>& cells = texts[k];
    if (!cells.empty() && num_cols.count(c))
      throw input_error{file + " column \"" + names[k] +
                        "\": holds text (the column is named in --numeric)"};
    // From here a --categorical column of numbers is handled like text, its levels being the
    // numbers' written forms.
    if (cells.empty() && cat_cols.count(c))
      for (const double v : columns[k]) cells.push_back(shortest(v));
    if (cells.empty()) {
      new_names.push_back(names[k]);
      new_columns.push_back(std::move(columns[k]));
      out.columns.push_back(c);
      continue;
    }
    if (c == output)
      throw input_error{file + " column \"" + names[k] +
                        "\": the output holds text; it must hold numbers"};
    for (std::size_t r = 0; r < cells.size(); ++r) {
      // Trimming comes before counting, so that "a" and " a" are one level. A missing cell is an
      // error here whatever the request, as this form drops no rows; the message counts rows from
      // 0.
      const std::string trimmed{trim(cells[r])};
      if (is_missing(trimmed))
        throw input_error{file + " row " + std::to_string(r) + ", column \"" +
                          names[k] + "\": a missing value (" +
                          shown_text(cells[r]) + ")"};
      cells[r] = trimmed;
    }
    level_set s = count_levels(c, names[k], cells);
    if ((s.levels.size() > max_levels && !cat_cols.count(c)) ||
        s.levels.size() < 2) {
      out.left.push_back({c, s.levels.size()});
      continue;
    }
    std::vector<std::vector<double>> ind = indicator_values(s, cells);
    for (std::size_t l = 0, i = 0; l < s.levels.size(); ++l) {
      if (l == s.reference) continue;
      // Two numberings grow side by side. For columns x, g, y, where g has levels a, b, c and
      // reference a, out.names becomes x, g, y, g=b, g=c and out.columns 0, 3, 4, 2, while the
      // deck's names are x, g=b, g=c, y.
      s.indicators.push_back(static_cast<int>(t.names.size()));
      t.names.push_back(indicator_name(s.name, s.levels[l]));
      out.columns.push_back(s.indicators.back());
      new_names.push_back(t.names.back());
      new_columns.push_back(std::move(ind[i++]));
    }
    out.sets.push_back(std::move(s));
  }
  out.names = std::move(t.names);
  // The caller's lists are replaced at the end, as the loop reads the old names and values by
  // their original index.
  names = std::move(new_names);
  columns = std::move(new_columns);
  texts.clear();
  return out;
}

std::string deck_safe_name(const std::string& name) {
  std::string safe;
  for (std::size_t i = 0; i < name.size();) {
    char32_t cp = 0;
    // A length of 0 means no character could be read at i; the byte then becomes one "?" and the
    // loop steps by 1, without which it would not end. A character of several bytes that the code
    // page lacks gives a single "?".
    const std::size_t n = utf8_length(name, i, cp);
    unsigned char byte = 0;
    const bool kept =
        n > 0 && cp >= 0x20 && cp != 0x7F && dosfile::cp866_byte(cp, byte);
    safe += kept ? name.substr(i, n) : std::string{"?"};
    i += n > 0 ? n : 1;
  }
  return safe;
}

table deck_naming(const table& t, const text_columns& tc) {
  // Only the file name and the names are filled in, so the result serves for naming and holds no
  // rows or cells. The table's own column names pass unchanged.
  table out;
  out.file = t.file;
  out.names = t.names;
  for (std::size_t k = tc.own_columns; k < out.names.size(); ++k)
    out.names[k] = deck_safe_name(t.names[k]);
  return out;
}

// `t` must be the table whose names include the indicators, as ls.indicators index into it. For a
// column left out, fewer than two levels is tested first, because a column with a single present
// cell is also marked distinct.
std::string text_columns_summary(const table& t, const text_columns& tc) {
  std::string s;
  if (tc.row_counter >= 0)
    s += "Row counter " +
         shown_text(t.names[static_cast<std::size_t>(tc.row_counter)]) + " (" +
         std::to_string(tc.counter_base) + ", " +
         std::to_string(tc.counter_base + 1) +
         ", ... as pandas writes its index) taken as row names, not as an "
         "argument\n";
  for (const level_set& ls : tc.sets) {
    s += "Text column " + shown_text(ls.name) + ": " +
         std::to_string(ls.levels.size()) + " levels, reference " +
         shown_text(ls.levels[ls.reference]) +
         " (the most frequent); indicators";
    for (std::size_t k = 0; k < ls.indicators.size(); ++k)
      s += (k ? ", " : " ") +
           t.names[static_cast<std::size_t>(ls.indicators[k])];
    if (ls.by_quotes)
      s += "; text for its quoted cells, as R's write.csv writes a factor "
           "(--numeric reads them as numbers)";
    s += "\n";
  }
  for (const text_columns::left_out& l : tc.left)
    s += "Left out " + where_column(t, static_cast<std::size_t>(l.column)) +
         ": " +
         (l.levels < 2 ? std::string{"text of a single level"}
          : l.distinct
              ? "text, every cell a level of its own (" +
                    std::to_string(l.levels) + "; --categorical takes it)"
              : "text of " + std::to_string(l.levels) + " levels, more than " +
                    std::to_string(max_levels) + " (--categorical takes it)") +
         "\n";
  return s;
}

std::string text_left_out_note(const table& t, const text_columns& tc) {
  // The leading blank and the brackets let a caller append the note to a sentence, and the empty
  // result leaves that sentence as it was.
  if (tc.left.empty()) return {};
  std::string names;
  for (const text_columns::left_out& l : tc.left)
    names += (names.empty() ? "" : ", ") +
             shown_text(t.names[static_cast<std::size_t>(l.column)]);
  return " (left out for holding text: " + names + ")";
}

std::string indicator_count_note(const text_columns& tc) {
  if (tc.sets.empty()) return {};
  std::string s = " (the indicators of text columns count among them:";
  // The number shown is that of indicators, one less than the levels: a text column of 5 levels
  // counts as 4.
  for (std::size_t k = 0; k < tc.sets.size(); ++k)
    s += (k ? ", " : " ") + shown_text(tc.sets[k].name) + " " +
         std::to_string(tc.sets[k].indicators.size());
  return s + "; leave columns out with --arguments)";
}

}  // namespace gmdh
