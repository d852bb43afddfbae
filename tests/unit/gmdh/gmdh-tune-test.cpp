// gmdh fit --tune on seeded tables of one law: the set with the smallest
// cross-validated error is chosen and beats the defaults on the examination
// points; the examination points never enter a tuning run; the thread count
// changes no byte; the tuning runs' decks are the deck builder's; the record
// in model.json is checked when read and shown on the page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "model.h"
#include "model_json_reference.h"
#include "run_program.h"
#include "table.h"
#include "tune.h"

namespace {

using testing_support::run_in;
using testing_support::scratch_dir;
namespace fs = std::filesystem;

const std::string gmdh = GMDH_PATH;

// A narrowed grid that holds the defaults and a better set.
const std::string grid = "design=0,1 criterion=1,2 terms=6 order=1";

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

// y = 1 + 2 x1 - 3 x2 x3 + 0.5 x4^2 + 0.1 e, x5 noise; three decimals.
// Rows from `wreck_from` on (spreadsheet rows from wreck_from + 2) hold
// values no fit could follow.
std::string law_table(std::uint64_t seed, int n, int wreck_from = -1) {
  normal_source g{seed};
  std::ostringstream s;
  s << "x1,x2,x3,x4,x5,y\n";
  char buf[32];
  for (int p = 0; p < n; ++p) {
    double x[5];
    for (double& v : x) v = std::round(g.normal() * 1000) / 1000;
    double y =
        1 + 2 * x[0] - 3 * x[1] * x[2] + 0.5 * x[3] * x[3] + 0.1 * g.normal();
    if (wreck_from >= 0 && p >= wreck_from) {
      x[1] = (p % 2 ? 999.5 : -999.5);
      y = (p % 3 ? 99999 : -99999);
    }
    for (double v : x) {
      std::snprintf(buf, sizeof buf, "%.3f,", v);
      s << buf;
    }
    std::snprintf(buf, sizeof buf, "%.3f\n", y);
    s << buf;
  }
  return s.str();
}

constexpr int rows = 90;  // 45 training, 30 checking, 15 examination points

nlohmann::json model_file(const scratch_dir& work, const std::string& run) {
  return nlohmann::json::parse(work.read(run + "/model.json"));
}

double examination_error(const scratch_dir& work, const std::string& run) {
  const std::string file = work.read(run + "/model.json");
  const gmdh::model m = gmdh::parse_model_json(file, run);
  // The tuning record too is written as the reference writer writes it.
  EXPECT_TRUE(testing_support::reference_model_json(m) == file);
  return gmdh::sample_errors(m).at(2).rms;
}

std::vector<std::string> tune_args(const std::string& run,
                                   std::vector<std::string> more = {}) {
  std::vector<std::string> a{"fit",    "t.csv",       "--dir", run,
                             "--tune", "--tune-grid", grid};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

TEST(tune, chooses_the_smallest_cross_validated_error_and_beats_the_defaults) {
  scratch_dir work;
  work.write("t.csv", law_table(11, rows));
  const auto tuned = run_in(work, gmdh, tune_args("tuned"));
  ASSERT_EQ(tuned.status, 0) << tuned.err;
  const auto plain = run_in(work, gmdh, {"fit", "t.csv", "--dir", "plain"});
  ASSERT_EQ(plain.status, 0) << plain.err;

  const auto j = model_file(work, "tuned");
  const auto& t = j.at("tuning");
  EXPECT_EQ(t.at("grid"), "design=0,1 criterion=1,2 terms=6 order=1");
  EXPECT_EQ(t.at("folds"), 5);
  EXPECT_EQ(t.at("seed"), 1);
  ASSERT_EQ(t.at("sets").size(), 4u);
  const auto& chosen = t.at("sets").at(t.at("chosen").get<std::size_t>() - 1);
  for (const auto& s : t.at("sets")) {
    EXPECT_LE(chosen.at("cv_error").get<double>(),
              s.at("cv_error").get<double>());
    ASSERT_EQ(s.at("fold_errors").size(), 5u);
    double sum = 0;
    for (const auto& e : s.at("fold_errors")) sum += e.get<double>();
    EXPECT_EQ(s.at("cv_error").get<double>(), sum / 5);
    // The spread: the sample standard deviation of the fold errors (over
    // k - 1 = 4), recomputed here from them.
    double sq = 0;
    for (const auto& e : s.at("fold_errors"))
      sq += (e.get<double>() - sum / 5) * (e.get<double>() - sum / 5);
    EXPECT_GT(sq, 0) << "folds of equal errors cannot tell k from k - 1";
    EXPECT_DOUBLE_EQ(s.at("spread").get<double>(), std::sqrt(sq / 4))
        << s.dump();
  }
  // The chosen set is what was fitted, and it is not the defaults.
  EXPECT_EQ(j.at("options").at("design"), chosen.at("design"));
  EXPECT_EQ(j.at("options").at("criterion"), chosen.at("criterion"));
  EXPECT_NE(
      chosen.at("design").get<int>() * 10 + chosen.at("criterion").get<int>(),
      1);
  EXPECT_LT(examination_error(work, "tuned"), examination_error(work, "plain"));
  EXPECT_NE(tuned.out.find("Tuning: 4 option sets"), std::string::npos)
      << tuned.out;
  EXPECT_NE(tuned.out.find("Chosen: design "), std::string::npos) << tuned.out;
  EXPECT_NE(
      tuned.out.find("the defaults (design 0, criterion 1, terms 6, order 1)"),
      std::string::npos);

  // The page shows the table with the chosen set marked, and the sentence.
  const auto page = run_in(work, gmdh, {"report", "tuned"});
  ASSERT_EQ(page.status, 0) << page.err;
  const std::string html = work.read("tuned/report.html");
  EXPECT_NE(html.find("<section id=\"tuning\">"), std::string::npos);
  EXPECT_NE(html.find("<tr class=\"final\"><td>" +
                      std::to_string(t.at("chosen").get<int>()) + "</td>"),
            std::string::npos);
  EXPECT_NE(html.find("Chosen: design "), std::string::npos);
}

// A table beyond the package's tables: every tuning run takes the fit's
// limits, so every set gets a finite error.
TEST(tune, a_table_of_600_points_scores_every_set) {
  scratch_dir work;
  work.write("t.csv", law_table(5, 600));
  const auto tuned = run_in(work, gmdh, tune_args("big"));
  ASSERT_EQ(tuned.status, 0) << tuned.err;
  const auto j = model_file(work, "big");
  const auto& sets = j.at("tuning").at("sets");
  ASSERT_EQ(sets.size(), 4u);
  for (const auto& s : sets)
    EXPECT_TRUE(std::isfinite(s.at("cv_error").get<double>())) << s.dump();
}

TEST(tune, examination_points_never_enter_a_tuning_run) {
  scratch_dir work;
  work.write("t.csv", law_table(11, rows));
  work.write("wrecked.csv", law_table(11, rows, 75));
  // The table's order, so that the wrecked last rows are the examination
  // points.
  auto clean = tune_args("clean");
  clean.insert(clean.end(), {"--holdout", "last"});
  ASSERT_EQ(run_in(work, gmdh, clean).status, 0);
  auto args = tune_args("wrecked");
  args[1] = "wrecked.csv";
  args.insert(args.end(), {"--holdout", "last"});
  const auto r = run_in(work, gmdh, args);
  ASSERT_EQ(r.status, 0) << r.err;
  // The folds, every error of every fold, the choice: all the same.
  EXPECT_EQ(model_file(work, "wrecked").at("tuning").dump(),
            model_file(work, "clean").at("tuning").dump());
  // The final fit does see the examination points: they do wreck its error
  // there.
  EXPECT_GT(examination_error(work, "wrecked"),
            100 * examination_error(work, "clean"));
}

std::vector<std::string> files_of(const scratch_dir& work,
                                  const std::string& run) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator{work.path() + "/" + run})
    out.push_back(e.path().filename().string() + "\n" +
                  work.read(run + "/" + e.path().filename().string()));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(tune, one_and_seven_threads_give_the_same_bytes) {
  scratch_dir work;
  work.write("t.csv", law_table(12, rows));
  const auto one =
      run_in(work, gmdh, tune_args("one", {"--threads", "1", "--seed", "7"}));
  const auto seven =
      run_in(work, gmdh, tune_args("seven", {"--threads", "7", "--seed", "7"}));
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(seven.status, 0) << seven.err;
  EXPECT_EQ(files_of(work, "one"), files_of(work, "seven"));
  EXPECT_EQ(one.out.substr(0, one.out.find("Files written")),
            seven.out.substr(0, seven.out.find("Files written")));
  EXPECT_EQ(model_file(work, "one").at("tuning").at("seed"), 7);
}

TEST(tune, folds_are_dealt_evenly_by_the_seed) {
  const auto a = gmdh::deal_folds(23, 5, 1);
  std::vector<int> size(6, 0);
  for (int f : a) ++size.at(static_cast<std::size_t>(f));
  EXPECT_EQ(size, (std::vector<int>{0, 5, 5, 5, 4, 4}));
  EXPECT_EQ(a, gmdh::deal_folds(23, 5, 1));
  EXPECT_NE(a, gmdh::deal_folds(23, 5, 2));
}

// A tuning record that does not agree with the run is refused when read.
TEST(tune, model_json_with_a_tuning_record_at_odds_with_the_run_is_refused) {
  scratch_dir work;
  work.write("t.csv", law_table(11, 40));
  ASSERT_EQ(run_in(work, gmdh, tune_args("run")).status, 0);
  const std::string good = work.read("run/model.json");
  ASSERT_NO_THROW(gmdh::parse_model_json(good, "model.json"));
  struct damage {
    const char* key;
    nlohmann::json value;
  };
  for (const damage& d : {damage{"chosen", 0}, damage{"chosen", 5},
                          damage{"folds", 1}, damage{"folds", 41},
                          damage{"fold_of_point", nlohmann::json::array({0})},
                          damage{"seed", -1}}) {
    auto j = nlohmann::json::parse(good);
    j["tuning"][d.key] = d.value;
    EXPECT_THROW(gmdh::parse_model_json(j.dump(), "model.json"),
                 gmdh::input_error)
        << d.key << " " << d.value;
  }
  // The chosen set must be the one the run was made with.
  auto j = nlohmann::json::parse(good);
  auto& chosen =
      j["tuning"]["sets"][j["tuning"]["chosen"].get<std::size_t>() - 1];
  chosen["terms"] = 5;
  EXPECT_THROW(gmdh::parse_model_json(j.dump(), "model.json"),
               gmdh::input_error);
}

}  // namespace
