#include "number_reading.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include "input_messages.h"
#include "table.h"

namespace gmdh {

// is_missing on a trimmed cell.
bool detail::is_missing_trimmed(std::string_view s) {
  if (s.size() > 3) {
    return false;
  }
  if (s.empty() || s == "." || s == "?") {
    return true;
  }
  const auto is = [&](std::size_t k, char lower) {
    return (s[k] | 0x20) == lower;
  };
  return s.size() >= 2 && is(0, 'n') && is(1, 'a') &&
         (s.size() == 2 || is(2, 'n'));
}

namespace detail {

namespace {

using u128 = unsigned __int128;

// 5^0 .. 5^27 (5^27 < 2^63).
constexpr int max_exact_place = 27;
constexpr auto power5 = [] {
  std::array<std::uint64_t, max_exact_place + 1> t{};
  t[0] = 1;
  for (std::size_t k = 1; k < t.size(); ++k) {
    t[k] = t[k - 1] * 5;
  }
  return t;
}();

int leading_zero_bits(u128 n) {
  const auto high = static_cast<std::uint64_t>(n >> 64);
  return high != 0 ? std::countl_zero(high)
                   : 64 + std::countl_zero(static_cast<std::uint64_t>(n));
}

// m * 10^q rounded to the nearest double, ties to even, for 0 < m < 2^64
// and |q| <= max_exact_place, whose values are all normal doubles.  The
// product m * 5^q is exact in 128 bits; a quotient m * 2^s / 5^-q keeps at
// least 64 bits, its remainder saying whether anything was cut.
double exact_decimal(std::uint64_t m, int q) {
  u128 n = 0;
  int exp2 = q;  // value = (n + cut) * 2^exp2
  bool cut = false;
  if (q >= 0) {
    n = static_cast<u128>(m) * power5[static_cast<std::size_t>(q)];
  } else {
    const int s = 64 + std::countl_zero(m);  // top bit of m to bit 127
    const u128 scaled = static_cast<u128>(m) << s;
    const std::uint64_t d = power5[static_cast<std::size_t>(-q)];
    n = scaled / d;
    cut = scaled % d != 0;
    exp2 -= s;
  }
  const int bits = 128 - leading_zero_bits(n);
  std::uint64_t kept = 0;
  if (bits <= 53) {
    kept = static_cast<std::uint64_t>(n) << (53 - bits);
    exp2 -= 53 - bits;
  } else {
    const int drop = bits - 53;
    kept = static_cast<std::uint64_t>(n >> drop);
    const u128 rest = n & ((static_cast<u128>(1) << drop) - 1);
    const u128 half = static_cast<u128>(1) << (drop - 1);
    if (rest > half || (rest == half && (cut || (kept & 1) != 0))) {
      ++kept;
    }
    exp2 += drop;
    if (kept == std::uint64_t{1} << 53) {
      kept >>= 1;
      ++exp2;
    }
  }
  // kept in [2^52, 2^53): the double kept * 2^exp2.
  const auto biased = static_cast<std::uint64_t>(exp2 + 52 + 1023);
  return std::bit_cast<double>((biased << 52) |
                               (kept & ((std::uint64_t{1} << 52) - 1)));
}

// m followed by the digits from p on, eight at a time while they are all
// digits (one step of arithmetic on the eight bytes), the rest one by one;
// returns the place after them.  m wraps past 19 digits, which the caller
// refuses by their count.
const char* read_digits(const char* p, const char* end, std::uint64_t& m) {
  constexpr std::uint64_t every_byte = 0x0101010101010101u;
  while (end - p >= 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) {
      w = __builtin_bswap64(w);
    }
    // Every byte from '0' to '9': neither below '0' nor above '9'.
    if ((((w + 0x46 * every_byte) | (w - 0x30 * every_byte)) &
         (0x80 * every_byte)) != 0) {
      break;
    }
    w -= 0x30 * every_byte;
    w = w * 10 + (w >> 8);  // pairs of digits in every other byte
    constexpr std::uint64_t pairs = 0x000000FF000000FFu;
    w = (((w & pairs) * (100 + (1000000ull << 32))) +
         (((w >> 16) & pairs) * (1 + (10000ull << 32)))) >>
        32;
    m = m * 100000000 + static_cast<std::uint32_t>(w);
    p += 8;
  }
  for (unsigned d = 0;
       p != end &&
       (d = static_cast<unsigned>(static_cast<unsigned char>(*p) - '0')) < 10;
       ++p) {
    m = m * 10 + d;
  }
  return p;
}

// The common number of a table, "-12.345" or "1.5e-3", and those of up to
// 19 significant digits ("0.12345678901234567") with a power of ten of at
// most 27 either way: read exactly, without from_chars.  Digits that make an
// integer M <= 2^53 with a power of ten of at most 22 either way are both
// exact doubles, so that one multiplication or division rounds as
// from_chars does; the others are rounded from 128-bit integers.  False for
// anything else, which the full reading takes.
bool parse_short_number(std::string_view s, bool decimal_comma, double& v) {
  const char* p = s.data();
  const char* const end = p + s.size();
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '+' || *p == '-')) {
    ++p;
  }
  // Leading zeros, then the integer's digits; past 19 digits M may wrap,
  // and the count refuses it.
  const char* const first = p;
  while (p != end && *p == '0') {
    ++p;
  }
  const char* significant = p;
  std::uint64_t m = 0;
  p = read_digits(p, end, m);
  std::ptrdiff_t digits = p - significant;
  bool any = p != first;
  int scale = 0;  // digits after the decimal mark
  if (p != end && (*p == '.' || (decimal_comma && *p == ','))) {
    const char* const fraction = ++p;
    if (m == 0) {
      while (p != end && *p == '0') {
        ++p;
      }
    }
    significant = p;
    p = read_digits(p, end, m);
    digits += p - significant;
    scale = static_cast<int>(p - fraction);
    any = any || p != fraction;
  }
  if (!any || digits > 19) {
    return false;
  }
  int e = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool e_negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
      e_negative = *p == '-';
      ++p;
    }
    const char* const start = p;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
      if (p - start >= 4) {
        return false;
      }
      e = e * 10 + (*p - '0');
    }
    if (p == start) {
      return false;
    }
    e = e_negative ? -e : e;
  }
  if (p != end) {
    return false;
  }
  const int q = e - scale;
  double x = 0;
  if (m <= (std::uint64_t{1} << 53) && q >= -22 && q <= 22) {
    x = static_cast<double>(m);
    x = q >= 0 ? x * exact_power[q] : x / exact_power[-q];
  } else if (m != 0 && q >= -max_exact_place && q <= max_exact_place) {
    x = exact_decimal(m, q);
  } else {
    return false;
  }
  v = negative ? -x : x;
  return true;
}

// parse_number on a trimmed text that parse_short_number does not take: the
// form checked here, the value from from_chars, which reads the text as it
// stands but for a leading '+' and a decimal comma.
[[gnu::noinline]] bool parse_long_number(std::string_view s, bool decimal_comma,
                                         double& v, bool* out_of_range) {
  std::size_t k = 0;
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) {
    ++k;
  }
  const std::size_t begin = !s.empty() && s[0] == '+' ? 1 : 0;
  bool digits = false;
  bool nonzero = false;
  std::size_t comma = std::string_view::npos;  // a decimal comma's place
  bool point = false;
  for (; k < s.size(); ++k) {
    const char c = s[k];
    if (c >= '0' && c <= '9') {
      digits = true;
      nonzero = nonzero || c != '0';
    } else if ((c == '.' || (decimal_comma && c == ',')) && !point) {
      point = true;
      comma = c == ',' ? k : comma;
    } else {
      break;
    }
  }
  if (!digits) {
    return false;
  }
  if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
    ++k;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) {
      ++k;
    }
    bool exp_digits = false;
    for (; k < s.size() && s[k] >= '0' && s[k] <= '9'; ++k) {
      exp_digits = true;
    }
    if (!exp_digits) {
      return false;
    }
  }
  if (k != s.size()) {
    return false;
  }
  // The text from_chars reads: as it stands, or with a point for the comma
  // (on the stack; a longer text than any number a table holds in full
  // precision on the heap).
  std::string_view n = s.substr(begin);
  char room[128];
  std::string long_text;
  if (comma != std::string_view::npos) {
    char* text = room;
    if (n.size() > sizeof room) {
      long_text.assign(n);
      text = long_text.data();
    } else {
      std::memcpy(room, n.data(), n.size());
    }
    text[comma - begin] = '.';
    n = {text, n.size()};
  }
  double x = 0;
  const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), x);
  if (end != n.data() + n.size()) {
    return false;
  }
  if (ec == std::errc::result_out_of_range) {
    // Out of range: beyond the largest double, or below the smallest from
    // digits that are not all zero, is no value a double holds.
    if (nonzero) {
      if (out_of_range != nullptr) {
        *out_of_range = true;
      }
      return false;
    }
    x = s[0] == '-' ? -0.0 : 0.0;
  } else if (ec != std::errc{} || !std::isfinite(x)) {
    return false;
  }
  v = x;
  return true;
}

}  // namespace

bool parse_other_number(std::string_view s, bool decimal_comma, double& v,
                        bool* out_of_range) {
  return parse_short_number(s, decimal_comma, v) ||
         parse_long_number(s, decimal_comma, v, out_of_range);
}

// A number past the range of a double is no text: it is refused wherever
// it stands.
void fail_out_of_range(const table& t, long row, std::size_t col,
                       std::string_view cell) {
  fail_input(
      where_row(t, row, col) + ": " + shown_text(cell) +
      " is beyond the range of a double (magnitudes 4.9e-324 to 1.8e308)");
}

}  // namespace detail

bool parse_number(std::string_view text, bool decimal_comma, double& v,
                  bool* out_of_range) {
  return detail::parse_trimmed(trim(text), decimal_comma, v, out_of_range);
}

namespace {

// The message for a cell that is not a number; apart, so that reading one
// that is stays short.
[[noreturn, gnu::cold, gnu::noinline]] void fail_not_a_number(
    const table& t, long row, std::size_t col, std::string_view cell,
    bool out_of_range) {
  if (out_of_range) detail::fail_out_of_range(t, row, col, cell);
  fail_input(where_row(t, row, col) + ": " + shown_text(cell) +
             " is not a number");
}

}  // namespace

double number_at(const table& t, long row, std::size_t col,
                 std::string_view cell) {
  double v = 0;
  bool out_of_range = false;
  if (!parse_number(cell, t.decimal_comma, v, &out_of_range)) [[unlikely]] {
    fail_not_a_number(t, row, col, cell, out_of_range);
  }
  return v;
}

double cell_number(const table& t, std::size_t row, std::size_t col) {
  return number_at(t, row < t.row.size() ? t.row[row] : 0, col,
                   t.cells.at(row).at(col));
}

}  // namespace gmdh
