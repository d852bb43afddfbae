// Number reading of the table library (internal to gmdh_table): a cell's
// text as a double, exactly as from_chars reads it, by the rules of
// parse_number in table.h.  The commonest cell, a few digits with a mark,
// is read here inline (of internal linkage, so that the compiler inlines it
// into each reader's row loop as it does a function of that file), the rest
// out of line (number_reading.cpp).
#ifndef GMDH_TABLE_NUMBER_READING_H
#define GMDH_TABLE_NUMBER_READING_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace gmdh {

struct table;

namespace detail {

inline constexpr double exact_power[23] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

namespace {

// The text of at most eight bytes at p, in the low bytes of a word in the
// order of the text (the first byte lowest), zeros above: two overlapping
// loads of four bytes, or the bytes one by one below four.
std::uint64_t short_text_word(const char* p, std::size_t size) {
  if (size < 4) {
    std::uint64_t w = 0;
    for (std::size_t k = 0; k < size; ++k) {
      w |= std::uint64_t{static_cast<unsigned char>(p[k])} << (8 * k);
    }
    return w;
  }
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  std::memcpy(&low, p, 4);
  std::memcpy(&high, p + size - 4, 4);
  if constexpr (std::endian::native == std::endian::big) {
    low = __builtin_bswap32(low);
    high = __builtin_bswap32(high);
  }
  // The bytes both loads hold are alike: or-ing them keeps them.
  return low | (std::uint64_t{high} << (8 * (size - 4)));
}

// The commonest cell, "-0.201" or "12.5": a sign, then at most eight
// digits with at most one decimal mark among them, the whole text at most
// eight bytes; every byte checked and the digits read in one step each.
// The value is M / 10^scale with M < 10^8 and scale < 8, both exact
// doubles, as parse_short_number makes it.  False for any other text, which
// parse_short_number takes.
inline bool parse_word_number(std::string_view s, bool decimal_comma,
                              double& v) {
  constexpr std::uint64_t every_byte = 0x0101010101010101u;
  constexpr std::uint64_t low7 = 0x7F * every_byte;
  constexpr std::uint64_t high_bits = 0x80 * every_byte;
  std::size_t size = s.size();
  if (size == 0 || size > 8) {
    return false;
  }
  std::uint64_t w = short_text_word(s.data(), size);
  const auto first = static_cast<char>(w & 0xFF);
  const bool negative = first == '-';
  if (negative || first == '+') {
    w >>= 8;
    --size;
  }
  if (size == 0) {
    return false;
  }
  // The high bit of each byte of the text that is no digit (exactly: no
  // carry runs from a byte into the next).
  const std::uint64_t at_least_0 = (w & low7) + (0x80 - '0') * every_byte;
  const std::uint64_t above_9 = (w & low7) + (0x80 - '9' - 1) * every_byte;
  const std::uint64_t digit = at_least_0 & ~above_9 & ~w & high_bits;
  // The high bits of the text's bytes (size is 1 to 8).
  const std::uint64_t text = high_bits >> (64 - 8 * size);
  const std::uint64_t other = text & ~digit;
  std::size_t digits = size;
  int scale = 0;
  if (other != 0) {
    // One decimal mark, no other byte.
    if ((other & (other - 1)) != 0) {
      return false;
    }
    const int at = std::countr_zero(other) >> 3;
    const auto mark = static_cast<char>((w >> (8 * at)) & 0xFF);
    if (mark != '.' && !(decimal_comma && mark == ',')) {
      return false;
    }
    // The mark taken out, the digits after it moved down one byte.
    const std::uint64_t below = (std::uint64_t{1} << (8 * at)) - 1;
    w = (w & below) | ((w >> 8) & ~below);
    --digits;
    scale = static_cast<int>(digits) - at;
    if (digits == 0) {
      return false;
    }
  }
  // The digits' values, the first digit in the top byte.
  // The digits moved up to the top bytes (digits is 1 to 8), their values
  // in place of their characters.
  const int up = 64 - 8 * static_cast<int>(digits);
  w = (w << up) ^ (('0' * every_byte) << up);
  w = w * 10 + (w >> 8);  // pairs of digits in every other byte
  constexpr std::uint64_t pairs = 0x000000FF000000FFu;
  w = (((w & pairs) * (100 + (1000000ull << 32))) +
       (((w >> 16) & pairs) * (1 + (10000ull << 32)))) >>
      32;
  const double x =
      static_cast<double>(static_cast<std::uint32_t>(w)) / exact_power[scale];
  v = negative ? -x : x;
  return true;
}

}  // namespace

// parse_number on a trimmed text that parse_word_number does not take (out
// of line: the common cell's path saves no registers for these).
[[gnu::noinline]] bool parse_other_number(std::string_view s,
                                          bool decimal_comma, double& v,
                                          bool* out_of_range);

namespace {

// parse_number on a trimmed text.
inline bool parse_trimmed(std::string_view s, bool decimal_comma, double& v,
                          bool* out_of_range) {
  return parse_word_number(s, decimal_comma, v) ||
         parse_other_number(s, decimal_comma, v, out_of_range);
}

}  // namespace

// The message for a number past the range of a double, at `row` (the
// spreadsheet's number) and column `col` of `t`.
[[noreturn]] void fail_out_of_range(const table& t, long row, std::size_t col,
                                    std::string_view cell);

}  // namespace detail

}  // namespace gmdh

#endif
