// gmdh fit --lags and gmdh forecast through the real program: the lagged
// columns and their names against a hand-made table, an exact
// autoregression recovered and forecast, the rolling-origin folds of --tune
// blind to the rows after them, the intervals' level on a series of known
// noise, forecasts with --future and without, and the bad input refused
// with nothing written; --lags auto's seasonal and first differences
// chosen, forecast and added back by predict and by the exports, and a
// runaway recursive forecast failing its set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "forecast_errors.h"
#include "model.h"
#include "normal_source.h"
#include "run_files.h"
#include "run_program.h"

namespace {

using testing_support::run_in;
using testing_support::scratch_dir;
using json = nlohmann::json;

const std::string gmdh = GMDH_PATH;

json model_file(const scratch_dir& work, const std::string& run) {
  return json::parse(work.read(run + "/model.json"));
}

// The rows of a CSV text, split at commas (no quotes in these).
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in{text};
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (std::size_t comma; (comma = line.find(',', start)) != line.npos;
         start = comma + 1)
      cells.push_back(line.substr(start, comma - start));
    cells.push_back(line.substr(start));
    rows.push_back(cells);
  }
  return rows;
}

using testing_support::normal_source;

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// A monthly table: date, rain, flow, eight rows.
const std::string hand_table =
    "date,rain,flow\n"
    "2001-01,5,100\n"
    "2001-02,7,110\n"
    "2001-03,2,105\n"
    "2001-04,9,120\n"
    "2001-05,4,118\n"
    "2001-06,6,125\n"
    "2001-07,3,121\n"
    "2001-08,8,130\n";

TEST(series, lags_built_and_named_against_a_hand_made_table) {
  scratch_dir work;
  work.write("h.csv", hand_table);
  const auto r = run_in(work, gmdh,
                        {"fit", "h.csv", "--lags", "flow:1-2;rain:0-1",
                         "--train", "3", "--check", "2", "--terms", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Read h.csv: 8 rows, 3 columns;"), r.out.npos) << r.out;
  EXPECT_NE(r.out.find("Series: the rows in the file's order, the last rows "
                       "examining; lags \"flow\" 1-2; \"rain\" 0-1 (--lags "
                       "flow:1-2;rain:0-1); period 12; clock \"date\" "
                       "(months), never an argument\n"),
            r.out.npos)
      << r.out;
  EXPECT_NE(r.out.find("Left out the first 2 rows, which lack a lag: rows 2, "
                       "3\n"),
            r.out.npos)
      << r.out;
  EXPECT_NE(r.out.find("Output: flow; arguments: flow[t-1], flow[t-2], rain, "
                       "rain[t-1]\n"),
            r.out.npos)
      << r.out;
  const json j = model_file(work, "h");
  const gmdh::model md = gmdh::parse_model_json(
      work.read("h/model.json"), "model.json",
      testing_support::dir_companions(work.path() + "/h"));
  // Kept rows 3..8 of the table (data rows 2..7), in the file's order.
  const std::vector<std::pair<std::string, std::vector<double>>> columns{
      {"flow[t-1]", {110, 105, 120, 118, 125, 121}},
      {"flow[t-2]", {100, 110, 105, 120, 118, 125}},
      {"rain", {2, 9, 4, 6, 3, 8}},
      {"rain[t-1]", {7, 2, 9, 4, 6, 3}},
      {"flow", {105, 120, 118, 125, 121, 130}}};
  const std::vector<int> lags{1, 2, 0, 1, 0};
  const std::vector<int> sources{2, 2, 1, 1, 2};
  ASSERT_EQ(j.at("deck_columns").size(), columns.size());
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const json& c = j.at("deck_columns")[k];
    EXPECT_EQ(c.at("name"), columns[k].first);
    EXPECT_EQ(
        c.at("deck_name"),
        columns[k].first + std::string(20 - columns[k].first.size(), ' '));
    EXPECT_EQ(md.columns[k].table_values, columns[k].second)
        << columns[k].first;
    EXPECT_EQ(c.at("lag"), lags[k]);
    EXPECT_EQ(c.at("table_column"), sources[k]);
  }
  EXPECT_EQ(j.at("table").at("columns"), json::array({"date", "rain", "flow"}));
  EXPECT_EQ(md.point_rows, (std::vector<long>{4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(j.at("table").at("holdout"), "last");
  const json& s = j.at("series");
  EXPECT_EQ(s.at("lags"), "flow:1-2;rain:0-1");
  EXPECT_EQ(s.at("period"), 12);
  EXPECT_EQ(s.at("clock"), "date");
  EXPECT_EQ(s.at("clock_kind"), "month");
  // 2001-07 and 2001-08 as months since the start of year 0.
  EXPECT_EQ(s.at("clock_tail"), json::array({2001 * 12 + 6, 2001 * 12 + 7}));
  EXPECT_EQ(s.at("lag_rows"), json::array({2, 3}));
  EXPECT_EQ(s.at("tail"),
            json::parse(R"([{"column": "flow", "values": [121, 130]},
                            {"column": "rain", "values": [3, 8]}])"));
  EXPECT_EQ(s.at("terms").size(), 4u);
  EXPECT_EQ(s.at("terms")[0],
            json({{"column", "flow"}, {"lag", 1}, {"of_output", true}}));
  EXPECT_EQ(s.at("terms")[3],
            json({{"column", "rain"}, {"lag", 1}, {"of_output", false}}));
  // The exports name the lagged values as identifiers.
  const auto py = run_in(work, gmdh, {"export", "h", "--to", "python"});
  ASSERT_EQ(py.status, 0) << py.err;
  EXPECT_NE(py.out.find("flow_t_1"), py.out.npos) << py.out;
}

// y(t) - 50 = sqrt(3) (y(t-1) - 50) - (y(t-2) - 50): a sinusoid of period 12
// whose law is an exact autoregression of two lags.
double sinusoid(int t) {
  return 50 + 20 * std::sin(6.283185307179586 * t / 12 + 0.3);
}

TEST(series, an_exact_autoregression_recovered_and_forecast) {
  scratch_dir work;
  std::string table = "y\n";
  const int n = 72;
  for (int t = 0; t < n; ++t) table += fixed(sinusoid(t), 3) + "\n";
  work.write("ar.csv", table);
  // The rows of pairs, and combi's linear polynomial over the same lags.
  for (const std::vector<std::string>& how :
       {std::vector<std::string>{"--terms", "3"},
        std::vector<std::string>{"--algorithm", "combi", "--basis",
                                 "linear"}}) {
    SCOPED_TRACE(how[0]);
    std::vector<std::string> args{"fit",   "ar.csv", "--lags", "2",
                                  "--dir", "ar",     "--force"};
    args.insert(args.end(), how.begin(), how.end());
    const auto fit = run_in(work, gmdh, args);
    ASSERT_EQ(fit.status, 0) << fit.err;
    EXPECT_NE(fit.out.find("period none; no clock"), fit.out.npos) << fit.out;
    const auto f = run_in(work, gmdh, {"forecast", "ar", "--steps", "24"});
    ASSERT_EQ(f.status, 0) << f.err;
    const auto rows = csv_rows(f.out);
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"step", "forecast", "lower80",
                                        "upper80", "lower95", "upper95"}));
    for (int k = 1; k <= 24; ++k) {
      const auto& row = rows[static_cast<std::size_t>(k)];
      EXPECT_EQ(row[0], std::to_string(k));
      const double expected = sinusoid(n - 1 + k);
      // The table's three decimals and the deck's six characters: the law
      // carried 24 steps stays within a few thousandths.
      EXPECT_NEAR(std::stod(row[1]), expected, 0.02) << "step " << k;
      EXPECT_LE(std::stod(row[4]), std::stod(row[1]));
      EXPECT_GE(std::stod(row[5]), std::stod(row[1]));
      EXPECT_LT(std::stod(row[5]) - std::stod(row[4]), 0.05) << "step " << k;
    }
  }
}

// Times in years and twelfths written to six decimals, as R writes
// time(x): the period 12 read from them, the forecast's times rounded back.
TEST(series, a_clock_of_rounded_fractions_keeps_its_period_and_decimals) {
  scratch_dir work;
  std::string table = "time,y\n";
  for (int t = 0; t < 72; ++t)
    table += fixed(1949 + t / 12.0, 6) + "," + fixed(sinusoid(t), 3) + "\n";
  work.write("m.csv", table);
  const auto fit =
      run_in(work, gmdh, {"fit", "m.csv", "--lags", "2", "--terms", "3"});
  ASSERT_EQ(fit.status, 0) << fit.err;
  EXPECT_NE(fit.out.find("period 12; clock \"time\" (numbers)"), fit.out.npos)
      << fit.out;
  const auto f = run_in(work, gmdh, {"forecast", "m"});
  ASSERT_EQ(f.status, 0) << f.err;
  const auto rows = csv_rows(f.out);
  ASSERT_EQ(rows.size(), 13u) << "one period by default";
  // The last time 1954.916667 and the mean spacing 5.916667 / 71.
  EXPECT_EQ(rows[1][1], "1955");
  EXPECT_EQ(rows[12][1], "1955.916667");
}

// An autoregression with noise: y(t) = 0.5 y(t-1) + sigma e(t).
std::string ar1_table(std::uint64_t seed, int n, double sigma) {
  normal_source g{seed};
  std::string s = "year,y\n";
  double y = 0;
  for (int t = 0; t < n; ++t) {
    y = 0.5 * y + sigma * g.normal();
    s += std::to_string(1000 + t) + "," + fixed(y, 3) + "\n";
  }
  return s;
}

// The intervals' errors start from every point the coefficients were not
// fitted on: the checking and the examination points, each the origin of a
// forecast one step on but the last.
TEST(series, interval_errors_from_the_checking_and_examination_points) {
  scratch_dir work;
  work.write("n.csv", ar1_table(9, 60, 1));
  ASSERT_EQ(run_in(work, gmdh,
                   {"fit", "n.csv", "--lags", "2", "--terms", "3", "--train",
                    "30", "--check", "18"})
                .status,
            0);
  const gmdh::model md = gmdh::parse_model_json(
      work.read("n/model.json"), "model.json",
      testing_support::dir_companions(work.path() + "/n"));
  // 58 points after the two lags: 30 training, 18 checking, 10 examining.
  ASSERT_EQ(md.run.n, 58);
  const auto e = gmdh::checking_errors(md, 3);
  ASSERT_EQ(e.errors.size(), 3u);
  EXPECT_EQ(e.errors[0].size(), 28u);
  EXPECT_EQ(e.errors[2].size(), 26u);
}

TEST(series, intervals_hold_their_level_on_known_noise) {
  scratch_dir work;
  const double sigma = 10;
  work.write("n.csv", ar1_table(7, 1500, sigma));
  const auto fit =
      run_in(work, gmdh, {"fit", "n.csv", "--lags", "2", "--terms", "3"});
  ASSERT_EQ(fit.status, 0) << fit.err;
  const auto f = run_in(work, gmdh, {"forecast", "n", "--steps", "10"});
  ASSERT_EQ(f.status, 0) << f.err;
  const auto rows = csv_rows(f.out);
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[0][1], "year");
  EXPECT_EQ(rows[1][1], "2500");
  EXPECT_EQ(rows[10][1], "2509");
  // Normal quantiles of the forecast error at horizon h: sd sigma at 1,
  // sigma sqrt((1 - 0.25^h) / 0.75) at h.
  for (int h : {1, 10}) {
    const auto& row = rows[static_cast<std::size_t>(h)];
    const double sd = sigma * std::sqrt((1 - std::pow(0.25, h)) / 0.75);
    const double fc = std::stod(row[2]);
    const double w80 = (std::stod(row[4]) - std::stod(row[3])) / 2;
    const double w95 = (std::stod(row[6]) - std::stod(row[5])) / 2;
    EXPECT_NEAR(w80, 1.2816 * sd, 0.15 * 1.2816 * sd) << "horizon " << h;
    EXPECT_NEAR(w95, 1.96 * sd, 0.15 * 1.96 * sd) << "horizon " << h;
    EXPECT_LT(std::stod(row[5]), fc);
    EXPECT_GT(std::stod(row[6]), fc);
  }
}

// Rolling origin: a value planted at a late row changes no fold whose
// scored points all come before the rows it reaches.
TEST(series, rolling_origin_folds_never_see_a_later_row) {
  const int n = 120;
  const std::string plain = ar1_table(3, n, 1);
  // (A value far off, 5 standard deviations, and no more: a quadratic fitted
  // through a wilder one runs off in the recursive forecast of the folds.)
  // Data row 80 (spreadsheet row 82) made wild.
  std::istringstream in{plain};
  std::string planted, line;
  for (int row = 0; std::getline(in, line); ++row)
    planted += (row == 81 ? "1080,6" : line) + "\n";
  ASSERT_NE(planted, plain);
  const std::vector<std::string> args{
      "--lags",
      "2",
      "--tune",
      "--tune-grid",
      "design=0 criterion=1,2 terms=3,6 order=1",
      "--threads",
      "2"};
  std::map<std::string, json> sets[2];
  json origins;
  for (int v = 0; v < 2; ++v) {
    scratch_dir work;
    work.write("s.csv", v ? planted : plain);
    std::vector<std::string> a{"fit", "s.csv"};
    a.insert(a.end(), args.begin(), args.end());
    const auto r = run_in(work, gmdh, a);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("folds of rolling origin"), r.out.npos) << r.out;
    const json j = model_file(work, "s");
    for (const auto& s : j.at("tuning").at("sets"))
      sets[v][s.at("criterion").dump() + "," + s.at("terms").dump()] = s;
    origins = j.at("series").at("origins");
  }
  ASSERT_EQ(origins.size(), 5u);
  // Deck point p is table data row p + 2; the planted row 80 enters
  // points 78 to 80.
  int before = 0, after = 0;
  for (const auto& [key, s] : sets[0]) {
    const auto& e0 = s.at("fold_errors");
    const auto& e1 = sets[1].at(key).at("fold_errors");
    for (std::size_t f = 0; f < origins.size(); ++f) {
      if (origins[f][1].get<int>() <= 78) {
        EXPECT_EQ(e0[f], e1[f]) << key << " fold " << f + 1;
        ++before;
      } else if (e0[f] != e1[f]) {
        ++after;
      }
    }
  }
  EXPECT_GT(before, 0);
  EXPECT_GT(after, 0) << "the planted value changed no fold at all";
}

// A quarterly series, dates on the first of the month, whose law is its
// value a year before: --lags auto finds the season's lag from the clock.
TEST(series, auto_lags_find_the_season_of_the_clock) {
  scratch_dir work;
  normal_source g{5};
  const double pattern[] = {3, -1, 2, -4};
  std::string table = "date,y\n";
  for (int t = 0; t < 80; ++t) {
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-01", 1990 + t / 4,
                  t % 4 * 3 + 1);
    table += std::string{date} + "," +
             fixed(100 + 10 * pattern[t % 4] + 0.2 * g.normal(), 3) + "\n";
  }
  work.write("q.csv", table);
  const auto fit = run_in(work, gmdh, {"fit", "q.csv", "--lags", "auto"});
  ASSERT_EQ(fit.status, 0) << fit.err;
  EXPECT_NE(fit.out.find("period 4; clock \"date\" (months)"), fit.out.npos)
      << fit.out;
  EXPECT_NE(fit.out.find(" lags "), fit.out.npos) << fit.out;
  const json j = model_file(work, "q");
  bool seasonal = false;
  for (const auto& t : j.at("series").at("terms"))
    seasonal = seasonal || t.at("lag") == 4;
  EXPECT_TRUE(seasonal) << j.at("series").at("terms").dump();
  const auto& sets = j.at("tuning").at("sets");
  ASSERT_GT(sets.size(), 4u);
  for (const auto& s : sets) EXPECT_TRUE(s.at("lags").is_string()) << s.dump();
  // The lags fitted are the chosen set's.
  const auto& chosen = sets[j.at("tuning").at("chosen").get<std::size_t>() - 1];
  EXPECT_NE(fit.out.find(" (--lags auto); period 4"), fit.out.npos) << fit.out;
  std::string fitted;
  for (const auto& t : j.at("series").at("terms"))
    fitted += (fitted.empty() ? "" : ",") + t.at("lag").dump();
  // "1-3,12" as "1,2,3,12".
  std::string listed;
  std::istringstream parts{chosen.at("lags").get<std::string>()};
  for (std::string part; std::getline(parts, part, ',');) {
    const auto dash = part.find('-');
    const int lo = std::stoi(part.substr(0, dash));
    const int hi = dash == part.npos ? lo : std::stoi(part.substr(dash + 1));
    for (int l = lo; l <= hi; ++l)
      listed += (listed.empty() ? "" : ",") + std::to_string(l);
  }
  EXPECT_EQ(fitted, listed);
  const auto f = run_in(work, gmdh, {"forecast", "q", "--steps", "4"});
  ASSERT_EQ(f.status, 0) << f.err;
  const auto rows = csv_rows(f.out);
  ASSERT_EQ(rows.size(), 5u);
  const char* dates[] = {"2010-01-01", "2010-04-01", "2010-07-01",
                         "2010-10-01"};
  for (int k = 1; k <= 4; ++k) {
    const auto& row = rows[static_cast<std::size_t>(k)];
    EXPECT_EQ(row[1], dates[k - 1]);
    EXPECT_NEAR(std::stod(row[2]), 100 + 10 * pattern[(k - 1) % 4], 1.5)
        << "step " << k;
  }
}

// y(t) = 0.5 y(t-1) + 2 rain(t), exactly, rain an argument at lag 0.
TEST(series, forecast_with_future_and_without) {
  scratch_dir work;
  normal_source g{11};
  std::string table = "rain,y\n";
  double y = 10;
  std::vector<double> rain;
  for (int t = 0; t < 80; ++t) {
    const double r = std::round(g.uniform() * 100) / 10;
    y = 0.5 * y + 2 * r;
    y = std::round(y * 1000) / 1000;
    table += fixed(r, 1) + "," + fixed(y, 3) + "\n";
  }
  work.write("r.csv", table);
  const auto fit = run_in(
      work, gmdh, {"fit", "r.csv", "--lags", "y:1;rain:0,1", "--terms", "3"});
  ASSERT_EQ(fit.status, 0) << fit.err;
  // Without --future the argument's values past the end are missing.
  const auto none =
      run_in(work, gmdh, {"forecast", "r", "--steps", "3", "-o", "f.csv"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("\"rain\", an argument: its values past the "
                          "table's last row come from --future"),
            none.err.npos)
      << none.err;
  EXPECT_FALSE(work.exists("f.csv"));
  work.write("future.csv", "rain\n1.5\n0\n4\n");
  const auto with = run_in(work, gmdh,
                           {"forecast", "r", "--steps", "3", "--future",
                            "future.csv", "-o", "f.csv"});
  ASSERT_EQ(with.status, 0) << with.err;
  const auto rows = csv_rows(work.read("f.csv"));
  ASSERT_EQ(rows.size(), 4u);
  double expected = y;
  const double future[] = {1.5, 0, 4};
  for (int k = 1; k <= 3; ++k) {
    expected = 0.5 * expected + 2 * future[k - 1];
    EXPECT_NEAR(std::stod(rows[static_cast<std::size_t>(k)][1]), expected, 0.01)
        << "step " << k;
  }
  // An output lag alone needs no --future.
  const auto own = run_in(
      work, gmdh,
      {"fit", "r.csv", "--lags", "y:1-2", "--dir", "own", "--terms", "3"});
  ASSERT_EQ(own.status, 0) << own.err;
  const auto f2 = run_in(work, gmdh, {"forecast", "own", "--steps", "4"});
  ASSERT_EQ(f2.status, 0) << f2.err;
  EXPECT_EQ(csv_rows(f2.out).size(), 5u);
}

struct bad_case {
  const char* name;
  std::string table;
  std::vector<std::string> fit;       // the fit's arguments after the table
  std::vector<std::string> forecast;  // or a forecast's after the run
  std::string message;
};

TEST(series, bad_input_refused_with_nothing_written) {
  const std::string ten = [] {
    std::string s = "y\n";
    for (int t = 0; t < 10; ++t) s += std::to_string(t * t % 7) + "\n";
    return s;
  }();
  const std::vector<bad_case> cases{
      {"lags longer than the table",
       ten,
       {"--lags", "12"},
       {},
       "b.csv: lags \"12\": lag 10 of \"y\" is longer than the table: it "
       "has 10 rows"},
      {"holdout random",
       ten,
       {"--lags", "2", "--holdout", "random"},
       {},
       "--holdout random with --lags: a series is examined on its last rows"},
      {"clock not increasing",
       "date,y\n2001-01,1\n2001-02,2\n2001-04,3\n2001-03,4\n2001-05,5\n"
       "2001-06,6\n",
       {"--lags", "2"},
       {},
       "b.csv: the clock \"date\" is not increasing at row 5"},
      {"future short of the steps",
       "x,y\n1,2\n3,5\n2,4\n5,9\n4,7\n6,11\n"
       "7,14\n3,6\n8,15\n2,5\n9,17\n1,3\n",
       {"--lags", "y:1;x:0", "--terms", "3"},
       {"--steps", "3", "--future", "future.csv"},
       "future.csv: forecast step 3 needs \"x\" at future row 3; the future "
       "rows have 2"},
      {"a missing value",
       "y\n1\n2\nNA\n4\n5\n6\n7\n",
       {"--lags", "2"},
       {},
       "b.csv row 4: a missing value; a series with --lags needs every row"},
      {"auto lags with combi",
       ten,
       {"--lags", "auto", "--algorithm", "combi"},
       {},
       "--lags auto with --algorithm combi: the lags are chosen by the rows "
       "of pairs' rolling-origin fits"},
      {"bad lags",
       ten,
       {"--lags", "1-x"},
       {},
       "--lags \"1-x\": \"1-x\" is not a range of lags"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir work;
    work.write("b.csv", c.table);
    work.write("future.csv", "x\n1\n2\n");
    std::vector<std::string> fit{"fit", "b.csv"};
    fit.insert(fit.end(), c.fit.begin(), c.fit.end());
    const auto r = run_in(work, gmdh, fit);
    if (c.forecast.empty()) {
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(r.err.find(c.message), r.err.npos) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(work.exists("b")) << "a run directory was written";
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> f{"forecast", "b"};
    f.insert(f.end(), c.forecast.begin(), c.forecast.end());
    f.insert(f.end(), {"-o", "out.csv"});
    const auto fr = run_in(work, gmdh, f);
    EXPECT_EQ(fr.status, 1);
    EXPECT_NE(fr.err.find(c.message), fr.err.npos) << fr.err;
    EXPECT_FALSE(work.exists("out.csv"));
  }
}

// --lags auto's models of a difference.

// The values as the table writes them (three decimals).
double written(double v) { return std::stod(fixed(v, 3)); }

// Monthly: y(t) = y(t-12) + e(t), e standard normal, the first year a
// seasonal pattern.
std::vector<double> seasonal_walk(int n) {
  // (Which of the candidates alike within the folds' noise wins depends on
  // the draw: with this seed the seasonal difference is within one standard
  // error and the smallest error of the simplest lags.)
  normal_source g{5};
  const double pattern[] = {3, -1, 2, -4, 5, 0, 1, -2, 4, -3, 2, 0};
  std::vector<double> y;
  for (int t = 0; t < n; ++t)
    y.push_back(
        written(t < 12 ? 100 + 10 * pattern[t]
                       : y[static_cast<std::size_t>(t - 12)] + g.normal()));
  return y;
}

std::string monthly_table(const std::vector<double>& y) {
  std::string s = "date,y\n";
  for (std::size_t t = 0; t < y.size(); ++t) {
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d",
                  1990 + static_cast<int>(t) / 12,
                  static_cast<int>(t) % 12 + 1);
    s += std::string{date} + "," + fixed(y[t], 3) + "\n";
  }
  return s;
}

TEST(series, the_seasonal_naive_law_modelled_by_its_seasonal_difference) {
  scratch_dir work;
  const int n = 144;
  const std::vector<double> y = seasonal_walk(n);
  work.write("s.csv", monthly_table(y));
  const auto fit = run_in(work, gmdh, {"fit", "s.csv", "--lags", "auto"});
  ASSERT_EQ(fit.status, 0) << fit.err;
  EXPECT_NE(fit.out.find("period 12; clock \"date\" (months), never an "
                         "argument; the model is of the difference \"y\" "
                         "less \"y[t-12]\", added back to forecast and "
                         "predict\n"),
            fit.out.npos)
      << fit.out;
  const json j = json::parse(work.read("s/model.json"));
  EXPECT_EQ(j.at("series").at("difference"), 12);
  const auto f = run_in(work, gmdh, {"forecast", "s"});
  ASSERT_EQ(f.status, 0) << f.err;
  const auto rows = csv_rows(f.out);
  ASSERT_EQ(rows.size(), 13u);
  // The law's best forecast is the last season again; its noise is 1.
  for (std::size_t k = 1; k <= 12; ++k) {
    const double naive = y[static_cast<std::size_t>(n) - 13 + k];
    EXPECT_NEAR(std::stod(rows[k][2]), naive, 1.5) << "step " << k;
    EXPECT_LT(std::stod(rows[k][5]), std::stod(rows[k][2]));
    EXPECT_GT(std::stod(rows[k][6]), std::stod(rows[k][2]));
  }
}

// Yearly: steps d(t) = y(t) - y(t-1) = 1 + 0.7 (d(t-1) - 1) + e(t), a
// trend of 1 a year with autoregressive steps (noise 0.3).
TEST(series, a_trend_with_autoregressive_steps_modelled_by_its_first) {
  scratch_dir work;
  normal_source g{3};
  const int n = 120;
  std::vector<double> y{0, 1};
  for (int t = 2; t < n; ++t) {
    const double d = y[y.size() - 1] - y[y.size() - 2];
    y.push_back(written(y.back() + 1 + 0.7 * (d - 1) + 0.3 * g.normal()));
  }
  std::string table = "year,y\n";
  for (int t = 0; t < n; ++t)
    table += std::to_string(1900 + t) + "," +
             fixed(y[static_cast<std::size_t>(t)], 3) + "\n";
  work.write("t.csv", table);
  const auto fit = run_in(work, gmdh, {"fit", "t.csv", "--lags", "auto"});
  ASSERT_EQ(fit.status, 0) << fit.err;
  EXPECT_NE(fit.out.find("the model is of the difference \"y\" less "
                         "\"y[t-1]\""),
            fit.out.npos)
      << fit.out;
  EXPECT_EQ(
      json::parse(work.read("t/model.json")).at("series").at("difference"), 1);
  const auto f = run_in(work, gmdh, {"forecast", "t", "--steps", "10"});
  ASSERT_EQ(f.status, 0) << f.err;
  const auto rows = csv_rows(f.out);
  ASSERT_EQ(rows.size(), 11u);
  // The law's forecast: the last step decaying to the trend's 1 a year.
  double level = y.back(), step = y[n - 1] - y[n - 2];
  for (std::size_t k = 1; k <= 10; ++k) {
    step = 1 + 0.7 * (step - 1);
    level += step;
    EXPECT_NEAR(std::stod(rows[k][2]), level,
                1.0 + 0.3 * static_cast<double>(k))
        << "step " << k;
  }
}

TEST(series, added_back_by_forecast_predict_and_the_exports) {
  scratch_dir work;
  const int n = 144;
  const std::vector<double> y = seasonal_walk(n);
  work.write("s.csv", monthly_table(y));
  ASSERT_EQ(run_in(work, gmdh, {"fit", "s.csv", "--lags", "auto"}).status, 0);
  const json j = json::parse(work.read("s/model.json"));
  ASSERT_EQ(j.at("series").at("difference"), 12);
  // One row of the terms' values past the table's end: the forecast's
  // first step.
  std::string head, row;
  for (const json& term : j.at("series").at("terms")) {
    const int lag = term.at("lag").get<int>();
    head += (head.empty() ? "" : ",") + term.at("column").get<std::string>() +
            "[t-" + std::to_string(lag) + "]";
    row += (row.empty() ? "" : ",") +
           fixed(y[static_cast<std::size_t>(n - lag)], 3);
  }
  work.write("next.csv", head + "\n" + row + "\n");
  const auto f = run_in(work, gmdh, {"forecast", "s", "--steps", "1"});
  ASSERT_EQ(f.status, 0) << f.err;
  const double forecast = std::stod(csv_rows(f.out).at(1).at(2));
  const auto p = run_in(work, gmdh, {"predict", "s", "next.csv"});
  ASSERT_EQ(p.status, 0) << p.err;
  const auto prows = csv_rows(p.out);
  ASSERT_EQ(prows.size(), 2u) << p.out;
  std::size_t at = 0;
  while (at < prows[0].size() && prows[0][at] != "y (model)") ++at;
  ASSERT_LT(at, prows[0].size()) << p.out;
  const double predicted = std::stod(prows[1][at]);
  EXPECT_NEAR(predicted, forecast, 1e-9 * std::fabs(forecast)) << p.out;
  // Far from the model's own value (the difference), near the season's.
  EXPECT_NEAR(predicted, y[static_cast<std::size_t>(n - 12)], 1.5);
  // Without y[t-12] predict cannot add it back.
  std::string short_head, short_row;
  {
    const auto h = csv_rows(head).at(0), r = csv_rows(row).at(0);
    for (std::size_t k = 0; k < h.size(); ++k)
      if (h[k] != "y[t-12]") {
        short_head += (short_head.empty() ? "" : ",") + h[k];
        short_row += (short_row.empty() ? "" : ",") + r[k];
      }
  }
  work.write("short.csv", short_head + "\n" + short_row + "\n");
  const auto ps = run_in(work, gmdh, {"predict", "s", "short.csv"});
  EXPECT_EQ(ps.status, 1);
  EXPECT_NE(ps.err.find("short.csv row 1: no column \"y[t-12]\"; the model is "
                        "of the difference \"y\" less it, which predict adds "
                        "back"),
            ps.err.npos)
      << ps.err;
  // Every export takes y[t-12] and adds it back (each run in its
  // interpreter by export-test.py); the Python one run here on the row.
  const auto raw = run_in(work, gmdh, {"predict", "s", "next.csv", "--raw"});
  ASSERT_EQ(raw.status, 0) << raw.err;
  const std::string want = csv_rows(raw.out).at(1).at(at);
  for (const char* lang : {"python", "r", "c", "sql", "spreadsheet"}) {
    const auto e =
        run_in(work, gmdh, {"export", "s", "--to", lang, "-o", "model.out"});
    EXPECT_EQ(e.status, 0) << lang << ": " << e.err;
    EXPECT_NE(work.read("model.out").find("y[t-12]"), std::string::npos)
        << lang;
  }
  ASSERT_EQ(run_in(work, gmdh, {"export", "s", "--to", "python", "-o", "m.py"})
                .status,
            0);
  const auto py =
      run_in(work, "/usr/bin/python3",
             {"-c",
              "import csv, m\n"
              "row = next(csv.DictReader(open('next.csv')))\n"
              "print(repr(m.predict(*[float(row[a]) for a in m.ARGUMENTS])))"});
  ASSERT_EQ(py.status, 0) << py.err;
  EXPECT_EQ(std::stod(py.out), std::stod(want)) << py.out << " " << want;
}

// y(t) = 1.3 y(t-1) exactly: every recursive forecast of the folds grows
// past the fitted rows' range by more than its width, and the tuning
// scores no set.
TEST(series, a_forecast_running_away_fails_its_set) {
  scratch_dir work;
  std::string table = "y\n";
  double y = 1;
  for (int t = 0; t < 48; ++t, y *= 1.3) table += fixed(y, 3) + "\n";
  work.write("x.csv", table);
  const auto r = run_in(work, gmdh,
                        {"fit", "x.csv", "--lags", "2", "--tune", "--tune-grid",
                         "design=0 criterion=1 terms=3 order=1"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.err.find("--tune: no option set of the grid gave a model on "
                       "every fold"),
            r.err.npos)
      << r.err;
  EXPECT_FALSE(work.exists("x"));
}

}  // namespace
