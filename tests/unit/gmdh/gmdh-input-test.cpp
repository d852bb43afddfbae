// gmdh run as a program on bad input: each fault gives its message (file,
// row, column) and exit status 1 and publishes nothing; warnings let the
// run through; an existing run is refused untouched or, with --force,
// replaced whole; a run without a model is published with status 2; the
// equations of a run of the original programs are rebuilt from its ftn2.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using testing_support::run_in;
using testing_support::scratch_dir;
namespace fs = std::filesystem;

const std::string gmdh = GMDH_PATH;
const std::string deckbuild = DECKBUILD_PATH;
const std::string kerun2 = KERUN2_PATH;

// A table of `n` rows of three arguments and an output that varies.
std::string good_table(int n, const std::string& header = "a,b,c,y") {
  std::ostringstream s;
  s << header << "\n";
  for (int p = 1; p <= n; ++p)
    s << p % 7 + 0.5 * p << "," << (p * 37) % 11 << ","
      << (1LL * p * p) % 13 + 1 << "," << 3 + 0.25 * p + (p % 3) << "\n";
  return s.str();
}

std::string wide_table(int n, int columns) {
  std::ostringstream s;
  for (int k = 1; k <= columns; ++k) s << (k > 1 ? "," : "") << "c" << k;
  s << "\n";
  for (int p = 1; p <= n; ++p) {
    for (int k = 1; k <= columns; ++k)
      s << (k > 1 ? "," : "") << (p * (k + 3)) % 17 + k;
    s << "\n";
  }
  return s.str();
}

// Everything in the directory: nothing may be left behind, not even a
// temporary directory.
std::vector<std::string> entries(const scratch_dir& d) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator{d.path()})
    v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

struct bad_case {
  const char* name;
  std::string table;
  std::vector<std::string> args;  // after "fit t.csv"
  std::string message;            // part of standard error
};

// The table with the cell at spreadsheet row `row` (the header is row 1)
// and column `col` (0-based) replaced by `text`.
std::string with_cell(const std::string& table, int row, int col,
                      const std::string& text) {
  std::istringstream in{table};
  std::string line, out;
  for (int r = 1; std::getline(in, line); ++r) {
    if (r == row) {
      std::vector<std::string> f;
      std::string cell;
      std::istringstream ls{line};
      while (std::getline(ls, cell, ',')) f.push_back(cell);
      f.at(col) = text;
      line.clear();
      for (std::size_t k = 0; k < f.size(); ++k) line += (k ? "," : "") + f[k];
    }
    out += line + "\n";
  }
  return out;
}

// The first bytes of an .xlsx file: a zip archive's local header of its
// first member, "[Content_Types].xml".
std::string xlsx_start() {
  std::string z{"PK\x03\x04\x14\x00\x06\x00\x08\x00\x00\x00\x21\x00", 14};
  z += std::string(12, '\x5A');
  z += std::string{"\x13\x00\x00\x00", 4};
  z += "[Content_Types].xml";
  z += std::string(200, '\xB5');
  return z;
}

// The table as UTF-16 without a byte order mark (as Excel's "Unicode text"
// without its mark, or iconv -t UTF-16LE, writes it).
std::string utf16(const std::string& ascii, bool big_endian) {
  std::string out;
  for (char c : ascii) {
    if (big_endian) out += '\0';
    out += c;
    if (!big_endian) out += '\0';
  }
  return out;
}

// R's default write.table(df): blanks between fields, names and row names
// quoted, the header one field short.
std::string r_write_table() {
  std::string s = "\"a\" \"b\" \"y\"\n";
  for (int p = 1; p <= 12; ++p) {
    // Appended piece by piece: GCC 12 warns on the one long concatenation.
    s += '"';
    s += std::to_string(p);
    s += "\" ";
    s += std::to_string(p % 5 + 0.5 * p);
    s += ' ';
    s += std::to_string((p * 7) % 11);
    s += ' ';
    s += std::to_string(3 + p % 4);
    s += '\n';
  }
  return s;
}

// A table of four text columns of 20 levels each (76 indicators) and a
// number output.
std::string many_levels_table() {
  std::string s = "p,q,r,s,y\n";
  for (int k = 0; k < 40; ++k) {
    for (const int step : {1, 3, 7, 9}) {
      s += 'L';
      s += std::to_string((k * step) % 20);
      s += ',';
    }
    s += std::to_string(k % 9);
    s += '\n';
  }
  return s;
}

std::vector<bad_case> bad_cases() {
  const std::string t = good_table(12);
  // Column a a text column of three levels.
  std::string text_a = t;
  for (int row = 2; row <= 13; ++row)
    text_a = with_cell(text_a, row, 0, row % 3 == 0 ? "lo" : "hi");
  const std::string ragged = with_cell(t, 4, 3, "4,9");
  std::string long_names = good_table(
      12, "abcdefghijklmnopqrstuvwxyz1,abcdefghijklmnopqrstuvwxyz2,c,y");
  std::string all_na = t;
  for (int row = 2; row <= 13; ++row) all_na = with_cell(all_na, row, 1, "NA");
  return {
      {"all_missing_column",
       all_na,
       {},
       "t.csv column \"b\": no row has a value in the column"},
      {"not_a_number",
       with_cell(t, 7, 0, "\"12,5x\""),
       {"--arguments", "a,b,c"},
       "t.csv row 7, column \"a\": \"12,5x\" is not a number; name only "
       "columns of numbers in --arguments"},
      {"output_not_a_number",
       with_cell(t, 5, 3, "high"),
       {},
       "t.csv row 5, column \"y\": \"high\" is not a number; the output column "
       "must hold numbers (choose another "
       "with --output)"},
      {"ragged_row", ragged, {}, "t.csv row 4"},
      {"missing_strict",
       with_cell(t, 7, 0, "NA"),
       {"--strict"},
       "t.csv row 7, column \"a\""},
      {"too_many_points",
       good_table(100000),
       {},
       "t.csv: 100000 points (rows with values); the engine takes at most "
       "99999"},
      {"too_many_columns",
       wide_table(10, 66),
       {},
       "t.csv: 66 columns used; the engine takes at most 64"},
      {"threads_0",
       t,
       {"--threads", "0"},
       "--threads: 0 is not a thread count (1 or more, at most 256)"},
      {"threads_not_a_number",
       t,
       {"--threads", "many"},
       "--threads: \"many\" is not a thread count (1 or more, at most 256)"},
      {"terms_7", t, {"--terms", "7"}, "--terms"},
      {"terms_2", t, {"--terms", "2"}, "--terms"},
      {"no_checking_points", t, {"--check", "0"}, "--check 0"},
      {"samples_beyond_points",
       t,
       {"--train", "8", "--check", "5"},
       "more than the 12 points of t.csv"},
      {"criterion_9", t, {"--criterion", "9"}, "--criterion"},
      {"unknown_output",
       t,
       {"--output", "nope"},
       "t.csv: no column is named \"nope\""},
      {"unknown_argument",
       t,
       {"--arguments", "a,zz"},
       "t.csv: no column is named \"zz\""},
      {"one_argument",
       t,
       {"--arguments", "a", "--algorithm", "mia"},
       "t.csv: 2 columns used; the engine needs at least two arguments"},
      {"output_as_argument",
       t,
       {"--arguments", "a,y"},
       "the column \"y\" is the output and cannot also be an argument"},
      {"name_outside_cp866",
       good_table(12, "a,b,\xe6\xb8\xa9,y"),
       {},
       "column \"\xe6\xb8\xa9\""},
      {"names_equal_when_cut",
       long_names,
       {},
       "the columns \"abcdefghijklmnopqrstuvwxyz1\" and "
       "\"abcdefghijklmnopqrstuvwxyz2\" have the same name in the deck"},
      {"too_few_rows",
       "a,b,c,y\n1,2,3,4\n",
       {},
       "t.csv: 1 point (rows with values)"},
      {"no_such_table", "", {"--dir", "x"}, "nothing.csv"},
      // Files that are no text table, as the tools write them.
      {"xlsx_given_directly",
       xlsx_start(),
       {},
       "t.csv: a zip archive (a spreadsheet file as .xlsx or .ods writes it), "
       "not a text table; save the sheet as "
       "CSV"},
      {"utf16le_without_bom",
       utf16(t, false),
       {},
       "t.csv: UTF-16 text (little-endian, without a byte order mark); save "
       "the table as UTF-8"},
      {"utf16be_without_bom",
       utf16(t, true),
       {},
       "t.csv: UTF-16 text (big-endian, without a byte order mark); save the "
       "table as UTF-8"},
      {"ods_given_directly",
       std::string{"PK\x03\x04\x14\x00\x00\x08\x00\x00", 10} +
           std::string(16, '\x2E') +
           "mimetypeapplication/vnd.oasis.opendocument.spreadsheet",
       {},
       "t.csv: a zip archive (a spreadsheet file as .xlsx or .ods writes it)"},
      {"arguments_all_text",
       "a,b,y\nx,p,1\ny,q,2\nz,r,3\n",
       {},
       "t.csv: 1 column used; the engine needs at least two arguments and the "
       "output (left out for holding text: "
       "\"a\", \"b\")"},
      {"xls_workbook",
       std::string{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8} +
           std::string(504, '\0'),
       {},
       "t.csv: an Excel .xls workbook, not a text table"},
      // A separator given that does not fit names the one that would.
      {"semicolon_on_a_comma_table",
       t,
       {"--sep", ";"},
       "t.csv row 1: one column with the separator \";\" (--sep ;); the first "
       "rows fit the separator \",\" (--sep ,)"},
      {"comma_on_r_write_table",
       r_write_table(),
       {"--sep", ","},
       "; the first rows fit the separator blank (--sep blank)"},
      // --tune: 12 points, of which 10 training and checking points.
      {"folds_1",
       t,
       {"--tune", "--folds", "1"},
       "--folds 1: at least 2 folds are needed"},
      {"more_folds_than_points",
       t,
       {"--tune", "--folds", "11"},
       "--folds 11: more folds than the 10 training and checking points"},
      {"folds_leaving_too_few",
       good_table(4),
       {"--tune", "--folds", "2"},
       "--folds 2: a fold would leave fewer than 2 of the 3"},
      {"grid_empty",
       t,
       {"--tune", "--tune-grid", ""},
       "--tune-grid \"\": no entry"},
      {"grid_unknown_option",
       t,
       {"--tune", "--tune-grid", "design=1 colour=2"},
       "unknown option \"colour\""},
      {"grid_value_outside",
       t,
       {"--tune", "--tune-grid", "criterion=2,9"},
       "\"9\": criterion takes 1..8"},
      {"grid_not_a_value",
       t,
       {"--tune", "--tune-grid", "terms=4,x"},
       "\"x\" is not a value or a range"},
      {"grid_no_values",
       t,
       {"--tune", "--tune-grid", "order="},
       "--tune-grid \"order=\": no values"},
      {"grid_option_twice",
       t,
       {"--tune", "--tune-grid", "order=1 order=3"},
       "order is named twice"},
      {"tune_with_an_option_it_tunes",
       t,
       {"--tune", "--criterion", "2"},
       "excludes"},
      {"folds_without_tune", t, {"--folds", "3"}, "requires --tune"},
      // Text columns: the names of --categorical and --numeric, a level
      // in a column of numbers, more indicators than the engine takes.
      {"categorical_missing_column",
       t,
       {"--categorical", "zz"},
       "t.csv: --categorical: no column is named \"zz\""},
      {"categorical_output",
       t,
       {"--categorical", "y"},
       "t.csv: --categorical: \"y\" is the output column, which holds "
       "numbers; choose another output with --output"},
      {"numeric_missing_column",
       t,
       {"--numeric", "b,zz"},
       "t.csv: --numeric: no column is named \"zz\""},
      {"categorical_and_numeric",
       t,
       {"--categorical", "a", "--numeric", "a"},
       "t.csv: the column \"a\" is named in both --categorical and "
       "--numeric"},
      {"categorical_not_an_argument",
       t,
       {"--arguments", "b,c", "--categorical", "a"},
       "t.csv: --categorical: the column \"a\" is not among the arguments"},
      {"numeric_text_column",
       text_a,
       {"--numeric", "a"},
       "t.csv row 2, column \"a\": \"hi\" is not a number (the column is "
       "named in --numeric)"},
      {"level_in_numeric_column",
       with_cell(t, 7, 0, "Ideal"),
       {"--arguments", "a,b,c"},
       "t.csv row 7, column \"a\": \"Ideal\" is not a number; name only "
       "columns of numbers in --arguments (--categorical takes a column as "
       "text)"},
      {"too_many_indicators",
       many_levels_table(),
       {},
       "t.csv: 77 columns used; the engine takes at most 64 (63 arguments "
       "and the output) (the indicators of text columns count among them: "
       "\"p\" 19, \"q\" 19, \"r\" 19, \"s\" 19; leave columns out with "
       "--arguments)"},
  };
}

void PrintTo(const bad_case& c, std::ostream* os) { *os << c.name; }

class bad_input : public ::testing::TestWithParam<bad_case> {};

TEST_P(bad_input, gives_its_message_and_publishes_nothing) {
  const bad_case& c = GetParam();
  scratch_dir work;
  const std::string file = c.table.empty() ? "nothing.csv" : "t.csv";
  if (!c.table.empty()) work.write(file, c.table);
  std::vector<std::string> args{"fit", file};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const auto before = entries(work);
  const auto r = run_in(work, gmdh, args);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(entries(work), before);
}

INSTANTIATE_TEST_SUITE_P(cases, bad_input, ::testing::ValuesIn(bad_cases()),
                         [](const auto& info) {
                           return std::string{info.param.name};
                         });

TEST(fit_warnings, constant_argument_and_few_training_points_warn_and_run) {
  scratch_dir work;
  // k is constant; f varies only past the six characters of the deck.
  std::string t = "a,b,k,c,f,y\n";
  for (int p = 1; p <= 12; ++p)
    t += std::to_string(p % 5) + "," + std::to_string((p * 7) % 9) + ",4," +
         std::to_string(p * p % 11) + ",2.0000" + std::to_string(p + 10) + "," +
         std::to_string(10 + p + p % 4) + "\n";
  work.write("t.csv", t);
  const auto r = run_in(work, gmdh, {"fit", "t.csv", "--train", "5"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(
                "column \"k\": constant over the training and checking points"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("5 training points for 6 terms"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(
                "column \"f\": constant over the training and checking points"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("The engine dropped column x3 (k) as constant"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("The engine dropped column x5 (f) as constant"),
            std::string::npos)
      << r.out;
}

TEST(fit_missing_values, rows_are_dropped_and_named) {
  scratch_dir work;
  std::string t = good_table(14);
  t = with_cell(t, 7, 0, "NA");  // row 7
  t = with_cell(t, 2, 3, "");    // an empty output
  work.write("t.csv", t);
  const auto r = run_in(work, gmdh, {"fit", "t.csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Dropped 2 rows with a missing value: rows 2, 7"),
            std::string::npos)
      << r.out;
  // The deck holds the 12 other points.
  EXPECT_EQ(work.read("t/KVN.csV").substr(0, 7), "4\r\n12\r\n");
}

TEST(fit_run_directory,
     existing_run_is_refused_untouched_and_replaced_whole_with_force) {
  scratch_dir work;
  work.write("t.csv", good_table(20));
  ASSERT_EQ(run_in(work, gmdh, {"fit", "t.csv", "--dir", "run"}).status, 0);
  const std::string report = work.read("run/ftn6");
  work.write("run/kv09.csv", "stale\r\n");

  const auto refused =
      run_in(work, gmdh, {"fit", "t.csv", "--dir", "run", "--terms", "3"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(
      refused.err.find(
          "run: a run directory of that name exists (--force replaces it)"),
      std::string::npos)
      << refused.err;
  EXPECT_EQ(work.read("run/ftn6"), report);
  EXPECT_TRUE(work.exists("run/kv09.csv"));

  const auto forced = run_in(
      work, gmdh, {"fit", "t.csv", "--dir", "run", "--terms", "3", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_FALSE(work.exists("run/kv09.csv"));
  EXPECT_NE(work.read("run/ftn6"), report);
  EXPECT_EQ(entries(work), (std::vector<std::string>{"run", "t.csv"}));
}

// --force removes the old directory whole: never one that holds the table,
// the current directory, or files that are not a run (a fitted run that
// holds the table, too).  An empty directory is replaced.
TEST(
    fit_run_directory,
    force_replaces_only_a_run_that_holds_neither_the_table_nor_the_current_directory) {
  scratch_dir work;
  const std::string table = good_table(20);
  work.write("t.csv", table);
  ASSERT_EQ(run_in(work, gmdh, {"fit", "t.csv", "--dir", "run"}).status, 0);
  work.write("run/t.csv", table);
  fs::create_directory(fs::path{work.path()} / "notes");
  work.write("notes/mine.txt", "keep\n");
  fs::create_directory(fs::path{work.path()} / "empty");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"fit", "run/t.csv", "--dir", "run", "--force"},
       "gmdh: run: holds the table run/t.csv; --force would remove it"},
      {{"fit", "t.csv", "--dir", ".", "--force"},
       "gmdh: .: is the current directory or holds it"},
      {{"fit", "t.csv", "--dir", work.path(), "--force"},
       ": is the current directory or holds it"},
      {{"fit", "t.csv", "--dir", "notes", "--force"},
       "gmdh: notes: not a run directory (it holds \"mine.txt\", which no run "
       "holds); --force replaces only a run"},
      {{"fit", "t.csv", "--dir", "notes"},
       "gmdh: notes: not a run directory (it holds \"mine.txt\", which no run "
       "holds); --force replaces only a run"},
  };
  const auto before = entries(work);
  for (const auto& c : cases) {
    const auto r = run_in(work, gmdh, c.args);
    EXPECT_EQ(r.status, 1) << c.args[1] << " " << c.args[3] << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(entries(work), before);
  EXPECT_EQ(work.read("run/t.csv"), table);
  EXPECT_EQ(work.read("notes/mine.txt"), "keep\n");
  EXPECT_TRUE(work.exists("run/model.json"));
  EXPECT_EQ(
      run_in(work, gmdh, {"fit", "t.csv", "--dir", "empty", "--force"}).status,
      0);
  EXPECT_TRUE(work.exists("empty/model.json"));
}

TEST(fit_no_model, constant_output_publishes_the_report_and_exits_2) {
  scratch_dir work;
  std::string t = "a,b,y\n";
  for (int p = 1; p <= 10; ++p)
    t += std::to_string(p) + "," + std::to_string(p * p % 7) + ",5\n";
  work.write("t.csv", t);
  const auto r = run_in(work, gmdh, {"fit", "t.csv"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.out.find("No model"), std::string::npos) << r.out;
  EXPECT_TRUE(work.exists("t/ftn6"));
  EXPECT_TRUE(work.exists("t/model.json"));
  const auto e = run_in(work, gmdh, {"equation", "t"});
  EXPECT_EQ(e.status, 2);
}

// Values the six characters hold exactly but whose differences the engine
// cannot take in single precision (past 1e30: an overflow that stopped the
// run; below 1e-30: flushed to zero, the column taken for constant) are
// scaled; the run's model reads back and predicts its own table.
struct range_case {
  const char* name;
  std::string column;  // the values of argument a, row by row
};

class values_past_single_precision
    : public ::testing::TestWithParam<range_case> {};

TEST_P(values_past_single_precision, are_scaled_and_the_run_reads_back) {
  const range_case& c = GetParam();
  std::istringstream in{c.column};
  std::string t = "a,b,y\n", v;
  for (int p = 1; std::getline(in, v, ' '); ++p)
    t += v + "," + std::to_string((p * 7) % 9) + "," +
         std::to_string(10 + p % 4 + (p * 5) % 3) + "\n";
  scratch_dir work;
  work.write("t.csv", t);
  // The table's order: the last rows examine, inside the range of the others.
  const auto r =
      run_in(work, gmdh, {"fit", "t.csv", "--terms", "3", "--holdout", "last"});
  EXPECT_TRUE(r.status == 0 || r.status == 2) << r.status << r.err;
  EXPECT_EQ(r.err.find("overflow"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("x1       a: x 1E"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("The engine dropped column x1"), std::string::npos)
      << r.out;
  const auto e = run_in(work, gmdh, {"equation", "t"});
  EXPECT_EQ(e.status, r.status) << e.err;
  EXPECT_EQ(e.err.find("inconsistent"), std::string::npos) << e.err;
  if (r.status == 0) {
    const auto p = run_in(work, gmdh, {"predict", "t", "t.csv"});
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_NE(p.err.find("0 of 12 points outside the fitted range"),
              std::string::npos)
        << p.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    cases, values_past_single_precision,
    ::testing::Values(
        range_case{"plus_minus_1e308",
                   "1e308 -1e308 2e307 -3e307 5e307 7e306 -1e308 4e307 -6e307 "
                   "1e308 3e307 -2e307"},
        range_case{
            "plus_minus_3e38",
            "3e38 -3e38 1e38 2e38 -1e38 5e37 3e38 -2e38 1e37 4e37 -3e37 2e38"},
        range_case{"near_1e300",
                   "1.5e300 2.5e300 3e300 4.5e300 1e300 6e300 7.5e300 2e300 "
                   "8e300 9e300 5.5e300 3.5e300"},
        range_case{"below_1e_30",
                   "1e-35 2e-35 3e-35 5e-35 4e-35 6e-35 9e-35 7e-35 8e-35 "
                   "1.5e-35 2.5e-35 3.5e-35"}),
    [](const auto& info) { return std::string{info.param.name}; });

// The summary's column lines keep the names in one column past x9.
TEST(fit_summary, column_names_line_up_past_nine_arguments) {
  scratch_dir work;
  work.write("t.csv", wide_table(30, 12));
  const auto r = run_in(work, gmdh, {"fit", "t.csv"});
  ASSERT_TRUE(r.status == 0 || r.status == 2) << r.err;
  for (int k = 1; k <= 11; ++k) {
    const std::string number = std::to_string(k);
    const std::string label = std::string{"\n  x"}.append(number);
    const auto at = r.out.find(label + " ");
    ASSERT_NE(at, std::string::npos) << k << r.out;
    EXPECT_EQ(r.out.compare(at + 12, 1 + number.size(),
                            std::string{"c"}.append(number)),
              0)
        << "x" << k << ":" << r.out.substr(at, 30);
  }
  EXPECT_NE(r.out.find("\n  output   c12:"), std::string::npos) << r.out;
}

// RUN or OUT naming the wrong thing: status 1, a message saying what is
// wrong, and nothing changed.
TEST(run_paths,
     a_file_a_missing_directory_and_the_input_as_output_are_refused) {
  scratch_dir work;
  work.write("t.csv", good_table(20));
  ASSERT_EQ(run_in(work, gmdh, {"fit", "t.csv"}).status, 0);
  work.write("file", "not a run\n");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"equation", "file"},
       "gmdh: file: not a run directory (a file, not a directory)"},
      {{"predict", "file", "t.csv"},
       "gmdh: file: not a run directory (a file, not a directory)"},
      {{"equation", "nowhere"}, "gmdh: nowhere: no such run directory"},
      {{"predict", "nowhere", "t.csv"}, "gmdh: nowhere: no such run directory"},
      {{"predict", "t", "t.csv", "-o", "t.csv"},
       "gmdh: t.csv: is the table NEW itself"},
      {{"predict", "t", "t.csv", "-o", "./t.csv"},
       "gmdh: ./t.csv: is the table NEW itself"},
  };
  const auto before = entries(work);
  const std::string table = work.read("t.csv");
  for (const auto& c : cases) {
    const auto r = run_in(work, gmdh, c.args);
    EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.args[1] << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(entries(work), before);
  EXPECT_EQ(work.read("t.csv"), table);
  EXPECT_EQ(work.read("file"), "not a run\n");
}

// A report read from ftn6 alone sizes nothing by the counts its text
// claims: a point count or a row number of two thousand million made the
// page take gigabytes (or fail with std::bad_alloc).  Run with the address
// space limited to 1 GB.
TEST(report_from_ftn6, counts_in_the_text_do_not_size_the_page) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address space limit does not suit AddressSanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address space limit does not suit AddressSanitizer";
#endif
#endif
  scratch_dir work;
  work.write("t.csv", good_table(20));
  ASSERT_EQ(run_in(work, gmdh, {"fit", "t.csv"}).status, 0);
  const std::string ftn6 = work.read("t/ftn6");
  // The first " 20" line is the parameters' point count; "\x90\x9f\x84"
  // is CP866 for the table of models' row label.
  const auto points = ftn6.find(" 20\r\n");
  const auto row = ftn6.find("\x90\x9f\x84");
  ASSERT_NE(points, std::string::npos);
  ASSERT_NE(row, std::string::npos);
  const struct {
    const char* name;
    std::string ftn6;
  } cases[] = {
      {"points",
       ftn6.substr(0, points) + " 2000000000\r\n" + ftn6.substr(points + 5)},
      {"row", ftn6.substr(0, row + 3) + "  2000000000" +
                  ftn6.substr(ftn6.find("\r\n", row))},
  };
  for (const auto& c : cases) {
    fs::create_directory(fs::path{work.path()} / c.name);
    work.write(std::string{c.name} + "/ftn6", c.ftn6);
    const auto r = run_in(
        work, "/bin/sh",
        {"-c", "ulimit -v 1000000 && exec \"$0\" report \"$1\"", gmdh, c.name});
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_NE(work.read(std::string{c.name} + "/report.html").find("left out"),
              std::string::npos)
        << c.name;
  }
}

// Beyond the package's tables the report lists the deck's values only with
// --list-data: a run without model.json is rebuilt from ftn2 either way,
// its rerun's report byte-identical to the one the fit wrote.
TEST(equation_command, run_beyond_the_tables_is_rebuilt_with_or_without_data) {
  for (const bool list_data : {false, true}) {
    scratch_dir work;
    work.write("t.csv", good_table(260));
    std::vector<std::string> fit{"fit", "t.csv", "--terms", "3"};
    if (list_data) fit.push_back("--list-data");
    ASSERT_EQ(run_in(work, gmdh, fit).status, 0);
    const auto fitted = run_in(work, gmdh, {"equation", "t"});
    ASSERT_EQ(fitted.status, 0) << fitted.err;
    fs::remove(work.path() + "/t/model.json");
    const auto rebuilt = run_in(work, gmdh, {"equation", "t"});
    EXPECT_EQ(rebuilt.status, 0) << list_data << ": " << rebuilt.err;
    EXPECT_NE(rebuilt.err.find("rerunning the engine"), std::string::npos)
        << rebuilt.err;
    EXPECT_EQ(rebuilt.out, fitted.out);
  }
}

TEST(equation_command,
     original_run_is_rebuilt_from_ftn2_and_checked_against_ftn6) {
  scratch_dir work;
  work.write("t.csv", good_table(30));
  ASSERT_EQ(run_in(work, gmdh, {"fit", "t.csv", "--terms", "3"}).status, 0);
  const auto fitted = run_in(work, gmdh, {"equation", "t"});
  ASSERT_EQ(fitted.status, 0) << fitted.err;
  // The last two lines: the output, then the composed linear model (L = 3).
  EXPECT_NE(fitted.out.find("\ny = "), std::string::npos) << fitted.out;

  // The same run as the original programs leave it: column files, ftn2,
  // ftn6, ftn3, no model.json.
  scratch_dir orig;
  for (const char* f :
       {"KVN.csV", "kv01.csv", "kv02.csv", "kv03.csv", "KVY.csV"})
    orig.write(f, work.read(std::string{"t/"} + f));
  ASSERT_EQ(run_in(orig, deckbuild).status, 0);
  ASSERT_EQ(run_in(orig, kerun2).status, 0);
  scratch_dir up;
  fs::rename(orig.path(), up.path() + "/old");
  const auto rebuilt = run_in(up, gmdh, {"equation", "old"});
  fs::rename(up.path() + "/old", orig.path());
  EXPECT_EQ(rebuilt.status, 0) << rebuilt.err;
  EXPECT_NE(rebuilt.err.find("rerunning the engine"), std::string::npos)
      << rebuilt.err;
  // Same equations, the deck's names in place of the table's.
  EXPECT_EQ(rebuilt.out, fitted.out);

  // Without ftn2: only with --from-records, which says how far it misses.
  scratch_dir records;
  fs::create_directory(records.path() + "/old");
  records.write("old/ftn6", orig.read("ftn6"));
  records.write("old/ftn3", orig.read("ftn3"));
  const auto plain = run_in(records, gmdh, {"equation", "old"});
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.err.find("--from-records"), std::string::npos) << plain.err;
  const auto rounded =
      run_in(records, gmdh, {"equation", "old", "--from-records"});
  EXPECT_EQ(rounded.status, 0) << rounded.err;
  EXPECT_NE(rounded.err.find("misses the report's listing by up to"),
            std::string::npos)
      << rounded.err;
  EXPECT_EQ(std::count(rounded.out.begin(), rounded.out.end(), '\n'),
            std::count(fitted.out.begin(), fitted.out.end(), '\n'));

  // A report that the deck does not give: refused.
  std::string report = orig.read("ftn6");
  report[report.size() / 2] ^= 1;
  orig.write("ftn6", report);
  fs::rename(orig.path(), up.path() + "/old");
  const auto refused = run_in(up, gmdh, {"equation", "old"});
  fs::rename(up.path() + "/old", orig.path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("differs from the report the engine makes"),
            std::string::npos)
      << refused.err;
}

// The share of the output's range by which --from-records says it misses
// the listing ("... (0.0024409 % of the output's range)"); -1 when unsaid.
double records_miss_percent(const std::string& err) {
  const auto end = err.find(" % of the output's range");
  const auto open = err.rfind('(', end);
  if (end == std::string::npos || open == std::string::npos) return -1;
  return std::stod(err.substr(open + 1, end - open - 1));
}

TEST(equation_command,
     records_of_every_design_option_rebuild_the_listed_model) {
  // A deck of the original programs with L = 6 and design option 2, its
  // listing switched to every variable so that the miss can be measured:
  // the table of models gives the partner of rows 2 and above in deck units
  // for every nonzero option, and the rebuild must undo exactly that.
  const std::string deck_path =
      std::string{KERUN2_CASES_DIR} + "/l6_im3_2_crit4/input/ftn2";
  std::ifstream in{deck_path, std::ios::binary};
  std::string deck{std::istreambuf_iterator<char>{in}, {}};
  const auto index_line = deck.rfind("\r\n", deck.size() - 3) + 2;
  ASSERT_EQ(deck.substr(index_line, 20), " 0 3 2 0 0 0 4 2 0 0");
  for (const char* design : {" 0", " 1", " 2"}) {
    std::string d = deck;
    d.replace(index_line + 4, 2, design);
    d.replace(index_line + 14, 2, " 1");
    scratch_dir run;
    run.write("ftn2", d);
    ASSERT_EQ(run_in(run, kerun2).status, 0);
    scratch_dir records;
    fs::create_directory(records.path() + "/old");
    records.write("old/ftn6", run.read("ftn6"));
    records.write("old/ftn3", run.read("ftn3"));
    const auto rebuilt =
        run_in(records, gmdh, {"equation", "old", "--from-records"});
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
    const double miss = records_miss_percent(rebuilt.err);
    EXPECT_GE(miss, 0) << rebuilt.err;
    EXPECT_LT(miss, 0.1) << "design option" << design << ": " << rebuilt.err;
  }
}

TEST(example_tables, r_export_and_semicolon_export_give_the_same_run) {
  const std::string dir = EXAMPLES_DIR;
  scratch_dir work;
  const auto r =
      run_in(work, gmdh,
             {"fit", dir + "/plant.csv", "--dir", "a", "--title", "plant"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("separator comma, decimal point, row names skipped"),
            std::string::npos)
      << r.out;
  EXPECT_NE(
      r.out.find(
          "Dropped 2 rows with a missing value: rows 8 (\"7\"), 20 (\"19\")"),
      std::string::npos)
      << r.out;
  const auto s = run_in(
      work, gmdh,
      {"fit", dir + "/plant-semicolon.csv", "--dir", "b", "--title", "plant"});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_NE(
      s.out.find("separator semicolon, decimal comma, UTF-8 byte order mark"),
      std::string::npos)
      << s.out;
  for (const char* f : {"ftn2", "ftn6", "ftn3"})
    EXPECT_EQ(work.read(std::string{"a/"} + f),
              work.read(std::string{"b/"} + f))
        << f;
  EXPECT_EQ(run_in(work, gmdh, {"equation", "a"}).out,
            run_in(work, gmdh, {"equation", "b"}).out);
}

// The samples of a fit against the rule the help states, counted from the
// table's own rows (rows with a missing value taken off): NA = N/2 rounded
// up, NB = N/3 rounded down and at least 1; with one of them given, the
// other keeps its rule within the points left.  Read from ftn2's first line
// (five fields of five: variables, N, NA, NB, terms; 6 by default).  Fewer
// training points than terms are warned of, as many are not.
TEST(fit, the_default_samples_follow_the_rule_stated_in_the_help) {
  const struct {
    int rows, missing;
    std::vector<std::string> options;
    int na, nb;
    int terms = 6;  // the default
  } cases[] = {
      {24, 0, {}, 12, 8},
      {25, 0, {}, 13, 8},
      {7, 0, {}, 4, 2},
      {5, 0, {}, 3, 1},
      {27, 2, {}, 13, 8},
      {31, 0, {}, 16, 10},
      {25, 0, {"--train", "20"}, 20, 5},
      {25, 0, {"--check", "15"}, 10, 15},
      {25, 0, {"--check", "3"}, 13, 3},
      {26, 1, {"--train", "9"}, 9, 8},
      // As many training points as terms: determined, no warning; one fewer
      // is underdetermined and said.
      {20, 0, {"--train", "6"}, 6, 6},
      {20, 0, {"--train", "5"}, 5, 6},
      {20, 0, {"--train", "4", "--terms", "4"}, 4, 6, 4},
  };
  for (const auto& c : cases) {
    scratch_dir work;
    // The last rows without an output: dropped.
    std::string t = good_table(c.rows - c.missing);
    for (int k = 0; k < c.missing; ++k) t += "1,2,3,NA\n";
    work.write("t.csv", t);
    std::vector<std::string> args{"fit", "t.csv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = run_in(work, gmdh, args);
    const std::string label = std::to_string(c.rows) + " rows";
    EXPECT_TRUE(r.status == 0 || r.status == 2) << label << r.err;
    const std::string line1 = work.read("t/ftn2").substr(0, 25);
    std::vector<int> counts;
    for (int k = 0; k < 5; ++k)
      counts.push_back(std::stoi(line1.substr(5 * k, 5)));
    const int n = c.rows - c.missing;
    EXPECT_EQ(counts, (std::vector<int>{4, n, c.na, c.nb, c.terms}))
        << label << ": " << line1;
    const std::string under =
        "gmdh: warning: " + std::to_string(c.na) + " training points for " +
        std::to_string(c.terms) + " terms: the fits are underdetermined\n";
    EXPECT_EQ(r.err.find(under) != std::string::npos, c.na < c.terms)
        << label << r.err;
    EXPECT_NE(r.out.find("Points: " + std::to_string(n) + " (training " +
                         std::to_string(c.na) + ", checking " +
                         std::to_string(c.nb) + ","),
              std::string::npos)
        << label << r.out;
  }
}

TEST(help, documents_statuses_and_the_sample_rule) {
  scratch_dir work;
  const auto r = run_in(work, gmdh, {"fit", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("NA = N/2 rounded up"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2 the data allow no model"), std::string::npos);
  EXPECT_EQ(run_in(work, gmdh, {}).status, 1);
  EXPECT_EQ(run_in(work, gmdh, {"fit"}).status, 1);
  EXPECT_EQ(run_in(work, gmdh, {"fit", "t.csv", "--no-such-option"}).status, 1);
  // Help that cannot be written is a failed write.
  for (const char* sub : {"", " fit", " predict", " report"}) {
    const auto full = run_in(
        work, "/bin/sh",
        {"-c", "exec \"$0\"" + std::string{sub} + " --help >/dev/full", gmdh});
    EXPECT_EQ(full.status, 1) << sub;
    EXPECT_NE(full.err.find("gmdh: standard output: write failed"),
              std::string::npos)
        << sub << full.err;
  }
}

}  // namespace
