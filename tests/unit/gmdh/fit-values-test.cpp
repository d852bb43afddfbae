// The fit from values in memory (the Python module's path) on its own, so
// that the sanitizer builds, which leave the module out, run it too: the
// files made when asked hold the deck the engine ran, they read back as the
// same model, and predictions are the same on every thread count.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine_entry.h"
#include "fit_values.h"
#include "render6.h"
#include "table.h"

namespace {

// 40 points of 3 arguments (values of two decimals, many repeating) and an
// output of the first two.
gmdh::value_columns small_table() {
  gmdh::value_columns v;
  v.file = std::string{"X"};
  for (const char* name : {"a", "b", "c", "y"}) v.names.emplace_back(name);
  v.columns.assign(4, {});
  for (int p = 0; p < 40; ++p) {
    const double a = (p * 37 % 23) / 4.0;
    const double b = (p * 11 % 17) / 8.0 + 1;
    const double c = (p * 7 % 13) * 0.25;
    v.columns[0].push_back(a);
    v.columns[1].push_back(b);
    v.columns[2].push_back(c);
    v.columns[3].push_back(1 + 2 * a - 0.5 * a * b + 0.01 * (p % 5));
  }
  return v;
}

const std::string& file_of(
    const std::vector<std::pair<std::string, std::string>>& files,
    const std::string& name) {
  for (const auto& [have, bytes] : files)
    if (have == name) return bytes;
  ADD_FAILURE() << "no file " << name;
  static const std::string none;
  return none;
}

TEST(FitValues, FilesMadeWhenAskedAreTheRunsAndReadBack) {
  const gmdh::fitted_run run = gmdh::fit_values(small_table(), {});
  ASSERT_TRUE(run.md.run.has_model());
  const auto files = gmdh::run_files(run);
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.first);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "KVN.csV", "kv01.csv", "kv02.csv", "kv03.csv", "KVY.csV",
                       "ftn2", "ftn6", "ftn3", "points.npy", "model.json"}));
  // The deck made again is the one the engine ran: the same report.
  std::string ftn6, ftn3;
  kerun2::run_deck_bytes(file_of(files, "ftn2"), ftn6, ftn3);
  EXPECT_EQ(ftn6, file_of(files, "ftn6"));
  EXPECT_EQ(ftn3, file_of(files, "ftn3"));
  // A column file: its name, no scale, then one field a line, the points
  // in deck order.
  std::string kv02 = "b\r\n\r\n";
  for (const double v : run.md.columns[1].table_values)
    kv02 += gmdh::render6(v) + "\r\n";
  EXPECT_EQ(file_of(files, "kv02.csv"), kv02);

  const gmdh::fitted_run again = gmdh::run_from_files(files, "the files");
  EXPECT_EQ(gmdh::run_files(again), files);
  EXPECT_EQ(gmdh::equations_text(again.md), gmdh::equations_text(run.md));
}

TEST(FitValues, PredictionsTheSameOnEveryThreadCount) {
  const gmdh::fitted_run run = gmdh::fit_values(small_table(), {});
  const gmdh::fitted_run again =
      gmdh::run_from_files(gmdh::run_files(run), "the files");
  // 70,000 rows, in several pieces: values that repeat and some that do not.
  const std::size_t rows = 70000;
  std::vector<double> x(rows * 3);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t k = 0; k < 3; ++k)
      x[r * 3 + k] = (r * (k + 3) % 29) / 4.0 + (r % 11 == 0 ? 1e-7 * r : 0);
  std::vector<double> one(rows), many(rows);
  std::vector<char> off_one(rows), off_many(rows);
  gmdh::predict_values(run.md, x.data(), rows, 3, "X", one.data(),
                       reinterpret_cast<bool*>(off_one.data()), 1);
  for (int threads : {2, 5}) {
    gmdh::predict_values(again.md, x.data(), rows, 3, "X", many.data(),
                         reinterpret_cast<bool*>(off_many.data()), threads);
    for (std::size_t r = 0; r < rows; ++r) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(one[r]),
                std::bit_cast<std::uint64_t>(many[r]))
          << "row " << r << ", " << threads << " threads";
      ASSERT_EQ(off_one[r], off_many[r]) << "row " << r;
    }
  }
  // One value at a time, as a model at one point gives it.
  for (std::size_t r : {std::size_t{0}, std::size_t{33}, std::size_t{16383},
                        std::size_t{16384}, std::size_t{49151}, rows - 1}) {
    double single = 0;
    gmdh::predict_values(run.md, x.data() + r * 3, 1, 3, "X", &single, nullptr);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(single),
              std::bit_cast<std::uint64_t>(one[r]));
  }
  // Of two bad values in different pieces, the first in row order.
  x[60000 * 3] = NAN;
  x[20000 * 3] = INFINITY;
  x[20000 * 3 + 1] = NAN;
  x[20000 * 3 + 2] = NAN;
  try {
    gmdh::predict_values(run.md, x.data(), rows, 3, "X", many.data(), nullptr,
                         4);
    ADD_FAILURE() << "no error";
  } catch (const gmdh::input_error& e) {
    EXPECT_NE(std::string{e.what()}.find("X row 20000, column \""),
              std::string::npos)
        << e.what();
  }
}

// The rows go to the model a block at a time, each argument's values in
// turn: of two bad values in one block, the first in row order is named
// even when its argument comes later, and its column.
TEST(FitValues, TheFirstBadValueOfABlockInRowOrder) {
  const gmdh::fitted_run run = gmdh::fit_values(small_table(), {});
  const std::size_t rows = 300;
  std::vector<double> x(rows * 3);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t k = 0; k < 3; ++k) x[r * 3 + k] = (r * (k + 3) % 29) / 4.0;
  std::vector<double> out(rows);
  const auto message = [&] {
    try {
      gmdh::predict_values(run.md, x.data(), rows, 3, "X", out.data(), nullptr);
    } catch (const gmdh::input_error& e) {
      return std::string{e.what()};
    }
    return std::string{"no error"};
  };
  x[110 * 3 + 0] = NAN;  // a
  EXPECT_EQ(message().find("X row 110, column \"a\""), 0u) << message();
  x[100 * 3 + 1] = INFINITY;  // b, in an earlier row of the same block
  EXPECT_EQ(message().find("X row 100, column \"b\""), 0u) << message();
}

}  // namespace
