// --lags auto's models of a difference through the real program: a series
// whose law is the seasonal naive forecast plus noise modelled by its
// seasonal difference, a trend with autoregressive steps by its first
// difference, the difference added back alike by gmdh forecast and gmdh
// predict (and refused by the exports, which do not add it), and a
// recursive forecast running away failing its set in the tuning.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using testing_support::run_in;
using testing_support::scratch_dir;
using json = nlohmann::json;

const std::string gmdh = GMDH_PATH;

// splitmix64 and Box-Muller: the same numbers everywhere.
struct normal_source {
  std::uint64_t state;
  double uniform() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) * 0x1.0p-53;
  }
  double normal() {
    const double r = std::sqrt(-2.0 * std::log(uniform()));
    return r * std::cos(6.283185307179586 * uniform());
  }
};

std::string fixed(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// The values as the table writes them (three decimals).
double written(double v) { return std::stod(fixed(v)); }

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
    s += std::string{date} + "," + fixed(y[t]) + "\n";
  }
  return s;
}

TEST(difference, the_seasonal_naive_law_modelled_by_its_seasonal_difference) {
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
TEST(difference, a_trend_with_autoregressive_steps_modelled_by_its_first) {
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
             fixed(y[static_cast<std::size_t>(t)]) + "\n";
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

TEST(difference, added_back_by_forecast_and_predict_and_refused_by_exports) {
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
    row +=
        (row.empty() ? "" : ",") + fixed(y[static_cast<std::size_t>(n - lag)]);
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
  for (const char* lang : {"python", "r", "c", "sql", "spreadsheet"}) {
    const auto e =
        run_in(work, gmdh, {"export", "s", "--to", lang, "-o", "model.out"});
    EXPECT_EQ(e.status, 1) << lang;
    EXPECT_NE(e.err.find("s: the model is of the difference \"y\" less "
                         "\"y[t-12]\", which gmdh forecast and gmdh predict "
                         "add back and an export does not"),
              e.err.npos)
        << lang << ": " << e.err;
    EXPECT_FALSE(work.exists("model.out")) << lang;
  }
}

// y(t) = 1.3 y(t-1) exactly: every recursive forecast of the folds grows
// past the fitted rows' range by more than its width, and the tuning
// scores no set.
TEST(difference, a_forecast_running_away_fails_its_set) {
  scratch_dir work;
  std::string table = "y\n";
  double y = 1;
  for (int t = 0; t < 48; ++t, y *= 1.3) table += fixed(y) + "\n";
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
