#include "shortest_digits.h"

#include <array>
#include <bit>
#include <cstring>

namespace gmdh {

namespace {

using u128 = unsigned __int128;
using shortest_detail::pow10_max;
using shortest_detail::pow10_min;
using shortest_detail::pow10_upper;

// An unsigned integer of up to 1152 bits, enough for 10^324 and for 2^1151
// (whose quotients by 10^i give the negative powers), for building the table.
struct wide {
  static constexpr int limbs = 36;
  std::uint32_t w[limbs] = {};

  constexpr void times10() {
    std::uint64_t carry = 0;
    for (auto& x : w) {
      std::uint64_t y = std::uint64_t{x} * 10 + carry;
      x = static_cast<std::uint32_t>(y);
      carry = y >> 32;
    }
  }
  constexpr void over10() {
    std::uint64_t rem = 0;
    for (int i = limbs - 1; i >= 0; --i) {
      std::uint64_t y = rem << 32 | w[i];
      w[i] = static_cast<std::uint32_t>(y / 10);
      rem = y % 10;
    }
  }
  constexpr int bits() const {
    for (int i = limbs - 1; i >= 0; --i)
      if (w[i] != 0) return 32 * i + std::bit_width(w[i]);
    return 0;
  }
  constexpr unsigned bit(int b) const {
    return b < 0 ? 0 : w[b / 32] >> (b % 32) & 1;
  }
  // The leading 128 bits (zeros after the last bit of a short number), plus
  // one.
  constexpr pow10_upper upper() const {
    const int top = bits() - 1;
    u128 g = 0;
    for (int b = top; b > top - 128; --b) g = g << 1 | bit(b);
    ++g;
    if (g == 0) throw "the table's entry overflows 128 bits";
    return {static_cast<std::uint64_t>(g >> 64), static_cast<std::uint64_t>(g)};
  }
};

constexpr int table_size = pow10_max - pow10_min + 1;

// 10^i for i >= 0 by repeated products; for i < 0 the floor of 2^1151 / 10^-i
// by repeated quotients (a floor of a floor by an integer is the floor of the
// whole quotient), whose leading bits are those of 2^r / 10^-i.
constexpr std::array<pow10_upper, table_size> make_table() {
  std::array<pow10_upper, table_size> t{};
  wide p;
  p.w[0] = 1;
  for (int i = 0; i <= pow10_max; ++i, p.times10())
    t[i - pow10_min] = p.upper();
  wide q;
  q.w[wide::limbs - 1] = 1u << 31;
  for (int i = -1; i >= pow10_min; --i) {
    q.over10();
    t[i - pow10_min] = q.upper();
  }
  return t;
}

constexpr std::array<pow10_upper, table_size> table = make_table();

// The same powers rounded up, not one more than rounded down: 10^i for
// 0 <= i <= 55 is itself a whole number of 128 bits (5^i < 2^128), one less
// than its entry above; every other entry has bits past its 128.
constexpr std::array<pow10_upper, table_size> make_ceiling_table() {
  std::array<pow10_upper, table_size> t = table;
  for (int i = 0; i <= 55; ++i) {
    pow10_upper& g = t[i - pow10_min];
    const u128 x = (u128{g.hi} << 64 | g.lo) - 1;
    g = {static_cast<std::uint64_t>(x >> 64), static_cast<std::uint64_t>(x)};
  }
  return t;
}

constexpr std::array<pow10_upper, table_size> ceiling = make_ceiling_table();

// g * cp / 2^128, rounded down and then to odd when not whole: exact enough
// for every comparison the digits make with multiples of 2, as g is within a
// unit of its last place.
inline std::uint64_t round_to_odd(pow10_upper g, std::uint64_t cp) {
  const u128 high = u128{g.hi} * cp;
  // g.lo * cp adds less than cp to the second word: when that word is not
  // zero and cannot carry, the result is the top word made odd.
  if (static_cast<std::uint64_t>(high) - 1 < ~cp) [[likely]]
    return static_cast<std::uint64_t>(high >> 64) | 1;
  const u128 all = high + (u128{g.lo} * cp >> 64);
  return static_cast<std::uint64_t>(all >> 64) |
         (static_cast<std::uint64_t>(all) != 0);
}

}  // namespace

namespace shortest_detail {

pow10_upper pow10_upper_of(int i) { return table[i - pow10_min]; }

}  // namespace shortest_detail

namespace {

struct decimal {
  std::uint64_t digits;
  int exponent;
};

// The upper 128 bits of x times the 128-bit g.
inline u128 upper_product(std::uint64_t x, pow10_upper g) {
  return u128{x} * g.hi + (u128{x} * g.lo >> 64);
}

// Of x times g (128 bits), bits 64 - beta up of the lower 128 bits (their
// parity), and whether the bits below them are all zero (the product over
// 2^(128 - beta) is whole).
struct parity {
  bool odd, whole;
};
inline parity product_parity(std::uint64_t x, pow10_upper g, int beta) {
  const u128 low_part = u128{x} * g.lo;
  const std::uint64_t high =
      x * g.hi + static_cast<std::uint64_t>(low_part >> 64);
  const auto low = static_cast<std::uint64_t>(low_part);
  return {((high >> (64 - beta)) & 1) != 0,
          ((high << beta) | (low >> (64 - beta))) == 0};
}

// The shortest decimal of a normal double whose significand c (hidden bit
// included) is not the least of its binade, c * 2^q, with its interval's
// ends inside when c is even: with one product of the upper end and 10^k
// (k = 2 - floor(q log10 2)), in units of 10^-k: the upper end z, the
// interval's width delta.  A multiple of 1000 units below z within the
// interval is the shortest (at most one can be); otherwise the nearest
// multiple of 100 units, found from z's distance to the middle, with a
// second product's parity only when that distance is a multiple of 100.
// Apart from the rounding of their entries, the steps are those of
// Junekey Jeon's Dragonbox (2020).
inline decimal nearest_of(std::uint64_t c, int q, int k) {
  const pow10_upper g = ceiling[k - pow10_min];
  const int beta = q + shortest_detail::floor_log2_pow10(k);
  const bool even = (c & 1) == 0;
  const std::uint64_t two_c = c << 1;
  const auto delta = static_cast<std::uint32_t>(g.hi >> (63 - beta));
  const u128 zp = upper_product((two_c | 1) << beta, g);
  const auto z = static_cast<std::uint64_t>(zp >> 64);
  const bool z_whole = static_cast<std::uint64_t>(zp) == 0;

  decimal r{z / 1000, 2 - k + 1};
  auto rest = static_cast<std::uint32_t>(z - 1000 * r.digits);
  bool small = false;
  if (rest < delta) {
    // The upper end itself is out when c is odd.
    if (rest == 0 && z_whole && !even) {
      --r.digits;
      rest = 1000;
      small = true;
    }
  } else if (rest > delta) {
    small = true;
  } else {
    // rest == delta: the lower end against the multiple, by their fractions.
    const parity x = product_parity(two_c - 1, g, beta);
    small = !(x.odd || (x.whole && even));
  }
  if (!small) {
    if (r.digits % 10 == 0) r.exponent += strip_trailing_zeros(r.digits);
    return r;
  }
  r.digits *= 10;
  r.exponent -= 1;
  std::uint32_t dist = rest - (delta / 2) + 50;
  const bool approx_odd = ((dist ^ 50) & 1) != 0;
  const bool divisible = dist % 100 == 0;
  dist /= 100;
  r.digits += dist;
  if (divisible) {
    // v's own parity decides between the two nearest; on a tie the even.
    const parity y = product_parity(two_c, g, beta);
    if (y.odd != approx_odd) {
      --r.digits;
    } else if (y.whole && (r.digits & 1) != 0) {
      --r.digits;
    }
  }
  if (r.digits % 10 == 0) r.exponent += strip_trailing_zeros(r.digits);
  return r;
}

// The shortest decimal of the finite non-zero double with these fields.
[[gnu::always_inline]] inline decimal shortest_of(std::uint64_t fraction,
                                                  int biased) {
  std::uint64_t c = fraction;
  int q = -1074;
  if (biased != 0) {
    c |= std::uint64_t{1} << 52;
    q = biased - 1075;
  }
  if (fraction != 0 && biased != 0) [[likely]] {
    const int k = 2 - shortest_detail::floor_log10_pow2(q);
    if (k <= pow10_max) return nearest_of(c, q, k);
  }
  // A whole number below 2^53: its own digits are the shortest, as its
  // interval holds no other whole number and nothing shorter.
  const int whole = biased - 1023;  // the bits of v above its point, less one
  if (static_cast<unsigned>(whole) <= 52 && (fraction << 12 << whole) == 0) {
    decimal r{(fraction | std::uint64_t{1} << 52) >> (52 - whole), 0};
    if (r.digits % 10 == 0) r.exponent += strip_trailing_zeros(r.digits);
    return r;
  }

  // In units of 2^(q-2), v is 4c and its interval reaches half way to the
  // neighbours, 2 units either way; 1 below when c is the least significand
  // of its binade.  The interval spans [1, 10) units of 10^k.
  const std::uint64_t out = c & 1;  // the ends are outside when c is odd
  const bool closer_below = fraction == 0 && biased > 1;
  const int k = closer_below
                    ? shortest_detail::floor_log10_three_quarters_pow2(q)
                    : shortest_detail::floor_log10_pow2(q);
  // 4 v / 10^k and the ends, to odd.
  const int h = q + shortest_detail::floor_log2_pow10(-k) + 1;
  const pow10_upper g = table[-k - pow10_min];
  const std::uint64_t cb = c << 2;
  const std::uint64_t vb = round_to_odd(g, cb << h);
  const std::uint64_t vbl = round_to_odd(g, (cb - 2 + closer_below) << h);
  const std::uint64_t vbr = round_to_odd(g, (cb + 2) << h);

  // At most one multiple of 10 units lies inside; it is the shortest.
  const std::uint64_t s = vb >> 2;
  const std::uint64_t sp10 = s / 10 * 10;
  const std::uint64_t tp10 = sp10 + 10;
  const bool sp10_in = vbl + out <= sp10 << 2;
  const bool tp10_in = (tp10 << 2) + out <= vbr;
  decimal r{0, k};
  if (sp10_in || tp10_in) {
    r.digits = sp10_in ? sp10 : tp10;
  } else {
    // Otherwise the nearer of the two whole units around v that lie inside.
    const std::uint64_t t = s + 1;
    const bool s_in = vbl + out <= s << 2;
    const bool t_in = (t << 2) + out <= vbr;
    if (s_in != t_in) {
      r.digits = s_in ? s : t;
    } else {
      const std::uint64_t middle = (s + t) << 1;
      r.digits = vb < middle || (vb == middle && (s & 1) == 0) ? s : t;
    }
  }
  if (r.digits % 10 == 0) r.exponent += strip_trailing_zeros(r.digits);
  return r;
}

}  // namespace

bool shortest_digits(double v, std::uint64_t& digits, int& exponent) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const int biased = static_cast<int>(bits >> 52 & 0x7ff);
  if (biased == 0x7ff || bits << 1 == 0) return false;
  const decimal d = shortest_of(bits & ((std::uint64_t{1} << 52) - 1), biased);
  digits = d.digits;
  exponent = d.exponent;
  return true;
}

namespace {

// x < 10^8 as its 8 digits (leading zeros included) in the bytes of a word,
// the first in the lowest: the halves, quarters and eighths of the decimal
// split lane by lane.  Each split puts quotient q and remainder a - q * b of a
// lane a as q + (a - q * b) * 2^w, computed as a * 2^w + q * (1 - b * 2^w):
// the lanes stay whole, so the sums modulo 2^64 are exact.
inline std::uint64_t eight_digits(std::uint32_t x) {
  const std::uint64_t four = x / 10000;
  const std::uint64_t fours =
      (std::uint64_t{x} << 32) + four * (1 - (std::uint64_t{10000} << 32));
  const std::uint64_t hundreds = (fours * 10486 >> 20) & 0x0000007f0000007f;
  const std::uint64_t twos = (fours << 16) + hundreds * (1 - (100 << 16));
  const std::uint64_t tens = (twos * 103 >> 10) & 0x000f000f000f000f;
  return ((twos << 8) + tens * (1 - (10 << 8))) | 0x3030303030303030;
}

// The bytes of w at p, its lowest first.
inline void store8(char* p, std::uint64_t w) {
  if constexpr (std::endian::native == std::endian::big)
    w = __builtin_bswap64(w);
  std::memcpy(p, &w, 8);
}

// The n digits of d (1 <= n <= 17) at p; the bytes up to p + 8 may be
// overwritten past them.
[[gnu::always_inline]] inline void put_digits(char* p, std::uint64_t d, int n) {
  if (n <= 8) {
    store8(p, eight_digits(static_cast<std::uint32_t>(d)) >> (8 * (8 - n)));
    return;
  }
  if (n <= 16) {
    store8(p, eight_digits(static_cast<std::uint32_t>(d / 100000000)) >>
                  (8 * (16 - n)));
    store8(p + n - 8, eight_digits(static_cast<std::uint32_t>(d % 100000000)));
    return;
  }
  const auto high = static_cast<std::uint32_t>(d / 100000000);  // 9 digits
  p[0] = static_cast<char>('0' + high / 100000000);
  store8(p + 1, eight_digits(high % 100000000));
  store8(p + 9, eight_digits(static_cast<std::uint32_t>(d % 100000000)));
}

constexpr std::array<std::uint64_t, 20> make_powers() {
  std::array<std::uint64_t, 20> p{};
  p[0] = 1;
  for (int i = 1; i < 20; ++i) p[i] = p[i - 1] * 10;
  return p;
}
constexpr std::array<std::uint64_t, 20> powers = make_powers();

// The number of decimal digits of x > 0.
inline int digit_count(std::uint64_t x) {
  const int t = std::bit_width(x) * 1233 >> 12;
  return t + (x >= powers[t]);
}

// The whole number c * 2^q (< 10^22) with all its digits; out of line, as
// the usual texts need its registers.
[[gnu::noinline]] char* put_whole(char* out, std::uint64_t c, int q) {
  const u128 x = q <= 0 ? u128{c >> -q} : u128{c} << q;
  constexpr std::uint64_t ten16 = 10000000000000000;
  if (x < ten16) {
    const auto y = static_cast<std::uint64_t>(x);
    const int n = digit_count(y);
    put_digits(out, y, n);
    return out + n;
  }
  const auto high = static_cast<std::uint64_t>(x / ten16);
  const int n = digit_count(high);
  put_digits(out, high, n);
  put_digits(out + n, static_cast<std::uint64_t>(x % ten16), 16);
  return out + n + 16;
}

}  // namespace

char* shortest_text(char* out, double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  if (bits >> 63) *out++ = '-';
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const int biased = static_cast<int>(bits >> 52 & 0x7ff);
  if (biased == 0x7ff) {
    std::memcpy(out, fraction != 0 ? "nan" : "inf", 3);
    return out + 3;
  }
  if (bits << 1 == 0) {
    *out = '0';
    return out + 1;
  }
  const auto [d, e] = shortest_of(fraction, biased);
  const int n = digit_count(d);
  const int sci = e + n - 1;  // the exponent of the scientific form
  if (e < 0 && sci >= 0) {
    // "ddd.ddd", shorter than any scientific form: the digits, their
    // fraction moved one place on for the point.
    put_digits(out, d, n);
    char* point = out + sci + 1;
    if (n - sci - 1 <= 8) {
      char move[8];
      std::memcpy(move, point, 8);
      std::memcpy(point + 1, move, 8);
    } else {
      char move[16];
      std::memcpy(move, point, 16);
      std::memcpy(point + 1, move, 16);
    }
    *point = '.';
    return out + n + 1;
  }
  const int sci_size =
      n + (n > 1) + (sci <= -100 || sci >= 100 ? 5 : 4);  // "d.ddde+XX"
  const int fixed_size = e >= 0 ? n + e : n + 1 - sci;
  if (sci_size < fixed_size) {
    // The digits one place on, the first moved back before the point.
    put_digits(out + 1, d, n);
    out[0] = out[1];
    out[1] = '.';
    char* p = out + n + (n > 1);
    p[0] = 'e';
    p[1] = sci < 0 ? '-' : '+';
    unsigned a = sci < 0 ? -sci : sci;
    if (a >= 100) {
      *(p++ + 2) = static_cast<char>('0' + a / 100);
      a %= 100;
    }
    p[2] = static_cast<char>('0' + a / 10);
    p[3] = static_cast<char>('0' + a % 10);
    return p + 4;
  }
  if (e >= 0) {
    // A whole number (so a normal one), written with every digit of its
    // exact value.
    return put_whole(out, fraction | std::uint64_t{1} << 52, biased - 1075);
  }
  // "0.000ddd".
  std::memcpy(out, "0.000000", 8);
  put_digits(out + 1 - sci, d, n);
  return out + fixed_size;
}

}  // namespace gmdh
