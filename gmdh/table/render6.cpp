#include "render6.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "deck_units.h"
#include "digit_word.h"
#include "field_notation.h"

namespace gmdh {

namespace {

constexpr std::size_t field_width = 6;

using u128 = unsigned __int128;

constexpr double exact_power[23] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 10^0 .. 10^38 (10^38 < 2^127).
constexpr auto power10_table = [] {
  std::array<u128, 39> t{};
  t[0] = 1;
  for (std::size_t k = 1; k < t.size(); ++k) {
    t[k] = t[k - 1] * 10;
  }
  return t;
}();

u128 power10(int p) { return power10_table[static_cast<std::size_t>(p)]; }

constexpr std::uint32_t small_power[8] = {1,     10,     100,     1000,
                                          10000, 100000, 1000000, 10000000};

// Digits of m (m <= 10^7 here).
int digit_count(std::uint64_t m) {
  int n = 1;
  while (n < 8 && m >= small_power[n]) {
    ++n;
  }
  return n;
}

int trailing_zeros(std::uint64_t m) {
  int n = 0;
  while (m % 10 == 0) {
    m /= 10;
    ++n;
  }
  return n;
}

// floor(mant * 2^e / 10^q) in 128-bit integers; false when they cannot hold
// the terms.
bool floor_scaled(std::uint64_t mant, int e, int q, u128& out) {
  if (q <= 0) {
    if (q < -22) {
      return false;
    }
    const u128 n =
        static_cast<u128>(mant) * power10(-q);  // < 2^53 * 10^22 < 2^127
    if (e >= 0) {
      return false;  // not reached: a >= 2^52 has q > 0
    }
    out = -e >= 128 ? 0 : n >> -e;
    return true;
  }
  if (q > 37) {
    return false;
  }
  const u128 d = power10(q);
  if (e >= 0) {
    if (e > 73) {
      return false;
    }
    out = (static_cast<u128>(mant) << e) / d;
    return true;
  }
  const int shift = -e;
  if (shift >= 128 || d > (~static_cast<u128>(0) >> shift)) {
    out = 0;
    return true;
  }
  out = static_cast<u128>(mant) / (d << shift);
  return true;
}

// The first six decimal digits of a (normal, 1e-16 <= a < 1e33), truncated,
// and its decimal exponent: a = d.ddddd... * 10^x.  False outside that range.
bool leading_digits(double a, std::uint64_t& d6, int& x) {
  const auto bits = std::bit_cast<std::uint64_t>(a);
  const int biased = static_cast<int>(bits >> 52);
  if (biased == 0) {
    return false;
  }
  const std::uint64_t mant =
      (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int e = biased - 1075;
  int xe =
      ((biased - 1023) * 78913) >> 18;  // floor(log2(a) * log10(2)), within one
  for (int tries = 0; tries < 3; ++tries) {
    if (xe < -16 || xe > 32) {
      return false;
    }
    u128 f = 0;
    if (!floor_scaled(mant, e, xe - 5, f)) {
      return false;
    }
    if (f >= 1000000) {
      ++xe;
      f /= 10;
    }
    if (f >= 100000 && f < 1000000) {
      d6 = static_cast<std::uint64_t>(f);
      x = xe;
      return true;
    }
    --xe;
  }
  return false;
}

// The first six digits and the exponent from the value's exact decimal
// expansion (any finite non-zero a).
void exact_digits(double a, std::uint64_t& d6, int& x) {
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, a,
                               std::chars_format::scientific, 40);
  d6 = 0;
  int n = 0;
  const char* p = text;
  for (; *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9' && n < 6) {
      d6 = d6 * 10 + static_cast<std::uint64_t>(*p - '0');
      ++n;
    }
  }
  std::from_chars(p + 1 + (p[1] == '+'), r.ptr, x);
}

// The value the engine reads from the decimal m * 10^q, false when it reads
// none (beyond the doubles).  Up to 10^22 both terms are exact doubles and
// one operation rounds their product or quotient correctly, as the reader
// rounds.
bool decimal_value(std::uint64_t m, int q, double& out) {
  if (q >= -22 && q <= 22) {
    out = q >= 0 ? static_cast<double>(m) * exact_power[q]
                 : static_cast<double>(m) / exact_power[-q];
    return true;
  }
  char text[48];
  char* p = std::to_chars(text, text + 24, m).ptr;
  *p++ = 'E';
  p = std::to_chars(p, text + sizeof text, q).ptr;
  const char* cause = nullptr;
  return kerun2::read_real({text, static_cast<std::size_t>(p - text)}, 0, out,
                           cause);
}

enum class form : unsigned char {
  plain,
  letter,
  sign
};  // "150.", "15E1", "15+1"

// A candidate text: the decimal m * 10^q in a form.
struct candidate {
  long double distance = 0;  // of its value as read back from v
  double value = 0;          // as read back, with the sign
  std::uint64_t m = 0;
  int q = 0;
  form f = form::plain;
  int size = 0;
};

// The plain decimal of m * 10^q: a point wherever the value has a fraction
// or there is room for a trailing one ("150."), no leading zero before the
// point (".5"), no trailing zeros after it.
std::size_t plain_text(std::uint64_t m, int q, std::size_t room, char* out) {
  char ms[24];
  const std::size_t nd =
      static_cast<std::size_t>(std::to_chars(ms, ms + sizeof ms, m).ptr - ms);
  std::size_t n = 0;
  if (m == 0) {
    out[0] = '0';
    out[1] = '.';
    return 2;
  }
  if (q >= 0) {
    std::memcpy(out, ms, nd);
    n = nd;
    for (int k = 0; k < q; ++k) {
      out[n++] = '0';
    }
    if (n < room) {
      out[n++] = '.';
    }
    return n;
  }
  const auto f = static_cast<std::size_t>(-q);
  if (nd <= f) {
    out[n++] = '.';
    for (std::size_t k = nd; k < f; ++k) {
      out[n++] = '0';
    }
    std::memcpy(out + n, ms, nd);
    n += nd;
  } else {
    std::memcpy(out, ms, nd - f);
    n = nd - f;
    out[n++] = '.';
    std::memcpy(out + n, ms + nd - f, f);
    n += f;
  }
  while (out[n - 1] == '0') {
    --n;
  }
  return n;
}

// The text of a candidate (at most 24 bytes).
std::size_t candidate_text(const candidate& c, bool negative, char* out) {
  std::size_t n = 0;
  if (negative) {
    out[n++] = '-';
  }
  if (c.f == form::plain) {
    return n + plain_text(c.m, c.q, field_width - n, out + n);
  }
  n = static_cast<std::size_t>(std::to_chars(out + n, out + 24, c.m).ptr - out);
  if (c.f == form::letter) {
    out[n++] = 'E';
    return static_cast<std::size_t>(std::to_chars(out + n, out + 48, c.q).ptr -
                                    out);
  }
  out[n++] = c.q > 0 ? '+' : '-';
  return static_cast<std::size_t>(
      std::to_chars(out + n, out + 48, std::abs(c.q)).ptr - out);
}

// m * 10^q without trailing zeros in m.
void canonical(std::uint64_t& m, int& q) {
  while (m != 0 && m % 10 == 0) {
    m /= 10;
    ++q;
  }
}

// The distance of the decimal itself (not as read back) from |v|, in long
// double as strtold reads it: it orders texts that read back the same.
long double literal_distance(const candidate& c, double v) {
  char literal[48];
  std::snprintf(literal, sizeof literal, "%llue%d",
                static_cast<unsigned long long>(c.m),
                c.q);  // no point: any locale
  return std::fabs(std::strtold(literal, nullptr) -
                   std::fabs(static_cast<long double>(v)));
}

// Nearer first; then the plain decimal, the exponent with the letter E
// ("1E-30" before "1-30"), the shorter, the one whose own decimal value is
// nearer (among subnormals several texts read the same), and the text
// itself so that the order is total.
bool better(const candidate& c, const candidate& o, double v) {
  if (c.distance != o.distance) {
    return c.distance < o.distance;
  }
  if ((c.f == form::plain) != (o.f == form::plain)) {
    return c.f == form::plain;
  }
  if ((c.f == form::letter) != (o.f == form::letter)) {
    return c.f == form::letter;
  }
  if (c.size != o.size) {
    return c.size < o.size;
  }
  std::uint64_t cm = c.m, om = o.m;
  int cq = c.q, oq = o.q;
  canonical(cm, cq);
  canonical(om, oq);
  if (cm == om && cq == oq) {
    return false;  // the same text
  }
  const long double cl = literal_distance(c, v);
  const long double ol = literal_distance(o, v);
  if (cl != ol) {
    return cl < ol;
  }
  char ct[48], ot[48];
  const bool negative = v < 0;
  return std::string_view{ct, candidate_text(c, negative, ct)} <
         std::string_view{ot, candidate_text(o, negative, ot)};
}

// The low k bytes of a word (k below 8).
constexpr std::uint64_t low_bytes(int k) {
  return (std::uint64_t{1} << (8 * k)) - 1;
}

// The plain text of r / 10^f (r > 0, below 10^7; f <= 7; at most `width`
// characters, 5 or 6, once its trailing zeros are off) at p, which has room
// for `width`; returns its size.  The integer's digits, the point, the
// decimals (zeros where r runs out); a point after an integer when there is
// room.  Built in a word from r's digits, one a byte.
std::size_t put_plain(std::uint64_t r, int f, int width, char* p) {
  const std::uint64_t w = eight_digit_values(r);
  const std::uint64_t chars = w + zero_chars;
  // r's digits are bytes [leading, 8); the decimals' trailing zeros go.
  const int leading = std::countr_zero(w) >> 3;
  const int zeros = std::min(std::countl_zero(w) >> 3, f);
  f -= zeros;
  const int end = 8 - zeros;
  const int whole = std::max(end - f - leading, 0);  // the integer's digits
  std::uint64_t text = (chars >> (8 * leading)) & low_bytes(whole);
  int n = whole;
  if (f > 0) {
    text |= std::uint64_t{'.'} << (8 * n) |
            ((chars >> (8 * (end - f))) & low_bytes(f)) << (8 * (n + 1));
    n += 1 + f;
  } else if (n < width) {
    text |= std::uint64_t{'.'} << (8 * n);
    ++n;
  }
  if (width == 6) {
    std::memcpy(p, &text, 6);
  } else {
    std::memcpy(p, &text, 5);
  }
  return static_cast<std::size_t>(n);
}

// The plain decimal that reads back as exactly a (a > 0), when one fits in
// `room` characters: the common value of a table, "0.965" or "-12.5".  No
// other text of at most six characters reads back as a (two such decimals
// differ by at least 10^-5, far more than the doubles' spacing below 10^6),
// and an exponent form that does comes after it, so it is the rendering.
// False when there is none; the search then decides.
bool exact_plain(double a, std::size_t room, field6& out) {
  const auto width = static_cast<int>(room);
  int integer_digits = 0;  // of a >= 1
  if (a >= 1) {
    while (integer_digits < width && a >= exact_power[integer_digits + 1]) {
      ++integer_digits;
    }
    ++integer_digits;
    if (integer_digits > width) {
      return false;
    }
  } else if (a < 1e-5) {
    return false;
  }
  // The finest place the field has room for, then the trailing zeros off.
  const int f = a < 1 ? width - 1 : std::max(width - 1 - integer_digits, 0);
  const double scaled = a * exact_power[f];
  const auto r0 = static_cast<std::uint64_t>(scaled + 0.5);
  if (static_cast<double>(r0) / exact_power[f] != a) {
    return false;
  }
  out.size = static_cast<unsigned char>(
      (field_width - room) +
      put_plain(r0, f, width, out.text + (field_width - room)));
  return true;
}

// The rendering of a (0.01 <= a < 10^room) that no plain decimal reads
// back exactly: the nearer of the two plain decimals around it at the
// finest place the field has room for ("12.3457", ".12346", "123457").
// Every other text that fits is of that place (read back the same, and
// ordered after the plain one), or lies below both a and a decimal of that
// place that is nearer: a plain decimal of fewer integer digits lies below
// 10^(d-1), an exponent form of a finer place (at most room - 2 digits)
// below 0.01 or a / 10.  False on a tie of the two, or when the upper one
// needs more than `room` digits ("1000000"); the search then decides.
bool nearest_plain(double a, bool negative, std::size_t room, field6& out) {
  const auto width = static_cast<int>(room);
  if (!(a >= 0.01 && a < exact_power[width])) {
    return false;
  }
  int integer_digits = 0;  // a in [10^(d-1), 10^d)
  while (integer_digits < width && a >= exact_power[integer_digits]) {
    ++integer_digits;
  }
  const int f = std::max(width - 1 - integer_digits, 0);
  // floor(a * 10^f) exactly: a = mant * 2^e with -56 <= e < 0 here.
  const auto bits = std::bit_cast<std::uint64_t>(a);
  const std::uint64_t mant =
      (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int shift = 1075 - static_cast<int>(bits >> 52);
  const u128 scaled = static_cast<u128>(mant) * small_power[f];
  const auto low = static_cast<std::uint64_t>(scaled >> shift);
  const std::uint64_t high = low + 1;
  if (integer_digits == width && high == small_power[width]) {
    return false;
  }
  const double low_value = static_cast<double>(low) / exact_power[f];
  const double high_value = static_cast<double>(high) / exact_power[f];
  const long double to_low = std::fabs(static_cast<long double>(low_value) -
                                       static_cast<long double>(a));
  const long double to_high = std::fabs(static_cast<long double>(high_value) -
                                        static_cast<long double>(a));
  if (to_low == to_high) {
    return false;
  }
  const bool up = to_high < to_low;
  const int sign = negative ? 1 : 0;
  out.text[0] = '-';
  out.size = static_cast<unsigned char>(
      sign + put_plain(up ? high : low, f, width, out.text + sign));
  const double value = up ? high_value : low_value;
  out.value = negative ? -value : value;
  return true;
}

// The rendering of a (10^-5 <= a < 0.01, or 10^room <= a < 10^11) that
// needs an exponent form, found directly: the finest place an exponent
// form has room for is that of room - 2 digits and a one-digit exponent
// ("4213-6", "4213E3"), finer than any plain decimal's; the nearer of the
// two decimals of that place around a is the nearest of all texts (those
// of coarser places are of this place too).  Its shortest form wins: the
// plain decimal when it fits, then the exponent with the letter, then with
// the bare sign.  In exact integers: a = m / 2^s, and the decimals' exact
// distances from a, in ulps of a, decide when they differ by more than
// what reading them back can move them by.  False on a near tie or a
// carry to 10^digits; the search then decides.
bool exponent_field(double a, bool negative, std::size_t room, field6& out) {
  const auto width = static_cast<int>(room);
  const bool small = a < 0.01;
  if (small ? a < 1e-5 : !(a >= exact_power[width] && a < 1e11)) {
    return false;
  }
  int x = 0;  // a in [10^x, 10^(x+1)): the doubles 10^x lie above 10^x
  if (small) {
    x = a >= 1e-3 ? -3 : a >= 1e-4 ? -4 : -5;
  } else {
    x = width;
    while (a >= exact_power[x + 1]) {
      ++x;
    }
  }
  const int digits = width - 2;
  const int q = x - digits + 1;  // the place of the last digit
  const auto bits = std::bit_cast<std::uint64_t>(a);
  const std::uint64_t m =
      (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int s = 1075 - static_cast<int>(bits >> 52);  // a = m / 2^s, s > 0
  // low = floor(a / 10^q), and twice the remainder against one unit of
  // the place, both in units of 2^-s / 10^-q (q < 0) or of 2^-s (q > 0);
  // an ulp of a is `ulp` of them.
  u128 low = 0, twice = 0, unit = 0, ulp = 1;
  if (q < 0) {
    const u128 n = static_cast<u128>(m) * power10(-q);
    unit = static_cast<u128>(1) << s;
    low = n >> s;
    twice = 2 * (n & (unit - 1));
    ulp = power10(-q);
  } else {
    unit = power10(q) << s;
    low = m / unit;
    twice = 2 * (m - low * unit);
  }
  const bool up = twice > unit;
  if ((up ? twice - unit : unit - twice) <= 2 * ulp) {
    return false;
  }
  std::uint64_t r = static_cast<std::uint64_t>(low) + (up ? 1 : 0);
  if (r == 0 || r >= small_power[digits]) {
    return false;
  }
  int e = q;
  while (r % 10 == 0) {
    r /= 10;
    ++e;
  }
  candidate c;
  c.m = r;
  c.q = e;
  const int nd = digit_count(r);
  const int qd = digit_count(static_cast<std::uint64_t>(std::abs(e)));
  if (e < 0 && 1 - e <= width) {
    c.f = form::plain;
  } else if (nd + 1 + (e < 0 ? 1 : 0) + qd <= width) {
    c.f = form::letter;
  } else {
    c.f = form::sign;
  }
  double value = 0;
  if (!decimal_value(r, e, value)) {
    return false;
  }
  char text[48];
  out.size = static_cast<unsigned char>(candidate_text(c, negative, text));
  std::memcpy(out.text, text, out.size);
  out.value = negative ? -value : value;
  return true;
}

// The decimal exponent X of |v| = d.ddd * 10^X (v finite and non-zero).
int decimal_exponent(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.16e", std::fabs(v));
  return std::atoi(std::strchr(text, 'e') + 1);
}

}  // namespace

double read_back(std::string_view field6) {
  if (field6.size() > field_width) {
    throw std::invalid_argument{"a deck field holds at most 6 characters"};
  }
  double v = 0;
  const char* cause = nullptr;
  if (!kerun2::read_real(field6, 0, v, cause)) {
    throw std::invalid_argument{cause};
  }
  return v;
}

namespace {

// render6_field for the values its plain route leaves: zero, the non-finite,
// magnitudes outside [2^-11, 10^room), the plain decimals of those that
// need an exponent form or lie near a tie.
[[gnu::noinline]] field6 render6_general(double v) {
  if (!std::isfinite(v)) {
    throw std::invalid_argument{"render6: not a finite value"};
  }
  field6 out;
  if (v == 0) {
    out.size = 2;
    std::memcpy(out.text, "0.", 2);
    return out;
  }
  const bool negative = v < 0;
  const double a = std::fabs(v);
  const int sign = negative ? 1 : 0;
  const std::size_t room = field_width - static_cast<std::size_t>(sign);
  if (exact_plain(a, room, out)) {
    out.text[0] = negative ? '-' : out.text[0];
    out.value = v;
    return out;
  }
  if (nearest_plain(a, negative, room, out)) {
    return out;
  }
  if (exponent_field(a, negative, room, out)) {
    return out;
  }

  // The first six decimal digits of |v|, truncated, and its exponent.  In
  // the wide middle of the doubles one decimal below them is always farther
  // and never shorter than the nearest (or the same text at a coarser
  // place), so the two around |v| are enough; elsewhere (subnormals, where
  // several texts read the same) one more below is tried.
  std::uint64_t d6 = 0;
  int x = 0;
  bool below = false;
  if (!leading_digits(a, d6, x)) {
    exact_digits(a, d6, x);
    below = true;
  }

  candidate best;
  best.distance = std::fabs(0.0L - static_cast<long double>(v));
  best.size = 2;  // "0."
  // q: the place of the last kept digit (its value is 10^q); the finest
  // first, so that the farther candidates of coarser places are dropped by
  // their distance alone.
  for (int q = x - 5; q <= x + 1; ++q) {
    const int kept = x - q + 1;
    const std::uint64_t floor_m = d6 / small_power[6 - kept];
    long double nearest = INFINITY;  // of the decimals of this place
    for (std::uint64_t m = floor_m - (below && floor_m > 0 ? 1 : 0);
         m <= floor_m + 1; ++m) {
      if (m == 0) {
        continue;
      }
      candidate c;
      c.m = m;
      c.q = q;
      double value = 0;
      if (!decimal_value(m, q, value)) {
        continue;  // beyond the range the engine reads
      }
      c.value = negative ? -value : value;
      c.distance = std::fabs(static_cast<long double>(c.value) -
                             static_cast<long double>(v));
      nearest = std::min(nearest, c.distance);
      if (c.distance > best.distance) {
        continue;
      }
      const int nd = digit_count(m);
      const int tz = trailing_zeros(m);
      // The plain decimal.
      if (q >= 0) {
        c.size =
            sign + nd + q + (static_cast<std::size_t>(nd + q) < room ? 1 : 0);
      } else if (nd <= -q) {
        c.size = sign + 1 - q - tz;
      } else {
        c.size = sign + nd + 1 - std::min(tz, -q);
      }
      if (c.size <= static_cast<int>(field_width) && better(c, best, v)) {
        best = c;
      }
      // The exponent forms of the decimal without trailing zeros.
      if (q != 0 && q + tz != 0) {
        c.m = m / small_power[tz];
        c.q = q + tz;
        const int qd = digit_count(static_cast<std::uint64_t>(std::abs(c.q)));
        c.f = form::letter;
        c.size = sign + nd - tz + 1 + (c.q < 0 ? 1 : 0) + qd;
        if (c.size <= static_cast<int>(field_width) && better(c, best, v)) {
          best = c;
        }
        c.f = form::sign;
        c.size = sign + nd - tz + 1 + qd;
        if (c.size <= static_cast<int>(field_width) && better(c, best, v)) {
          best = c;
        }
      }
    }
    // Every decimal of a coarser place is also one of this place, so none
    // is nearer than the two around |v| here, and one as near is one of
    // these two.  Their texts were all tried here unless q is 0 (where the
    // exponent forms are left out) or one of them is an integer tried at a
    // fraction's place ("98400." where a place of units writes "98400"):
    // past them the coarser places are dropped.  Not so among subnormals,
    // where texts of different decimals read the same.
    bool integer = false;
    if (q < 0 && -q < 8) {
      integer = floor_m % small_power[-q] == 0 ||
                (floor_m + 1) % small_power[-q] == 0;
    }
    if (!below && q != 0 && !integer && best.distance <= nearest) {
      break;
    }
  }
  char text[48];
  out.size = static_cast<unsigned char>(candidate_text(best, negative, text));
  std::memcpy(out.text, text, out.size);
  out.value = best.value;
  return out;
}

// 10^0 .. 10^7 as integers.
constexpr std::uint64_t ten_to[8] = {1,     10,     100,     1000,
                                     10000, 100000, 1000000, 10000000};

// The field of the plain text of r / 10^f (0 < r < 10^7, f <= 5, the text
// at most `width` characters) after `sign` minus signs (0 or 1), with
// `value`: its six bytes (zeros past the text) and its size in one word.  As
// put_plain: the integer's digits (none below 1), the point, the decimals
// without their trailing zeros; a point after an integer when it fits in
// `width`.  One word of digits, shifted into place.
inline field6 plain_field(std::uint64_t r, int f, int width, int sign,
                          double value) {
  const std::uint64_t w = eight_digit_values(r);  // the first digit lowest
  const std::uint64_t chars = w + zero_chars;
  const int leading = std::countr_zero(w) >> 3;
  const int tail = std::countl_zero(w) >> 3;  // r's trailing zeros
  const int first_decimal = 8 - f;
  const int whole = first_decimal > leading ? first_decimal - leading : 0;
  const int decimals = f - (tail < f ? tail : f);
  // Bytes from the first shown digit: the integer's, then the decimals'.
  const std::uint64_t t = chars >> (8 * (first_decimal - whole));
  int n = whole + 1 + decimals;
  if (decimals == 0 && whole == width) n = whole;
  const std::uint64_t point = std::uint64_t{'.'} << (8 * whole);
  const std::uint64_t word =
      ((t & low_bytes(whole)) | point | (t >> (8 * whole) << (8 * whole + 8))) &
      low_bytes(n);
  std::uint64_t head = word << (8 * sign) |
                       (sign != 0 ? std::uint64_t{'-'} : 0) |
                       static_cast<std::uint64_t>(sign + n) << 48;
  static_assert(offsetof(field6, size) == 6 && offsetof(field6, value) == 8);
  if constexpr (std::endian::native == std::endian::big) {
    head = __builtin_bswap64(head);  // the first character at the lowest
  }
  field6 out;  // trivially copyable: its first word is text and size
  std::memcpy(static_cast<void*>(&out), &head, 8);
  out.value = value;
  return out;
}

}  // namespace

// render6_field's plain decimals low and low + 1 at place f when a = |v|
// lies near their middle: the two as read back, their distances from a
// exact in doubles (each within a factor 2 of a).  On a tie the shorter
// text, then the decimal itself nearer (up: a above the middle, `apart`
// from it in the units of render6_field), as the search orders them; but
// where its long double arithmetic may not tell the decimals' distances
// apart, or the upper one does not fit, the search decides.
[[gnu::noinline]] field6 near_middle(double v, std::uint64_t low, int f,
                                     int width, bool up, std::uint64_t apart) {
  const int sign = v < 0 ? 1 : 0;
  if (low + 1 >= ten_to[width]) {
    return render6_general(v);
  }
  const double a = std::fabs(v);
  const double low_value = static_cast<double>(low) / exact_power[f];
  const double high_value = static_cast<double>(low + 1) / exact_power[f];
  const double to_low = a - low_value;
  const double to_high = high_value - a;
  int choice = to_high < to_low ? 1 : to_low < to_high ? 0 : -1;
  if (choice < 0) {
    const int low_size = plain_field(low, f, width, sign, 0).size;
    const int high_size = plain_field(low + 1, f, width, sign, 0).size;
    choice = high_size < low_size   ? 1
             : low_size < high_size ? 0
             : apart > 256          ? (up ? 1 : 0)
                                    : -1;
  }
  if (choice < 0) {
    return render6_general(v);
  }
  const double back = choice != 0 ? high_value : low_value;
  return plain_field(low + static_cast<std::uint64_t>(choice), f, width, sign,
                     sign != 0 ? -back : back);
}

field6 render6_field(double v) {
  // The common value of a table, a magnitude a in [2^-11, 10^6) written as
  // the nearer of the two plain decimals around it at the finest place the
  // field has room for (exact_plain and nearest_plain by exact integers):
  // a = m * 2^-s, s in [33, 63], so a * 10^f in units of 2^-s is m * 10^f,
  // and the decimal's distance from a in ulps of a is its distance from
  // that product over 10^f.
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const auto sign = static_cast<int>(bits >> 63);
  const int biased = static_cast<int>(bits >> 52 & 0x7ff);
  const int width = 6 - sign;
  const double a = std::fabs(v);
  if (static_cast<unsigned>(biased - (1023 - 11)) <= 30 &&
      a < exact_power[width]) {
    // The integer's digits d; the place f.
    int d = 0;
    if (a >= 1) {
      d = (((biased - 1023) * 78913) >> 18) + 1;  // one too few at most
      d += a >= exact_power[d] ? 1 : 0;
    }
    const int f = d == 0 ? width - 1 : (width - 1 - d > 0 ? width - 1 - d : 0);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t m = fraction | std::uint64_t{1} << 52;
    const int s = 1075 - biased;
    const u128 p = static_cast<u128>(m) * ten_to[f];
    const auto lo = static_cast<std::uint64_t>(p);
    const auto hi = static_cast<std::uint64_t>(p >> 64);
    const std::uint64_t low = lo >> s | hi << (64 - s);
    const std::uint64_t unit = std::uint64_t{1} << s;
    const std::uint64_t rest = lo & (unit - 1);
    const std::uint64_t ten_f = ten_to[f];
    // Read back as a: within half an ulp of a.  (Never exactly half: m * 10^f
    // and low * 2^s differ in their powers of two; nor does the nearer lower
    // neighbour of a power of two matter, whose rest is 0 or past 2^52.)
    std::uint64_t r = 0;
    double value = v;
    if (2 * rest < ten_f) {
      r = low;
    } else if (2 * (unit - rest) < ten_f) {
      r = low + 1;
    } else if (a >= 0.01) {
      // Neither reads back: the nearer as read back, certain when the
      // exact distances differ by more than 1.5 ulps (what reading them
      // back can move them by).
      const std::uint64_t twice = 2 * rest;
      const bool up = twice > unit;
      const std::uint64_t apart = up ? twice - unit : unit - twice;
      if (apart <= 2 * ten_f) {
        return near_middle(v, low, f, width, up, apart);
      }
      r = low + (up ? 1 : 0);
      const double back = static_cast<double>(r) / exact_power[f];
      value = sign != 0 ? -back : back;
    }
    if (r != 0 && r < ten_to[width])
      return plain_field(r, f, width, sign, value);
  }
  return render6_general(v);
}

std::string render6(double v) { return std::string{render6_field(v).view()}; }

namespace {

// Renders every value / 10^p into `fields`; returns the largest change
// relative to `largest`.
double render_scaled(const std::vector<double>& values, int p, double largest,
                     std::vector<field6>& fields) {
  fields.resize(values.size());
  const long double scale = power_of_ten(std::abs(p));
  long double worst = 0;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const double v = values[k];
    const field6 f = render6_field(p == 0 ? v : to_deck_units(v, p));
    fields[k] = f;
    const double d = f.value;
    if (p == 0 && d == v) {
      continue;  // read back as it is: no change
    }
    const long double back = p >= 0 ? d * scale : d / scale;
    const long double change = std::fabs(static_cast<long double>(v) - back);
    if (change > worst) {
      worst = change;
    }
  }
  return static_cast<double>(worst / largest);
}

// The column's texts and deck values from its fields.
void take_fields(const std::vector<field6>& fields, column_scale& out) {
  out.text.clear();
  out.deck.clear();
  out.text.reserve(fields.size());
  out.deck.reserve(fields.size());
  for (const field6& f : fields) {
    out.text.emplace_back(f.text, f.size);
    out.deck.push_back(f.value);
  }
}

}  // namespace

column_scale scale_column(const std::vector<double>& values) {
  double largest = 0;
  for (const double v : values) {
    if (!std::isfinite(v)) {
      throw std::invalid_argument{"scale_column: not a finite value"};
    }
    largest = std::fmax(largest, std::fabs(v));
  }
  column_scale best;
  std::vector<field6> best_fields;
  if (largest == 0) {
    render_scaled(values, 0, 1, best_fields);
    take_fields(best_fields, best);
    return best;
  }
  constexpr double allowed = 0.001;
  // The engine takes differences of deck values in single precision: a
  // difference of magnitudes past 1e30 can overflow it (the run stops), one
  // of magnitudes below 1e-30 be flushed to zero (the column taken for
  // constant).  Such a column is scaled even when its digits fit unscaled.
  const bool engine_range = largest <= 1e30 && largest >= 1e-30;
  best.max_change = render_scaled(values, 0, largest, best_fields);
  if (best.max_change <= allowed && engine_range) {
    take_fields(best_fields, best);
    return best;
  }
  // The best powers put the largest magnitude at five or six digits; search
  // a few either side.
  const int x = decimal_exponent(largest);
  std::vector<field6> fields;
  for (int p = x - 7; p <= x + 2; ++p) {
    if (p == 0 || std::abs(p) > 308) {
      continue;
    }
    const double change = render_scaled(values, p, largest, fields);
    const bool better = (best.power == 0 && !engine_range) ||
                        change < best.max_change ||
                        (change == best.max_change &&
                         (std::abs(p) < std::abs(best.power) ||
                          (std::abs(p) == std::abs(best.power) && p > 0)));
    if (better) {
      best.power = p;
      best.max_change = change;
      best_fields.swap(fields);
    }
  }
  take_fields(best_fields, best);
  return best;
}

}  // namespace gmdh
