// The table reader: the dialects of spreadsheet and R exports, the whole
// table and the stream read alike, the reader's bounds, and the exact
// message of every bad input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

// The name "t.csv" is what the table stores as its file and what the expected messages begin with.
gmdh::table parse(const std::string& text, const gmdh::table_format& f = {}) {
  return gmdh::parse_table(text, "t.csv", f);
}

// Gives the text of an input_error, or "(no error)" when the text parses. An exception of another
// type passes through and fails the test.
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
  // This holds for the whole process and is not undone here. Under the default action the signal
  // would end the test program instead of letting write return an error.
  std::signal(SIGPIPE,
              SIG_IGN);  // a reader that stops early: the writer's write fails
  int fds[2];
  if (pipe(fds) != 0) {
    throw std::runtime_error{"pipe"};
  }
  // The writing needs its own thread: a pipe holds a limited number of bytes, so writing a long
  // text before anything reads it would block for good.
  std::thread writer{[&] {
    for (std::size_t k = 0; k < text.size();) {
      // A write may take fewer bytes than offered, so k advances by what was taken. The plain-rows
      // test below lays its line ends on multiples of this 40000; the two numbers must stay equal.
      const ssize_t n = write(fds[1], text.data() + k,
                              std::min<std::size_t>(text.size() - k, 40000));
      if (n <= 0) {
        break;
      }
      k += static_cast<std::size_t>(n);
    }
    // Closing the write end is what gives the reader its end of file; with it left open the last
    // read would wait for ever.
    close(fds[1]);
  }};
  // Runs on the normal path and when the reader throws. The read end must be closed before the
  // join: a writer blocked on a full pipe would otherwise never return. Without the join,
  // destroying a running std::thread would end the program.
  struct closer {
    int fd;
    std::thread& t;
    ~closer() {
      close(fd);  // a writer still writing then fails and stops
      t.join();
    }
  } done{fds[0], writer};
  // Declared after done, so it is destroyed first: the reader is gone before its descriptor is
  // closed.
  gmdh::table_reader rd{fds[0], "t.csv", f};
  gmdh::table t = rd.header();
  while (rd.next()) {
    // The cells are built as strings of the table's own, so the result outlives the reader and its
    // current row.
    t.cells.emplace_back(rd.cells().begin(), rd.cells().end());
    t.row.push_back(rd.row());
  }
  return t;
}

// The counterpart of message_of through the pipe; the header and every row are read before "(no
// error)" is given, so a fault in the last row shows too.
std::string stream_message(const std::string& text,
                           const gmdh::table_format& f = {}) {
  try {
    stream(text, f);
  } catch (const gmdh::input_error& e) {
    return e.what();
  }
  return "(no error)";
}

// Uses EXPECT for each field, so one run shows every field in which the two readings differ.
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
  // The separator comes first, 0 leaving it to be found from the header. The second member sets
  // the decimal comma, 1 on and 0 off: a table with semicolons and {} expects it on, and {';', 0}
  // expects it off.
  gmdh::table_format format;
  char sep;
  bool decimal_comma, bom, row_names;
  strings names;
  std::vector<strings> cells;
  // Row numbers as a spreadsheet shows them: the header is row 1, and a quoted line break starts
  // no new row. After the cell "x\ny" in row 2, the next row is 3.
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
  // The whole message is compared, with the row and column numbers. Columns are counted as they
  // stand in the file, the one of row names included: two columns "a" under the header "",a,b,a
  // are 2 and 4.
  std::string message;
};

TEST(TableReader, bad_tables) {
  // A text with a NUL inside needs its length given, because a std::string made from a bare
  // literal ends at the first NUL. The 12 covers "a,b\n", "1,2\n" and the four bytes "3,\0\n".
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
    // Both ways of reading must give the same words, so a fault may not be described differently
    // because the text came in pieces.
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
    // A generator with a fixed start, so the text is the same in every run. The product wraps
    // modulo 2^64 by the rules of unsigned arithmetic, and the shift keeps the upper 31 bits.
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
      // Opens a quoted field holding a separator, a CR LF and a doubled quote, none of which may
      // end it. With two z's appended, the cell is x, a comma, a line break, then y "zz.
      text += "\"x,\r\ny \"\"";
      // A run of 0 to 49 letters shifts everything after it, so quotes and line ends fall at
      // changing offsets from the edges of the pieces.
      text.append(next() % 50, 'z');
      text += '"';
    } else {
      text += "NA";
    }
    text += ',';
    text += std::to_string(next());
    text += r % 2 ? "\r\n" : "\n";
  }
  // Reading with and without the row names sends the first field of each row both ways: kept as a
  // cell, and left out.
  gmdh::table_format keep;
  keep.keep_row_names = true;
  const gmdh::table whole = parse(text, keep);
  ASSERT_EQ(whole.cells.size(), 60000u);
  expect_same(stream(text, keep), whole);
  expect_same(stream(text), parse(text));

  // Cut in the middle of a quoted field: the row where the field began.
  const std::size_t cut = text.rfind("\"x,\r\n") + 3;
  // The last line feed before the cut ends the row before, so the text up to it parses whole. Its
  // last row number plus one is the row in which the open field began.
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
  // Holds neither a comma nor a line end, so an unquoted cell cannot break up its own row. Blanks,
  // tabs and quotes are in it because they must come back unchanged.
  constexpr std::string_view alphabet = "0123456789.-+eE \tx\x7f\xc3\xa9\"";
  for (int r = 0; r < 40000; ++r) {
    strings row;
    for (int c = 0; c < 4; ++c) {
      std::string cell;
      if (random() % 50 == 0) {
        cell = "q,\"\n";
        // In the file the cell is quoted, with the quote doubled and a CR LF. It reads back as q,
        // a comma, one quote and a plain line feed, which is the value stored above.
        text += "\"q,\"\"\r\n\"";
      } else {
        const std::size_t n = random() % (random() % 4 == 0 ? 40 : 12);
        for (std::size_t k = 0; k < n; ++k) {
          cell += alphabet[random() % alphabet.size()];
        }
        // A quote anywhere in the cell calls for the 0, not just one at the start, since a quote
        // after leading blanks also opens a field. A blank and a quote become 0, blank, quote.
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
    // A row that ends in the quoted cell is left out: letters added after its closing quote would
    // be a fault.
    if (piece_end - text.size() <= 30 && row.back() != "q,\"\n") {
      // Pads the last cell so that the CR is the last byte of a piece and the LF the first of the
      // next. At 39980 bytes the pad is 19: the CR goes to offset 39999 and the LF to 40000.
      const std::size_t pad = piece_end - 1 - text.size();
      text.append(pad, 'x');
      row.back().append(pad, 'x');
      text += "\r\n";
    } else {
      // A lone CR cannot be taken for half of a CR LF here, because no cell is written with a line
      // feed as its first byte.
      const char* ends[] = {"\n", "\r\n", "\r"};
      text += ends[random() % 3];
    }
    cells.push_back(row);
    // One number for each row, however many line breaks its quoted cells hold; the first row after
    // the header is 2.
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
  // The two ways a file can carry row names, an empty first header field and a header one field
  // short, must give the same kept table.
  for (const std::string text :
       {"\"\",a,b\nr1,1,2\nr2,3,4\n", "a,b\nr1,1,2\nr2,3,4\n"}) {
    const gmdh::table t = parse(text, keep);
    EXPECT_TRUE(t.row_names && t.row_names_kept);
    EXPECT_EQ(t.names, (strings{"", "a", "b"}));
    EXPECT_EQ(t.cells,
              (std::vector<strings>{{"r1", "1", "2"}, {"r2", "3", "4"}}));
    // Column numbers count from 0 and include the kept names, so "b" is 2 here.
    EXPECT_EQ(t.column("b"), 2);
    expect_same(stream(text, keep), t);
  }
  // Asking to keep row names changes nothing in a table that has none: no empty first column is
  // made up.
  const gmdh::table plain = parse("a,b\n1,2\n", keep);
  EXPECT_FALSE(plain.row_names_kept);
  EXPECT_EQ(plain.names, (strings{"a", "b"}));

  std::string text = "a,b\n";
  // Three MiB of rows with a trailing separator, well past the part on which the form of the rows
  // is decided.
  while (text.size() < (3u << 20)) {
    text += "1,2,\n";
  }
  // The header takes 4 bytes and each row "1,2,\n" takes 5.
  const std::size_t rows = (text.size() - 4) / 5;
  EXPECT_EQ(stream(text).cells.size(), rows);
  // The third field now holds a value, which in a short table would turn the first fields into row
  // names. Here the form is already settled, so the row is a fault. With the header as row 1 its
  // number is rows + 2.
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
  // One byte over the limit. The text is also a header without names, but the expected message is
  // that of the size, which therefore has to be checked first.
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
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before read_table opens it. Binary mode keeps the line ends as written.
  std::ofstream{path, std::ios::binary} << "a;b\n1,5;2\n";
  const gmdh::table t = gmdh::read_table(path);
  EXPECT_EQ(t.file, path);
  // Rows and columns count from 0 without the header. The semicolon brought the decimal comma with
  // it, so "1,5" is 1.5.
  EXPECT_EQ(gmdh::cell_number(t, 0, 0), 1.5);
  try {
    gmdh::read_table(path + ".none");
    // Reached only when nothing was thrown; without it a call that succeeds would pass unnoticed.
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

}  // namespace
