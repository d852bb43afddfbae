// gmdh fit, predict and report on tables shaped as the tools of an analyst
// write them: R's default write.table (blanks, quoted names and row names),
// a LibreOffice semicolon export in an English locale (decimal points, CR LF),
// a pandas export with a named index and text columns, a table sorted by
// one column.  Expected figures are worked out here from the table's text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model.h"
#include "run_files.h"
#include "run_program.h"

namespace {

using testing_support::run_in;
using testing_support::scratch_dir;
namespace fs = std::filesystem;

const std::string gmdh = GMDH_PATH;

std::string slurp(const std::string& path) {
  std::ifstream in{path, std::ios::binary};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file of a run directory, by name.
std::map<std::string, std::string> files_of(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator{dir})
    out[e.path().filename().string()] = slurp(e.path().string());
  return out;
}

std::string replaced(std::string s, char from, char to) {
  for (char& c : s)
    if (c == from) c = to;
  return s;
}

// R's trees, sorted by Girth as R ships it.
struct tree {
  const char* girth;
  int height;
  const char* volume;
};
const tree trees[31] = {
    {"8.3", 70, "10.3"},  {"8.6", 65, "10.3"},  {"8.8", 63, "10.2"},
    {"10.5", 72, "16.4"}, {"10.7", 81, "18.8"}, {"10.8", 83, "19.7"},
    {"11", 66, "15.6"},   {"11", 75, "18.2"},   {"11.1", 80, "22.6"},
    {"11.2", 75, "19.9"}, {"11.3", 79, "24.2"}, {"11.4", 76, "21"},
    {"11.4", 76, "21.4"}, {"11.7", 69, "21.3"}, {"12", 75, "19.1"},
    {"12.9", 74, "22.2"}, {"12.9", 85, "33.8"}, {"13.3", 86, "27.4"},
    {"13.7", 71, "25.7"}, {"13.8", 64, "24.9"}, {"14", 78, "34.5"},
    {"14.2", 80, "31.7"}, {"14.5", 74, "36.3"}, {"16", 72, "38.3"},
    {"16.3", 77, "42.6"}, {"17.3", 81, "55.4"}, {"17.5", 82, "55.7"},
    {"17.9", 80, "58.3"}, {"18", 80, "51.5"},   {"18", 80, "51"},
    {"20.6", 87, "77"},
};

// write.table(trees, "trees.txt"): blank-separated, names and row names
// quoted, the header one field short, LF line ends.
std::string trees_write_table() {
  std::string s = "\"Girth\" \"Height\" \"Volume\"\n";
  for (int p = 0; p < 31; ++p) {
    char row[64];
    std::snprintf(row, sizeof row, "\"%d\" %s %d %s\n", p + 1, trees[p].girth,
                  trees[p].height, trees[p].volume);
    s += row;
  }
  return s;
}

// The spreadsheet rows of a run's examination points.
std::vector<long> examination_rows(const gmdh::model& m) {
  std::vector<long> rows;
  for (int p = 0; p < m.run.n; ++p)
    if (m.run.sample[p] == kerun2::sample_kind::examination)
      rows.push_back(m.point_rows[p]);
  return rows;
}

gmdh::model model_of(const std::string& dir) {
  return gmdh::parse_model_json(slurp(dir + "/model.json"), "model.json",
                                testing_support::dir_companions(dir));
}

TEST(r_write_table,
     is_read_without_sep_and_a_sorted_table_is_examined_all_over) {
  scratch_dir work;
  work.write("trees.txt", trees_write_table());
  const auto r = run_in(work, gmdh, {"fit", "trees.txt", "--dir", "a"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find('\n') + 1) + 1),
            "Read trees.txt: 31 rows, 3 columns; separator blank, decimal "
            "point, row names skipped\n"
            "output: Volume (the last column; choose another with --output)\n");
  const gmdh::model m = model_of(work.path() + "/a");
  EXPECT_EQ(m.holdout, "random");
  EXPECT_EQ(m.seed, 1u);
  // 31 points: 16 training, 10 checking, 5 examination, spread over the
  // sorted table rather than its last five rows (28..32).
  const auto exam = examination_rows(m);
  ASSERT_EQ(exam.size(), 5u);
  long lo = 99, hi = 0;
  for (long row : exam) lo = std::min(lo, row), hi = std::max(hi, row);
  EXPECT_LE(lo, 16) << lo << ".." << hi;  // one in the first half of the table
  EXPECT_GE(hi - lo, 10) << lo << ".." << hi;
  EXPECT_NE(exam, (std::vector<long>{28, 29, 30, 31, 32}));

  // The same seed gives the same run byte for byte; another seed another
  // order of the rows in the deck.
  ASSERT_EQ(run_in(work, gmdh,
                   {"fit", "trees.txt", "--dir", "b", "--title", "trees.txt"})
                .status,
            0);
  EXPECT_EQ(files_of(work.path() + "/a"), files_of(work.path() + "/b"));
  ASSERT_EQ(
      run_in(work, gmdh, {"fit", "trees.txt", "--dir", "c", "--seed", "2"})
          .status,
      0);
  EXPECT_NE(work.read("a/ftn2"), work.read("c/ftn2"));
  EXPECT_NE(examination_rows(model_of(work.path() + "/c")), exam);
}

TEST(r_write_table,
     holdout_last_examines_the_last_rows_and_says_they_lie_outside) {
  scratch_dir work;
  work.write("trees.txt", trees_write_table());
  const auto r = run_in(work, gmdh, {"fit", "trees.txt", "--holdout", "last"});
  ASSERT_EQ(r.status, 0) << r.err;
  const gmdh::model m = model_of(work.path() + "/trees");
  EXPECT_EQ(m.holdout, "last");
  EXPECT_EQ(examination_rows(m), (std::vector<long>{28, 29, 30, 31, 32}));
  // Girth over the first 26 points: 8.3 .. 17.3; the last five lie above,
  // by at most (20.6 - 17.3) / 9 = 36.7 % of that range.  Height: 63 .. 86,
  // and 87 is above it by 4.35 %.
  EXPECT_NE(r.out.find("\nWarning: 5 of 5 examination points lie outside the "
                       "range of the training and checking "
                       "points: row 28 (\"27\"), row 29 (\"28\"), row 30 "
                       "(\"29\"), row 31 (\"30\"), row 32 (\"31\"); "
                       "at most 36.7% of the range beyond it (\"Girth\" "
                       "above)\n"),
            std::string::npos)
      << r.out;
  const auto page = run_in(work, gmdh, {"report", "trees"});
  ASSERT_EQ(page.status, 0) << page.err;
  const std::string html = work.read("trees/report.html");
  EXPECT_NE(html.find("at most 36.7% of the range beyond it (&quot;Girth&quot; "
                      "above)"),
            std::string::npos);
  EXPECT_NE(
      html.find(
          "the table&#39;s order: the last rows examine (--holdout last)"),
      std::string::npos);
}

// LibreOffice in an English locale: semicolons, decimal points, CR LF.
std::string libreoffice_table(char sep) {
  std::string s =
      std::string{"temp"} + sep + "time" + sep + "pressure" + sep + "yield\r\n";
  for (int p = 1; p <= 18; ++p) {
    char row[160];
    std::snprintf(row, sizeof row, "%.1f%c%.2f%c%d%c%.3f\r\n",
                  150 + 2.5 * p + (p % 3), sep, 1 + 0.25 * (p % 7), sep,
                  900 + 7 * (p % 5), sep,
                  40 + 0.8 * p + 0.3 * (p % 4) - 0.01 * p * (p % 3));
    s += row;
  }
  return s;
}

TEST(libreoffice_english,
     semicolons_with_decimal_points_predict_with_decimal_points) {
  scratch_dir work;
  work.write("semi.csv", libreoffice_table(';'));
  work.write("comma.csv", libreoffice_table(','));
  const auto a = run_in(work, gmdh, {"fit", "semi.csv"});
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_NE(a.out.find("separator semicolon, decimal point\n"),
            std::string::npos)
      << a.out;
  ASSERT_EQ(
      run_in(work, gmdh, {"fit", "comma.csv", "--title", "semi.csv"}).status,
      0);
  EXPECT_EQ(work.read("semi/ftn2"), work.read("comma/ftn2"));
  // The predictions of the semicolon file are those of the comma file, with
  // the same decimal points: no row mixes a point and a comma.
  const auto ps = run_in(work, gmdh, {"predict", "semi", "semi.csv"});
  const auto pc = run_in(work, gmdh, {"predict", "comma", "comma.csv"});
  ASSERT_EQ(ps.status, 0) << ps.err;
  ASSERT_EQ(pc.status, 0) << pc.err;
  EXPECT_EQ(ps.out, replaced(pc.out, ',', ';'));
}

TEST(libreoffice_english,
     decimal_point_forces_points_where_the_cells_do_not_tell) {
  // Whole numbers only, separated by semicolons: the mark the separator
  // suggests (a comma), unless --decimal-point.
  std::string t = "a;b;y\n";
  for (int p = 1; p <= 12; ++p)
    t += std::to_string(p % 7 + 2 * p) + ";" + std::to_string((p * 37) % 11) +
         ";" + std::to_string(3 + p + p % 3) + "\n";
  scratch_dir work;
  work.write("t.csv", t);
  ASSERT_EQ(run_in(work, gmdh, {"fit", "t.csv", "--terms", "3"}).status, 0);
  const auto comma = run_in(work, gmdh, {"predict", "t", "t.csv"});
  const auto point =
      run_in(work, gmdh, {"predict", "t", "t.csv", "--decimal-point"});
  ASSERT_EQ(comma.status, 0) << comma.err;
  ASSERT_EQ(point.status, 0) << point.err;
  EXPECT_NE(comma.out.find(','), std::string::npos);
  EXPECT_EQ(point.out.find(','), std::string::npos);
  EXPECT_EQ(point.out, replaced(comma.out, ',', '.'));
}

// pandas df.to_csv() of a frame indexed by car name (the index named), with
// a text column among the numbers.
std::string pandas_cars() {
  static const char* const rows[] = {
      "Mazda RX4,21.0,6,160.0,manual,110,3.9,2.62",
      "Mazda RX4 Wag,21.0,6,160.0,manual,110,3.9,2.875",
      "Datsun 710,22.8,4,108.0,manual,93,3.85,2.32",
      "Hornet 4 Drive,21.4,6,258.0,automatic,110,3.08,3.215",
      "Hornet Sportabout,18.7,8,360.0,automatic,175,3.15,3.44",
      "Valiant,18.1,6,225.0,automatic,105,2.76,3.46",
      "Duster 360,14.3,8,360.0,automatic,245,3.21,3.57",
      "Merc 240D,24.4,4,146.7,automatic,62,3.69,3.19",
      "Merc 230,22.8,4,140.8,automatic,95,3.92,3.15",
      "Merc 280,19.2,6,167.6,automatic,123,3.92,3.44",
      "Merc 280C,17.8,6,167.6,automatic,123,3.92,3.44",
      "Merc 450SE,16.4,8,275.8,automatic,180,3.07,4.07",
      "Merc 450SL,17.3,8,275.8,automatic,180,3.07,3.73",
      "Merc 450SLC,15.2,8,275.8,automatic,180,3.07,3.78",
      "Cadillac Fleetwood,10.4,8,472.0,automatic,205,2.93,5.25",
      "Lincoln Continental,10.4,8,460.0,automatic,215,3.0,5.424",
  };
  std::string s = "car,mpg,cyl,disp,am,hp,drat,wt\n";
  for (const char* r : rows) s += std::string{r} + "\n";
  return s;
}

TEST(pandas_named_index,
     text_columns_enter_as_indicators_or_a_line_says_why_not) {
  scratch_dir work;
  work.write("cars.csv", pandas_cars());
  const auto r = run_in(work, gmdh, {"fit", "cars.csv", "--terms", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The names of the cars, each a level of its own, are left out; am, of
  // two levels, enters as the indicator of its less frequent one.
  EXPECT_NE(r.out.find("\nText column \"am\": 2 levels, reference "
                       "\"automatic\" (the most frequent); indicators "
                       "am=manual\n"
                       "Left out cars.csv column \"car\": text, every cell a "
                       "level of its own (16; --categorical takes it)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(
      r.out.find(
          "\nOutput: wt; arguments: mpg, cyl, disp, am=manual, hp, drat\n"),
      std::string::npos)
      << r.out;

  // Named in --arguments, a text column enters the same way.
  scratch_dir again;
  again.write("cars.csv", pandas_cars());
  const auto e =
      run_in(again, gmdh, {"fit", "cars.csv", "--arguments", "mpg,am,hp"});
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_NE(e.out.find("\nOutput: wt; arguments: mpg, am=manual, hp\n"),
            std::string::npos)
      << e.out;
}

TEST(page,
     says_which_column_is_the_output_and_shows_the_equations_coefficients) {
  scratch_dir work;
  work.write("cars.csv", pandas_cars());
  ASSERT_EQ(run_in(work, gmdh, {"fit", "cars.csv", "--terms", "4"}).status, 0);
  ASSERT_EQ(run_in(work, gmdh, {"report", "cars"}).status, 0);
  const std::string html = work.read("cars/report.html");
  EXPECT_NE(
      html.find("output: wt (the last column; choose another with --output)"),
      std::string::npos);
  EXPECT_NE(html.find("The coefficients are those of the equations"),
            std::string::npos);
  // Every coefficient of every equation is a cell of the table of models.
  const auto e = run_in(work, gmdh, {"equation", "cars", "--all"});
  ASSERT_EQ(e.status, 0) << e.err;
  std::istringstream lines{e.out};
  std::string line;
  int seen = 0;
  while (std::getline(lines, line)) {
    const auto eq = line.find(" = ");
    if (eq == std::string::npos || line.rfind("composed", 0) == 0) continue;
    const double c0 = std::strtod(line.c_str() + eq + 3, nullptr);
    char cell[64];
    std::snprintf(cell, sizeof cell, "<td>%.6g</td>", c0);
    EXPECT_NE(html.find(cell), std::string::npos) << line;
    ++seen;
  }
  EXPECT_GE(seen, 10);
}

// The figures of the final model against the table's values, worked out
// from model.json: rms over the training and checking points together, and
// over the examination points.
std::pair<double, double> fit_and_examination_errors(const gmdh::model& m) {
  const double scale = std::pow(10.0, m.columns.back().scale);
  double fit = 0, exam = 0;
  int nf = 0, ne = 0;
  for (int p = 0; p < m.run.n; ++p) {
    const double d =
        m.columns.back().table_values[p] - m.run.model_values[p] * scale;
    if (m.run.sample[p] == kerun2::sample_kind::examination) {
      exam += d * d;
      ++ne;
    } else {
      fit += d * d;
      ++nf;
    }
  }
  return {std::sqrt(fit / nf), std::sqrt(exam / ne)};
}

TEST(holdout_warnings,
     an_examination_error_past_three_times_the_fits_is_named) {
  // y follows a and b, but the last four rows were measured another way.
  std::string t = "a,b,y\n";
  for (int p = 1; p <= 24; ++p)
    t += std::to_string(p % 7 + 0.5 * p) + "," + std::to_string((p * 5) % 9) +
         "," +
         std::to_string(2 * (p % 7 + 0.5 * p) + (p * 5) % 9 + 0.1 * (p % 3) +
                        (p > 20 ? 40 : 0)) +
         "\n";
  scratch_dir work;
  work.write("t.csv", t);
  for (const char* holdout : {"last", "random"}) {
    const auto r = run_in(
        work, gmdh,
        {"fit", "t.csv", "--terms", "3", "--holdout", holdout, "--force"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto [fit, exam] =
        fit_and_examination_errors(model_of(work.path() + "/t"));
    char line[256];
    std::snprintf(line, sizeof line,
                  "\nWarning: the examination error %.6g is more than three "
                  "times the error on the training and "
                  "checking points (%.6g): the model does not hold on the "
                  "examination points; ",
                  exam, fit);
    if (std::string{holdout} == "last") {
      ASSERT_GT(exam, 3 * fit);
    }
    EXPECT_EQ(r.out.find(line) != std::string::npos, exam > 3 * fit)
        << holdout << "\n"
        << line << r.out;
  }
}

// A table whose values need seven significant digits: the deck holds them
// rounded to six characters.
std::string fine_table() {
  std::string s = "a,b,y\n";
  for (int p = 1; p <= 24; ++p) {
    char row[128];
    std::snprintf(row, sizeof row, "%.4f,%.4f,%.4f\n",
                  100.0004 + 4.1 * p + (p % 5), 20.0004 + (p * 7) % 13,
                  500.0004 + 3 * p + 0.7 * ((p * 7) % 13) + 0.37 * (p % 4));
    s += row;
  }
  return s;
}

TEST(error_figures, are_taken_against_the_tables_values) {
  scratch_dir work;
  const std::string csv = fine_table();
  work.write("t.csv", csv);
  const auto r = run_in(work, gmdh, {"fit", "t.csv", "--terms", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const gmdh::model m = model_of(work.path() + "/t");
  // The table's output values by spreadsheet row, read from its text.
  std::map<long, double> y;
  std::istringstream in{csv};
  std::string line;
  std::getline(in, line);
  for (long row = 2; std::getline(in, line); ++row)
    y[row] = std::strtod(line.c_str() + line.rfind(',') + 1, nullptr);
  const double scale = std::pow(10.0, m.columns.back().scale);
  double sum[3] = {0, 0, 0}, deck_sum[3] = {0, 0, 0};
  int count[3] = {0, 0, 0};
  for (int p = 0; p < m.run.n; ++p) {
    const int s = static_cast<int>(m.run.sample[p]) - 1;
    const double model = m.run.model_values[p] * scale;
    sum[s] += (y.at(m.point_rows[p]) - model) * (y.at(m.point_rows[p]) - model);
    const double d = m.run.deck_columns.back().values[p] * scale - model;
    deck_sum[s] += d * d;
    ++count[s];
  }
  std::string expected = "Root-mean-square error of the final model:";
  bool differs = false;
  const char* names[3] = {"training", "checking", "examination"};
  for (int s = 0; s < 3; ++s) {
    char part[96], deck_part[96];
    std::snprintf(part, sizeof part, "%s %s %.6g (%d points)", s ? "," : "",
                  names[s], std::sqrt(sum[s] / count[s]), count[s]);
    std::snprintf(deck_part, sizeof deck_part, "%.6g",
                  std::sqrt(deck_sum[s] / count[s]));
    expected += part;
    differs = differs || std::string{part}.find(deck_part) == std::string::npos;
  }
  EXPECT_TRUE(differs)
      << "the table's and the deck's values give the same figures: no test";
  EXPECT_NE(
      r.out.find(expected +
                 "; against the table's values (ftn6: against the deck's)\n"),
      std::string::npos)
      << expected << "\n"
      << r.out;
  const std::string json = work.read("t/model.json");
  char training[96];
  std::snprintf(training, sizeof training, "\"points\": %d", count[0]);
  EXPECT_NE(json.find("\"errors\""), std::string::npos);
  EXPECT_NE(json.find(training), std::string::npos);

  // --raw on the fitted table: the ranges are the table's own, so only
  // examination points can lie outside them.
  const auto p = run_in(work, gmdh, {"predict", "t", "t.csv", "--raw"});
  ASSERT_EQ(p.status, 0) << p.err;
  const auto exam = examination_rows(m);
  std::istringstream out{p.out};
  std::getline(out, line);
  for (long row = 2; std::getline(out, line); ++row) {
    const bool outside = line.find(" above") != std::string::npos ||
                         line.find(" below") != std::string::npos;
    if (outside) {
      EXPECT_NE(std::find(exam.begin(), exam.end(), row), exam.end())
          << "row " << row << ": " << line;
    }
  }
}

// Names that are no single symbol are quoted in the equations; -o may name
// a device; one point is "1 point".
TEST(small_points, quoted_names_a_device_and_one_point) {
  std::string t = "a<b,c&d,e>f\n";
  for (int p = 1; p <= 14; ++p)
    t += std::to_string(p % 5 + 0.5 * p) + "," + std::to_string((p * 7) % 11) +
         "," +
         std::to_string(3 * (p % 5 + 0.5 * p) - 0.5 * ((p * 7) % 11) +
                        0.1 * (p % 3)) +
         "\n";
  scratch_dir work;
  work.write("t.csv", t);
  ASSERT_EQ(run_in(work, gmdh, {"fit", "t.csv", "--terms", "3"}).status, 0);
  const auto e = run_in(work, gmdh, {"equation", "t"});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_NE(e.out.find("*\"a<b\""), std::string::npos) << e.out;
  EXPECT_NE(e.out.find("*\"c&d\""), std::string::npos) << e.out;
  EXPECT_NE(e.out.find("\n\"e>f\" = "), std::string::npos) << e.out;

  work.write("one.csv", "a<b,c&d\n3.5,4\n");
  const auto p =
      run_in(work, gmdh, {"predict", "t", "one.csv", "-o", "/dev/null"});
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_NE(p.err.find(" of 1 point outside the fitted range"),
            std::string::npos)
      << p.err;
}

// --help names every separator the reader takes and the hold-out options.
TEST(help, lists_the_separators_and_the_holdout) {
  scratch_dir work;
  const auto r = run_in(work, gmdh, {"fit", "--help"});
  ASSERT_EQ(r.status, 0);
  for (const char* s :
       {"The separator: , ; tab | or blank (R's write.table, names quoted)",
        "--seed", "--holdout TEXT:{random,last}=random", "--decimal-point"})
    EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
}

}  // namespace
