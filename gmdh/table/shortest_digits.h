// The shortest decimal of a double, as std::to_chars(first, last, v) chooses
// and writes it, computed with 128-bit products against a table of powers of
// ten built at compile time.
#ifndef GMDH_TABLE_SHORTEST_DIGITS_H
#define GMDH_TABLE_SHORTEST_DIGITS_H

#include <cstdint>

namespace gmdh {

// For a finite non-zero v: the fewest significant digits (no trailing zeros)
// and their exponent, v == digits * 10^exponent as read back.  Of the
// shortest decimals inside v's rounding interval (its ends inside when v's
// significand is even) the one nearest to v, halfway between two the even.
// False for zeros, infinities and NaNs.
bool shortest_digits(double v, std::uint64_t& digits, int& exponent);

// The room shortest_text needs at out: the longest text
// ("-2.2250738585072014e-308") and the bytes it may overwrite past a text.
inline constexpr int shortest_text_room = 32;

// v as std::to_chars(out, out + 32, v) writes it, byte for byte: fixed or
// scientific ("1e+30", "1.5e-07"), whichever is shorter, fixed on a tie, a
// fixed whole number with all its digits ("1152921504606846976"); "0", "-0",
// "inf", "-inf", "nan", "-nan".  Returns the text's end; the bytes after it,
// up to out + shortest_text_room, may have been overwritten.
char* shortest_text(char* out, double v);

// Strips the trailing zeros of d (not 0, below 10^18); returns how many
// there were.
inline int strip_trailing_zeros(std::uint64_t& d) {
  int zeros = 0;
  for (int round = 0; round < 2 && d % 100000000 == 0; ++round) {
    d /= 100000000;
    zeros += 8;
  }
  if (d % 10000 == 0) {
    d /= 10000;
    zeros += 4;
  }
  if (d % 100 == 0) {
    d /= 100;
    zeros += 2;
  }
  if (d % 10 == 0) {
    d /= 10;
    zeros += 1;
  }
  return zeros;
}

namespace shortest_detail {

// floor(e * log10(2)), floor(log10(3/4 * 2^e)) and floor(e * log2(10)), for
// the exponents the digits need (|e| <= 1100; the unit test checks them).
constexpr int floor_log10_pow2(int e) {
  return static_cast<int>((std::int64_t{e} * 661971961083) >> 41);
}
constexpr int floor_log10_three_quarters_pow2(int e) {
  return static_cast<int>((std::int64_t{e} * 661971961083 - 274743187321) >>
                          41);
}
constexpr int floor_log2_pow10(int e) {
  return static_cast<int>((std::int64_t{e} * 913124641741) >> 38);
}

// 10^i as g * 2^r, 2^127 < g <= 2^128 - 1 and r = floor_log2_pow10(i) - 127,
// with g one more than 10^i * 2^-r rounded down: an upper bound within one
// unit of its last place.
struct pow10_upper {
  std::uint64_t hi, lo;
};
inline constexpr int pow10_min = -292, pow10_max = 324;
pow10_upper pow10_upper_of(int i);  // pow10_min <= i <= pow10_max

}  // namespace shortest_detail

}  // namespace gmdh

#endif
