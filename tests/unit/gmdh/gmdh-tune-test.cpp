// gmdh fit --tune on seeded tables of one law: the set chosen by the
// one-standard-error rule, worked out again from the fold errors, on tables
// where the defaults, the simplest set within one standard error or the best
// alone is chosen; the rule and the table on records made by hand; the
// examination points never enter a tuning run; the thread count changes no
// byte; the record in model.json is checked when read and shown on the page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "model.h"
#include "model_json_reference.h"
#include "normal_source.h"
#include "number_text.h"
#include "run_files.h"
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

using testing_support::normal_source;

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
  const gmdh::model m = gmdh::parse_model_json(
      file, run, testing_support::dir_companions(work.path() + "/" + run));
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

// The one-standard-error rule worked out here from the fold errors alone:
// mean, spread over k - 1, the best's standard error spread / sqrt(k), the
// sets within it, and of those the defaults or else the simplest (fewest
// terms, lowest order, design 0, lowest criterion).
struct recomputed {
  std::vector<double> mean, spread;
  std::vector<bool> within;
  std::size_t best = 0;
  double se = 0;
  std::size_t chosen = 0;
};

bool is_defaults(int design, int criterion, int terms, int order) {
  return design == 0 && criterion == 1 && terms == 6 && order == 1;
}

recomputed recompute(const nlohmann::json& sets, int k) {
  recomputed r;
  for (const auto& s : sets) {
    double sum = 0;
    for (const auto& e : s.at("fold_errors")) sum += e.get<double>();
    const double mean = sum / k;
    double sq = 0;
    for (const auto& e : s.at("fold_errors"))
      sq += (e.get<double>() - mean) * (e.get<double>() - mean);
    r.mean.push_back(mean);
    r.spread.push_back(std::sqrt(sq / (k - 1)));
  }
  for (std::size_t i = 1; i < r.mean.size(); ++i)
    if (r.mean[i] < r.mean[r.best]) r.best = i;
  r.se = r.spread[r.best] / std::sqrt(static_cast<double>(k));
  const auto key = [&](std::size_t i) {
    const auto& s = sets.at(i);
    return std::vector<int>{s.at("terms").get<int>(), s.at("order").get<int>(),
                            s.at("design").get<int>(),
                            s.at("criterion").get<int>()};
  };
  for (std::size_t i = 0; i < r.mean.size(); ++i)
    r.within.push_back(r.mean[i] <= r.mean[r.best] + r.se);
  bool any = false;
  for (std::size_t i = 0; i < r.mean.size(); ++i) {
    if (!r.within[i]) continue;
    const auto& s = sets.at(i);
    if (is_defaults(s.at("design"), s.at("criterion"), s.at("terms"),
                    s.at("order"))) {
      r.chosen = i;
      any = true;
      break;
    }
    if (!any || key(i) < key(r.chosen)) r.chosen = i;
    any = true;
  }
  return r;
}

std::string words_of(const nlohmann::json& s) {
  return "design " + s.at("design").dump() + ", criterion " +
         s.at("criterion").dump() + ", terms " + s.at("terms").dump() +
         ", order " + s.at("order").dump();
}

// Real fits whose tuning lands on each branch of the rule.
struct rule_case {
  const char* name;
  std::uint64_t table_seed;
  const char* grid;
  enum { defaults_within, simplest_within, best_alone } kind;
  std::size_t sets;  // in the grid
};

const rule_case rule_cases[] = {
    // The defaults 1.076, the best 0.945 with a standard error of 0.144.
    {"defaults_within_one_se", 13, "design=0 criterion=1,2 terms=6 order=1,3",
     rule_case::defaults_within, 4},
    // The defaults 0.883, the best 0.846 with 5 terms, simpler than them.
    {"defaults_within_one_se_of_a_simpler_best", 15,
     "design=0 criterion=1,2,3,4 terms=5,6 order=1", rule_case::defaults_within,
     8},
    // design 1 with criterion 2 the best, criterion 1 within and simpler.
    {"simplest_within_one_se", 11, "design=0,1 criterion=1,2 terms=6 order=1",
     rule_case::simplest_within, 4},
    // criterion 2 and order 3 alone within one standard error.
    {"the_best_alone", 14, "design=0 criterion=1,2 terms=6 order=1,3",
     rule_case::best_alone, 4},
};

TEST(tune, chooses_by_the_one_standard_error_rule_and_says_so) {
  for (const rule_case& c : rule_cases) {
    SCOPED_TRACE(c.name);
    scratch_dir work;
    work.write("t.csv", law_table(c.table_seed, rows));
    auto args = tune_args("tuned");
    args.back() = c.grid;
    const auto tuned = run_in(work, gmdh, args);
    ASSERT_EQ(tuned.status, 0) << tuned.err;

    const auto j = model_file(work, "tuned");
    const auto& t = j.at("tuning");
    EXPECT_EQ(t.at("grid"), c.grid);
    EXPECT_EQ(t.at("folds"), 5);
    EXPECT_EQ(t.at("seed"), 1);
    const auto& sets = t.at("sets");
    ASSERT_EQ(sets.size(), c.sets);
    for (const auto& s : sets) ASSERT_EQ(s.at("fold_errors").size(), 5u);
    const recomputed r = recompute(sets, 5);
    for (std::size_t i = 0; i < sets.size(); ++i) {
      const auto& s = sets[i];
      EXPECT_EQ(s.at("cv_error").get<double>(), r.mean[i]) << s.dump();
      EXPECT_GT(r.spread[i], 0) << "equal fold errors cannot tell k - 1";
      EXPECT_DOUBLE_EQ(s.at("spread").get<double>(), r.spread[i]) << s.dump();
      EXPECT_EQ(s.at("within_one_se").get<bool>(), r.within[i]) << s.dump();
      // The record is in the table's order: by error, smallest first.
      if (i) {
        EXPECT_LE(r.mean[i - 1], r.mean[i]);
      }
    }
    EXPECT_EQ(r.best, 0u);
    EXPECT_DOUBLE_EQ(t.at("standard_error").get<double>(), r.se);
    ASSERT_EQ(t.at("chosen").get<std::size_t>(), r.chosen + 1);
    const auto& chosen = sets.at(r.chosen);
    // The chosen set is what was fitted.
    for (const char* o : {"design", "criterion", "terms", "order"})
      EXPECT_EQ(j.at("options").at(o), chosen.at(o)) << o;
    int within = 0;
    for (bool w : r.within) within += w ? 1 : 0;
    const bool defaults_chosen =
        is_defaults(chosen.at("design"), chosen.at("criterion"),
                    chosen.at("terms"), chosen.at("order"));
    const std::string se = gmdh::six_digits(r.se);
    const std::string mean_of_best = gmdh::six_digits(r.mean[0]);
    const std::string mean_chosen = gmdh::six_digits(r.mean[r.chosen]);
    std::string sentence;
    switch (c.kind) {
      case rule_case::defaults_within:
        EXPECT_TRUE(defaults_chosen);
        EXPECT_NE(r.chosen, r.best);
        sentence =
            "The defaults (design 0, criterion 1, terms 6, order 1) "
            "are within one standard error of the best (" +
            mean_chosen + " against " + mean_of_best + " for " +
            words_of(sets[0]) + ", standard error " + se + "): kept.";
        break;
      case rule_case::simplest_within:
        EXPECT_FALSE(defaults_chosen);
        EXPECT_NE(r.chosen, r.best);
        sentence = "Chosen: " + words_of(chosen) + ", the simplest of the " +
                   std::to_string(within) +
                   " sets within one standard error of the best (" +
                   mean_chosen + " against " + mean_of_best + " for " +
                   words_of(sets[0]) + ", standard error " + se + ")";
        // The tuned model beats the defaults on the examination points.
        {
          const auto plain =
              run_in(work, gmdh, {"fit", "t.csv", "--dir", "plain"});
          ASSERT_EQ(plain.status, 0) << plain.err;
          EXPECT_LT(examination_error(work, "tuned"),
                    examination_error(work, "plain"));
        }
        break;
      case rule_case::best_alone:
        EXPECT_FALSE(defaults_chosen);
        EXPECT_EQ(r.chosen, r.best);
        EXPECT_EQ(within, 1);
        sentence = "Chosen: " + words_of(chosen) +
                   ", the smallest cross-validated error of the " +
                   std::to_string(c.sets) + " sets, " + mean_chosen +
                   " (spread " + gmdh::six_digits(r.spread[0]) +
                   " over 5 folds, standard error " + se +
                   "), the only set within one standard error of it";
        break;
    }
    EXPECT_NE(tuned.out.find(sentence), std::string::npos) << sentence << "\n"
                                                           << tuned.out;
    EXPECT_NE(tuned.out.find("Tuning: " + std::to_string(c.sets) +
                             " option sets (grid \"" + c.grid + "\")"),
              std::string::npos);
    EXPECT_NE(tuned.out.find("divided by the square root of 5, here " + se),
              std::string::npos)
        << tuned.out;
    // The table of the summary: a row per set in the record's order (by
    // error), "yes" on those within one standard error, the chosen and the
    // defaults marked.
    std::istringstream lines{tuned.out};
    std::string line;
    while (std::getline(lines, line) && line.find("  rank ") != 0) {
    }
    EXPECT_EQ(line,
              "  rank design criterion terms order CV error (RMS)   spread "
              "within 1 SE");
    for (std::size_t i = 0; i < sets.size(); ++i) {
      ASSERT_TRUE(std::getline(lines, line));
      std::istringstream cells{line};
      std::string rank, design, criterion, terms, order, error, spread, yes;
      cells >> rank >> design >> criterion >> terms >> order >> error >> spread;
      const auto& s = sets[i];
      EXPECT_EQ(rank, std::to_string(i + 1)) << line;
      EXPECT_EQ(design + criterion + terms + order,
                s.at("design").dump() + s.at("criterion").dump() +
                    s.at("terms").dump() + s.at("order").dump())
          << line;
      EXPECT_EQ(error, gmdh::six_digits(r.mean[i])) << line;
      std::string rest;
      std::getline(cells, rest);
      const bool defaults = is_defaults(s.at("design"), s.at("criterion"),
                                        s.at("terms"), s.at("order"));
      std::string marks = i == r.chosen ? "chosen" : "";
      if (defaults) marks += i == r.chosen ? ", the defaults" : "the defaults";
      std::string expected = r.within[i] ? "yes" : "";
      if (!marks.empty()) expected += (r.within[i] ? "  " : "") + marks;
      // The cells after the spread, the padding of the columns aside.
      const auto first = rest.find_first_not_of(' ');
      EXPECT_EQ(first == std::string::npos ? "" : rest.substr(first), expected)
          << line;
    }

    // The page shows the same table with the chosen row marked, and the
    // sentence.
    const auto page = run_in(work, gmdh, {"report", "tuned"});
    ASSERT_EQ(page.status, 0) << page.err;
    const std::string html = work.read("tuned/report.html");
    EXPECT_NE(html.find("<section id=\"tuning\">"), std::string::npos);
    EXPECT_NE(
        html.find("<tr class=\"final\"><td>" + std::to_string(r.chosen + 1) +
                  "</td><td>" + chosen.at("design").dump() + "</td><td>" +
                  chosen.at("criterion").dump() + "</td>"),
        std::string::npos);
    std::string first_row = "<tbody>\n";
    first_row += r.chosen == 0 ? "<tr class=\"final\">" : "<tr>";
    first_row += "<td>1</td><td>" + sets[0].at("design").dump() + "</td><td>" +
                 sets[0].at("criterion").dump() + "</td><td>" +
                 sets[0].at("terms").dump() + "</td><td>" +
                 sets[0].at("order").dump() + "</td><td>" + mean_of_best +
                 "</td><td>" + gmdh::six_digits(r.spread[0]) +
                 "</td><td>yes</td>";
    const auto section = html.find("<section id=\"tuning\">");
    EXPECT_NE(html.find(first_row, section), std::string::npos) << first_row;
    EXPECT_NE(html.find(sentence), std::string::npos) << sentence;
  }
}

// Records made by hand, five folds.  The best set's fold errors 1..5: mean
// 3, spread sqrt(10 / 4) = 1.58114, standard error sqrt(2.5 / 5) = 0.707107,
// so within one standard error means a mean of at most 3.707107.  The other
// sets have equal fold errors: 3.5 and 3.6875 lie within (3.6875 would not
// with the spread over k, standard error 0.632456), 3.75 and 4 outside (3.75
// would be within with the spread not divided by sqrt(5)).
struct hand_set {
  int design, criterion, terms, order;
  double mean;  // each fold's error; 0: the folds 1..5; NaN: a failed fold
};

constexpr double failed = std::numeric_limits<double>::quiet_NaN();

gmdh::tuning hand_record(const std::vector<hand_set>& sets) {
  gmdh::tuning t;
  t.folds = 5;
  for (const hand_set& h : sets) {
    gmdh::tuned_set s;
    s.design = h.design;
    s.criterion = h.criterion;
    s.terms = h.terms;
    s.order = h.order;
    s.fold_errors = h.mean == 0 ? std::vector<double>{1, 2, 3, 4, 5}
                                : std::vector<double>(5, h.mean);
    if (std::isnan(h.mean)) s.fold_errors = {1, 1, failed, 1, 1};
    gmdh::score_folds(s);
    t.sets.push_back(s);
  }
  return t;
}

struct hand_case {
  const char* name;
  std::vector<hand_set> sets;  // the best first
  std::vector<bool> within;
  int chosen;
};

const hand_case hand_cases[] = {
    {"the defaults within, a simpler set too: the defaults",
     {{1, 2, 6, 3, 0},
      {0, 1, 6, 1, 3.6875},
      {0, 1, 4, 1, 3.5},
      {0, 2, 3, 0, 3.75}},
     {true, true, true, false},
     1},
    {"the defaults outside: the simplest within, not the best",
     {{1, 2, 6, 3, 0},
      {1, 8, 5, 3, 3.5},
      {0, 1, 4, 1, 3.6875},
      {0, 1, 3, 0, 3.75},
      {0, 1, 6, 1, 4}},
     {true, true, true, false, false},
     2},
    {"fewest terms first",
     {{1, 1, 6, 3, 0}, {0, 1, 5, 0, 3.5}, {1, 8, 4, 3, 3.6875}},
     {true, true, true},
     2},
    {"then the lowest order",
     {{1, 1, 6, 3, 0}, {0, 1, 4, 3, 3.5}, {1, 8, 4, 1, 3.6875}},
     {true, true, true},
     2},
    {"then design 0",
     {{1, 1, 6, 3, 0}, {1, 1, 4, 1, 3.5}, {0, 8, 4, 1, 3.6875}},
     {true, true, true},
     2},
    {"then the lowest criterion",
     {{1, 1, 6, 3, 0}, {0, 5, 4, 1, 3.5}, {0, 2, 4, 1, 3.6875}},
     {true, true, true},
     2},
    {"the best alone within; a failed fold is never within",
     {{1, 2, 6, 3, 0},
      {0, 1, 6, 1, 3.75},
      {0, 1, 3, 0, 4},
      {0, 1, 3, 0, failed}},
     {true, false, false, false},
     0},
    {"the defaults the best",
     {{0, 1, 6, 1, 0}, {0, 1, 4, 1, 3.5}},
     {true, true},
     0},
};

TEST(tune, the_rule_on_records_made_by_hand) {
  for (const hand_case& c : hand_cases) {
    SCOPED_TRACE(c.name);
    const gmdh::tuning t = hand_record(c.sets);
    EXPECT_EQ(t.sets[0].cv_error, 3.0);
    EXPECT_DOUBLE_EQ(t.sets[0].spread, std::sqrt(2.5));
    EXPECT_EQ(gmdh::best_set(t), 0);
    EXPECT_DOUBLE_EQ(gmdh::standard_error(t), std::sqrt(0.5));
    for (std::size_t i = 0; i < c.sets.size(); ++i)
      EXPECT_EQ(gmdh::within_one_se(t, t.sets[i]), c.within[i]) << i;
    EXPECT_EQ(gmdh::choose_set(t), c.chosen);
  }
  // Equal fold errors: a standard error of 0, an equal mean within.
  gmdh::tuning t =
      hand_record({{1, 2, 6, 3, 2}, {0, 1, 4, 1, 2}, {0, 1, 3, 1, 2.0625}});
  EXPECT_EQ(gmdh::standard_error(t), 0.0);
  EXPECT_EQ(gmdh::choose_set(t), 1);
  EXPECT_FALSE(gmdh::within_one_se(t, t.sets[2]));
}

// The table of a record in no order: by error, the failed set last, equal
// errors in the record's order; ranks; within one standard error and the
// chosen and the defaults marked; the chosen row found.
TEST(tune, the_table_is_sorted_by_error_and_marks_the_sets_within) {
  gmdh::tuning t = hand_record({{0, 1, 3, 0, failed},
                                {0, 1, 6, 1, 3.6875},
                                {0, 2, 4, 1, 3.75},
                                {1, 2, 6, 3, 0},
                                {0, 3, 4, 1, 3.75},
                                {0, 1, 4, 1, 3.5}});
  t.chosen = gmdh::choose_set(t);
  EXPECT_EQ(t.chosen, 1);
  const std::vector<std::vector<std::string>> expected{
      {"1", "1", "2", "6", "3", "3", "1.58114", "yes", ""},
      {"2", "0", "1", "4", "1", "3.5", "0", "yes", ""},
      {"3", "0", "1", "6", "1", "3.6875", "0", "yes", "chosen, the defaults"},
      {"4", "0", "2", "4", "1", "3.75", "0", "", ""},
      {"5", "0", "3", "4", "1", "3.75", "0", "", ""},
      {"6", "0", "1", "3", "0", "no model on 1 of 5 folds", "-", "", ""},
  };
  EXPECT_EQ(gmdh::tuning_rows(t), expected);
  EXPECT_EQ(gmdh::chosen_row(t), 2);
  EXPECT_EQ(
      gmdh::tuning_header(),
      (std::vector<std::string>{"rank", "design", "criterion", "terms", "order",
                                "CV error", "spread", "within 1 SE", ""}));
  // The chosen one apart from the defaults.
  t.chosen = 5;
  EXPECT_EQ(gmdh::tuning_rows(t)[1].back(), "chosen");
  EXPECT_EQ(gmdh::tuning_rows(t)[2].back(), "the defaults");
  EXPECT_EQ(gmdh::chosen_row(t), 1);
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
  const auto files = testing_support::dir_companions(work.path() + "/run");
  ASSERT_NO_THROW(gmdh::parse_model_json(good, "model.json", files));
  struct damage {
    const char* key;
    nlohmann::json value;
  };
  for (const damage& d :
       {damage{"chosen", 0}, damage{"chosen", 5}, damage{"folds", 1},
        damage{"folds", 41}, damage{"seed", -1}}) {
    auto j = nlohmann::json::parse(good);
    j["tuning"][d.key] = d.value;
    EXPECT_THROW(gmdh::parse_model_json(j.dump(), "model.json", files),
                 gmdh::input_error)
        << d.key << " " << d.value;
  }
  // The chosen set must be the one the run was made with.
  auto j = nlohmann::json::parse(good);
  auto& chosen =
      j["tuning"]["sets"][j["tuning"]["chosen"].get<std::size_t>() - 1];
  chosen["terms"] = 5;
  EXPECT_THROW(gmdh::parse_model_json(j.dump(), "model.json", files),
               gmdh::input_error);
}

}  // namespace
