// Number reading: a cell's text as a number or a missing value, and every
// number read to the double from_chars reads.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "table.h"

namespace {

TEST(NumberReading, numbers_and_missing_values) {
  struct number_case {
    const char* text;
    bool decimal_comma;
    bool ok;
    double v;
  };
  const number_case cases[] = {
      {"12.5", false, true, 12.5},
      {" -3 ", false, true, -3},
      {"+.5", false, true, 0.5},
      {"1.", false, true, 1},
      {"1.5E+02", false, true, 150},
      {"2e-3", false, true, 0.002},
      {"12,5", true, true, 12.5},
      {"12.5", true, true, 12.5},
      {"1e-400", false, false, 0},
      {"0.000e999", false, true, 0},
      {"0.00e-400", false, true, 0},
      {"-1e-330", false, false, 0},
      {"12,5", false, false, 0},
      {"1,234.5", false, false, 0},
      {"1.2.3", false, false, 0},
      {"1e999", false, false, 0},
      {"inf", false, false, 0},
      {"nan", false, false, 0},
      {"0x10", false, false, 0},
      {"1e", false, false, 0},
      {"-", false, false, 0},
      {"12 5", false, false, 0},
      {"", false, false, 0},
      {"\xEF\xBC\x91", false, false, 0},
      // Past 19 digits, the comma read as a point by the full reading.
      {"-0,12345678901234567890123e1", true, true, -1.2345678901234567},
      {"1,5e99999", true, false, 0},
      {"0,12345678901234567890123", false, false, 0},
  };
  for (const auto& c : cases) {
    double v = -99;
    EXPECT_EQ(gmdh::parse_number(c.text, c.decimal_comma, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.text;
    }
  }
  for (const char* m : {"", "  ", "NA", "na", "NaN", "NAN", ".", " ? "}) {
    EXPECT_TRUE(gmdh::is_missing(m)) << m;
  }
  for (const char* m : {"0", "N", "NAs", "-", "..", "n/a"}) {
    EXPECT_FALSE(gmdh::is_missing(m)) << m;
  }
}

// Numbers as tables write them, of every length and place, read exactly as
// from_chars reads them (the short ones take a quicker way).
TEST(NumberReading, numbers_read_as_from_chars_reads_them) {
  std::mt19937_64 random{7};
  int compared = 0;
  const auto compare = [&](const std::string& text) {
    std::string plain = text[0] == '+' ? text.substr(1) : text;
    double want = 0;
    const auto r =
        std::from_chars(plain.data(), plain.data() + plain.size(), want);
    double got = -99;
    const bool ok = gmdh::parse_number(text, false, got);
    if (r.ec != std::errc{} || r.ptr != plain.data() + plain.size()) {
      EXPECT_FALSE(ok &&
                   text.find_first_of("0123456789") != std::string::npos &&
                   r.ec == std::errc{})
          << text;
      return;
    }
    ASSERT_TRUE(ok) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got),
              std::bit_cast<std::uint64_t>(want))
        << text;
    ++compared;
  };
  for (int k = 0; k < 200000; ++k) {
    std::string text = random() % 4 == 0 ? "-" : random() % 8 == 0 ? "+" : "";
    const int before = static_cast<int>(random() % 10);
    const int after = static_cast<int>(random() % 12);
    for (int j = 0; j < before; ++j)
      text += static_cast<char>('0' + random() % (j == 0 ? 3 : 10));
    if (after > 0 || before == 0) text += '.';
    for (int j = 0; j < after; ++j)
      text += static_cast<char>('0' + random() % 10);
    if (random() % 3 == 0) {
      text += 'e';
      text += std::to_string(static_cast<int>(random() % 61) - 30);
    }
    compare(text);
  }
  // The digits with a sign half the time, the point anywhere and, half the
  // time, a power of ten up to `power` either way.
  const auto compare_digits = [&](const std::string& digits, int power) {
    const std::size_t at = random() % (digits.size() + 1);
    std::string text = random() % 2 ? "-" : "";
    text.append(digits, 0, at).append(".").append(digits, at);
    if (random() % 2 == 0) {
      text += 'e';
      text +=
          std::to_string(static_cast<int>(random() % (2 * power + 1)) - power);
    }
    compare(text);
  };
  // 15 to 20 significant digits either side of 2^53 and powers of ten about
  // the exact ones (up to 10^22 either way).
  for (int k = 0; k < 200000; ++k) {
    const std::uint64_t m = (std::uint64_t{1} << 53) - 2000000 +
                            random() % 4000000 +
                            (random() % 2 ? 0 : random() % (1ull << 53));
    std::string digits = std::to_string(m);
    digits.resize(digits.size() + random() % 3, '0');
    compare_digits(digits, 25);
  }
  // 16 to 19 significant digits up to 10^19, with powers of ten about 27
  // either way.
  for (int k = 0; k < 200000; ++k) {
    const std::uint64_t top =
        random() % 4 == 0 ? 10000000000000000000ull : 100000000000000000ull;
    compare_digits(std::to_string(random() % top), 35);
  }
  // Integers of 17 to 19 digits halfway between two doubles (2^53 + 2k + 1
  // times a power of two): a tie, rounded to even.
  for (int k = 0; k < 20000; ++k) {
    const std::uint64_t m =
        ((std::uint64_t{1} << 53) + 2 * (random() % 100000) + 1)
        << (random() % 11);
    compare(std::to_string(m));
  }
  EXPECT_GT(compared, 570000);
}

}  // namespace
