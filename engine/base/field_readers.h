// Input readers: the value of one field of w columns.  Each returns false
// with `cause` set when the field is invalid.
#ifndef ENGINE_BASE_FIELD_READERS_H
#define ENGINE_BASE_FIELD_READERS_H

#include <cstdint>
#include <string_view>

namespace kerun2 {

// Iw: blanks ignored, an optional sign and decimal digits; all blank is 0.
bool read_integer(std::string_view field, int& v, const char*& cause);

// Gw.d, Ew.d, Fw.d: blanks ignored, letters upper case; an optional sign,
// digits with at most one point, and an optional exponent (E or D, an
// optional sign and digits; or a sign and digits).  Without a point the
// value is divided by 10^d.  All blank is 0.  The value is the correctly
// rounded double of the decimal.
bool read_real(std::string_view field, int d, double& v, const char*& cause);

// 10^0 .. 10^6, exact in a double (read_six_plain's).
inline constexpr double six_digit_powers[] = {1e0, 1e1, 1e2, 1e3,
                                              1e4, 1e5, 1e6};

// A six-column field as the deck builder writes it: blanks, a sign, digits
// with at most one point among them, blanks; its value is then read_real's
// (d = 0): the digits over a power of ten, one correctly rounded division
// of exact operands.  False for any other field, which read_real takes.
inline bool read_six_plain(const char* f, double& v) {
  int i = 0;
  while (i < 6 && f[i] == ' ') {
    ++i;
  }
  if (i == 6) {
    return false;
  }
  const bool negative = f[i] == '-';
  i += (f[i] == '-' || f[i] == '+') ? 1 : 0;
  std::uint32_t digits = 0;
  int count = 0;
  int point_at = -1;
  for (; i < 6; ++i) {
    const auto c =
        static_cast<unsigned>(static_cast<unsigned char>(f[i]) - '0');
    if (c < 10) {
      digits = digits * 10 + c;
      ++count;
    } else if (f[i] == '.' && point_at < 0) {
      point_at = count;
    } else if (f[i] == ' ') {
      break;
    } else {
      return false;
    }
  }
  for (; i < 6; ++i) {
    if (f[i] != ' ') {
      return false;
    }
  }
  if (count == 0) {
    return false;
  }
  const double x = static_cast<double>(digits) /
                   six_digit_powers[point_at < 0 ? 0 : count - point_at];
  v = negative ? -x : x;
  return true;
}

namespace detail {
// The same reading with every value by way of std::from_chars: the measure of
// read_real's short route in tests.
bool read_real_by_text(std::string_view field, int d, double& v,
                       const char*& cause);
}  // namespace detail

}  // namespace kerun2

#endif
