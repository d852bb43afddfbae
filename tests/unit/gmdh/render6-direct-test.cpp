// The direct six-character rendering against the search it replaced
// (render6_reference): the same text for every value of the bundled and
// test tables, at every power of ten a fit may scale them by, and for some
// millions of doubles across the whole range: every bit pattern, decimals
// of a table, their neighbours, and exact midpoints.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "deck_units.h"
#include "render6.h"
#include "render6_reference.h"

namespace {

// Compares the two renderings on every value, on a few threads; returns
// the first values that differ (at most 10) with both texts.
std::vector<std::string> differences(const std::vector<double>& values) {
  const unsigned threads =
      std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::vector<std::string>> found(threads);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (std::size_t k = t; k < values.size() && found[t].size() < 10;
           k += threads) {
        const double v = values[k];
        const gmdh::field6 direct = gmdh::render6_field(v);
        const std::string reference = render6_reference::render6(v);
        if (direct.view() != reference ||
            direct.value != gmdh::read_back(reference)) {
          char text[32];
          const std::string shown{
              text, std::to_chars(text, text + sizeof text, v).ptr};
          found[t].push_back(shown + ": " + std::string{direct.view()} +
                             " (direct), " + reference + " (reference)");
        }
      }
    });
  }
  for (std::thread& t : pool) {
    t.join();
  }
  std::vector<std::string> all;
  for (const auto& f : found) {
    all.insert(all.end(), f.begin(), f.end());
  }
  return all;
}

// v, or -v for every other value.
void add_signed(std::vector<double>& values, double v) {
  if (std::isfinite(v)) {
    values.push_back(values.size() % 2 ? -v : v);
  }
}

TEST(Render6Direct, every_value_of_the_test_tables_at_every_scale) {
  std::vector<double> values;
  for (const char* dir : {EXAMPLES_DIR, CASES_DIR}) {
    for (const auto& e : std::filesystem::recursive_directory_iterator{dir}) {
      std::string ext = e.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(),
                     [](char c) { return c | 0x20; });
      if (!e.is_regular_file() || ext != ".csv") {
        continue;
      }
      std::ifstream in{e.path(), std::ios::binary};
      std::string text{std::istreambuf_iterator<char>{in}, {}};
      for (char& c : text) {
        c = (c == ',' && text.find(';') != std::string::npos)
                ? '.'
                : c;  // decimal commas
        c = (c == ';' || c == ',' || c == '\t' || c == '\r' || c == '"') ? ' '
                                                                         : c;
      }
      std::istringstream words{text};
      for (std::string w; words >> w;) {
        double v = 0;
        const auto r = std::from_chars(w.data(), w.data() + w.size(), v);
        if (r.ec == std::errc{} && r.ptr == w.data() + w.size()) {
          for (int p = -10; p <= 10; ++p) {
            values.push_back(gmdh::to_deck_units(v, p));
            values.push_back(-values.back());
          }
        }
      }
    }
  }
  ASSERT_GT(values.size(), 20000u);  // the tables were found
  EXPECT_EQ(differences(values), std::vector<std::string>{});
}

TEST(Render6Direct, millions_of_doubles_across_the_range) {
  std::mt19937_64 random{20260101};
  std::vector<double> values;
  // Every bit pattern alike: all exponents, subnormals included.
  for (int k = 0; k < 400000; ++k) {
    add_signed(values, std::bit_cast<double>(random() & 0x7FFFFFFFFFFFFFFFull));
  }
  // Decimals as tables hold them (1 to 9 digits at every place), and the
  // doubles either side of them, where the truncated digits run to 9s or 0s.
  std::uniform_int_distribution<int> place{-40, 40};
  std::uniform_int_distribution<int> width{1, 9};
  for (int k = 0; k < 400000; ++k) {
    const std::uint64_t digits =
        random() % static_cast<std::uint64_t>(std::pow(10, width(random)));
    const std::string text =
        std::to_string(digits) + "e" + std::to_string(place(random));
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    add_signed(values, v);
    add_signed(values, std::nextafter(v, 0.0));
    add_signed(values, std::nextafter(v, INFINITY));
  }
  // Short decimals as a table's cells read ("0.965", "-12.5", "100000"),
  // most of them plain texts of six characters that read back exactly, and
  // the doubles either side of them.
  for (int k = 0; k < 300000; ++k) {
    const int f = static_cast<int>(random() % 8);
    const std::uint64_t m = random() % 2000000;
    const double v = static_cast<double>(m) / std::pow(10.0, f);
    add_signed(values, v);
    add_signed(values, std::nextafter(v, 0.0));
    add_signed(values, std::nextafter(v, INFINITY));
  }
  // Exact midpoints between two texts of the same length and form, in
  // integers ("1234E7" and "1235E7" around 12345000000) and in halves.
  for (int k = 0; k < 100000; ++k) {
    const std::uint64_t m = random() % 100000;
    const int q = static_cast<int>(random() % 12);
    add_signed(values,
               (static_cast<double>(2 * m + 1) * 5) * std::pow(10.0, q));
    add_signed(values, static_cast<double>(m) + 0.5);
    add_signed(values, static_cast<double>(m) / 1024);
  }
  // Values of many digits from 0.01 to 10^7 ("12.345678", scaled values),
  // and the midpoints between two decimals of the finest place a field has
  // room for ("12.34565"), with the doubles either side of them.
  std::uniform_real_distribution<double> decade{-2.0, 7.0};
  for (int k = 0; k < 300000; ++k) {
    add_signed(values, std::pow(10.0, decade(random)));
    const int f = static_cast<int>(random() % 7);
    const double middle =
        (static_cast<double>(random() % 2000000) + 0.5) / std::pow(10.0, f);
    add_signed(values, middle);
    add_signed(values, std::nextafter(middle, 0.0));
    add_signed(values, std::nextafter(middle, INFINITY));
  }
  // Near the ends of the doubles.
  for (double v = DBL_MAX; v > 1e300; v /= 1.001) {
    add_signed(values, v);
  }
  for (double v = DBL_MIN * 8; v > 1e-323; v /= 1.5) {
    add_signed(values, v);
  }
  ASSERT_GT(values.size(), 4000000u);
  EXPECT_EQ(differences(values), std::vector<std::string>{});
}

}  // namespace
