#include "field_editors.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kerun2 {

namespace {

using u128 = unsigned __int128;

constexpr std::uint64_t ten_to_15 = 1000000000000000ULL;
constexpr std::uint64_t ten_to_16 = 10000000000000000ULL;
constexpr int max_scale = 32;  // 5^32 * 2^53 < 2^128

struct powers_of_five {
  u128 p[max_scale + 1];
  constexpr powers_of_five() : p{} {
    p[0] = 1;
    for (int k = 1; k <= max_scale; ++k) {
      p[k] = p[k - 1] * 5;
    }
  }
};
constexpr powers_of_five five{};

// Eight decimal digits of v < 10^8 at `to`: the two halves of four digits,
// then pairs, then single digits, split side by side in the lanes of one
// 64-bit word (each quotient by a multiply and a shift, exact for these
// ranges); byte k of the word is the k-th digit.
std::uint64_t eight_digit_word(std::uint32_t v) {
  std::uint64_t t = (v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);
  const std::uint64_t hundreds = ((t * 10486) >> 20) & 0x0000007F0000007FULL;
  t = ((t - hundreds * 100) << 16) | hundreds;
  const std::uint64_t tens = ((t * 103) >> 10) & 0x000F000F000F000FULL;
  return (((t - tens * 10) << 8) | tens) | 0x3030303030303030ULL;
}

void eight_digits(char* to, std::uint32_t v) {
  const std::uint64_t t = eight_digit_word(v);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(to, &t, 8);
  } else {
    for (int k = 0; k < 8; ++k) {
      to[k] = static_cast<char>(t >> (8 * k));
    }
  }
}

// The integer part `whole` (16 or 17 digits) of a scaled magnitude rounded
// to 16 digits, ties to even, by the bits shifted out (`rest`, against
// `half`, 0 when none were); a 17th digit joins the rounding and e grows by
// one, as it does when the rounding carries to 10^16.
template <class bits>
[[gnu::always_inline]] inline std::uint64_t sixteen_digits(std::uint64_t whole,
                                                           bits rest, bits half,
                                                           int& e) {
  bool up = false;
  if (whole >= ten_to_16) {
    const std::uint64_t last = whole % 10;
    whole /= 10;
    ++e;
    up = last > 5 || (last == 5 && (rest != 0 || (whole & 1) != 0));
  } else {
    up = rest > half || (rest == half && half != 0 && (whole & 1) != 0);
  }
  whole += up ? 1 : 0;
  if (whole == ten_to_16) {
    whole = ten_to_15;
    ++e;
  }
  return whole;
}

// scaled_digits for the usual magnitudes (s <= 27: 5^s in a word; fewer
// than 64 bits shifted out, -64 < q + s < 0), in 64-bit words: the
// integer part of m * 5^s * 2^(q + s), 16 or 17 digits, rounded to 16.
[[gnu::always_inline]] inline void scaled_digits_64(std::uint64_t m, int q,
                                                    int s, std::uint64_t& d,
                                                    int& e) {
  const u128 n = static_cast<u128>(m) * static_cast<std::uint64_t>(five.p[s]);
  const int t = -(q + s);
  const auto lo = static_cast<std::uint64_t>(n);
  const auto hi = static_cast<std::uint64_t>(n >> 64);
  const std::uint64_t whole = lo >> t | hi << (64 - t);  // at least 10^15
  const std::uint64_t half = std::uint64_t{1} << (t - 1);
  d = sixteen_digits(whole, lo & ((half << 1) - 1), half, e);
}

// The correctly rounded 16-digit integer D and the exponent e with
// magnitude = D * 10^(e - 16) nearly, when 10^-17 < magnitude < 10^16: the
// magnitude m * 2^q times 10^s is m * 5^s * 2^(q + s), exact in 128 bits,
// and the bits shifted out decide the rounding (ties to even).  s is taken
// from the binary exponent, which puts the integer part at 16 or 17 digits;
// at 17 the last of them is divided off and joins the rounding.  False
// outside that range.
[[gnu::always_inline]] inline bool scaled_digits(double magnitude,
                                                 std::uint64_t& d, int& e) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int biased = static_cast<int>(bits >> 52);
  if (biased == 0) {
    return false;  // a subnormal, far below the range
  }
  const std::uint64_t m =
      (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int q = biased - 1075;
  // floor(log10(magnitude)) is floor((q + 52) log10 2) or one more.
  e = (((q + 52) * 78913) >> 18) + 1;
  const int s = 16 - e;
  if (s < 0 || s > max_scale) {
    return false;
  }
  if (s <= 27 && q + s < 0 && q + s > -64) [[likely]] {
    scaled_digits_64(m, q, s, d, e);
    return true;
  }
  const u128 n = static_cast<u128>(m) * five.p[s];
  const int shift = q + s;
  std::uint64_t whole = 0;
  u128 rest = 0;  // the bits shifted out, against `half`
  u128 half = 0;
  if (shift >= 0) {
    whole = static_cast<std::uint64_t>(n << shift);  // below 10^17 here
  } else {
    const int t = -shift;  // at most 128 - 50: whole is at least 10^15
    whole = static_cast<std::uint64_t>(n >> t);
    half = static_cast<u128>(1) << (t - 1);
    rest = n & ((half << 1) - 1);
  }
  if (whole < ten_to_15) {
    return false;  // not reached: the estimate is never one too high
  }
  d = sixteen_digits(whole, rest, half, e);
  return true;
}

}  // namespace

namespace detail {

int decimal_digits_by_text(double magnitude, decimal_string digits, int& e) {
  if (magnitude == 0.0) {
    digits[0] = '0';
    e = 0;
    return 1;
  }
  // "d.ddddddddddddddde[+-]xx[x]": the shortest exact conversion with 15
  // digits after the point, the same string as printf's "%.15e".
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, magnitude,
                                 std::chars_format::scientific, 15)
                       .ptr;
  digits[0] = buf[0];
  std::memcpy(digits.data() + 1, buf + 2, 15);
  int x = 0;
  for (const char* p = buf + 19; p < end; ++p) {
    x = x * 10 + (*p - '0');
  }
  e = (buf[18] == '-' ? -x : x) + 1;
  return decimal_digit_count;
}

}  // namespace detail

int decimal_digits(double magnitude, decimal_string digits, int& e) {
  std::uint64_t d = 0;
  if (magnitude == 0.0 || !scaled_digits(magnitude, d, e)) {
    return detail::decimal_digits_by_text(magnitude, digits, e);
  }
  eight_digits(digits.data(), static_cast<std::uint32_t>(d / 100000000));
  eight_digits(digits.data() + 8, static_cast<std::uint32_t>(d % 100000000));
  return decimal_digit_count;
}

int round_digits(decimal_string digits, int count, int keep, int& e) {
  if (keep >= count) {
    return count;
  }
  if (digits[keep] < '5') {
    return keep;
  }
  int k = keep - 1;
  while (k >= 0 && digits[k] == '9') {
    digits[k] = '0';
    --k;
  }
  if (k >= 0) {
    ++digits[k];
    return keep;
  }
  digits[0] = '1';
  ++e;
  return keep == 0 ? 1 : keep;
}

namespace {

// `body` right-aligned in the w bytes at `to`, w asterisks when it does not
// fit.
void right_align(char* to, int w, std::string_view body) {
  const auto len = static_cast<int>(body.size());
  if (len > w) {
    std::memset(to, '*', static_cast<std::size_t>(w));
    return;
  }
  std::memset(to, ' ', static_cast<std::size_t>(w - len));
  std::memcpy(to + (w - len), body.data(), body.size());
}

// n digits from index `from` of the string, zeros before and past it, at
// `to`; returns the end.
char* put_digits(char* to, decimal_string digits, int count, int from, int n) {
  int k = from;
  const int end = from + n;
  if (k < 0) {
    const int zeros = (end < 0 ? end : 0) - k;
    std::memset(to, '0', static_cast<std::size_t>(zeros));
    to += zeros;
    k += zeros;
  }
  const int stop = end < count ? end : count;
  if (k < stop) {
    std::memcpy(to, digits.data() + k, static_cast<std::size_t>(stop - k));
    to += stop - k;
    k = stop;
  }
  if (k < end) {
    std::memset(to, '0', static_cast<std::size_t>(end - k));
    to += end - k;
  }
  return to;
}

}  // namespace

void edit_integer(char* field, int w, long long v) {
  char body[24];
  const auto end = std::to_chars(body, body + sizeof body, v).ptr;
  right_align(field, w, {body, static_cast<std::size_t>(end - body)});
}

void edit_integer(std::string& out, int w, long long v) {
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(w));
  edit_integer(out.data() + at, w, v);
}

namespace detail {

void edit_real_by_text(char* to, field_item::kind style, int w, int d,
                       double v) {
  if (std::isnan(v)) {
    right_align(to, w, "NaN");
    return;
  }
  if (std::isinf(v)) {
    right_align(to, w, v < 0 ? "-Inf" : "Inf");
    return;
  }
  char digit_room[decimal_digit_count];
  const decimal_string digits{digit_room};
  int e = 0;
  int count = decimal_digits(std::fabs(v), digits, e);
  bool negative = std::signbit(v) && v != 0.0;

  // The field: sign, the digits before the point (indices 0 .. point - 1 of
  // the rounded string), ".", `after` digits from index `point` on, then the
  // 4-column tail (exponent or blanks).
  int point = 0;
  int after = d;
  enum { no_tail, blanks, exponent } tail = no_tail;
  switch (style) {
    case field_item::kind::real_g:
      if (e >= 0 && e <= d) {
        count = round_digits(digits, count, d, e);
        point = e;
        after = d - e > 0 ? d - e : 0;
        tail = blanks;
        break;
      }
      [[fallthrough]];
    case field_item::kind::real_e:
      count = round_digits(digits, count, d, e);
      tail = exponent;
      break;
    default: {  // F: digits down to 10^-d
      const int shown = e + d;
      bool zero = (count == 1 && digits[0] == '0') || shown < 0;
      if (!zero) {
        count = round_digits(digits, count, shown, e);
        zero = count == 0;
      }
      if (zero) {
        negative = false;
        count = 0;
        e = 0;
      }
      point = e;
      break;
    }
  }
  const int sign_len = negative ? 1 : 0;
  const int before = point > 0 ? point : 0;
  const int tail_len = tail == no_tail ? 0 : 4;
  const int len = sign_len + before + 1 + after + tail_len;
  if (len > w) {
    std::memset(to, '*', static_cast<std::size_t>(w));
    return;
  }
  // Blanks, then the body over them.
  std::memset(to, ' ', static_cast<std::size_t>(w));
  char* p = to + (w - len);
  if (negative) {
    *p++ = '-';
  }
  p = put_digits(p, digits, count, 0, before);
  *p++ = '.';
  p = put_digits(p, digits, count, point, after);
  if (tail == exponent) {
    const int mag = e < 0 ? -e : e;
    const char sign = e < 0 ? '-' : '+';
    if (mag > 99) {
      p[0] = sign;
      p[1] = static_cast<char>('0' + mag / 100);
    } else {
      p[0] = 'E';
      p[1] = sign;
    }
    p[2] = static_cast<char>('0' + mag / 10 % 10);
    p[3] = static_cast<char>('0' + mag % 10);
  } else if (tail == blanks) {
    std::memset(p, ' ', 4);
  }
}

}  // namespace detail

namespace {

constexpr std::uint64_t powers_of_ten[17] = {1ULL,
                                             10ULL,
                                             100ULL,
                                             1000ULL,
                                             10000ULL,
                                             100000ULL,
                                             1000000ULL,
                                             10000000ULL,
                                             100000000ULL,
                                             1000000000ULL,
                                             10000000000ULL,
                                             100000000000ULL,
                                             1000000000000ULL,
                                             10000000000000ULL,
                                             100000000000000ULL,
                                             ten_to_15,
                                             ten_to_16};

constexpr std::uint64_t eight(char c) {
  return 0x0101010101010101ULL * static_cast<unsigned char>(c);
}

constexpr char blanks[] = "                ";

// 16 bytes from `from` to `to`, as two words.
void copy16(char* to, const char* from) {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::memcpy(&a, from, 8);
  std::memcpy(&b, from + 8, 8);
  std::memcpy(to, &a, 8);
  std::memcpy(to + 8, &b, 8);
}

// `c` over the w bytes at `to` and up to 7 past them.
void fill(char* to, int w, char c) {
  const std::uint64_t word = eight(c);
  for (int k = 0; k < w; k += 8) {
    std::memcpy(to + k, &word, 8);
  }
}

// The field straight from the 16-digit integer: the digits shown are those
// of D rounded half up to k digits, an integer of k digits (10^k after a
// carry, which moves the point).  False where the reference route decides:
// magnitudes outside the integer route, no digit shown or more than 16, and
// F fields of more than 32 decimals.
[[gnu::always_inline]] inline bool edit_short(char* to, field_item::kind style,
                                              int w, int d, double v) {
  const double magnitude = std::fabs(v);
  std::uint64_t digits = 0;
  int e = 0;
  if (v != 0.0 && !scaled_digits(magnitude, digits, e)) {
    return false;  // also NaN and the infinities
  }
  const bool g_fixed = style == field_item::kind::real_g && e >= 0 && e <= d;
  const bool fixed = style == field_item::kind::real_f;
  const int k = fixed ? e + d : d;
  if (k < 1 || k > decimal_digit_count || (fixed && d > 32)) {
    return false;
  }
  const std::uint64_t unit = powers_of_ten[decimal_digit_count - k];
  std::uint64_t shown = (digits + unit / 2) / unit;
  if (shown == powers_of_ten[k]) {
    shown = powers_of_ten[k - 1];
    ++e;
  }
  const bool negative = std::signbit(v) && v != 0.0;
  // The digits of `shown`, k of them with zeros before (needed by an F
  // field's leading zeros) and after (a carry's extra digit) them, the
  // first at room + 64 - k.
  char room[128];
  const char* const first = room + 64 - k;
  if (fixed || k > 8) {  // zero shown in more than the first word
    fill(room + 32, 48, '0');
  } else {
    fill(room + 64, 8, '0');  // G and E fields: a carry's extra digit
  }
  if (shown < 100000000ULL) {
    eight_digits(room + 56, static_cast<std::uint32_t>(shown));
  } else {
    eight_digits(room + 48, static_cast<std::uint32_t>(shown / 100000000ULL));
    eight_digits(room + 56, static_cast<std::uint32_t>(shown % 100000000ULL));
  }
  const int point = fixed || g_fixed ? e : 0;
  const int before = point > 0 ? point : 0;
  const int after = g_fixed ? (d - e > 0 ? d - e : 0) : d;
  const int tail = fixed ? 0 : 4;
  const int len = (negative ? 1 : 0) + before + 1 + after + tail;
  if (len > w) {
    fill(to, w, '*');
    return true;
  }
  if (w <= 16) {  // blanks over the field by one or two fixed stores
    copy16(to, blanks);
  } else if (w <= 32) {
    copy16(to, blanks);
    copy16(to + 16, blanks);
  } else {
    std::memset(to, ' ', static_cast<std::size_t>(w));
  }
  char* p = to + (w - len);
  *p = '-';
  p += negative ? 1 : 0;
  copy16(p, first);
  if (before > 16) {
    copy16(p + 16, first + 16);
  }
  p += before;
  *p++ = '.';
  copy16(p, first + point);
  if (after > 16) {
    copy16(p + 16, first + point + 16);
  }
  p += after;
  if (g_fixed) {
    std::memset(p, ' ', 4);
  } else if (!fixed) {
    const int mag = e < 0 ? -e : e;  // at most 17 here
    p[0] = 'E';
    p[1] = e < 0 ? '-' : '+';
    p[2] = static_cast<char>('0' + mag / 10);
    p[3] = static_cast<char>('0' + mag % 10);
  }
  return true;
}

// The usual G and E fields (1 <= d <= 6, w <= 16) of the usual magnitudes,
// as edit_short writes them, in one pass of 64-bit integers: the 16 digits
// as scaled_digits finds them (5^s in a word, fewer than 64 bits shifted
// out), rounded to d, the body in a few stores over the blanks.  False
// where edit_short decides: other magnitudes, zero, fields too narrow.
[[gnu::always_inline]] inline bool edit_usual(char* to, bool g, int w, int d,
                                              double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  const int biased = static_cast<int>(bits >> 52 & 0x7ff);
  const int q = biased - 1075;
  int e = (((q + 52) * 78913) >> 18) + 1;
  const int s = 16 - e;
  const int t = -(q + s);  // the bits shifted out
  if (biased == 0 || s < 0 || s > 27 || t <= 0 || t >= 64) {
    return false;
  }
  const std::uint64_t m =
      (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  std::uint64_t whole = 0;
  scaled_digits_64(m, q, s, whole, e);
  // Rounded half up to d digits; a carry moves the point.
  const bool g_fixed = g && e >= 0 && e <= d;
  const std::uint64_t unit = powers_of_ten[decimal_digit_count - d];
  std::uint64_t shown = (whole + unit / 2) / unit;
  if (shown == powers_of_ten[d]) [[unlikely]] {
    shown = powers_of_ten[d - 1];
    ++e;
  }
  const int negative = static_cast<int>(bits >> 63);
  const int before = g_fixed ? e : 0;  // at most d + 1
  const int after = g_fixed ? (d - e > 0 ? d - e : 0) : d;
  const int body = before + 1 + after;  // digits and point, at most 8
  const int len = negative + body + 4;
  if (len > w) {
    return false;
  }
  // shown's d digits in bytes 0 .. d - 1, zeros after them (those of
  // shown * 10^(8 - d)); the digits before the point, the point, the rest,
  // each stored over the last.
  const std::uint64_t digits = eight_digit_word(
      static_cast<std::uint32_t>(shown * powers_of_ten[8 - d]));
  copy16(to, blanks);
  char* p = to + (w - len);
  *p = '-';
  p += negative;
  std::memcpy(p, &digits, 8);
  p[before] = '.';
  const std::uint64_t rest_digits = digits >> (8 * before);
  std::memcpy(p + before + 1, &rest_digits, 8);
  if (g_fixed) {
    std::memcpy(p + body, blanks, 4);
  } else {
    const int mag = e < 0 ? -e : e;  // at most 17 here
    const char exponent[4] = {'E', e < 0 ? '-' : '+',
                              static_cast<char>('0' + mag / 10),
                              static_cast<char>('0' + mag % 10)};
    std::memcpy(p + body, exponent, 4);
  }
  return true;
}

// The fields edit_usual leaves.
[[gnu::noinline]] void edit_other(char* field, field_item::kind style, int w,
                                  int d, double v) {
  if (!edit_short(field, style, w, d, v)) {
    detail::edit_real_by_text(field, style, w, d, v);
  }
}

}  // namespace

void edit_real(char* field, field_item::kind style, int w, int d, double v) {
  if (style != field_item::kind::real_f && d >= 1 && d <= 6 && w <= 16 &&
      std::endian::native == std::endian::little &&
      edit_usual(field, style == field_item::kind::real_g, w, d, v)) {
    return;
  }
  edit_other(field, style, w, d, v);
}

void edit_real(std::string& out, field_item::kind style, int w, int d,
               double v) {
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(w) + edit_room);
  edit_real(out.data() + at, style, w, d, v);
  out.resize(at + static_cast<std::size_t>(w));
}

}  // namespace kerun2
