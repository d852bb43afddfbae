#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

// True when a (positive) reads back from an integer over 10^k: its integer
// in `digits`.  The product, the rounding and the quotient are exact or
// correctly rounded, and the quotient of two exact doubles is what reading
// the decimal gives.
inline bool reads_back(double a, int k, double& digits) {
  const double p = powers_of_ten[k];
  digits = nearest_integer(a * p);
  return digits / p == a;
}

// Writes the decimal digits of u (at least one) ending at `end`; returns
// where they begin.
inline char* digits_before(char* end, std::uint64_t u) {
  do {
    *--end = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  return end;
}

}  // namespace

// Doubles read from short decimals (a table's values) have the shortest
// text M / 10^k for the least k at which v * 10^k rounds to an integer M that
// reads back as v.  Kept to v * 10^k < 2^50 (k at most 22): there the
// round-trip interval of v, scaled, is narrower than 1/8 and the product
// errs by at most 1/8, so that M is the only integer in it and the rounding
// finds it; so it is the shortest decimal std::to_chars finds, and the text
// is the one it writes.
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
  double m;
  // Reading back at k, it reads back at every larger k (M times ten): one
  // look at the largest refuses the others, a halving search finds the least.
  if (!reads_back(a, kmax, m)) return nullptr;
  int lo = 0, k = kmax;
  while (lo < k) {
    const int mid = (lo + k) / 2;
    double mm;
    if (reads_back(a, mid, mm)) {
      k = mid;
      m = mm;
    } else {
      lo = mid + 1;
    }
  }
  std::uint64_t u = static_cast<std::uint64_t>(m);
  // At k = 0 the integer's trailing zeros are the exponent; above it M ends
  // in a nonzero digit (else k - 1 would read back).
  int zeros = 0;
  if (k == 0)
    while (u != 0 && u % 10 == 0) {
      u /= 10;
      ++zeros;
    }
  char digits[24];
  char* const dend = digits + sizeof digits;
  const char* const d = digits_before(dend, u);
  const int n = static_cast<int>(dend - d);
  const int x = n - 1 + (k == 0 ? zeros : -k);  // the scientific exponent
  const int fixed_length = x < 0 ? n + 1 - x : k == 0 ? n + zeros : n + 1;
  // |x| is at most 22 here: two exponent digits.
  const int scientific_length = n + (n > 1) + 4;

  if (negative) *out++ = '-';
  if (fixed_length <= scientific_length) {
    if (x < 0) {
      *out++ = '0';
      *out++ = '.';
      for (int i = -1; i > x; --i) *out++ = '0';
      std::memcpy(out, d, static_cast<std::size_t>(n));
      return out + n;
    }
    const int whole = x + 1;  // digits before the point
    if (whole >= n) {
      std::memcpy(out, d, static_cast<std::size_t>(n));
      out += n;
      for (int i = n; i < whole; ++i) *out++ = '0';
      return out;
    }
    std::memcpy(out, d, static_cast<std::size_t>(whole));
    out += whole;
    *out++ = '.';
    std::memcpy(out, d + whole, static_cast<std::size_t>(n - whole));
    return out + (n - whole);
  }
  *out++ = d[0];
  if (n > 1) {
    *out++ = '.';
    std::memcpy(out, d + 1, static_cast<std::size_t>(n - 1));
    out += n - 1;
  }
  *out++ = 'e';
  *out++ = x < 0 ? '-' : '+';
  const int ax = x < 0 ? -x : x;
  *out++ = static_cast<char>('0' + ax / 10);
  *out++ = static_cast<char>('0' + ax % 10);
  return out;
}

char* shortest_to(char* out, double v) {
  if (std::isnan(v)) {
    std::memcpy(out, "nan", 3);
    return out + 3;
  }
  if (char* end = short_decimal_to(out, v)) return end;
  return std::to_chars(out, out + shortest_room, v).ptr;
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
