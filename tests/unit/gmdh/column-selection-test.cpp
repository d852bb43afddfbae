// Column selection: the columns of a fit or a prediction chosen with
// missing values, the deck names, the engine's limits, and the fit's one
// pass over the file giving what the whole table and a selection give.
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"
#include "table.h"

namespace {

using strings = std::vector<std::string>;

gmdh::table parse(const std::string& text, const gmdh::table_format& f = {}) {
  return gmdh::parse_table(text, "t.csv", f);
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
