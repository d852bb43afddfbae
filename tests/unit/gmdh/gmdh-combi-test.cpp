// gmdh fit --algorithm combi|multi through the real program: a table whose
// best subset is worked out by hand under each criterion the searches
// compute, one argument's powers, the ridge term, the page and the
// equation of such a run, and the bad input refused with nothing written.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "model.h"
#include "run_files.h"
#include "run_program.h"

namespace {

using nlohmann::json;
using testing_support::run_in;
using testing_support::scratch_dir;

const std::string gmdh = GMDH_PATH;

// y = 2 + 3 x1 - x3.  Odd rows: the corners of the unit cube, with the noise
// 0.5 (x2 - 1/2), which is orthogonal to 1, x1 and x3 there; even rows:
// points without noise, x2 at 1/4 or 3/4; then four rows to examine.  With
// --holdout last --order 0 --train 8 --check 8 the odd rows train and the
// even rows check, so {x1, x3} fits the law exactly and is the only subset
// without a checking error: every criterion picks it, and its fit on the
// corners is the law itself.  {x1, x2, x3} takes the noise (x2's 0.5).
std::string hand_table() {
  std::ostringstream s;
  s << "x1,x2,x3,y\n";
  const double check[8][3] = {{0.25, 0.25, 0.75}, {0.75, 0.75, 0.25},
                              {0.5, 0.25, 0.5},   {0.25, 0.75, 0.5},
                              {0.1, 0.25, 0.9},   {0.9, 0.75, 0.3},
                              {0.6, 0.25, 0.2},   {0.3, 0.75, 0.7}};
  const auto row = [&](double x1, double x2, double x3, double noise) {
    s << x1 << "," << x2 << "," << x3 << "," << 2 + 3 * x1 - x3 + noise << "\n";
  };
  for (int c = 0; c < 8; ++c) {
    const double x2 = c >> 1 & 1;
    row(c & 1, x2, c >> 2 & 1, 0.5 * (x2 - 0.5));
    row(check[c][0], check[c][1], check[c][2], 0.0);
  }
  row(0.5, 0.5, 0.5, 0.0);
  row(0.2, 0.4, 0.6, 0.0);
  row(0.8, 0.1, 0.3, 0.0);
  row(0.4, 0.9, 0.1, 0.0);
  return s.str();
}

const std::vector<std::string> hand_samples{
    "--holdout", "last", "--order", "0", "--train", "8", "--check", "8"};

std::vector<std::string> fit_args(const std::vector<std::string>& more) {
  std::vector<std::string> args{"fit", "t.csv", "--dir", "run"};
  args.insert(args.end(), hand_samples.begin(), hand_samples.end());
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

json flat_of(const scratch_dir& work) {
  return json::parse(work.read("run/model.json")).at("flat");
}

// The model's coefficient of `term` (deck columns), 0 when it has none.
double coefficient(const json& flat, const std::vector<int>& term) {
  for (std::size_t k = 0; k < flat.at("terms").size(); ++k)
    if (flat.at("terms")[k].get<std::vector<int>>() == term)
      return flat.at("coefficients")[k].get<double>();
  return 0.0;
}

TEST(combi_fit, the_hand_table_under_each_criterion) {
  for (const std::string algorithm : {"combi", "multi"})
    for (const std::string criterion :
         {"0", "1", "2", "3", "4", "5", "6", "7", "8"}) {
      SCOPED_TRACE(algorithm + " criterion " + criterion);
      scratch_dir work;
      work.write("t.csv", hand_table());
      const auto r = run_in(
          work, gmdh,
          fit_args({"--algorithm", algorithm, "--criterion", criterion}));
      ASSERT_EQ(r.status, 0) << r.err;
      const json f = flat_of(work);
      EXPECT_EQ(f.at("algorithm"), algorithm);
      EXPECT_EQ(f.at("basis"), "linear");
      EXPECT_EQ(f.at("criterion"), std::stoi(criterion));
      EXPECT_EQ(f.at("chosen"), json::parse("[[1], [3]]"));
      EXPECT_EQ(f.at("terms"), json::parse("[[1], [3]]"));
      EXPECT_NEAR(f.at("intercept").get<double>(), 2.0, 1e-12);
      EXPECT_NEAR(coefficient(f, {1}), 3.0, 1e-12);
      EXPECT_NEAR(coefficient(f, {3}), -1.0, 1e-12);
      // The best of one term is worse than the law's, of three too (the
      // noise's x2); regularity is 0 for the law, the engine's 1 and 2
      // are 1.  The checking fit of the law is the law itself: the two
      // fits agree as well as two fits can, R / P = 1/2, and 5..8 are
      // 1 - 1/2 + 1/2.
      const std::vector<double> best =
          f.at("best_of_size").get<std::vector<double>>();
      ASSERT_GE(best.size(), 2u);
      const int c = std::stoi(criterion);
      EXPECT_NEAR(best[1], c == 0 ? 0.0 : c == 3 || c == 4 ? 0.5 : 1.0, 1e-12);
      if (criterion == "0") {
        EXPECT_GT(best[0], best[1]);
      } else {
        EXPECT_LT(best[0], best[1]);
      }
      if (algorithm == "combi") {
        ASSERT_EQ(best.size(), 3u);
        // {x1, x2, x3} misses each checking point by 0.5 x2 - 0.25.
        if (criterion == "0") EXPECT_NEAR(best[2], 0.015625, 1e-12);
      }
      EXPECT_NE(
          r.out.find(
              "\nFinal model: 2 terms (x1, x3) of 3, the best by " +
              std::string{criterion == "0" ? "regularity" : "the criterion"} +
              "\n"),
          std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find("\nFiles written in run/: KVN.csV kv01.csv kv02.csv "
                           "kv03.csv KVY.csV ftn2 points.npy model.json\n"),
                std::string::npos)
          << r.out;
      EXPECT_FALSE(work.exists("run/ftn6"));
      EXPECT_FALSE(work.exists("run/ftn3"));
      // The samples are the rows of pairs' own: the odd rows train.
      const gmdh::model m = gmdh::parse_model_json(
          work.read("run/model.json"), "model.json",
          testing_support::dir_companions(work.path() + "/run"));
      for (int p = 0; p < 16; ++p)
        EXPECT_EQ(m.run.sample[static_cast<std::size_t>(p)],
                  p % 2 == 0 ? kerun2::sample_kind::training
                             : kerun2::sample_kind::checking)
            << p;
    }
}

TEST(combi_fit, the_equation_predict_and_the_page_follow_the_polynomial) {
  scratch_dir work;
  work.write("t.csv", hand_table());
  // (The training fit is the law to the last bit; the refit on all 16
  // points is the law too, to rounding.)
  ASSERT_EQ(
      run_in(work, gmdh, fit_args({"--algorithm", "combi", "--refit", "no"}))
          .status,
      0);
  const json f = flat_of(work);
  const auto eq = run_in(work, gmdh, {"equation", "run"});
  ASSERT_EQ(eq.status, 0) << eq.err;
  // One line: y, the intercept and the two terms in the columns' names.
  EXPECT_EQ(eq.out.rfind("y = 2", 0), 0u) << eq.out;
  EXPECT_NE(eq.out.find(" + 3"), std::string::npos) << eq.out;
  EXPECT_NE(eq.out.find("*x1 - 1"), std::string::npos) << eq.out;
  EXPECT_EQ(eq.out.find("x2"), std::string::npos) << eq.out;
  EXPECT_EQ(eq.out.back(), '\n');
  EXPECT_EQ(eq.out.find('\n'), eq.out.size() - 1);

  work.write("new.csv", "x3,x1\n0.5,0.5\n2,1\n");
  const auto pr = run_in(work, gmdh, {"predict", "run", "new.csv", "--raw"});
  ASSERT_EQ(pr.status, 0) << pr.err;
  std::istringstream lines{pr.out};
  std::string head, a, b;
  std::getline(lines, head);
  std::getline(lines, a);
  std::getline(lines, b);
  EXPECT_EQ(head, "x3,x1,y (model),outside fitted range,not predicted");
  EXPECT_NEAR(std::stod(a.substr(8)), 3.0, 1e-12) << a;
  EXPECT_EQ(a.substr(0, 8), "0.5,0.5,");
  // x3 = 2 lies beyond the fitted 0 .. 1 by its whole range.
  EXPECT_NEAR(std::stod(b.substr(4)), 3.0, 1e-12) << b;
  EXPECT_NE(b.find(",\"\"\"x3\"\" 100% above\","), std::string::npos) << b;

  const auto rep = run_in(work, gmdh, {"report", "run", "-o", "page.html"});
  ASSERT_EQ(rep.status, 0) << rep.err;
  const std::string page = work.read("page.html");
  EXPECT_NE(page.find("<dt>Algorithm</dt><dd>combi over the linear basis of "
                      "the arguments, 3 candidate terms (every subset); "
                      "ridge 0</dd>"),
            std::string::npos);
  EXPECT_NE(page.find("best criterion per number of terms"), std::string::npos);
  // Three points, the second (two terms) the final model.
  const std::size_t final_point = page.find("(the final model)</title>");
  ASSERT_NE(final_point, std::string::npos);
  EXPECT_EQ(page.rfind("<title>terms 2: best criterion ", final_point),
            page.rfind("<title>", final_point));
  EXPECT_EQ(page.find("(the final model)</title>", final_point + 1),
            std::string::npos);
  EXPECT_NE(page.find("<title>terms 3: best criterion 0.015625"),
            std::string::npos);
  EXPECT_EQ(page.find("holds no ftn6"), std::string::npos);
  EXPECT_EQ(page.find("stopped the search"), std::string::npos);
}

// One argument, its first power only: the rows 1 and 3, (0, 0) and (2, 2),
// train and the rows 2 and 4, (1, 3) and (3, 3), check.  On the training
// points y = x; on all four, mean x 1.5, mean y 2, Sxx 5, Sxy 4: y = 0.8 +
// 0.8 x.  With the ridge 1 on x/3 and y/3 (their ranges 3): the slope
// (Sxy / 9) / (Sxx / 9 + 1), 2/11 on the training points (Sxx = Sxy = 2),
// 2/7 on all four, each intercept mean y - slope * mean x.
TEST(combi_fit,
     the_chosen_terms_fitted_again_on_the_training_and_checking_points) {
  struct refit_case {
    std::string algorithm, refit, ridge;
    double intercept, slope;
    std::string words;
  };
  for (const refit_case& c : std::vector<refit_case>{
           {"combi", "yes", "0", 0.8, 0.8,
            "fitted again on the training and checking points"},
           {"combi", "no", "0", 0.0, 1.0, "fitted on the training points"},
           {"combi", "yes", "1", 11.0 / 7, 2.0 / 7,
            "fitted again on the training and checking points"},
           {"combi", "no", "1", 9.0 / 11, 2.0 / 11,
            "fitted on the training points"},
           // full: no search, every term on all four points, --refit or not.
           {"full", "yes", "1", 11.0 / 7, 2.0 / 7,
            "fitted again on the training and checking points"},
           {"full", "no", "0", 0.8, 0.8,
            "fitted again on the training and checking points"},
       }) {
    SCOPED_TRACE(c.algorithm + " " + c.refit + " ridge " + c.ridge);
    scratch_dir work;
    work.write("t.csv", "x,y\n0,0\n1,3\n2,2\n3,3\n1.5,1\n");
    std::vector<std::string> args{
        "fit",      "t.csv", "--dir",   "run",   "--holdout",   "last",
        "--order",  "0",     "--train", "2",     "--check",     "2",
        "--degree", "1",     "--ridge", c.ridge, "--algorithm", c.algorithm};
    if (c.refit != "yes") {
      args.push_back("--refit");
      args.push_back(c.refit);
    }
    const auto r = run_in(work, gmdh, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const json f = flat_of(work);
    EXPECT_EQ(f.at("algorithm"), c.algorithm);
    EXPECT_EQ(f.at("refit"), c.refit == "yes" || c.algorithm == "full");
    EXPECT_NE(r.out.find("\nFinal model: 1 term (x) of 1, " +
                         std::string{c.algorithm == "full"
                                         ? "every term of the basis\n"
                                         : "the best by regularity\n"}),
              std::string::npos)
        << r.out;
    EXPECT_NEAR(f.at("intercept").get<double>(), c.intercept, 1e-12);
    EXPECT_NEAR(coefficient(f, {1}), c.slope, 1e-12);
    EXPECT_NE(r.out.find("Equation (coefficients in full precision, user "
                         "units; ridge " +
                         c.ridge + "; " + c.words + "):\n"),
              std::string::npos)
        << r.out;
    // predict follows the coefficients: at x = 10.
    work.write("new.csv", "x\n10\n");
    const auto pr = run_in(work, gmdh, {"predict", "run", "new.csv", "--raw"});
    ASSERT_EQ(pr.status, 0) << pr.err;
    const std::string line = pr.out.substr(pr.out.find('\n') + 1);
    EXPECT_NEAR(std::stod(line.substr(line.find(',') + 1)),
                c.intercept + 10 * c.slope, 1e-9)
        << pr.out;
  }
  scratch_dir work;
  work.write("t.csv", "x,y\n0,0\n1,3\n2,2\n3,3\n1.5,1\n");
  const auto bad = run_in(work, gmdh, {"fit", "t.csv", "--refit", "maybe"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("--refit"), std::string::npos) << bad.err;
  EXPECT_FALSE(work.exists("t"));
}

// y = 2 + 3 x - x^2 / 2 at x = 0.1 .. 4, and a noise that the powers of x
// up to 3 cannot follow: the one argument goes to combi over its powers.
std::string one_argument_table(int rows) {
  std::ostringstream s;
  s << "eruptions,waiting\n";
  for (int k = 1; k <= rows; ++k) {
    const double x = 0.1 * k;
    s << x << "," << 2 + 3 * x - 0.5 * x * x + ((k * 7) % 5 - 2) * 1e-3 << "\n";
  }
  return s.str();
}

TEST(combi_fit, one_argument_goes_to_combi_over_its_powers) {
  scratch_dir work;
  work.write("w.csv", one_argument_table(40));
  const auto r = run_in(work, gmdh, {"fit", "w.csv", "--dir", "run"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("algorithm combi over the powers 1..3 of the argument "
                       "(3 candidate terms); criterion 0, order 1\n"
                       "One argument: the rows of pairs need two, so the "
                       "algorithm is combi over the argument's powers 1..3 "
                       "(--degree; --algorithm multi for forward stages)\n"),
            std::string::npos)
      << r.out;
  const json f = flat_of(work);
  EXPECT_EQ(f.at("basis"), "powers");
  EXPECT_EQ(f.at("degree"), 3);
  EXPECT_EQ(f.at("candidates"), 3);
  EXPECT_NEAR(f.at("intercept").get<double>(), 2.0, 0.05);
  EXPECT_NEAR(coefficient(f, {1}), 3.0, 0.05);
  EXPECT_NEAR(coefficient(f, {1, 1}), -0.5, 0.05);
  EXPECT_NEAR(coefficient(f, {1, 1, 1}), 0.0, 0.01);
  const auto eq = run_in(work, gmdh, {"equation", "run"});
  EXPECT_NE(eq.out.find("*eruptions^2"), std::string::npos) << eq.out;

  // --degree bounds the powers; --algorithm multi takes them too.
  scratch_dir two;
  two.write("w.csv", one_argument_table(40));
  const auto d = run_in(two, gmdh,
                        {"fit", "w.csv", "--dir", "run", "--degree", "2",
                         "--algorithm", "multi"});
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(flat_of(two).at("candidates"), 2);
  EXPECT_EQ(flat_of(two).at("algorithm"), "multi");
  EXPECT_EQ(d.out.find("One argument:"), std::string::npos);
  EXPECT_NE(d.out.find("algorithm multi over the powers 1..2 of the "
                       "argument (2 candidate terms; 3 kept at each stage)"),
            std::string::npos)
      << d.out;
}

TEST(combi_fit, the_ridge_is_recorded_and_shrinks_the_coefficients) {
  scratch_dir plain, ridged;
  plain.write("t.csv", hand_table());
  ridged.write("t.csv", hand_table());
  ASSERT_EQ(run_in(plain, gmdh, fit_args({"--algorithm", "combi"})).status, 0);
  ASSERT_EQ(
      run_in(ridged, gmdh, fit_args({"--algorithm", "combi", "--ridge", "2"}))
          .status,
      0);
  const json a = flat_of(plain), b = flat_of(ridged);
  EXPECT_EQ(a.at("ridge"), 0.0);
  EXPECT_EQ(b.at("ridge"), 2.0);
  EXPECT_LT(std::fabs(coefficient(b, {1})), std::fabs(coefficient(a, {1})));
  EXPECT_GT(std::fabs(coefficient(b, {1})), 0.0);

  // The rows of pairs: the engine's rule, in model.json only when given.
  scratch_dir mia, mia_ridged;
  mia.write("t.csv", hand_table());
  mia_ridged.write("t.csv", hand_table());
  ASSERT_EQ(run_in(mia, gmdh, {"fit", "t.csv", "--dir", "run"}).status, 0);
  ASSERT_EQ(run_in(mia_ridged, gmdh,
                   {"fit", "t.csv", "--dir", "run", "--ridge", "0.5"})
                .status,
            0);
  EXPECT_FALSE(json::parse(mia.read("run/model.json")).contains("ridge"));
  EXPECT_EQ(json::parse(mia_ridged.read("run/model.json")).at("ridge"), 0.5);
}

TEST(combi_fit, bad_input_is_refused_and_nothing_is_written) {
  // Seven arguments: 28 interaction terms, 35 quadratic ones.
  std::ostringstream wide;
  wide << "a,b,c,d,e,f,g,y\n";
  for (int p = 1; p <= 30; ++p)
    wide << p % 7 << "," << p % 5 << "," << p % 11 << "," << p % 3 << ","
         << p * p % 13 << "," << p % 4 << "," << p % 9 << "," << p << "\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"combi_over_20_terms",
       {"--algorithm", "combi", "--basis", "interactions"},
       "gmdh: --algorithm combi: the interactions basis of 7 arguments has 28 "
       "terms, and combi tries every subset of at most 20; use --algorithm "
       "multi (forward stages, any basis) or fewer arguments\n"},
      {"basis_with_mia",
       {"--algorithm", "mia", "--basis", "linear"},
       "gmdh: --basis linear: the candidate terms of combi and multi; the "
       "rows of pairs (--algorithm mia) take --terms\n"},
      {"basis_without_algorithm",
       {"--basis", "quadratic"},
       "gmdh: --basis quadratic: the candidate terms of combi and multi; give "
       "--algorithm combi or multi\n"},
      {"degree_with_seven_arguments",
       {"--algorithm", "combi", "--degree", "2"},
       "gmdh: --degree 2: the powers of a single argument, and the table "
       "gives 7 arguments; give --basis for several\n"},
      {"degree_with_mia",
       {"--algorithm", "mia", "--degree", "2"},
       "gmdh: --degree: the powers of one argument for combi and multi, not "
       "--algorithm mia\n"},
      {"empty_basis",
       {"--arguments", "a", "--degree", "0"},
       "--degree: Value 0 not in range 1 to 20\nRun with --help for more "
       "information.\n"},
      {"negative_ridge",
       {"--algorithm", "multi", "--ridge", "-1"},
       "gmdh: --ridge -1: the ridge term is a finite number of at least 0\n"},
      {"ridge_not_a_number",
       {"--ridge", "nan"},
       "gmdh: --ridge nan: the ridge term is a finite number of at least 0\n"},
      {"ridge_infinite",
       {"--algorithm", "combi", "--ridge", "inf"},
       "gmdh: --ridge inf: the ridge term is a finite number of at least 0\n"},
      {"criterion_0_with_mia",
       {"--criterion", "0"},
       "gmdh: --criterion 0 (regularity) is combi's and multi's; the rows of "
       "pairs take 1 to 8\n"},
      {"one_argument_with_mia",
       {"--arguments", "a", "--algorithm", "mia"},
       "gmdh: t.csv: 2 columns used; the engine needs at least two arguments "
       "and the output\n"},
      {"unknown_algorithm",
       {"--algorithm", "lasso"},
       "--algorithm: lasso not in {mia,combi,multi,full}\nRun with --help for "
       "more information.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir work;
    work.write("t.csv", wide.str());
    std::vector<std::string> args{"fit", "t.csv", "--dir", "run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_in(work, gmdh, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(work.exists("run"));
  }
  // multi takes all 35 quadratic terms.
  scratch_dir work;
  work.write("t.csv", wide.str());
  const auto r = run_in(work, gmdh,
                        {"fit", "t.csv", "--dir", "run", "--algorithm", "multi",
                         "--basis", "quadratic"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(flat_of(work).at("candidates"), 35);
}

// The run directory and the summary the same byte for byte on 1 and 7
// threads: combi over 14 quadratic terms, multi over 35 with ties among
// its candidates (two equal columns).
TEST(combi_fit, one_and_seven_threads_give_the_same_run) {
  std::ostringstream t;
  t << "a,b,c,d,e,f,g,y\n";
  for (int p = 1; p <= 80; ++p) {
    const double a = (p * 37 % 61) / 61.0, b = (p * 17 % 59) / 59.0;
    t << a << "," << b << "," << (p * 23 % 53) / 53.0 << "," << a << ","
      << (p * 29 % 47) / 47.0 << "," << (p * 13 % 43) / 43.0 << ","
      << (p * 31 % 41) / 41.0 << "," << 1 + 2 * a * b - b * b + 0.1 * (p % 7)
      << "\n";
  }
  for (const std::vector<std::string> options :
       {std::vector<std::string>{"--algorithm", "combi", "--basis", "quadratic",
                                 "--arguments", "a,b,c,d"},
        std::vector<std::string>{"--algorithm", "multi", "--basis", "quadratic",
                                 "--keep", "4"}}) {
    SCOPED_TRACE(options[1]);
    scratch_dir work;
    work.write("t.csv", t.str());
    std::vector<std::string> one{"fit", "t.csv",     "--dir",
                                 "run", "--threads", "1"};
    one.insert(one.end(), options.begin(), options.end());
    std::vector<std::string> seven = one;
    seven[3] = "run7";
    seven[5] = "7";
    const auto r1 = run_in(work, gmdh, one);
    const auto r7 = run_in(work, gmdh, seven);
    ASSERT_EQ(r1.status, 0) << r1.err;
    ASSERT_EQ(r7.status, 0) << r7.err;
    EXPECT_EQ(r1.out.substr(0, r1.out.find("Files written")),
              r7.out.substr(0, r7.out.find("Files written")));
    for (const char* f : {"model.json", "ftn2", "KVY.csV"})
      EXPECT_EQ(work.read(std::string{"run/"} + f),
                work.read(std::string{"run7/"} + f))
          << f;
  }
}

// y = 1 + 2 a - 3 b + c / 2 with a little noise, 60 rows.
std::string linear_table() {
  std::ostringstream s;
  s << "a,b,c,y\n";
  for (int p = 1; p <= 60; ++p) {
    const double a = (p * 37 % 61) / 61.0, b = (p * 17 % 59) / 59.0,
                 c = (p * 23 % 53) / 53.0;
    s << a << "," << b << "," << c << ","
      << 1 + 2 * a - 3 * b + c / 2 + ((p * 7) % 11 - 5) * 0.01 << "\n";
  }
  return s.str();
}

// The rank of a set in the order of simplicity the rule uses among the sets
// within one standard error: one polynomial (the smaller basis: linear,
// interactions, quadratic; full, then combi, then multi; the lower order;
// the larger ridge) before the rows of pairs.
std::tuple<int, int, int, int, int, double> simplicity(const json& s) {
  const std::string a = s.value("algorithm", std::string{"mia"});
  const std::string b = s.value("basis", std::string{"linear"});
  return {a == "mia" ? 1 : 0,
          b == "quadratic"      ? 2
          : b == "interactions" ? 1
                                : 0,
          a == "full"    ? 0
          : a == "combi" ? 1
          : a == "multi" ? 2
                         : 3,
          s.at("terms").get<int>(),
          s.at("order").get<int>(),
          -s.value("ridge", 0.0)};
}

TEST(combi_tune, the_grid_takes_combi_and_multi_and_records_the_choice) {
  scratch_dir work;
  work.write("t.csv", linear_table());
  const std::string grid =
      "design=0 criterion=2 terms=6 order=1,3 algorithm=mia,combi,multi,full "
      "ridge=0,1";
  const auto r = run_in(work, gmdh,
                        {"fit", "t.csv", "--dir", "run", "--tune",
                         "--tune-grid", grid, "--folds", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json m = json::parse(work.read("run/model.json"));
  const json& t = m.at("tuning");
  EXPECT_EQ(t.at("grid"), grid);
  // The rows of pairs' two sets (the orders), combi over each basis
  // (linear 3 terms, interactions 3 + 3, quadratic 3 + 3 + 3: all within
  // 20) and multi over the quadratic one, each with both orders and both
  // ridge values; full over each basis with both ridge values and the
  // first order only.
  ASSERT_EQ(t.at("sets").size(), 2u + 12u + 4u + 6u);
  int combi = 0, multi = 0;
  std::map<std::string, int> combi_bases, full_bases;
  for (const json& s : t.at("sets")) {
    const std::string a = s.value("algorithm", std::string{"mia"});
    combi += a == "combi";
    multi += a == "multi";
    if (a == "combi") ++combi_bases[s.at("basis").get<std::string>()];
    if (a == "full") {
      ++full_bases[s.at("basis").get<std::string>()];
      EXPECT_EQ(s.at("order"), 1);
    }
    if (a == "multi") EXPECT_EQ(s.at("basis"), "quadratic");
    if (a != "mia") {
      EXPECT_EQ(s.at("criterion"), 0);
    } else {
      EXPECT_FALSE(s.contains("ridge"));
    }
  }
  EXPECT_EQ(combi, 12);
  EXPECT_EQ(multi, 4);
  EXPECT_EQ(combi_bases,
            (std::map<std::string, int>{
                {"interactions", 4}, {"linear", 4}, {"quadratic", 4}}));
  EXPECT_EQ(full_bases,
            (std::map<std::string, int>{
                {"interactions", 2}, {"linear", 2}, {"quadratic", 2}}));
  // The choice: within one standard error, none simpler within it, and
  // the run made with it.
  const json& chosen = t.at("sets")[t.at("chosen").get<std::size_t>() - 1];
  ASSERT_TRUE(chosen.at("within_one_se").get<bool>());
  for (const json& s : t.at("sets"))
    if (s.at("within_one_se").get<bool>())
      EXPECT_FALSE(simplicity(s) < simplicity(chosen)) << s.dump();
  const std::string a = chosen.value("algorithm", std::string{"mia"});
  if (a == "mia") {
    EXPECT_FALSE(m.contains("flat"));
  } else {
    EXPECT_EQ(m.at("flat").at("algorithm"), a);
    EXPECT_EQ(m.at("flat").at("ridge"), chosen.at("ridge"));
    EXPECT_EQ(m.at("flat").at("basis"), chosen.at("basis"));
  }
  EXPECT_NE(r.out.find("Chosen: "), std::string::npos) << r.out;

  // Bad entries of the grid, and --algorithm beside --tune.
  for (const auto& [args, err] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--tune-grid", "algorithm=lasso"},
            "gmdh: --tune-grid \"algorithm=lasso\": \"lasso\": algorithm "
            "takes mia, combi, multi, full\n"},
           {{"--tune-grid", "ridge=0,-1"},
            "gmdh: --tune-grid \"ridge=0,-1\": \"-1\": ridge takes finite "
            "numbers of at least 0\n"},
           {{"--algorithm", "combi"},
            "--tune excludes --algorithm\nRun with --help for more "
            "information.\n"}}) {
    scratch_dir bad;
    bad.write("t.csv", linear_table());
    std::vector<std::string> all{"fit", "t.csv", "--dir", "run", "--tune"};
    all.insert(all.end(), args.begin(), args.end());
    const auto b = run_in(bad, gmdh, all);
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.err, err);
    EXPECT_FALSE(bad.exists("run"));
  }
}

}  // namespace
