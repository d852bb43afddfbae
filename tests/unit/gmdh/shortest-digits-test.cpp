// The shortest decimal of a double against std::to_chars: the same bytes of
// text, and the same digits as its scientific form, for tens of millions of
// doubles of every kind; and the table of powers of ten and the logarithms
// behind it, checked with exact integers.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "shortest_digits.h"

namespace {

namespace sd = gmdh::shortest_detail;

// A non-negative integer, 32 bits a limb, least first; just enough
// arithmetic to compare m * 2^a * 10^b exactly.
struct natural {
  // Least limb first, and zero is the empty vector. Values built from a nonzero m by nonzero
  // factors keep a nonzero top limb; only a factor of 0 leaves zero limbs for trim to drop.
  std::vector<std::uint32_t> limbs;

  explicit natural(unsigned __int128 m) {
    for (; m != 0; m >>= 32) limbs.push_back(static_cast<std::uint32_t>(m));
  }
  // Schoolbook multiplication by one limb. The sum cannot overflow 64 bits: (2^32 - 1)^2 + (2^32 -
  // 1) is 2^64 - 2^32, so the carry always fits in 32 bits.
  void times(std::uint32_t f) {
    std::uint64_t carry = 0;
    for (auto& x : limbs) {
      const std::uint64_t y = std::uint64_t{x} * f + carry;
      x = static_cast<std::uint32_t>(y);
      carry = y >> 32;
    }
    if (carry != 0) limbs.push_back(static_cast<std::uint32_t>(carry));
  }
  // Multiplies by 2^bits in steps of 16, since a factor must fit in one limb: 35 becomes 2^16,
  // 2^16 and 2^3. A negative count would make the last shift undefined, so callers must pass 0 or
  // more.
  void shift(int bits) {
    for (; bits >= 16; bits -= 16) times(1u << 16);
    times(1u << bits);
  }
  void trim() {
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
  }
};

// The arguments are copies, so trimming them leaves the caller's numbers alone. Once no top limb
// is zero, more limbs means a larger number, and equal lengths are decided by the highest limb
// that differs.
int compare(natural a, natural b) {
  a.trim();
  b.trim();
  if (a.limbs.size() != b.limbs.size())
    return a.limbs.size() < b.limbs.size() ? -1 : 1;
  for (std::size_t i = a.limbs.size(); i-- > 0;)
    if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
  return 0;
}

// m * 2^p2 * 10^p10 for exact comparison.
struct scaled {
  unsigned __int128 m;
  // Either exponent may be negative, so a value below 1 is held exactly as well.
  int p2, p10;
};

// The sign of x - y.
int compare(scaled x, scaled y) {
  // Dividing both sides by 2^low2 * 10^low10 keeps the order and leaves no negative exponent. For
  // 10^-2 against 2^-7 the lows are -7 and -2, so the integers compared are 2^7 = 128 and 10^2 =
  // 100, and the first is larger.
  const int low2 = std::min(x.p2, y.p2), low10 = std::min(x.p10, y.p10);
  auto expand = [&](scaled s) {
    natural n(s.m);
    n.shift(s.p2 - low2);
    for (int i = low10; i < s.p10; ++i) n.times(10);
    return n;
  };
  return compare(expand(x), expand(y));
}

TEST(ShortestDigits, table_and_logarithms_are_exact) {
  for (int i = sd::pow10_min; i <= sd::pow10_max; ++i) {
    const sd::pow10_upper g = sd::pow10_upper_of(i);
    const unsigned __int128 gv =
        static_cast<unsigned __int128>(g.hi) << 64 | g.lo;
    // With f the floor of log2(10^i), 10^i / 2^(f - 127) lies in [2^127, 2^128), which is where a
    // full 128-bit entry lies. For i = 0, r is -127 and the two bounds below admit only g = 2^127
    // + 1.
    const int r = sd::floor_log2_pow10(i) - 127;
    ASSERT_GE(g.hi, std::uint64_t{1} << 63) << i;
    // (g - 1) * 2^r <= 10^i < g * 2^r
    ASSERT_LE(compare({gv - 1, r, 0}, {1, 0, i}), 0) << i;
    ASSERT_LT(compare({1, 0, i}, {gv, r, 0}), 0) << i;
  }
  for (int e = -1100; e <= 1100; ++e) {
    // The floor is pinned from both sides: 10^k <= 2^e < 10^(k + 1). For e = 10, 1024 gives k = 3;
    // for e = -1, 0.5 gives k = -1, not 0.
    const int k = sd::floor_log10_pow2(e);
    ASSERT_LE(compare({1, 0, k}, {1, e, 0}), 0) << e;
    ASSERT_LT(compare({1, e, 0}, {1, 0, k + 1}), 0) << e;
    // Three quarters of 2^e is written 3 * 2^(e - 2) to keep the multiplier whole. For e = 10 it
    // is 768, so k3 is 2 where k is 3.
    const int k3 = sd::floor_log10_three_quarters_pow2(e);
    ASSERT_LE(compare({1, 0, k3}, {3, e - 2, 0}), 0) << e;
    ASSERT_LT(compare({3, e - 2, 0}, {1, 0, k3 + 1}), 0) << e;
  }
  for (int i = -330; i <= 330; ++i) {
    // 2^f <= 10^i < 2^(f + 1): 1000 gives 9, and 0.1 gives -4, as it lies between 0.0625 and
    // 0.125.
    const int f = sd::floor_log2_pow10(i);
    ASSERT_LE(compare({1, f, 0}, {1, 0, i}), 0) << i;
    ASSERT_LT(compare({1, 0, i}, {1, f + 1, 0}), 0) << i;
  }
}

// The double a decimal text reads as.
double read(const std::string& text) {
  // std::from_chars leaves v alone when the text is out of range, so such a text reads as 0.
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// An empty format picks the overload that chooses between fixed and scientific by length. Its
// longest text, such as "-2.2250738585072014e-308", has 24 characters, so 32 are enough.
std::string to_chars_text(double v, std::chars_format f = {}) {
  char buf[64];
  const auto r = f == std::chars_format{}
                     ? std::to_chars(buf, buf + 32, v)
                     : std::to_chars(buf, buf + sizeof buf, v, f);
  return {buf, r.ptr};
}

// The digits and exponent of std::to_chars's shortest scientific form.
bool reference_digits(double v, std::uint64_t& digits, int& exponent) {
  // Zero, infinities and NaNs have no digits to give: the outputs stay untouched. The sign of any
  // other value is dropped.
  if (!std::isfinite(v) || v == 0) return false;
  const std::string t =
      to_chars_text(std::fabs(v), std::chars_format::scientific);
  const std::size_t e = t.find('e');
  std::string mantissa = t.substr(0, e);
  if (mantissa.size() > 1) mantissa.erase(1, 1);
  digits = std::stoull(mantissa);
  // The point has been erased, so the exponent moves to the last digit: "1.2345e+24" gives digits
  // 12345 and exponent 24 - 5 + 1 = 20.
  exponent = std::stoi(t.substr(e + 1)) - static_cast<int>(mantissa.size()) + 1;
  return true;
}

struct family {
  const char* name;
  // Where value derives an anchor from the index, count must match the anchors: five indices for
  // each one, or the lookup runs past the array.
  long count;
  std::function<double(std::mt19937_64&, long)> value;
};

double ten_to(int j) { return read("1e" + std::to_string(j)); }

// The i-th of the doubles next to the anchors: each anchor and its
// neighbours at one and two units of the last place either way.
double near(double anchor, long i) {
  double v = anchor;
  // A remainder of 1 or 2 steps that often toward zero, 3 or 4 steps once or twice up, and 0 keeps
  // the anchor. Above DBL_MAX the step gives infinity; below the least subnormal it gives 0 and
  // stays there.
  for (long n = i % 5; n > 0 && n <= 2; --n) v = std::nextafter(v, 0.0);
  for (long n = i % 5; n > 2; --n) v = std::nextafter(v, INFINITY);
  return v;
}

const std::vector<family>& families() {
  static const std::vector<family> all = {
      {"random bit patterns", 8000000,
       [](std::mt19937_64& r, long) { return std::bit_cast<double>(r()); }},
      {"short decimals k / 10^j and k * 10^j", 3000000,
       [](std::mt19937_64& r, long) {
         const int size = 1 + static_cast<int>(r() % 8);
         const std::uint64_t k =
             r() % static_cast<std::uint64_t>(std::pow(10, size));
         const int j = static_cast<int>(r() % 650) - 330;
         return read(std::to_string(k) + "e" + std::to_string(j));
       }},
      {"decimals of 1 to 17 digits where fixed and scientific lengths meet",
       2000000,
       [](std::mt19937_64& r, long) {
         std::string t = "0.";
         const int size = 1 + static_cast<int>(r() % 17);
         for (int i = 0; i < size; ++i) t += static_cast<char>('0' + r() % 10);
         // The first digit after "0." is made nonzero, so that the text has exactly size
         // significant places.
         t[2] = static_cast<char>('1' + r() % 9);
         return read(t + "e" + std::to_string(static_cast<int>(r() % 32) - 6));
       }},
      {"powers of two and their neighbours", 5 * 2098,
       [](std::mt19937_64&, long i) {
         // i / 5 runs from 0 to 2097, so the exponents run from -1074, the least subnormal, to
         // 1023.
         return near(std::ldexp(1.0, static_cast<int>(i / 5) - 1074), i);
       }},
      {"powers of ten and their neighbours", 5 * 632,
       [](std::mt19937_64&, long i) {
         return near(ten_to(static_cast<int>(i / 5) - 323), i);
       }},
      {"least subnormals, every one", 2000000,
       [](std::mt19937_64&, long i) {
         return std::bit_cast<double>(static_cast<std::uint64_t>(i + 1));
       }},
      {"random subnormals", 1000000,
       [](std::mt19937_64& r, long) {
         return std::bit_cast<double>(r() & ((std::uint64_t{1} << 52) - 1));
       }},
      {"DBL_MIN, DBL_MAX, the least subnormal and their neighbours", 15,
       [](std::mt19937_64&, long i) {
         const double anchors[] = {DBL_MIN, DBL_MAX, 5e-324};
         return near(anchors[i / 5], i);
       }},
      {"whole numbers from 0, and about 2^53 either way", 3000000,
       [](std::mt19937_64&, long i) {
         if (i < 1000000) return static_cast<double>(i);
         return static_cast<double>((std::uint64_t{1} << 53) - 1000000 +
                                    static_cast<std::uint64_t>(i - 1000000));
       }},
      {"whole numbers from 2^53 to 10^23", 1000000,
       [](std::mt19937_64& r, long) {
         std::uniform_real_distribution<double> power(15.95, 23.0);
         return std::nearbyint(std::pow(10.0, power(r)));
       }},
      {"halfway between two shortest candidates: odd m / 4 near 2^51", 1000000,
       [](std::mt19937_64& r, long) {
         // m is odd and in [2^52, 2^53), so m / 4 ends in .25 or .75, midway between two one-place
         // decimals such as .2 and .3.
         const std::uint64_t m = (std::uint64_t{1} << 52) |
                                 (r() & ((std::uint64_t{1} << 52) - 1)) | 1;
         return std::ldexp(static_cast<double>(m), -2);
       }},
      {"zeros, infinities and NaNs", 6,
       [](std::mt19937_64&, long i) {
         const double special[] = {0.0, -0.0, INFINITY, -INFINITY, NAN, -NAN};
         return special[i];
       }},
  };
  return all;
}

TEST(ShortestDigits, text_and_digits_as_to_chars_gives_them) {
  for (const family& f : families()) {
    // Each family starts from the same seed, so its values do not depend on the families before it
    // and a failure repeats.
    std::mt19937_64 r(20240611);
    long wrong = 0;
    std::string first;
    for (long i = 0; i < f.count; ++i) {
      const double x = f.value(r, i);
      // Odd indices are negated to cover both signs; a NaN keeps the sign it came with.
      const double v = i % 2 != 0 && !std::isnan(x) ? -x : x;
      // Room for the text and its scratch, and a guard past it.
      char buf[gmdh::shortest_text_room + 8];
      std::memset(buf + gmdh::shortest_text_room, '#', 8);
      const std::string mine{buf, gmdh::shortest_text(buf, v)};
      const std::string theirs = to_chars_text(v);
      const bool guard_kept =
          std::string_view(buf + gmdh::shortest_text_room, 8) == "########";
      if (mine != theirs || !guard_kept) {
        // Every mismatch is counted but only the first is described, which keeps a broad failure
        // readable.
        if (wrong++ == 0)
          first = theirs + " written as " + mine +
                  (guard_kept ? "" : ", past its room");
        continue;
      }
      // The digits on every 16th, the scientific form costing a second call.
      if (i % 16 != 0) continue;
      std::uint64_t d = 0, rd = 0;
      int e = 0, re = 0;
      const bool ok = gmdh::shortest_digits(v, d, e);
      // Both must agree on whether there are digits at all; the digits are compared only when
      // there are.
      if (ok != reference_digits(v, rd, re) || (ok && (d != rd || e != re))) {
        if (wrong++ == 0)
          first = theirs + " given as " + std::to_string(d) + "e" +
                  std::to_string(e);
      }
    }
    EXPECT_EQ(wrong, 0) << f.name << ": first " << first;
  }
}

TEST(ShortestDigits, ties_and_forms) {
  struct row {
    double v;
    const char* text;
  };
  // Equal lengths go to fixed: "10000" and "1e+04" both have 5 characters, while 100000 is longer
  // than "1e+05". 1.2345678901234567e21 ties at 22, and its fixed form shows the exact integer,
  // not 17 digits padded with zeros.
  const row rows[] = {
      {1125899906842624.25, "1125899906842624.2"},  // halfway: to the even
      {1125899906842624.75, "1125899906842624.8"},
      {5e-324, "5e-324"},
      {1e-323, "1e-323"},
      {5e-323, "5e-323"},  // ten least subnormals: one digit, not "4.9"
      {0.0001, "1e-04"},
      {0.001, "0.001"},
      {1e16, "1e+16"},
      {12345e20, "1.2345e+24"},
      {10000.0, "10000"},  // fixed on a tie of lengths
      {100000.0, "1e+05"},
      {0.00012, "0.00012"},
      {1.2e-5, "1.2e-05"},
      {1152921504606846976.0, "1152921504606846976"},
      {1.2345678901234567e21, "1234567890123456774144"},
      {9.5367431640625e-07, "9.5367431640625e-07"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {-1.7976931348623157e308, "-1.7976931348623157e+308"},
  };
  // std::to_chars is held to the same literals, so a wrong row in the table would show as well.
  for (const row& r : rows) {
    char buf[32];
    EXPECT_EQ(std::string(buf, gmdh::shortest_text(buf, r.v)), r.text);
    EXPECT_EQ(to_chars_text(r.v), r.text);
  }
}

}  // namespace
