// The two conversions under the field notation, bit for bit against the C
// library: the 16-digit string of a real against printf's "%.15e", and the
// value of a real input field against strtod of the same decimal.
#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "field_editors.h"
#include "field_readers.h"

namespace kerun2 {
namespace {

double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

std::uint64_t to_bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Magnitudes that stress a 16-digit conversion.
std::vector<double> magnitudes() {
  std::vector<double> v;
  std::mt19937_64 rng{20261223};
  // Random bit patterns over every exponent, subnormals included.
  for (int k = 0; k < 300000; ++k) {
    const double x = std::fabs(from_bits(rng()));
    if (std::isfinite(x)) {
      v.push_back(x);
    }
  }
  for (int k = 0; k < 20000; ++k) {
    v.push_back(from_bits(rng() & 0x000FFFFFFFFFFFFFULL));  // subnormal
  }
  v.push_back(from_bits(1));
  v.push_back(from_bits(0x000FFFFFFFFFFFFFULL));
  v.push_back(DBL_MIN);
  v.push_back(DBL_MAX);
  // Powers of ten and their neighbours.
  for (int p = -323; p <= 308; ++p) {
    const double x = std::strtod(("1e" + std::to_string(p)).c_str(), nullptr);
    v.push_back(x);
    v.push_back(std::nextafter(x, 0.0));
    v.push_back(std::nextafter(x, HUGE_VAL));
  }
  // Mixed magnitudes: short decimals at every scale, as data are.
  std::uniform_int_distribution<int> digits(1, 999999);
  std::uniform_int_distribution<int> scale(-320, 300);
  for (int k = 0; k < 100000; ++k) {
    const std::string s =
        std::to_string(digits(rng)) + "e" + std::to_string(scale(rng));
    v.push_back(std::strtod(s.c_str(), nullptr));
  }
  // Exact ties at the 17th digit: m / 2^k with m * 5^k of 17 digits is a
  // double whose decimal expansion ends in that 5.
  std::uint64_t five = 1;
  for (int k = 1; k <= 23; ++k) {
    five *= 5;
    const std::uint64_t lo = 10000000000000000ULL / five + 1;
    const std::uint64_t hi = 99999999999999999ULL / five;
    for (int j = 0; j < 2000 && lo <= hi; ++j) {
      std::uint64_t m = lo + rng() % (hi - lo + 1);
      m |= 1;  // odd, so that m / 2^k needs all k halvings
      if (m > hi || m >= (1ULL << 53)) {
        continue;
      }
      v.push_back(std::ldexp(static_cast<double>(m), -k));
    }
  }
  // Integers and halves around 2^53, powers of two.
  for (int k = 0; k < 2000; ++k) {
    v.push_back(static_cast<double>((1ULL << 53) - 1000 + k));
    v.push_back(static_cast<double>(k) + 0.5);
  }
  for (int e = -1074; e <= 1023; ++e) {
    v.push_back(std::ldexp(1.0, e));
  }
  return v;
}

TEST(FieldConversion, sixteen_digits_match_printf_bit_for_bit) {
  int checked = 0;
  for (const double x : magnitudes()) {
    char want_digits[17];
    int want_e = 0;
    if (x == 0.0) {
      std::strcpy(want_digits, "0");
    } else {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.15e", x);
      want_digits[0] = buf[0];
      std::memcpy(want_digits + 1, buf + 2, 15);
      want_digits[16] = '\0';
      want_e = std::atoi(buf + 18) + 1;
    }
    char room[decimal_digit_count];
    int e = -999;
    const int n = decimal_digits(x, decimal_string{room}, e);
    ASSERT_EQ(std::string(room, static_cast<std::size_t>(n)), want_digits)
        << std::hexfloat << x;
    ASSERT_EQ(e, want_e) << std::hexfloat << x;
    ++checked;
  }
  EXPECT_GT(checked, 400000);
}

// The reference reader: the field's syntax taken independently, the value
// by strtod; underflow to zero and overflow are out of range.
bool reference_real(const std::string& field, int d, double& v,
                    std::string& cause) {
  std::string s;
  for (const char c : field) {
    if (c != ' ') {
      s += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
  }
  cause = "not a number";
  if (s.empty()) {
    v = 0.0;
    return true;
  }
  std::size_t k = 0;
  std::string text;
  if (s[k] == '+' || s[k] == '-') {
    if (s[k] == '-') {
      text += '-';
    }
    ++k;
  }
  bool point = false;
  bool digit = false;
  bool nonzero = false;
  for (; k < s.size(); ++k) {
    const char c = s[k];
    if (c >= '0' && c <= '9') {
      digit = true;
      nonzero = nonzero || c != '0';
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    text += c;
  }
  if (!digit || (k < s.size() && s[k] == '.')) {
    return false;
  }
  long long exponent = 0;
  if (k < s.size()) {
    bool negative = false;
    if (s[k] == 'E' || s[k] == 'D') {
      ++k;
    }
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) {
      negative = s[k] == '-';
      ++k;
    } else if (s[k - 1] != 'E' && s[k - 1] != 'D') {
      return false;
    }
    if (k == s.size()) {
      return false;
    }
    for (; k < s.size(); ++k) {
      if (s[k] < '0' || s[k] > '9') {
        return false;
      }
      exponent = std::min(exponent * 10 + (s[k] - '0'), 1000000LL);
    }
    exponent = negative ? -exponent : exponent;
  }
  if (!point) {
    exponent -= d;
  }
  text += 'e';
  text += std::to_string(exponent);
  const double x = std::strtod(text.c_str(), nullptr);
  if (std::isinf(x) || (x == 0.0 && nonzero)) {
    cause = "exponent out of range";
    return false;
  }
  v = x;
  return true;
}

// Fields as a deck holds them: the characters a real field may contain, in
// the shapes the deck builder and hand-made decks produce, with blanks put
// anywhere; and boundary decimals of the doubles.
std::vector<std::string> real_fields() {
  std::vector<std::string> f = {
      "2.4703282292062327e-324",
      "2.4703282292062328e-324",
      "4.9e-324",
      "2.225073858507201e-308",
      "2.2250738585072014e-308",
      "1.7976931348623157e308",
      "1.7976931348623158e308",
      "1.7976931348623159e308",
      "9007199254740993",
      "9007199254740992.5",
      "0.1",
      "1.00000000000000011102230246251565404236316680908203125",
      "1e-400",
      "1e400",
      "-0",
      "-0.0e-99999",
      "0e99999",
      "1d-5",
      "1+307",
      "1-325",
      "9.99999999999999999999e307",
  };
  // Long fields: every digit counts, as in a wide F field written back
  // (2^53 + 1 and a little more is 2^53 + 2, not the tie 2^53).
  f.push_back("1" + std::string(300, '0') + ".0");
  f.push_back("-" + std::string(308, '9') + ".");
  f.push_back("0." + std::string(200, '0') + "1E210");
  f.push_back("9007199254740993." + std::string(150, '0') + "1");
  f.push_back(
      "2.4703282292062327208828439643411068618252990130716238221279284"
      "125033775363510437593264991818081799618989828234772285886546332835"
      "5e-324");
  std::mt19937_64 rng{866};
  static const char alphabet[] = " 0123456789.+-eEdD";
  for (int k = 0; k < 100000; ++k) {
    std::string s(1 + rng() % 8, ' ');
    for (char& c : s) {
      c = alphabet[rng() % (sizeof alphabet - 1)];
    }
    f.push_back(s);
  }
  static const char* letters[] = {"E", "e", "D", "d", ""};
  for (int k = 0; k < 200000; ++k) {
    std::string s;
    if (rng() % 3 == 0) {
      s += rng() % 2 ? '-' : '+';
    }
    const int n = 1 + static_cast<int>(rng() % 20);
    const int at = static_cast<int>(rng() % (n + 2)) - 1;  // -1: no point
    for (int j = 0; j < n; ++j) {
      if (j == at) {
        s += '.';
      }
      s += static_cast<char>('0' + rng() % 10);
    }
    if (at == n) {
      s += '.';
    }
    if (rng() % 2) {
      const char* letter = letters[rng() % 5];
      s += letter;
      if (*letter == '\0' || rng() % 2) {
        s += rng() % 2 ? '-' : '+';
      }
      s += std::to_string(rng() % 340);
    }
    for (int b = static_cast<int>(rng() % 3); b > 0; --b) {
      s.insert(rng() % (s.size() + 1), 1, ' ');
    }
    f.push_back(s);
  }
  return f;
}

TEST(FieldConversion, real_fields_read_as_strtod_reads_them) {
  int accepted = 0;
  for (const std::string& field : real_fields()) {
    for (const int d : {0, 2, 5}) {
      double want = -77.0;
      std::string want_cause;
      const bool want_ok = reference_real(field, d, want, want_cause);
      double got = -77.0;
      const char* cause = nullptr;
      const bool ok = read_real(field, d, got, cause);
      ASSERT_EQ(ok, want_ok) << "|" << field << "| d=" << d;
      if (ok) {
        ASSERT_EQ(to_bits(got), to_bits(want)) << "|" << field << "| d=" << d;
        ++accepted;
      } else {
        ASSERT_EQ(cause, want_cause) << "|" << field << "| d=" << d;
      }
    }
  }
  EXPECT_GT(accepted, 300000);
}

}  // namespace
}  // namespace kerun2
