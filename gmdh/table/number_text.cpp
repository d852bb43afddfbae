#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

// The two digits of 0..99.
constexpr char two_digits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536"
    "37383940414243444546474849505152535455565758596061626364656667686970717273"
    "7475767778798081828384858687888990919293949596979899";

// Writes the decimal digits of u (at least one) ending at `end`; returns
// where they begin.
inline char* digits_before(char* end, std::uint64_t u) {
  while (u >= 100) {
    end -= 2;
    std::memcpy(end, two_digits + 2 * (u % 100), 2);
    u /= 100;
  }
  if (u >= 10) {
    end -= 2;
    std::memcpy(end, two_digits + 2 * u, 2);
  } else {
    *--end = static_cast<char>('0' + u);
  }
  return end;
}

// The text of u * 10^-kmax (u not 0, below 2^50; kmax at most 22) as
// std::to_chars writes it.  Apart from the check, so that a double that
// takes the general route pays for the check alone.
[[gnu::noinline]] char* write_decimal(char* out, std::uint64_t u, int kmax,
                                      bool negative) {
  const int q = strip_trailing_zeros(u) - kmax;  // v = u * 10^q
  char digits[40] = {};
  char* const dend = digits + 20;  // room after them for 16-byte copies
  const char* const d = digits_before(dend, u);
  const int n = static_cast<int>(dend - d);
  const int x = n - 1 + q;  // the scientific exponent
  const int fixed_length = x < 0 ? n + 1 - x : q >= 0 ? n + q : n + 1;
  // |x| is at most 22 here: two exponent digits.
  const int scientific_length = n + (n > 1) + 4;

  // n is at most 16, and the texts at most 22 bytes: 16-byte copies stay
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
    if (q >= 0) {  // an integer
      out += n;
      for (int i = 0; i < q; ++i) *out++ = '0';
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
  std::memcpy(out, two_digits + 2 * ax, 2);
  return out + 2;
}

}  // namespace

// Doubles read from short decimals (a table's values) have as their
// shortest text M / 10^k for the least k at which v * 10^k rounds to an
// integer M that reads back as v.  Kept to v * 10^k < 2^50 (k at most 22):
// there the round-trip interval of v, scaled, is narrower than 1/8 and the
// product errs by at most 1/8, so that M is the only integer in it and the
// rounding finds it; so it is the shortest decimal std::to_chars finds, and
// the text is the one it writes.  Checked at the largest such k, the
// integer is M times a power of ten, and its trailing zeros give the least k.
char* short_decimal_to(char* out, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const int biased = static_cast<int>(bits >> 52) & 0x7ff;
  const bool negative = (bits >> 63) != 0;
  if (biased == 0) {
    if ((bits << 1) != 0) return nullptr;  // subnormal
    if (negative) *out++ = '-';
    *out++ = '0';
    return out;
  }
  const int e = biased - 1023;  // |v| in [2^e, 2^(e+1))
  if (e > 49) return nullptr;
  // The largest k with 2^(e+1) * 10^k <= 2^50; 78913 / 2^18 is just below
  // log10(2), so never above it.
  int kmax = ((49 - e) * 78913) >> 18;
  if (kmax > largest_power) kmax = largest_power;
  const double a = std::fabs(v);
  const double p = powers_of_ten[kmax];
  const double m = nearest_integer(a * p);
  // The product, the rounding and the quotient are exact or correctly
  // rounded, and the quotient of two exact doubles is what reading the
  // decimal gives.
  if (m / p != a || m == 0) return nullptr;
  // Below 2^50: the signed conversion is exact and one instruction.
  auto u = static_cast<std::uint64_t>(static_cast<std::int64_t>(m));
  return write_decimal(out, u, kmax, negative);
}

char* shortest_to(char* out, double v) {
  if (std::isnan(v)) {
    std::memcpy(out, "nan", 3);
    return out + 3;
  }
  if (char* end = short_decimal_to(out, v)) return end;
  static_assert(shortest_room >= shortest_text_room);
  return shortest_text(out, v);
}

std::string shortest(double v) {
  char buf[shortest_room];
  return std::string(buf, shortest_to(buf, v));
}

std::string six_digits(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

}  // namespace gmdh
