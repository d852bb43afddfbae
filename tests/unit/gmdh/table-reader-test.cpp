// The table reader: the dialects of spreadsheet and R exports, the column
// selection with missing values, deck names, the engine's limits, and the
// exact message of every bad input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "run_program.h"
#include "table.h"

namespace {

using strings = std::vector<std::string>;

gmdh::table parse(const std::string& text, const gmdh::table_format& f = {}) {
  return gmdh::parse_table(text, "t.csv", f);
}

std::string message_of(const std::string& text,
                       const gmdh::table_format& f = {}) {
  try {
    parse(text, f);
  } catch (const gmdh::input_error& e) {
    return e.what();
  }
  return "(no error)";
}

// The table as table_reader reads it from a pipe (the bytes arriving in the
// pieces a pipe gives), collected row by row.
gmdh::table stream(const std::string& text, const gmdh::table_format& f = {}) {
  std::signal(SIGPIPE,
              SIG_IGN);  // a reader that stops early: the writer's write fails
  int fds[2];
  if (pipe(fds) != 0) {
    throw std::runtime_error{"pipe"};
  }
  std::thread writer{[&] {
    for (std::size_t k = 0; k < text.size();) {
      const ssize_t n = write(fds[1], text.data() + k,
                              std::min<std::size_t>(text.size() - k, 40000));
      if (n <= 0) {
        break;
      }
      k += static_cast<std::size_t>(n);
    }
    close(fds[1]);
  }};
  struct closer {
    int fd;
    std::thread& t;
    ~closer() {
      close(fd);  // a writer still writing then fails and stops
      t.join();
    }
  } done{fds[0], writer};
  gmdh::table_reader rd{fds[0], "t.csv", f};
  gmdh::table t = rd.header();
  while (rd.next()) {
    t.cells.emplace_back(rd.cells().begin(), rd.cells().end());
    t.row.push_back(rd.row());
  }
  return t;
}

std::string stream_message(const std::string& text,
                           const gmdh::table_format& f = {}) {
  try {
    stream(text, f);
  } catch (const gmdh::input_error& e) {
    return e.what();
  }
  return "(no error)";
}

void expect_same(const gmdh::table& a, const gmdh::table& b) {
  EXPECT_EQ(a.file, b.file);
  EXPECT_EQ(a.sep, b.sep);
  EXPECT_EQ(a.decimal_comma, b.decimal_comma);
  EXPECT_EQ(a.bom, b.bom);
  EXPECT_EQ(a.row_names, b.row_names);
  EXPECT_EQ(a.trailing_separator, b.trailing_separator);
  EXPECT_EQ(a.names, b.names);
  EXPECT_EQ(a.cells, b.cells);
  EXPECT_EQ(a.row, b.row);
}

struct good_case {
  const char* what;
  std::string text;
  gmdh::table_format format;
  char sep;
  bool decimal_comma, bom, row_names;
  strings names;
  std::vector<strings> cells;
  std::vector<long> rows;
};

TEST(TableReader, dialects) {
  const good_case cases[] = {
      {"R write.csv: an empty first name over the row names, NA",
       "\"\",\"Air.Flow\",\"stack.loss\"\n\"1\",80,42\n\"2\",NA,37\n",
       {},
       ',',
       false,
       false,
       true,
       {"Air.Flow", "stack.loss"},
       {{"80", "42"}, {"NA", "37"}},
       {2, 3}},
      {"R write.table: the header one field short",
       "a,b\nr1,1,2\nr2,3,4\n",
       {},
       ',',
       false,
       false,
       true,
       {"a", "b"},
       {{"1", "2"}, {"3", "4"}},
       {2, 3}},
      {"semicolons, decimal comma, CR LF",
       "x;y\r\n1,5;2\r\n-3;4,25\r\n",
       {},
       ';',
       true,
       false,
       false,
       {"x", "y"},
       {{"1,5", "2"}, {"-3", "4,25"}},
       {2, 3}},
      {"tabs, no line end at the end",
       "a\tb\tc\n1\t2\t3",
       {},
       '\t',
       false,
       false,
       false,
       {"a", "b", "c"},
       {{"1", "2", "3"}},
       {2}},
      {"byte order mark",
       "\xEF\xBB\xBFu,v\r\n1,2\r\n",
       {},
       ',',
       false,
       true,
       false,
       {"u", "v"},
       {{"1", "2"}},
       {2}},
      {"quoted names: separator, doubled quote, line break (one row)",
       "\"temp, \xC2\xB0"
       "C\",\"say \"\"hi\"\"\",\"two\r\nlines\"\n1,2,3\n",
       {},
       ',',
       false,
       false,
       false,
       {"temp, \xC2\xB0"
        "C",
        "say \"hi\"", "two\nlines"},
       {{"1", "2", "3"}},
       {2}},
      {"blank lines at the end, blanks around names and quotes",
       " a , \"b\" \n1, \"2\" \n\n\r\n  \n",
       {},
       ',',
       false,
       false,
       false,
       {"a", "b"},
       {{"1", "2"}},
       {2}},
      {"a quoted line break keeps the row numbers of a spreadsheet",
       "a,b\n\"x\ny\",1\n2,3\n",
       {},
       ',',
       false,
       false,
       false,
       {"a", "b"},
       {{"x\ny", "1"}, {"2", "3"}},
       {2, 3}},
      {"separator given: commas are then ordinary",
       "a,b;c\n1,5;2\n",
       {';', 0},
       ';',
       false,
       false,
       false,
       {"a,b", "c"},
       {{"1,5", "2"}},
       {2}},
      {"decimal comma asked for with commas",
       "a,b\n\"1,5\",2\n",
       {0, 1},
       ',',
       true,
       false,
       false,
       {"a", "b"},
       {{"1,5", "2"}},
       {2}},
      {"a header only",
       "a;b\n",
       {},
       ';',
       true,
       false,
       false,
       {"a", "b"},
       {},
       {}},
      {"R write.table's blanks, given",
       "\"Air.Flow\" \"stack loss\"\n\"1\" 80 42\n\"2\" NA 37\n",
       {' ', -1},
       ' ',
       false,
       false,
       true,
       {"Air.Flow", "stack loss"},
       {{"80", "42"}, {"NA", "37"}},
       {2, 3}},
      {"a separator at the end of every data row, not of the header",
       "a,b\n1,2,\n3,4, \n",
       {},
       ',',
       false,
       false,
       false,
       {"a", "b"},
       {{"1", "2"}, {"3", "4"}},
       {2, 3}},
      {"a separator at the end of every line, and row names",
       "\"\";a;b;\r\nr1;1;2;\r\nr2;3;4;\r\n\r\n",
       {},
       ';',
       true,
       false,
       true,
       {"a", "b"},
       {{"1", "2"}, {"3", "4"}},
       {2, 3}},
      {"a separator at the end of every data row, the last without a line "
       "end",
       "a,b\n1,2,\n3,4,",
       {},
       ',',
       false,
       false,
       false,
       {"a", "b"},
       {{"1", "2"}, {"3", "4"}},
       {2, 3}},
      {"a separator at the end of the one data row, without a line end",
       "a,b\n1,2,",
       {},
       ',',
       false,
       false,
       false,
       {"a", "b"},
       {{"1", "2"}},
       {2}},
      {"row names, the last row without a line end and without a separator "
       "at its end",
       "a,b\n1,2,\n3,4,5",
       {},
       ',',
       false,
       false,
       true,
       {"a", "b"},
       {{"2", ""}, {"4", "5"}},
       {2, 3}},
      {"row names whose rows end in an empty value but one",
       "a,b\nr1,1,\nr2,3,4\n",
       {},
       ',',
       false,
       false,
       true,
       {"a", "b"},
       {{"1", ""}, {"3", "4"}},
       {2, 3}},
      {"old Mac line ends",
       "a,b\r1,2\r",
       {},
       ',',
       false,
       false,
       false,
       {"a", "b"},
       {{"1", "2"}},
       {2}},
      {"no separator in the header: comma",
       "a\n1;2\t3\n",
       {},
       ',',
       false,
       false,
       false,
       {"a"},
       {{"1;2\t3"}},
       {2}},
      {"as many commas as semicolons: comma",
       "a,b;c\n1,2;3\n",
       {},
       ',',
       false,
       false,
       false,
       {"a", "b;c"},
       {{"1", "2;3"}},
       {2}},
      {"as many semicolons as tabs: semicolon",
       "a;b\tc\n1;2\t3\n",
       {},
       ';',
       true,
       false,
       false,
       {"a", "b\tc"},
       {{"1", "2\t3"}},
       {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const gmdh::table t = parse(c.text, c.format);
    EXPECT_EQ(t.file, "t.csv");
    EXPECT_EQ(t.sep, c.sep);
    EXPECT_EQ(t.decimal_comma, c.decimal_comma);
    EXPECT_EQ(t.bom, c.bom);
    EXPECT_EQ(t.row_names, c.row_names);
    EXPECT_EQ(t.trailing_separator,
              std::string{c.what}.starts_with("a separator at the end"));
    EXPECT_EQ(t.names, c.names);
    EXPECT_EQ(t.cells, c.cells);
    EXPECT_EQ(t.row, c.rows);
    expect_same(stream(c.text, c.format), t);
  }
}

struct bad_case {
  std::string text;
  gmdh::table_format format;
  std::string message;
};

TEST(TableReader, bad_tables) {
  const bad_case cases[] = {
      {"", {}, "t.csv: the file is empty"},
      {"\xEF\xBB\xBF \r\n\n", {}, "t.csv: the file is empty"},
      {"\xFF\xFE"
       "a\0,\0",
       {},
       "t.csv: the file is UTF-16 text; save the table as UTF-8"},
      {"\n1,2\n", {}, "t.csv row 1: the header row has no column names"},
      {",,\n1,2,3\n", {}, "t.csv row 1: the header row has no column names"},
      {"a,,c\n1,2,3\n", {}, "t.csv row 1, column 2: the column has no name"},
      {"a,b,a\n1,2,3\n",
       {},
       "t.csv row 1: two columns are named \"a\" (columns 1 and 3)"},
      {"\"\",a,b,a\n1,2,3,4\n",
       {},
       "t.csv row 1: two columns are named \"a\" (columns 2 and 4)"},
      {"a,\xFF\n1,2\n",
       {},
       "t.csv row 1, column 2: the name \"\\xFF\" is not UTF-8 text"},
      {"a,\xC0\x80\n1,2\n",
       {},
       "t.csv row 1, column 2: the name \"\\xC0\\x80\" is not UTF-8 text"},
      {"a,b,c\n1,2,3\n1,2\n",
       {},
       "t.csv row 3: 2 fields where the header has 3"},
      {"a,b,c\n1,2,3\n1,2,3,4\n",
       {},
       "t.csv row 3: 4 fields where the header has 3"},
      {"a,b,c\n1,2,3\n\n4,5,6\n",
       {},
       "t.csv row 3: an empty row between data rows (the header has 3 "
       "columns); delete the row "
       "or fill it in"},
      {"a,b,c\n1,\"2,3\n4,5,6\n",
       {},
       "t.csv row 2, column \"b\": the quote that opens the field is never "
       "closed"},
      {"\"a,b\n",
       {},
       "t.csv row 1, field 1: the quote that opens the field is never closed"},
      {"a\"b\n",
       {'"', -1},
       "t.csv: the separator cannot be a quote or a line end"},
      {"a b  c\n1 2 3\n",
       {' ', -1},
       "t.csv row 1, column 3: the column has no name"},
      {"a,b\n\"1\"x,2\n",
       {},
       "t.csv row 2, column \"a\": \"x\" after the closing quote (a quote "
       "inside a quoted field "
       "is written \"\")"},
      {std::string{"a,b\n1,2\n3,\0\n", 12},
       {},
       "t.csv row 3, column \"b\": a NUL byte (is this a text table? UTF-16 is "
       "not read: save it "
       "as UTF-8)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_of(c.text, c.format), c.message) << c.text;
    EXPECT_EQ(stream_message(c.text, c.format), c.message) << c.text;
  }
}

// A table of some MiB read as a stream: fields quoted with line breaks and
// doubled quotes fall on every place of the pieces read; the rows and the
// messages are those of the table read whole.
TEST(TableReader, a_stream_reads_as_the_whole_table) {
  std::string text = "\"\",a,\"b \"\"q\"\"\",c\r\n";
  std::uint64_t s = 20260101;
  const auto next = [&s] {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return s >> 33;
  };
  for (int r = 0; r < 60000; ++r) {
    text += "\"r";
    text += std::to_string(r);
    text += "\",";
    text += std::to_string(next() % 100000);
    text += ".5,";
    if (next() % 3 == 0) {
      text += "\"x,\r\ny \"\"";
      text.append(next() % 50, 'z');
      text += '"';
    } else {
      text += "NA";
    }
    text += ',';
    text += std::to_string(next());
    text += r % 2 ? "\r\n" : "\n";
  }
  gmdh::table_format keep;
  keep.keep_row_names = true;
  const gmdh::table whole = parse(text, keep);
  ASSERT_EQ(whole.cells.size(), 60000u);
  expect_same(stream(text, keep), whole);
  expect_same(stream(text), parse(text));

  // Cut in the middle of a quoted field: the row where the field began.
  const std::size_t cut = text.rfind("\"x,\r\n") + 3;
  const long row =
      parse(text.substr(0, text.rfind('\n', cut) + 1)).row.back() + 1;
  const std::string message =
      "t.csv row " + std::to_string(row) +
      ", column \"b \"q\"\": the quote that opens the field is never closed";
  EXPECT_EQ(message_of(text.substr(0, cut)), message);
  EXPECT_EQ(stream_message(text.substr(0, cut)), message);
  // A bad row far down: its own number.
  const std::size_t at = text.rfind("\"r59990\"");
  ASSERT_NE(at, std::string::npos);
  const std::string bad = text.substr(0, at) + "1,2\n" + text.substr(at);
  EXPECT_EQ(stream_message(bad), message_of(bad));
  EXPECT_EQ(stream_message(bad),
            "t.csv row 59992: 2 fields where the header has 4");
}

// Rows of unquoted cells of every length (blanks, tabs, quotes inside and
// stray characters kept as they stand), under every line end, a few rows
// with a quoted field among them: read from memory and from a pipe, whose
// pieces end anywhere (between a CR and its LF, made to happen), the cells are
// the bytes between the separators.
TEST(TableReader, plain_rows_of_every_length_and_line_end) {
  std::mt19937_64 random{31};
  std::string text = "a,b,c,d\n";
  std::vector<strings> cells;
  std::vector<long> rows;
  constexpr std::string_view alphabet = "0123456789.-+eE \tx\x7f\xc3\xa9\"";
  for (int r = 0; r < 40000; ++r) {
    strings row;
    for (int c = 0; c < 4; ++c) {
      std::string cell;
      if (random() % 50 == 0) {
        cell = "q,\"\n";
        text += "\"q,\"\"\r\n\"";
      } else {
        const std::size_t n = random() % (random() % 4 == 0 ? 40 : 12);
        for (std::size_t k = 0; k < n; ++k) {
          cell += alphabet[random() % alphabet.size()];
        }
        if (cell.find('"') != std::string::npos) {
          cell = "0" + cell;  // a quote inside the field, not opening it
        }
        text += cell;
      }
      text += c < 3 ? "," : "";
      row.push_back(cell);
    }
    // Where the pipe's pieces end, a CR LF split between two of them.
    const std::size_t piece_end = (text.size() / 40000 + 1) * 40000;
    if (piece_end - text.size() <= 30 && row.back() != "q,\"\n") {
      const std::size_t pad = piece_end - 1 - text.size();
      text.append(pad, 'x');
      row.back().append(pad, 'x');
      text += "\r\n";
    } else {
      const char* ends[] = {"\n", "\r\n", "\r"};
      text += ends[random() % 3];
    }
    cells.push_back(row);
    rows.push_back(r + 2);
  }
  text.pop_back();  // the last row without a line end (or its CR without LF)
  gmdh::table_format comma;
  comma.sep = ',';
  for (const gmdh::table& t : {parse(text, comma), stream(text, comma)}) {
    EXPECT_EQ(t.names, (strings{"a", "b", "c", "d"}));
    EXPECT_TRUE(t.cells == cells);
    EXPECT_EQ(t.row, rows);
  }
}

// The row names kept as a first column named "" (for a prediction that
// writes them back), and the separator at the end of the rows decided on the
// first MiB of a stream.
TEST(TableReader, row_names_kept_and_the_rows_form_decided_early) {
  gmdh::table_format keep;
  keep.keep_row_names = true;
  for (const std::string text :
       {"\"\",a,b\nr1,1,2\nr2,3,4\n", "a,b\nr1,1,2\nr2,3,4\n"}) {
    const gmdh::table t = parse(text, keep);
    EXPECT_TRUE(t.row_names && t.row_names_kept);
    EXPECT_EQ(t.names, (strings{"", "a", "b"}));
    EXPECT_EQ(t.cells,
              (std::vector<strings>{{"r1", "1", "2"}, {"r2", "3", "4"}}));
    EXPECT_EQ(t.column("b"), 2);
    expect_same(stream(text, keep), t);
  }
  const gmdh::table plain = parse("a,b\n1,2\n", keep);
  EXPECT_FALSE(plain.row_names_kept);
  EXPECT_EQ(plain.names, (strings{"a", "b"}));

  std::string text = "a,b\n";
  while (text.size() < (3u << 20)) {
    text += "1,2,\n";
  }
  const std::size_t rows = (text.size() - 4) / 5;
  EXPECT_EQ(stream(text).cells.size(), rows);
  text += "3,4,5\n";
  EXPECT_EQ(stream_message(text),
            "t.csv row " + std::to_string(rows + 2) +
                ": the rows before end in a separator and this one does "
                "not; give every row the same form");
}

// The row names kept are no column of the table's own: a table of one
// column with a separator given that the first rows do not fit is the same
// fault with the row names kept as without them (the 2-byte inputs are
// those the table fuzz target found).
TEST(TableReader, kept_row_names_are_no_column_of_their_own) {
  const struct {
    std::string text;
    char sep;
    std::string message;
  } cases[] = {
      {"\t;", '\t',
       "t.csv row 1: one column with the separator tab (--sep tab); the "
       "first rows fit the separator \";\" (--sep ;)"},
      {"\t,", '\t',
       "t.csv row 1: one column with the separator tab (--sep tab); the "
       "first rows fit the separator \",\" (--sep ,)"},
      {"\ta;b\nr1\t1;2\n", '\t',
       "t.csv row 1: one column with the separator tab (--sep tab); the "
       "first rows fit the separator \";\" (--sep ;)"},
  };
  for (const auto& c : cases) {
    for (const bool keep : {false, true}) {
      SCOPED_TRACE(c.text + (keep ? " kept" : ""));
      gmdh::table_format f;
      f.sep = c.sep;
      f.keep_row_names = keep;
      EXPECT_EQ(message_of(c.text, f), c.message);
      EXPECT_EQ(stream_message(c.text, f), c.message);
    }
  }
}

TEST(TableReader, file_size_is_bounded) {
  const std::string big(gmdh::max_file_bytes + 1, ',');
  EXPECT_EQ(message_of(big),
            "t.csv: larger than 158 MiB; the reader takes at most that");
}

// The cells bound, exactly: a table of max_cells cells in all (the
// header's included) is read, one of a cell more is refused, read whole or
// in the fit's one pass; a row of max_cells fields is read (and is then a
// row of the wrong width), one of a field more is refused.
TEST(TableReader, the_cells_bound_holds_to_the_cell) {
  static_assert(gmdh::max_cells == 6'400'000);
  testing_support::scratch_dir dir;
  const std::string path =
      (std::filesystem::path{dir.path()} / "cells.csv").string();
  // 2 + 2 * 3,199,999 cells, then 2 + 2 * 3,200,000, then 2 + 3 *
  // 2,133,333 (the rows with names).  The refusal says the rows of the
  // table's columns that fit: (6,400,000 - 2) / 2 = 3,199,999 rows of two
  // numbers, (6,400,000 - 2) / 3 = 2,133,332 rows of a name and two numbers.
  const struct {
    std::string header, row;
    std::size_t rows;
    bool read;
    std::string refused;
  } cases[] = {
      {"a,b\n", "1,2\n", 3'199'999, true, ""},
      {"a,b\n", "1,2\n", 3'200'000, false,
       ": more than 3199999 rows of 2 columns; the reader takes at most that "
       "many (6400000 cells)"},
      {"a,b\n", "r,1,2\n", 2'133'333, false,
       ": more than 2133332 rows of 2 columns and a row name; the reader "
       "takes at most that many (6400000 cells)"}};
  gmdh::column_request request;
  request.output = "b";
  request.arguments = {"a"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    std::string text = c.header;
    text.reserve(c.header.size() + c.rows * c.row.size());
    for (std::size_t r = 0; r < c.rows; ++r) text += c.row;
    std::ofstream{path, std::ios::binary} << text;
    try {
      const gmdh::column_table t = gmdh::read_columns(path, {}, request);
      EXPECT_TRUE(c.read);
      EXPECT_EQ(t.t.row.size(), c.rows);
      EXPECT_EQ(t.t.row.back(), static_cast<long>(c.rows) + 1);
    } catch (const gmdh::input_error& e) {
      EXPECT_FALSE(c.read);
      EXPECT_EQ(std::string{e.what()}, path + c.refused);
    }
  }
  // A row of the table's own bound of fields, and one of a field more.
  const std::string fields(gmdh::max_cells - 1, ',');
  EXPECT_EQ(stream_message("a\n" + fields + "\n"),
            "t.csv row 2: 6400000 fields where the header has 1");
  EXPECT_EQ(stream_message("a\n" + fields + ",\n"),
            "t.csv row 2: more than 6400000 fields; the reader takes at most "
            "that many in a row");
}

TEST(TableReader, reads_a_file_by_the_name_given) {
  testing_support::scratch_dir dir;
  const std::string path =
      (std::filesystem::path{dir.path()} / "plant.csv").string();
  std::ofstream{path, std::ios::binary} << "a;b\n1,5;2\n";
  const gmdh::table t = gmdh::read_table(path);
  EXPECT_EQ(t.file, path);
  EXPECT_EQ(gmdh::cell_number(t, 0, 0), 1.5);
  try {
    gmdh::read_table(path + ".none");
    ADD_FAILURE();
  } catch (const gmdh::input_error& e) {
    EXPECT_EQ(std::string{e.what()},
              path + ".none: cannot be read: no such file or directory");
  }
  try {
    gmdh::read_table(dir.path());
    ADD_FAILURE();
  } catch (const gmdh::input_error& e) {
    EXPECT_EQ(std::string{e.what()},
              std::string{dir.path()} + ": a directory, not a table file");
  }
}

TEST(TableReader, numbers_and_missing_values) {
  struct number_case {
    const char* text;
    bool decimal_comma;
    bool ok;
    double v;
  };
  const number_case cases[] = {
      {"12.5", false, true, 12.5},
      {" -3 ", false, true, -3},
      {"+.5", false, true, 0.5},
      {"1.", false, true, 1},
      {"1.5E+02", false, true, 150},
      {"2e-3", false, true, 0.002},
      {"12,5", true, true, 12.5},
      {"12.5", true, true, 12.5},
      {"1e-400", false, false, 0},
      {"0.000e999", false, true, 0},
      {"0.00e-400", false, true, 0},
      {"-1e-330", false, false, 0},
      {"12,5", false, false, 0},
      {"1,234.5", false, false, 0},
      {"1.2.3", false, false, 0},
      {"1e999", false, false, 0},
      {"inf", false, false, 0},
      {"nan", false, false, 0},
      {"0x10", false, false, 0},
      {"1e", false, false, 0},
      {"-", false, false, 0},
      {"12 5", false, false, 0},
      {"", false, false, 0},
      {"\xEF\xBC\x91", false, false, 0},
      // Past 19 digits, the comma read as a point by the full reading.
      {"-0,12345678901234567890123e1", true, true, -1.2345678901234567},
      {"1,5e99999", true, false, 0},
      {"0,12345678901234567890123", false, false, 0},
  };
  for (const auto& c : cases) {
    double v = -99;
    EXPECT_EQ(gmdh::parse_number(c.text, c.decimal_comma, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.text;
    }
  }
  for (const char* m : {"", "  ", "NA", "na", "NaN", "NAN", ".", " ? "}) {
    EXPECT_TRUE(gmdh::is_missing(m)) << m;
  }
  for (const char* m : {"0", "N", "NAs", "-", "..", "n/a"}) {
    EXPECT_FALSE(gmdh::is_missing(m)) << m;
  }
}

// Numbers as tables write them, of every length and place, read exactly as
// from_chars reads them (the short ones take a quicker way).
TEST(TableReader, numbers_read_as_from_chars_reads_them) {
  std::mt19937_64 random{7};
  int compared = 0;
  const auto compare = [&](const std::string& text) {
    std::string plain = text[0] == '+' ? text.substr(1) : text;
    double want = 0;
    const auto r =
        std::from_chars(plain.data(), plain.data() + plain.size(), want);
    double got = -99;
    const bool ok = gmdh::parse_number(text, false, got);
    if (r.ec != std::errc{} || r.ptr != plain.data() + plain.size()) {
      EXPECT_FALSE(ok &&
                   text.find_first_of("0123456789") != std::string::npos &&
                   r.ec == std::errc{})
          << text;
      return;
    }
    ASSERT_TRUE(ok) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got),
              std::bit_cast<std::uint64_t>(want))
        << text;
    ++compared;
  };
  for (int k = 0; k < 200000; ++k) {
    std::string text = random() % 4 == 0 ? "-" : random() % 8 == 0 ? "+" : "";
    const int before = static_cast<int>(random() % 10);
    const int after = static_cast<int>(random() % 12);
    for (int j = 0; j < before; ++j)
      text += static_cast<char>('0' + random() % (j == 0 ? 3 : 10));
    if (after > 0 || before == 0) text += '.';
    for (int j = 0; j < after; ++j)
      text += static_cast<char>('0' + random() % 10);
    if (random() % 3 == 0) {
      text += 'e';
      text += std::to_string(static_cast<int>(random() % 61) - 30);
    }
    compare(text);
  }
  // The digits with a sign half the time, the point anywhere and, half the
  // time, a power of ten up to `power` either way.
  const auto compare_digits = [&](const std::string& digits, int power) {
    const std::size_t at = random() % (digits.size() + 1);
    std::string text = random() % 2 ? "-" : "";
    text.append(digits, 0, at).append(".").append(digits, at);
    if (random() % 2 == 0) {
      text += 'e';
      text +=
          std::to_string(static_cast<int>(random() % (2 * power + 1)) - power);
    }
    compare(text);
  };
  // 15 to 20 significant digits either side of 2^53 and powers of ten about
  // the exact ones (up to 10^22 either way).
  for (int k = 0; k < 200000; ++k) {
    const std::uint64_t m = (std::uint64_t{1} << 53) - 2000000 +
                            random() % 4000000 +
                            (random() % 2 ? 0 : random() % (1ull << 53));
    std::string digits = std::to_string(m);
    digits.resize(digits.size() + random() % 3, '0');
    compare_digits(digits, 25);
  }
  // 16 to 19 significant digits up to 10^19, with powers of ten about 27
  // either way.
  for (int k = 0; k < 200000; ++k) {
    const std::uint64_t top =
        random() % 4 == 0 ? 10000000000000000000ull : 100000000000000000ull;
    compare_digits(std::to_string(random() % top), 35);
  }
  // Integers of 17 to 19 digits halfway between two doubles (2^53 + 2k + 1
  // times a power of two): a tie, rounded to even.
  for (int k = 0; k < 20000; ++k) {
    const std::uint64_t m =
        ((std::uint64_t{1} << 53) + 2 * (random() % 100000) + 1)
        << (random() % 11);
    compare(std::to_string(m));
  }
  EXPECT_GT(compared, 570000);
}

gmdh::column_request request(std::string output, strings arguments,
                             bool with_output = true, bool strict = false) {
  gmdh::column_request r;
  r.output = std::move(output);
  r.arguments = std::move(arguments);
  r.with_output = with_output;
  r.strict = strict;
  return r;
}

std::string selection_error(const gmdh::table& t,
                            const gmdh::column_request& r) {
  try {
    gmdh::select_columns(t, r);
  } catch (const gmdh::input_error& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(ColumnSelection, defaults_drops_and_strict) {
  const gmdh::table t = parse(
      "\"\",\"a\",\"note\",\"b\",\"y\"\n"
      "\"r1\",1,x,2,3\n"
      "\"r2\",NA,x,5,6\n"
      "\"r3\",7,,8,9\n"
      "\"r4\",10,x,?,12\n"
      "\"r5\",1.5e1,x,14,-16\n");
  // Default: output the last column, arguments all the others: "note" is
  // used, and "x" is not a number.
  EXPECT_EQ(selection_error(t, {}),
            "t.csv row 2, column \"note\": \"x\" is not a number");

  const gmdh::selection s = gmdh::select_columns(t, request("", {"b", "a"}));
  EXPECT_EQ(s.columns, (std::vector<int>{2, 0, 3}));
  EXPECT_EQ(s.rows, (std::vector<std::size_t>{0, 2, 4}));
  EXPECT_EQ(s.dropped, (std::vector<long>{3, 5}));
  EXPECT_EQ(s.values, (std::vector<std::vector<double>>{
                          {2, 1, 3}, {8, 7, 9}, {14, 15, -16}}));

  const gmdh::selection p = gmdh::select_columns(t, request("", {"a"}, false));
  EXPECT_EQ(p.columns, (std::vector<int>{0}));
  EXPECT_EQ(p.dropped, (std::vector<long>{3}));

  const gmdh::selection o = gmdh::select_columns(t, request("a", {"b"}));
  EXPECT_EQ(o.columns, (std::vector<int>{2, 0}));

  EXPECT_EQ(selection_error(t, request("", {"a", "b"}, true, true)),
            "t.csv row 3, column \"a\": a missing value (\"NA\")");
  EXPECT_EQ(selection_error(t, request("q", {})),
            "t.csv: no column is named \"q\" (the columns are \"a\", \"note\", "
            "\"b\", \"y\")");
  EXPECT_EQ(selection_error(t, request("", {"a", "zz"})),
            "t.csv: no column is named \"zz\" (the columns are \"a\", "
            "\"note\", \"b\", \"y\")");
  EXPECT_EQ(
      selection_error(t, request("b", {"a", "b"})),
      "t.csv: the column \"b\" is the output and cannot also be an argument");
  EXPECT_EQ(selection_error(t, request("", {"a", "a"})),
            "t.csv: the column \"a\" is named twice among the arguments");
}

TEST(ColumnSelection, the_message_names_the_users_file_row_and_column) {
  const gmdh::table t = gmdh::parse_table(
      "time;temp;yield\n1;10;5\n2;11;6\n3;12;7\n4;12,5;8\n5;13;9\n6;12,5x;10\n",
      "plant.csv");
  EXPECT_EQ(selection_error(t, {}),
            "plant.csv row 7, column \"temp\": \"12,5x\" is not a number");
  EXPECT_EQ(gmdh::where(t, 3, 1), "plant.csv row 5, column \"temp\"");
  EXPECT_EQ(gmdh::cell_number(t, 3, 1), 12.5);
}

TEST(DeckNames, converted_cut_and_checked) {
  const gmdh::table t = parse(
      "temp,\xD0\xB4\xD0\xB0\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5,"
      "a very long name of twenty-five,a very long name of "
      "twenty-six,caf\xC3\xA9,"
      "average temperature of air,\"tab\there\"\n1,2,3,4,5,6,7\n");
  bool cut = true;
  EXPECT_EQ(gmdh::deck_name(t, 0, cut), "temp");
  EXPECT_FALSE(cut);
  EXPECT_EQ(gmdh::deck_name(t, 1, cut),
            "\xA4\xA0\xA2\xAB\xA5\xAD\xA8\xA5");  // CP866
  EXPECT_FALSE(cut);
  EXPECT_EQ(gmdh::deck_name(t, 2, cut), "a very long name of");
  EXPECT_TRUE(cut);
  // Cut to 20 characters, trailing blanks dropped as the deck pads them.
  EXPECT_EQ(gmdh::deck_name(t, 5, cut), "average temperature");
  EXPECT_TRUE(cut);

  std::vector<int> cuts;
  EXPECT_EQ(gmdh::deck_names(t, {0, 1, 5}, cuts),
            (strings{"temp", "\xA4\xA0\xA2\xAB\xA5\xAD\xA8\xA5",
                     "average temperature"}));
  EXPECT_EQ(cuts, (std::vector<int>{5}));

  auto error = [&](auto f) {
    try {
      f();
    } catch (const gmdh::input_error& e) {
      return std::string{e.what()};
    }
    return std::string{"(no error)"};
  };
  EXPECT_EQ(error([&] {
              gmdh::deck_names(t, {0, 2, 3}, cuts);
            }),
            "t.csv: the columns \"a very long name of twenty-five\" and \"a "
            "very long name of "
            "twenty-six\" have the same name in the deck, \"a very long name "
            "of\" (names are cut "
            "to 20 characters)");
  EXPECT_EQ(error([&] { gmdh::deck_name(t, 4, cut); }),
            "t.csv column \"caf\xC3\xA9\": the name holds \"\xC3\xA9\" "
            "(U+00E9), which code page "
            "866 lacks; rename the column");
  EXPECT_EQ(error([&] { gmdh::deck_name(t, 6, cut); }),
            "t.csv column \"tab\\x09here\": the name holds a control character "
            "(U+0009)");
}

TEST(EngineLimits, messages_name_the_cause) {
  auto error = [](std::size_t points, std::size_t variables) {
    try {
      gmdh::check_engine_limits("t.csv", points, variables);
    } catch (const gmdh::input_error& e) {
      return std::string{e.what()};
    }
    return std::string{"(no error)"};
  };
  EXPECT_EQ(error(200, 15), "(no error)");
  EXPECT_EQ(error(46, 64), "(no error)");
  EXPECT_EQ(error(2, 3), "(no error)");
  EXPECT_EQ(error(10, 2),
            "t.csv: 2 columns used; the engine needs at least two arguments "
            "and the output");
  EXPECT_EQ(error(10, 65),
            "t.csv: 65 columns used; the engine takes at most 64 (63 arguments "
            "and the output)");
  EXPECT_EQ(error(1, 3),
            "t.csv: 1 point (rows with values); the engine needs at least 2, "
            "one to train on and "
            "one to check");
  EXPECT_EQ(error(99999, 64), "(no error)");
  EXPECT_EQ(error(201, 16), "(no error)");
  EXPECT_EQ(error(100000, 3),
            "t.csv: 100000 points (rows with values); the engine takes at most "
            "99999");
}

}  // namespace

namespace {

// What read_table + select_columns give (the message of the first fault, or
// the selection), and the same from read_columns, in one text each.
std::string selection_text(const gmdh::table& t, const gmdh::selection& s,
                           const std::vector<std::vector<double>>& columns) {
  std::string out = "columns";
  const auto add = [&](const std::string& word) {
    out.append(" ").append(word);
  };
  for (const int c : s.columns) add(std::to_string(c));
  out += "; rows";
  for (const std::size_t r : s.rows) add(std::to_string(t.row[r]));
  out += "; dropped";
  for (const long r : s.dropped) add(std::to_string(r));
  out += "; skipped";
  for (const auto& k : s.skipped)
    add(std::to_string(k.column)
            .append("@")
            .append(std::to_string(k.row))
            .append("=")
            .append(k.text));
  out += "; values";
  for (const auto& c : columns)
    for (const double v : c) {
      char b[32];
      add(std::string{b, std::to_chars(b, b + 32, v).ptr});
    }
  return out;
}

std::string whole_then_select(const std::string& path,
                              const gmdh::column_request& r) {
  try {
    const gmdh::table t = gmdh::read_table(path);
    const gmdh::selection s = gmdh::select_columns(t, r);
    std::vector<std::vector<double>> columns(s.columns.size());
    for (const auto& row : s.values)
      for (std::size_t j = 0; j < row.size(); ++j) columns[j].push_back(row[j]);
    return selection_text(t, s, columns);
  } catch (const gmdh::input_error& e) {
    return e.what();
  }
}

std::string in_one_pass(const std::string& path, gmdh::column_request r,
                        int threads = 1) {
  r.threads = threads;
  try {
    const gmdh::column_table c = gmdh::read_columns(path, {}, r);
    EXPECT_TRUE(c.t.cells.empty());
    EXPECT_TRUE(c.sel.values.empty());
    return selection_text(c.t, c.sel, c.columns);
  } catch (const gmdh::input_error& e) {
    return e.what();
  }
}

}  // namespace

// The fit's single pass gives what reading the whole table and then
// selecting gives: the same first fault (a fault of the file's form before
// one of the selection; by columns the first text or out-of-range cell;
// then by rows the first missing value), and the same columns, rows and
// values.
TEST(ColumnSelection, one_pass_reads_as_the_whole_table_then_selection) {
  struct one_case {
    const char* text;
    gmdh::column_request request;
    const char* expected;  // what both give
  };
  gmdh::column_request skip;
  skip.skip_text = true;
  gmdh::column_request strict = skip;
  strict.strict = true;
  const one_case cases[] = {
      {"a,note,b,y\n1,x,2,3\nNA,x,5,6\n7,,8,9\n10,z,?,12\n1.5e1,x,14,-16\n",
       skip,
       "columns 0 2 3; rows 2 4 6; dropped 3 5; skipped 1@0=x; values 1 7 "
       "15 2 8 14 3 9 -16"},
      // A row of the wrong width after an unknown column name: the row's
      // fault is the one shown.
      {"a,b,y\n1,2,3\n4,5\n", request("q", {}),
       "P row 3: 2 fields where the header has 3"},
      {"a,b,y\n1,2,3\n4,5,6\n", request("q", {}),
       "P: no column is named \"q\" (the columns are \"a\", \"b\", \"y\")"},
      // Column order decides between a text cell and a number too large.
      {"a,b,y\n1,2,3\n4,1e999,6\nx,5,6\n", skip,
       "P row 3, column \"b\": \"1e999\" is beyond the range of a double "
       "(magnitudes 4.9e-324 to 1.8e308)"},
      {"a,b,y\n1,2,3\nx,5,6\n4,1e999,6\n", request("", {"a", "b"}),
       "P row 3, column \"a\": \"x\" is not a number; name only columns of "
       "numbers in --arguments"},
      // Past a column's first text cell nothing of it counts.
      {"a,b,y\n1,2,3\nx,5,6\n1e999,,6\n4,5,6\n", skip,
       "columns 1 2; rows 2 3 5; dropped 4; skipped 0@1=x; values 2 5 5 3 6 "
       "6"},
      {"a,b,y\n1,2,3\n4,5,oops\n", skip,
       "P row 3, column \"y\": \"oops\" is not a number; the output column "
       "must hold numbers (choose another with --output)"},
      // The first missing value by rows, then columns; a skipped column's
      // missing values do not count.
      {"a,b,c,y\n1,,2,3\n,x,NA,6\n1,2,.,4\n", strict,
       "P row 3, column \"a\": a missing value (\"\")"},
      {"a,b,y\n1,NA,3\n2,4,5\n3,x,6\n", strict,
       "columns 0 2; rows 2 3 4; dropped; skipped 1@2=x; values 1 2 3 3 5 6"},
      {"a,b,y\n1,NA,3\n2,,5\n", skip,
       "P column \"b\": no row has a value in the column; leave it out (name "
       "the other columns in --arguments)"},
      {"\"\",\"a\",\"b\",\"y\"\n\"r1\",1,2,3\n\"r2\",4,5,6\n", skip,
       "columns 0 1 2; rows 2 3; dropped; skipped; values 1 4 2 5 3 6"},
      {"a,b,y\n", skip, "columns 0 1 2; rows; dropped; skipped; values"},
  };
  testing_support::scratch_dir dir;
  const std::string path = (std::filesystem::path{dir.path()} / "P").string();
  for (const one_case& c : cases) {
    std::ofstream{path, std::ios::binary | std::ios::trunc} << c.text;
    std::string expected = c.expected;
    if (expected.rfind("P", 0) == 0) expected = path + expected.substr(1);
    EXPECT_EQ(whole_then_select(path, c.request), expected) << c.text;
    EXPECT_EQ(in_one_pass(path, c.request), expected) << c.text;
  }
  // The file's own faults read as read_table words them.
  EXPECT_EQ(in_one_pass(path + ".none", skip),
            path + ".none: cannot be read: no such file or directory");
  EXPECT_EQ(in_one_pass(dir.path(), skip),
            std::string{dir.path()} + ": a directory, not a table file");
}

// A table of thousands of rows is read a block of rows at a time, its
// columns side by side: on 1 and on 7 threads the faults and values are
// those of the whole table read first, faults at and around the blocks'
// edges (every 2048 rows) included.
TEST(ColumnSelection, long_tables_read_the_same_on_several_threads) {
  struct long_case {
    std::vector<std::pair<int, const char*>> lines;  // data row (0-based)
    gmdh::column_request request;
    const char* expected;  // nullptr: only the same as the whole table
  };
  gmdh::column_request skip;
  skip.skip_text = true;
  gmdh::column_request strict = skip;
  strict.strict = true;
  const gmdh::column_request named = request("", {"a", "b"});
  const long_case cases[] = {
      {{{4500, "4500,x,1"}},
       named,
       "P row 4502, column \"b\": \"x\" is not a number; name only columns "
       "of numbers in --arguments"},
      // By columns: a's fault, late, before b's, early.
      {{{2048, "2048,x,1"}, {4800, "x,1,1"}},
       named,
       "P row 4802, column \"a\": \"x\" is not a number; name only columns "
       "of numbers in --arguments"},
      // By rows, then columns: the first missing value.
      {{{4098, "NA,1,1"}, {4097, "4097,NA,1"}, {4200, "4200,,?"}},
       strict,
       "P row 4099, column \"b\": a missing value (\"NA\")"},
      // A fault of the form after a text cell.
      {{{100, "x,1,1"}, {4096, "1,2"}},
       named,
       "P row 4098: 2 fields where the header has 3"},
      {{{2047, "NA,1,1"},
        {2048, "\"2,048\",1,1"},
        {2049, "\"7\",\"8\",9"},
        {4095, "4095,x,1"},
        {4999, ",,"}},
       skip,
       nullptr},
      {{{0, "1,2,3"}, {4097, "4097,?,1"}}, skip, nullptr},
  };
  testing_support::scratch_dir dir;
  const std::string path = (std::filesystem::path{dir.path()} / "P").string();
  for (const long_case& c : cases) {
    std::string text = "a,b,y\n";
    for (int r = 0; r < 5000; ++r) {
      const auto line =
          std::find_if(c.lines.begin(), c.lines.end(),
                       [&](const auto& l) { return l.first == r; });
      text += line != c.lines.end()
                  ? std::string{line->second}
                  : std::to_string(r) + "," + std::to_string(r % 7) + ".5," +
                        std::to_string(r * 3);
      text += "\n";
    }
    std::ofstream{path, std::ios::binary | std::ios::trunc} << text;
    const std::string whole = whole_then_select(path, c.request);
    if (c.expected) {
      EXPECT_EQ(whole, path + std::string{c.expected}.substr(1));
    } else {
      EXPECT_EQ(whole.rfind("columns", 0), 0u) << whole;
    }
    for (const int threads : {1, 7})
      EXPECT_EQ(in_one_pass(path, c.request, threads), whole)
          << threads << " threads, case " << &c - cases;
  }
}
