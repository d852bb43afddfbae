#include "number_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "digit_word.h"
#include "shortest_digits.h"

namespace gmdh {
namespace {

// The powers of ten that are exact doubles.
constexpr double powers_of_ten[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int largest_power = 22;

// The integer nearest x (|x| below 2^51) in the default rounding mode,
// without a library call.
inline double nearest_integer(double x) {
  constexpr double shift = 0x1.8p52;
  return (x + shift) - shift;
}

// The text of u * 10^-k (u not 0, below 2^50 and in its 16 digits `first`
// and `last`, as eight_digit_values gives them; k at most 22) as
// std::to_chars writes it, and ".0" after a whole number when `real`.
[[gnu::always_inline]] inline char* put_decimal(char* out, std::uint64_t first,
                                                std::uint64_t last, int k,
                                                bool negative, bool real) {
  const std::uint64_t words[4] = {first | zero_chars, last | zero_chars,
                                  zero_chars, zero_chars};
  char digits[32];  // and 16 zeros more: room for 16-byte copies
  std::memcpy(digits, words, sizeof digits);
  // Zero digits are zero bytes: the first digit in the lowest byte.
  const int leading = first != 0 ? std::countr_zero(first) >> 3
                                 : 8 + (std::countr_zero(last) >> 3);
  const int trailing = last != 0 ? std::countl_zero(last) >> 3
                                 : 8 + (std::countl_zero(first) >> 3);
  const char* const d = digits + leading;
  const int n = 16 - leading - trailing;
  const int q = trailing - k;  // v = d * 10^q
  const int x = n - 1 + q;     // the scientific exponent
  const int fixed_length = x < 0 ? n + 1 - x : q >= 0 ? n + q : n + 1;
  // |x| is at most 22 here: two exponent digits.
  const int scientific_length = n + (n > 1) + 4;

  // n is at most 16, and the texts at most 24 bytes: 16-byte copies stay
  // inside shortest_room.
  if (negative) *out++ = '-';
  if (fixed_length <= scientific_length) {
    if (x < 0) {  // 0.000ddd: three zeros at most, else scientific is shorter
      std::memcpy(out, "0.000", 5);
      out += 1 - x;
      std::memcpy(out, d, 16);
      return out + n;
    }
    std::memcpy(out, d, 16);
    if (q >= 0) {  // a whole number: the digits, then q zeros (n + q <= 16)
      out += n + q;
      if (real) {
        std::memcpy(out, ".0", 2);
        out += 2;
      }
      return out;
    }
    const int whole = x + 1;  // digits before the point
    out += whole;
    *out++ = '.';
    std::memcpy(out, d + whole, 16);
    return out + (n - whole);
  }
  out[0] = d[0];
  out[1] = '.';
  std::memcpy(out + 2, d + 1, 16);
  out += n > 1 ? n + 1 : 1;
  *out++ = 'e';
  *out++ = x < 0 ? '-' : '+';
  const int ax = x < 0 ? -x : x;
  out[0] = static_cast<char>('0' + ax / 10);
  out[1] = static_cast<char>('0' + ax % 10);
  return out + 2;
}

// Apart from the check of 16 digits, so that a double that takes the general
// route pays for the check alone; the check of 8 digits, the usual one,
// writes its text in line.
[[gnu::noinline]] char* write_decimal(char* out, std::uint64_t first,
                                      std::uint64_t last, int k, bool negative,
                                      bool real) {
  return put_decimal(out, first, last, k, negative, real);
}

// Doubles read from short decimals (a table's values) have as their
// shortest text M / 10^k for the least k at which v * 10^k rounds to an
// integer M that reads back as v.  Kept to v * 10^k < 2^50 (k at most 22):
// there the round-trip interval of v, scaled, is narrower than 1/8 and the
// product errs by at most 1/8, so that M is the only integer in it and the
// rounding finds it; so it is the shortest decimal std::to_chars finds, and
// the text is the one it writes.  Checked at the largest such k, the
// integer is M times a power of ten, and its trailing zeros give the least k.
//
// Only for |v| of at least 2^-74, where v * 10^22 rounds to an integer not 0.
// With `eight_only`, nullptr once the check 8 places up fails: a decimal
// of 9 to 16 digits is left to shortest_text, which writes the same text,
// so that a computed value (of 17 digits, most often) pays for one check.
template <bool real, bool eight_only = false>
inline char* short_text(char* out, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const int biased = static_cast<int>(bits >> 52) & 0x7ff;
  const bool negative = (bits >> 63) != 0;
  const int e = biased - 1023;                    // |v| in [2^e, 2^(e+1))
  if (static_cast<unsigned>(e + 74) > 49 + 74) {  // zeros among the others
    if ((bits << 1) != 0) return nullptr;
    if (negative) *out++ = '-';
    std::memcpy(out, "0.0", 3);
    return out + (real ? 3 : 1);
  }
  // The largest k with 2^(e+1) * 10^k <= 2^50; 78913 / 2^18 is just below
  // log10(2), so never above it.
  int kmax = ((49 - e) * 78913) >> 18;
  if (kmax > largest_power) kmax = largest_power;
  const double a = std::fabs(v);
  // Most often the digits are fewer than 8 less than the most there can be:
  // then the check 8 places up answers with the digits in one word.  Passed,
  // its integer times 10^8 is the one at kmax.
  if (kmax >= 8) {
    const double p = powers_of_ten[kmax - 8];
    const double m = nearest_integer(a * p);
    if (m / p == a) {
      const auto u = static_cast<std::uint64_t>(static_cast<std::int64_t>(m));
      return put_decimal(out, 0, eight_digit_values(u), kmax - 8, negative,
                         real);
    }
    if (eight_only) return nullptr;
  }
  const double p = powers_of_ten[kmax];
  const double m = nearest_integer(a * p);
  // The product, the rounding and the quotient are exact or correctly
  // rounded, and the quotient of two exact doubles is what reading the
  // decimal gives.
  if (m / p != a) return nullptr;
  // Below 2^50: the signed conversion is exact and one instruction.
  const auto u = static_cast<std::uint64_t>(static_cast<std::int64_t>(m));
  return write_decimal(out, eight_digit_values(u / 100000000),
                       eight_digit_values(u % 100000000), kmax, negative, real);
}

}  // namespace

char* short_decimal_to(char* out, double v) {
  return short_text<false>(out, v);
}

char* shortest_to(char* out, double v) {
  if (char* end = short_text<false, true>(out, v)) return end;
  if (std::isnan(v)) {
    std::memcpy(out, "nan", 3);
    return out + 3;
  }
  static_assert(shortest_room >= shortest_text_room);
  return shortest_text(out, v);
}

char* shortest_real_to(char* out, double v) {
  if (char* end = short_text<true, true>(out, v)) return end;
  char* const end = shortest_text(out, v);
  // Not a whole number: a point or an exponent shows.
  const double a = std::fabs(v);
  if (a < 0x1p51 && nearest_integer(a) != a) return end;
  // From the end: a point or an exponent shows within a few bytes there.
  for (const char* c = end; c != out;) {
    --c;
    if (*c == '.' || *c == 'e') return end;
  }
  std::memcpy(end, ".0", 2);
  return end + 2;
}

char* shortest_computed_to(char* out, double v) {
  if (std::isnan(v)) {
    std::memcpy(out, "nan", 3);
    return out + 3;
  }
  return shortest_text(out, v);
}

std::string shortest(double v) {
  char buf[shortest_room];
  return std::string(buf, shortest_to(buf, v));
}

char* three_digits_to(char* out, double v) {
  // A plain decimal 0.000ddd .. ddd: v * 10^k rounded to the integer c of
  // three digits, in one rounding of the exact product.  The thresholds are
  // doubles just above 10^-k, so the exact product is at least 100; it is
  // at most 1000.  Where the product lies too near a half the rounding of
  // the exact value is not clear from it: those go to the general route, as
  // do the scientific forms.
  const double a = std::fabs(v);
  if (a >= 1e-4 && a < 999.5) {
    const int k = a >= 100    ? 0
                  : a >= 10   ? 1
                  : a >= 1    ? 2
                  : a >= 0.1  ? 3
                  : a >= 0.01 ? 4
                  : a >= 1e-3 ? 5
                              : 6;
    const double t = a * powers_of_ten[k];  // within 6e-14 of the product
    const double whole = std::floor(t);
    const double part = t - whole;  // exact
    if (std::fabs(part - 0.5) > 1e-9) {
      int c = static_cast<int>(whole) + (part > 0.5 ? 1 : 0);
      int places = k;  // decimals of c * 10^-k
      if (c == 1000) {
        c = 100;
        --places;
      }
      const char d[3] = {static_cast<char>('0' + c / 100),
                         static_cast<char>('0' + c / 10 % 10),
                         static_cast<char>('0' + c % 10)};
      if (v < 0) *out++ = '-';
      // The digits and the point; then the fraction's trailing zeros go.
      if (places <= 2) {
        const int before = 3 - places;
        std::memcpy(out, d, static_cast<std::size_t>(before));
        out += before;
        if (places == 0) return out;
        *out = '.';
        std::memcpy(out + 1, d + before, static_cast<std::size_t>(places));
        out += 1 + places;
      } else {
        std::memcpy(out, "0.000", static_cast<std::size_t>(places - 1));
        out += places - 1;
        std::memcpy(out, d, 3);
        out += 3;
      }
      while (out[-1] == '0') --out;
      if (out[-1] == '.') --out;
      return out;
    }
  }
  return std::to_chars(out, out + shortest_room, v, std::chars_format::general,
                       3)
      .ptr;
}

std::string six_digits(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

}  // namespace gmdh
