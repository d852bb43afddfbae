// Decimal digits eight at a time in the bytes of a word.
#ifndef GMDH_TABLE_DIGIT_WORD_H
#define GMDH_TABLE_DIGIT_WORD_H

#include <cstdint>

namespace gmdh {

// x (below 10^8) as its eight digits, leading zeros included, in the bytes
// of a word from the lowest up, as digit values (not yet characters): split
// into halves of four digits in the two 32-bit lanes, each into two-digit
// quarters in 16-bit lanes, each into single digits in bytes.  A zero digit
// is a zero byte, so bit scans count the leading and trailing zeros.
inline std::uint64_t eight_digit_values(std::uint64_t x) {
  const std::uint64_t halves = x / 10000 | (x % 10000) << 32;
  // n / 100 for n below 10^4 is n * 5243 >> 19, lane by lane.
  const std::uint64_t hi2 = (halves * 5243 >> 19) & 0x0000007f0000007f;
  const std::uint64_t quarters = hi2 | (halves - hi2 * 100) << 16;
  // n / 10 for n below 100 is n * 205 >> 11.
  const std::uint64_t hi1 = (quarters * 205 >> 11) & 0x000f000f000f000f;
  return hi1 | (quarters - hi1 * 10) << 8;
}

// Added to digit values, the characters.
inline constexpr std::uint64_t zero_chars = 0x3030303030303030;

}  // namespace gmdh

#endif
