// The shortest text of a double against std::to_chars, which defines it:
// millions of doubles of every kind, and the exact path for short decimals
// seen to serve the doubles a table holds.  The same for the three
// significant digits of a share.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "number_text.h"

namespace {

using gmdh::short_decimal_to;
using gmdh::shortest_computed_to;
using gmdh::shortest_real_to;
using gmdh::shortest_room;
using gmdh::shortest_to;
using gmdh::three_digits_to;

std::string standard(double v) {
  char buf[64];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

// Checks shortest_to, shortest_computed_to, and the exact path where it
// answers, against std::to_chars, and shortest_real_to against its text with
// ".0" after a whole number; counts the doubles the exact path took.
struct checker {
  long checked = 0, exact = 0, wrong = 0;
  void operator()(double v) {
    if (std::isnan(v)) return;
    ++checked;
    char buf[shortest_room];
    const std::string want = standard(v);
    const std::string got(buf, shortest_to(buf, v));
    if (char* end = short_decimal_to(buf, v)) {
      ++exact;
      if (std::string(buf, end) != want && wrong++ < 10)
        ADD_FAILURE() << "exact path: " << std::string(buf, end) << " for "
                      << want;
    }
    if (got != want && wrong++ < 10)
      ADD_FAILURE() << "shortest_to: " << got << " for " << want;
    const std::string computed(buf, shortest_computed_to(buf, v));
    if (computed != want && wrong++ < 10)
      ADD_FAILURE() << "shortest_computed_to: " << computed << " for " << want;
    if (!std::isfinite(v)) return;
    const bool real = want.find_first_of(".e") != std::string::npos;
    const std::string as_real(buf, shortest_real_to(buf, v));
    if (as_real != (real ? want : want + ".0") && wrong++ < 10)
      ADD_FAILURE() << "shortest_real_to: " << as_real << " for " << want;
  }
};

TEST(shortest, every_kind_of_double_as_std_to_chars_writes_it) {
  checker check;
  std::mt19937_64 g{20240611};
  // Random bits: every exponent, subnormals, infinities.
  for (int i = 0; i < 1000000; ++i) check(from_bits(g()));
  // Random bits with the exponents a table's values have.
  for (int i = 0; i < 1000000; ++i) {
    const std::uint64_t e = 1023 - 80 + g() % 140;
    check(from_bits((g() & 0x800fffffffffffffULL) | e << 52));
  }
  // Short decimals: 1 to 17 digits, at every place from 10^-30 to 10^30,
  // either sign; and the doubles either side of them.
  for (int i = 0; i < 2000000; ++i) {
    const int digits = 1 + static_cast<int>(g() % 17);
    std::uint64_t m = g() % 100000000000000000ULL;
    for (int d = digits; d < 17; ++d) m /= 10;
    const int place = static_cast<int>(g() % 61) - 30;
    char text[64];
    std::snprintf(text, sizeof text, "%s%llue%d", (g() & 1) ? "-" : "",
                  static_cast<unsigned long long>(m), place);
    double v = 0;
    std::from_chars(text[0] == '-' ? text + 1 : text, text + 64, v);
    if (text[0] == '-') v = -v;
    check(v);
    if (i % 8 == 0) {
      check(std::nextafter(v, 2 * v + 1));
      check(std::nextafter(v, -2 * v - 1));
    }
  }
  // Small integers and their multiples of powers of ten; ties of fixed and
  // scientific length (10000, 0.001); the edges.
  for (long n = -100000; n <= 100000; ++n)
    for (int p = -8; p <= 8; ++p)
      check(static_cast<double>(n) * std::pow(10.0, p));
  for (int p = -320; p <= 308; ++p) {
    const double t = std::pow(10.0, p);
    for (double v :
         {t, -t, std::nextafter(t, 0.0), std::nextafter(t, HUGE_VAL)})
      check(v);
  }
  for (int b = -1074; b <= 1023; ++b) check(std::ldexp(1.0, b));
  const double lim = std::numeric_limits<double>::max();
  for (double v : {0.0,
                   -0.0,
                   lim,
                   -lim,
                   std::numeric_limits<double>::min(),
                   std::numeric_limits<double>::denorm_min(),
                   0x1p50,
                   0x1p50 - 1,
                   0x1p50 + 1,
                   0x1p51 - 1,
                   0x1p53,
                   0x1p53 - 1,
                   0x1p53 + 2,
                   9007199254740993.0,
                   123456789012345.0,
                   1234567890123456.0,
                   0.1,
                   0.2,
                   0.3,
                   1e22,
                   1e23,
                   5e-324,
                   1.5,
                   2.5,
                   12.482000000000001,
                   0.00241,
                   1e15,
                   1e16,
                   1e17})
    check(v);
  for (std::uint64_t n = (1ULL << 53) - 3000; n <= (1ULL << 53) + 3000; ++n)
    check(static_cast<double>(n));
  EXPECT_EQ(check.wrong, 0);
  EXPECT_GT(check.checked, 7500000);
  // The exact path served about half of them: not a test that passes by
  // falling back.
  EXPECT_GT(check.exact, 3500000);
}

// The doubles a table holds take the exact path.
TEST(shortest, short_decimals_take_the_exact_path) {
  const std::vector<std::string> texts = {
      "0",        "-0",      "1",
      "-2.5",     "151.5",   "0.00241",
      "1e-05",    "1e-04",   "0.001",
      "10000",    "1e+05",   "123456",
      "1e+15",    "3e-20",   "12.482",
      "-0.00012", "1e-22",   "65535.75",
      "40.125",   "1.5e-07", "123456789012345"};
  for (const auto& t : texts) {
    double v = 0;
    std::from_chars(t[0] == '-' ? t.data() + 1 : t.data(), t.data() + t.size(),
                    v);
    if (t[0] == '-') v = -v;
    char buf[shortest_room];
    char* end = short_decimal_to(buf, v);
    ASSERT_NE(end, nullptr) << t;
    EXPECT_EQ(std::string(buf, end), t);
  }
  // Full-precision values are left to std::to_chars.
  char buf[shortest_room];
  EXPECT_EQ(short_decimal_to(buf, 1.0 / 3), nullptr);
  EXPECT_EQ(short_decimal_to(buf, 12.482000000000001), nullptr);
  EXPECT_EQ(short_decimal_to(buf, 1e300), nullptr);
  EXPECT_EQ(short_decimal_to(buf, 5e-324), nullptr);
  EXPECT_EQ(short_decimal_to(buf, std::numeric_limits<double>::infinity()),
            nullptr);
}

// "%.3g" against std::to_chars's general form of precision 3 (printf's
// digits): every magnitude, the halves and their neighbours at each place,
// the thresholds of each decade and their neighbours, and random doubles.
TEST(three_digits, as_std_to_chars_writes_them) {
  long wrong = 0;
  const auto check = [&](double v) {
    char want[64];
    char got[shortest_room];
    char* w = std::to_chars(want, want + sizeof want, v,
                            std::chars_format::general, 3)
                  .ptr;
    char* g = three_digits_to(got, v);
    if (std::string(want, w) != std::string(got, g) && ++wrong <= 10)
      ADD_FAILURE() << std::string(want, w) << " got " << std::string(got, g);
  };
  const auto around = [&](double v) {
    check(v);
    check(-v);
    double up = v, down = v;
    for (int i = 0; i < 3; ++i) {
      up = std::nextafter(up, HUGE_VAL);
      down = std::nextafter(down, 0.0);
      check(up);
      check(down);
    }
  };
  for (const double t : {1e-5, 1e-4, 1e-3, 0.01, 0.1, 1.0, 10.0, 100.0, 999.5,
                         1000.0, 1e4, 0.0, 5e-324})
    around(t);
  // Every three-digit value and its half-way points at every place.
  for (int c = 100; c <= 999; ++c)
    for (double scale = 1e-7; scale < 1e3; scale *= 10) {
      around(c * scale);
      around((c + 0.5) * scale);
      around((c + 0.5) * scale * 0.1);
    }
  std::mt19937_64 g{20261225};
  std::uniform_real_distribution<double> exponent{-8.0, 6.0};
  for (int i = 0; i < 2000000; ++i) check(std::pow(10.0, exponent(g)));
  for (int i = 0; i < 200000; ++i) check(from_bits(g()));
  EXPECT_EQ(wrong, 0);
}

}  // namespace
