// gmdh fit on generated tables, against the real deckbuild and kerun2 run
// on its column files; the model recomputed from model.json against the
// engine's listing; the equations against that recomputation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cp866.h"
#include "deck_units.h"
#include "engine_entry.h"
#include "equations.h"
#include "field_notation.h"
#include "fit_values.h"
#include "model.h"
#include "model_json_reference.h"
#include "run_files.h"
#include "run_program.h"

namespace {

using testing_support::run_in;
using testing_support::scratch_dir;
namespace fs = std::filesystem;

const std::string gmdh = GMDH_PATH;
const std::string deckbuild = DECKBUILD_PATH;
const std::string kerun2 = KERUN2_PATH;
// The engine with the limits gmdh gives it, for tables beyond kerun2's.
const std::string kerun2_wide = KERUN2_WIDE_PATH;

// A small generator of its own, so that the tables are the same everywhere.
struct lcg {
  std::uint64_t s;
  explicit lcg(std::uint64_t seed)
      : s{seed * 2862933555777941757ULL + 3037000493ULL} {}
  double uniform() {  // [0, 1)
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) * 0x1.0p-53;
  }
  int below(int n) { return static_cast<int>(uniform() * n); }
};

// One value of a column kind, as a spreadsheet would write it.
std::string value_text(int kind, lcg& g, double& v) {
  char buf[64];
  switch (kind) {
    case 0:  // a plain measurement
      v = std::round((10 + 90 * g.uniform()) * 100) / 100;
      std::snprintf(buf, sizeof buf, "%.2f", v);
      break;
    case 1:  // large values: scaled for the deck
      v = std::round((20000 + 180000 * g.uniform()) * 10) / 10;
      std::snprintf(buf, sizeof buf, "%.1f", v);
      break;
    case 2:  // small values
      v = std::round((0.001 + 0.009 * g.uniform()) * 1e6) / 1e6;
      std::snprintf(buf, sizeof buf, "%.6f", v);
      break;
    case 3:  // a year
      v = 1950 + g.below(60);
      std::snprintf(buf, sizeof buf, "%.0f", v);
      break;
    case 5:  // too large for six characters: scaled by a power of ten
      v = std::round(2e6 + 9e7 * g.uniform());
      std::snprintf(buf, sizeof buf, "%.0f", v);
      break;
    case 6:  // too small for six characters
      v = std::round((1e-7 + 9e-7 * g.uniform()) * 1e10) / 1e10;
      std::snprintf(buf, sizeof buf, "%.10f", v);
      break;
    case 7:  // six-digit negatives: "-123E3" would change them by up to 0.5 %,
             // so scaled
      v = -std::round(100000 + 99999 * g.uniform());
      std::snprintf(buf, sizeof buf, "%.0f", v);
      break;
    case 8:  // small negatives: scaled up for the deck (a negative power)
      v = -std::round((1e-4 + 0.999e-4 * g.uniform()) * 1e10) / 1e10;
      std::snprintf(buf, sizeof buf, "%.10f", v);
      break;
    default:  // signed
      v = std::round((-50 + 100 * g.uniform()) * 1000) / 1000;
      std::snprintf(buf, sizeof buf, "%.3f", v);
      break;
  }
  return buf;
}

struct generated {
  std::string csv;
  int n, m;
};

generated make_table(int seed, int n, int m) {
  lcg g{static_cast<std::uint64_t>(seed)};
  std::vector<int> kinds;
  for (int k = 0; k < m; ++k) kinds.push_back(g.below(10));
  std::ostringstream s;
  for (int k = 0; k < m; ++k)
    s << "x" << k + 1 << "_"
      << "name"
      << ",";
  s << "response\n";
  for (int p = 0; p < n; ++p) {
    double y = 0;
    for (int k = 0; k < m; ++k) {
      double v;
      s << value_text(kinds[k], g, v) << ",";
      // The response depends on the first arguments, normalised roughly.
      const double z = kinds[k] == 1   ? v / 1e5
                       : kinds[k] == 2 ? v * 100
                       : kinds[k] == 3 ? (v - 1980) / 10
                       : kinds[k] == 5 ? v / 3e7
                       : kinds[k] == 6 ? v * 2e6
                       : kinds[k] == 7 ? v / 5e4
                       : kinds[k] == 8 ? v * 2e4
                                       : v / 30;
      if (k < 3) y += (k + 1) * z + 0.3 * z * z;
    }
    y += 0.2 * (g.uniform() - 0.5);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", 40 + 5 * y);
    s << buf << "\n";
  }
  return {s.str(), n, m};
}

std::string slurp(const std::string& path) {
  std::ifstream f{path, std::ios::binary};
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The listing block of variable i as the engine prints it.
std::string listing_block(int i, const std::vector<double>& values) {
  kerun2::string_output out;
  static const kerun2::line_description d{"(3X,'I=',I3,/,(1X,10G12.5))"};
  kerun2::write_statement(out, d, i, std::span<const double>{values});
  return out.text;
}

// The values of variable i's listing block in ftn6, as printed.
std::vector<double> listed_values(const std::string& ftn6, int i, int n) {
  char head[32];
  std::snprintf(head, sizeof head, "   I=%3d\r\n", i);
  const std::size_t at = ftn6.find(head);
  std::vector<double> v;
  if (at == std::string::npos) return v;
  std::istringstream s{ftn6.substr(at + std::string{head}.size())};
  double x;
  while (static_cast<int>(v.size()) < n && s >> x) v.push_back(x);
  return v;
}

struct fit_case {
  int seed, n, m, terms;
  std::vector<std::string> options;  // index-array options (empty: defaults)
};

void PrintTo(const fit_case& c, std::ostream* os) {
  *os << "seed " << c.seed << ", " << c.n << " rows, " << c.m
      << " arguments, L = " << c.terms;
  for (const auto& o : c.options) *os << " " << o;
}

std::vector<fit_case> cases() {
  std::vector<fit_case> c;
  // Shapes from tiny to the engine's limits, every L, default options.
  const int shapes[][2] = {{8, 2},    {12, 3},   {20, 4},  {25, 5}, {31, 6},
                           {40, 3},   {48, 7},   {60, 9},  {75, 4}, {100, 12},
                           {150, 19}, {200, 14}, {46, 63}, {17, 2}};
  int seed = 1;
  for (const auto& s : shapes)
    for (int l = 3; l <= 6; ++l) c.push_back({seed++, s[0], s[1], l, {}});
  // Each index-array option.
  const std::vector<std::vector<std::string>> opts = {
      {"--design", "1"},
      {"--criterion", "2"},
      {"--criterion", "3"},
      {"--criterion", "4"},
      {"--criterion", "5"},
      {"--criterion", "6"},
      {"--criterion", "7"},
      {"--criterion", "8"},
      {"--order", "2"},
      {"--order", "3"},
      {"--order", "0"},
      {"--list-outputs", "2"},
      {"--list-outputs", "3"},
      {"--list-outputs", "4"},
      {"--list-models", "1"},
      {"--list-models", "2"},
      {"--design", "1", "--criterion", "3", "--order", "2"}};
  for (const auto& o : opts)
    for (int l = 3; l <= 6; ++l)
      c.push_back({seed++, 20 + 7 * (seed % 9), 3 + seed % 6, l, o});
  // Beyond the package's tables (N > 200 or N*(m+1) > 3000), on the default
  // threads and on seven.
  c.push_back({seed++, 201, 14, 6, {}});
  c.push_back({seed++, 1200, 5, 6, {}});
  c.push_back({seed++,
               1100,
               31,
               3,
               {"--threads", "7"}});  // rows of 10^6 pairs x points
  c.push_back({seed++, 1100, 31, 3, {"--threads", "1"}});
  // The data listing's values kept beyond the tables, and within them.
  c.push_back({seed++, 1200, 5, 4, {"--list-data"}});
  c.push_back({seed++, 40, 5, 4, {"--list-data"}});
  return c;
}

// Largest |equations - exact| relative to the output's range, over all cases.
double worst_equation_miss = 0;
int scaled_tables = 0, scaled_down_tables = 0;

class fit_generated : public ::testing::TestWithParam<fit_case> {};

TEST_P(fit_generated,
       run_directory_matches_deckbuild_and_kerun2_and_model_replays_listing) {
  const fit_case& fc = GetParam();
  const generated g = make_table(fc.seed, fc.n, fc.m);
  scratch_dir work;
  work.write("t.csv", g.csv);
  std::vector<std::string> args{"fit", "t.csv", "--terms",
                                std::to_string(fc.terms)};
  args.insert(args.end(), fc.options.begin(), fc.options.end());
  const auto r = run_in(work, gmdh, args);
  ASSERT_TRUE(r.status == 0 || r.status == 2) << r.status << "\n" << r.err;
  const std::string run = work.path() + "/t";
  ASSERT_TRUE(fs::is_directory(run)) << r.err;

  // The real programs on gmdh's column files.
  scratch_dir ref;
  for (const auto& e : fs::directory_iterator{run}) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".csv") || name.ends_with(".csV"))
      ref.write(name, slurp(e.path().string()));
  }
  ASSERT_EQ(run_in(ref, deckbuild).status, 0);
  const std::string deck = slurp(run + "/ftn2");
  const bool beyond = fc.n > 200 || fc.n * (fc.m + 1) > 3000;
  const bool list_data = !fc.options.empty() && fc.options[0] == "--list-data";
  const bool index_options =
      !fc.options.empty() && fc.options[0] != "--threads" && !list_data;
  if (beyond) {
    // Only the index line differs: the final model's outputs listed, im(8) = 4.
    const std::string theirs = ref.read("ftn2");
    ASSERT_EQ(deck.size(), theirs.size());
    const std::size_t last = deck.size() - 82;  // the index line, 80 columns
    EXPECT_EQ(deck.substr(0, last), theirs.substr(0, last));
    EXPECT_EQ(deck.substr(last),
              " 0 1 0 0 0 0 1 4 0 0" + std::string(60, ' ') + "\r\n");
    ref.write("ftn2", deck);
    EXPECT_NE(r.out.find("Model outputs in ftn6: the final model's only "
                         "(--list-outputs 4, the default beyond 200 "
                         "points or 3000 values)\n"),
              std::string::npos)
        << r.out;
  } else if (!index_options) {
    EXPECT_EQ(deck, ref.read("ftn2"));
  } else {
    // Only the index line differs.
    const std::string theirs = ref.read("ftn2");
    ASSERT_EQ(deck.size(), theirs.size());
    const std::size_t last = deck.size() - 82;
    EXPECT_EQ(deck.substr(0, last), theirs.substr(0, last));
    EXPECT_NE(deck.substr(last), theirs.substr(last));
    ref.write("ftn2", deck);
  }
  const auto k =
      beyond ? run_in(ref, kerun2_wide,
                      list_data ? std::vector<std::string>{"1", "list-data"}
                                : std::vector<std::string>{})
             : run_in(ref, kerun2);
  ASSERT_TRUE(k.status == 0 || k.status == 2) << k.err;
  EXPECT_EQ(slurp(run + "/ftn6"), ref.read("ftn6"));
  EXPECT_EQ(slurp(run + "/ftn3"), ref.read("ftn3"));
  // Beyond the tables the data listing names the columns without their
  // values (each listed value has a decimal point, no name here has one)
  // unless --list-data, and the summary says so.
  {
    const std::string report = slurp(run + "/ftn6");
    const std::string data_head = dosfile::to_cp866("Исходные данные-массив x");
    const std::size_t from = report.find(data_head);
    const std::size_t to =
        report.find(dosfile::to_cp866("Индексный массив im"));
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const bool values_left_out = beyond && !list_data;
    EXPECT_EQ(report.substr(from, to - from).find('.') == std::string::npos,
              values_left_out);
    EXPECT_EQ(r.out.find("Data in ftn6: the columns' names only, not their "
                         "values (--list-data lists them; the default beyond "
                         "200 points or 3000 values)\n") != std::string::npos,
              values_left_out)
        << r.out;
  }

  const gmdh::model m =
      gmdh::parse_model_json(slurp(run + "/model.json"), "model.json",
                             testing_support::dir_companions(run));
  // model.json writes back to the same text: every number round-trips; and
  // it is the reference writer's text.
  EXPECT_EQ(gmdh::model_json(m), slurp(run + "/model.json"));
  EXPECT_TRUE(testing_support::reference_model_json(m) ==
              slurp(run + "/model.json"));
  const auto& res = m.run;
  bool up = false, down = false;
  for (const auto& c : m.columns) {
    up = up || c.scale > 0;
    down = down || c.scale < 0;
  }
  scaled_tables += up;
  scaled_down_tables += down;
  if (res.kept_rows == 0 || res.model_variable == 0) {
    EXPECT_EQ(r.status, 2);
    return;
  }
  EXPECT_EQ(r.status, 0);

  // The exact recomputation from model.json, point by point, against the
  // listing of every variable of the last row, digit for digit.
  const std::string ftn6 = slurp(run + "/ftn6");
  const int mm = res.kept_mp1 - 1;
  std::vector<double> point(res.deck_mp1 - 1);
  for (int i = 1; i <= mm; ++i) {
    std::vector<double> mine(res.n);
    for (int p = 0; p < res.n; ++p) {
      for (int c = 0; c + 1 < res.deck_mp1; ++c)
        point[c] = res.deck_columns[c].values[p];
      mine[p] = kerun2::model_output(res, point, i);
      if (i == res.model_variable)
        ASSERT_EQ(mine[p], res.model_values[p]) << "point " << p + 1;
    }
    const bool listed = res.im[7] < 2 || res.im[7] > 4 || i == res.best_var;
    if (listed) {
      EXPECT_NE(ftn6.find(listing_block(i, mine)), std::string::npos)
          << "variable " << i;
    }
  }

  // The equations in user units against the exact recomputation.
  const auto out = gmdh::user_outputs(m);
  const auto& yr = res.ranges.back();
  const double y_range = yr.range * gmdh::power_of_ten(m.columns.back().scale);
  std::vector<double> args_user(mm);
  for (int p = 0; p < res.n; ++p) {
    for (int a = 1; a <= mm; ++a)
      args_user[a - 1] = gmdh::user_values(m, gmdh::kept_column(m, a))[p];
    const double eq = gmdh::evaluate_equations(m, args_user);
    const double miss = std::fabs(eq - out[p]) / y_range;
    worst_equation_miss = std::max(worst_equation_miss, miss);
    EXPECT_LE(miss, 1e-9) << "point " << p + 1 << ": " << eq << " vs "
                          << out[p];
  }
  if (res.l == 3) {
    // The composed linear model agrees with the equations.
    const auto c = gmdh::composed_linear(m);
    for (int p = 0; p < res.n; ++p) {
      double v = c[0];
      for (int a = 1; a <= mm; ++a)
        v += c[a] * gmdh::user_values(m, gmdh::kept_column(m, a))[p];
      EXPECT_LE(std::fabs(v - out[p]) / y_range, 1e-9);
    }
  }

  // For L = 3 with more than one kept row, the composed model agrees with
  // the engine's own (printed with six digits, in deck units).
  if (res.l == 3 && res.kept_rows > 1) {
    const auto c = gmdh::composed_linear(m);
    const std::string a_tag = " A";
    std::vector<std::vector<std::pair<int, double>>> blocks;
    std::istringstream in{ftn6};
    std::string line;
    bool in_block = false;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind(a_tag, 0) != 0) {
        in_block = false;
        continue;
      }
      if (!in_block) blocks.emplace_back();
      in_block = true;
      for (std::size_t at = 0; at + 19 <= line.size() + 1 && at < line.size();
           at += 19) {
        const int k = std::stoi(line.substr(at + 2, 2));
        blocks.back().emplace_back(k, std::stod(line.substr(at + 5, 13)));
      }
    }
    ASSERT_EQ(static_cast<int>(blocks.size()), mm);
    const auto& block = blocks[res.model_variable - 1];
    const double py = gmdh::power_of_ten(m.columns.back().scale);
    double big = 0;
    for (const auto& [k, a] : block) big = std::max(big, std::fabs(a));
    for (const auto& [k, a] : block) {
      const double mine =
          k == 0 ? c[0] / py
                 : c[k] *
                       gmdh::power_of_ten(
                           m.columns[gmdh::kept_column(m, k) - 1].scale) /
                       py;
      EXPECT_LE(std::fabs(mine - a), 5e-6 * std::fabs(a) + 1e-9 * big)
          << "A" << k;
    }
  }

  // The errors per sample agree with the listing's (five-digit) values.
  const int fv = res.model_variable;
  if (res.im[7] < 2 || res.im[7] > 4 || fv == res.best_var) {
    const auto listed = listed_values(ftn6, fv, res.n);
    ASSERT_EQ(static_cast<int>(listed.size()), res.n);
    // Against the table's own values of the output, which the deck holds
    // rounded to six characters.
    const auto y = gmdh::measured_values(m, res.deck_mp1);
    const auto rounded = gmdh::user_values(m, res.deck_mp1);
    ASSERT_EQ(m.columns.back().table_values, y);
    double largest = 0;
    for (double v : y) largest = std::max(largest, std::fabs(v));
    for (int p = 0; p < res.n; ++p)
      EXPECT_LE(std::fabs(y[p] - rounded[p]),
                m.columns.back().max_change * largest * (1 + 1e-9))
          << p;
    const double f = gmdh::power_of_ten(m.columns.back().scale);
    double sum[3] = {0, 0, 0};
    int cnt[3] = {0, 0, 0};
    double big = 0;
    for (int p = 0; p < res.n; ++p) {
      const int s = static_cast<int>(res.sample[p]) - 1;
      const double d = y[p] - listed[p] * f;
      sum[s] += d * d;
      ++cnt[s];
      big = std::max(big, std::fabs(listed[p] * f));
    }
    const auto err = gmdh::sample_errors(m);
    for (int s = 0; s < 3; ++s) {
      ASSERT_EQ(err[s].points, cnt[s]);
      if (cnt[s]) {
        EXPECT_NEAR(err[s].rms, std::sqrt(sum[s] / cnt[s]), 5e-5 * big)
            << "sample " << s;
      }
    }
    // Each listed value is rounded to 5 significant digits, so the errors
    // differ by at most half a unit of the 5th digit of the largest value.
    EXPECT_NE(
        r.out.find("Root-mean-square error of the final model: training "),
        std::string::npos);
  }
}

// The figure behind the equations' tolerance, shown after the run.
class report_miss : public ::testing::Environment {
 public:
  void TearDown() override {
    std::printf(
        "largest miss of the equations: %.3g of the output's range; tables "
        "with a column scaled by a positive "
        "power: %d, by a negative power: %d\n",
        worst_equation_miss, scaled_tables, scaled_down_tables);
  }
};
const auto* const miss_env =
    ::testing::AddGlobalTestEnvironment(new report_miss);

INSTANTIATE_TEST_SUITE_P(tables, fit_generated, ::testing::ValuesIn(cases()),
                         [](const auto& info) {
                           const fit_case& c = info.param;
                           std::string name = "seed" + std::to_string(c.seed) +
                                              "_n" + std::to_string(c.n) +
                                              "_m" + std::to_string(c.m) +
                                              "_L" + std::to_string(c.terms);
                           for (const auto& o : c.options)
                             for (char ch : o)
                               if (std::isalnum(static_cast<unsigned char>(ch)))
                                 name += ch;
                           return name;
                         });

}  // namespace

// The fit from values (the Python module's path) on text columns: the same
// deck, model, categories and equations as gmdh fit on a table of the same
// cells, a text column given as its texts and a column of codes named in
// `categorical` as gmdh fit's --categorical.
TEST(fit_values, text_columns_give_the_model_gmdh_fit_gives) {
  namespace gmdh = ::gmdh;
  const char* const cuts[] = {"Ideal", "Premium", "Ideal", "Good"};
  std::string csv = "cut,carat,grp,price\n";
  gmdh::value_columns v;
  v.file = "X";
  v.names = {"cut", "carat", "grp", "price"};
  v.columns.assign(4, {});
  v.texts.assign(4, {});
  for (int k = 0; k < 30; ++k) {
    const std::string cut = cuts[k % 4];
    const double carat = 0.2 + 0.01 * ((k * 7) % 30);
    const int grp = 1 + k % 3;
    const double price = 300 + 100 * (cut == "Premium") + 900 * carat +
                         40 * (grp == 3) + (k % 5) * 0.7;
    std::ostringstream row;
    row.precision(17);
    row << cut << "," << carat << "," << grp << "," << price << "\n";
    csv += row.str();
    v.texts[0].push_back(cut);
    v.columns[1].push_back(carat);
    v.columns[2].push_back(grp);
    v.columns[3].push_back(price);
  }
  scratch_dir work;
  work.write("X", csv);
  const auto r = run_in(work, GMDH_PATH,
                        {"fit", "X", "--terms", "4", "--categorical", "grp"});
  ASSERT_EQ(r.status, 0) << r.err;
  const gmdh::model cli = gmdh::parse_model_json(
      work.read("X.run/model.json"), "X.run/model.json",
      testing_support::dir_companions(work.path() + "/X.run"));
  gmdh::fit_settings s;
  s.terms = 4;
  s.categorical = {"grp"};
  const gmdh::fitted_run fv = gmdh::fit_values(std::move(v), s);
  ASSERT_EQ(fv.md.categories.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(fv.md.categories[k].column, cli.categories[k].column);
    EXPECT_EQ(fv.md.categories[k].levels, cli.categories[k].levels);
    EXPECT_EQ(fv.md.categories[k].reference, cli.categories[k].reference);
    EXPECT_EQ(fv.md.categories[k].table_column, cli.categories[k].table_column);
  }
  EXPECT_EQ(fv.md.categories[1].levels,
            (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(fv.md.table_columns, cli.table_columns);
  const std::string eq = gmdh::equations_text(fv.md);
  EXPECT_EQ(eq, gmdh::equations_text(cli));
  EXPECT_NE(eq.find("*[grp = 3]"), std::string::npos) << eq;
  for (const auto& [name, bytes] : fv.files)
    if (name == "ftn2") EXPECT_EQ(bytes, work.read("X.run/ftn2"));
}
