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

// g * cp / 2^128, rounded down and then to odd when not whole: exact enough
// for every comparison the digits make with multiples of 2, as g is within a
// unit of its last place.
inline std::uint64_t round_to_odd(pow10_upper g, std::uint64_t cp) {
  const u128 low = u128{g.lo} * cp;
  const u128 all = u128{g.hi} * cp + (low >> 64);
  return static_cast<std::uint64_t>(all >> 64) |
         (static_cast<std::uint64_t>(all) != 0);
}

// Strips the trailing zeros of d (d < 10^18), counting them into exponent.
inline void strip_zeros(std::uint64_t& d, int& exponent) {
  if (d % 10 != 0) return;
  for (int round = 0; round < 2; ++round)
    if (d % 100000000 == 0) {
      d /= 100000000;
      exponent += 8;
    }
  if (d % 10000 == 0) {
    d /= 10000;
    exponent += 4;
  }
  if (d % 100 == 0) {
    d /= 100;
    exponent += 2;
  }
  if (d % 10 == 0) {
    d /= 10;
    exponent += 1;
  }
}

}  // namespace

namespace shortest_detail {

pow10_upper pow10_upper_of(int i) { return table[i - pow10_min]; }

}  // namespace shortest_detail

bool shortest_digits(double v, std::uint64_t& digits, int& exponent) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const int biased = static_cast<int>(bits >> 52 & 0x7ff);
  if (biased == 0x7ff || (biased == 0 && fraction == 0)) return false;
  std::uint64_t c = fraction;
  int q = -1074;
  if (biased != 0) {
    c |= std::uint64_t{1} << 52;
    q = biased - 1075;
  }

  // A whole number below 2^53: its own digits are the shortest, as its
  // interval holds no other whole number and nothing shorter.
  if (q <= 0 && q >= -52 && (c & ((std::uint64_t{1} << -q) - 1)) == 0) {
    digits = c >> -q;
    exponent = 0;
    strip_zeros(digits, exponent);
    return true;
  }

  // In units of 2^(q-2): v, and the ends of its interval, which reaches half
  // way to the neighbours; the one below is nearer when c is the least
  // significand of its binade.
  const std::uint64_t out = c & 1;  // the ends are outside when c is odd
  const std::uint64_t cb = c << 2;
  const std::uint64_t cbr = cb + 2;
  std::uint64_t cbl;
  int k;
  if (fraction != 0 || biased <= 1) {
    cbl = cb - 2;
    k = shortest_detail::floor_log10_pow2(q);
  } else {
    cbl = cb - 1;
    k = shortest_detail::floor_log10_three_quarters_pow2(q);
  }
  // The interval spans [1, 10) units of 10^k; 4 v / 10^k and its ends, to odd.
  const int h = q + shortest_detail::floor_log2_pow10(-k) + 1;
  const pow10_upper g = table[-k - pow10_min];
  const std::uint64_t vb = round_to_odd(g, cb << h);
  const std::uint64_t vbl = round_to_odd(g, cbl << h);
  const std::uint64_t vbr = round_to_odd(g, cbr << h);

  // At most one multiple of 10 units lies inside; it is the shortest.
  const std::uint64_t s = vb >> 2;
  const std::uint64_t sp10 = s / 10 * 10;
  const std::uint64_t tp10 = sp10 + 10;
  const bool sp10_in = vbl + out <= sp10 << 2;
  const bool tp10_in = (tp10 << 2) + out <= vbr;
  std::uint64_t d;
  if (sp10_in || tp10_in) {
    d = sp10_in ? sp10 : tp10;
  } else {
    // Otherwise the nearer of the two whole units around v that lie inside.
    const std::uint64_t t = s + 1;
    const bool s_in = vbl + out <= s << 2;
    const bool t_in = (t << 2) + out <= vbr;
    if (s_in != t_in) {
      d = s_in ? s : t;
    } else {
      const std::uint64_t middle = (s + t) << 1;
      d = vb < middle || (vb == middle && (s & 1) == 0) ? s : t;
    }
  }
  digits = d;
  exponent = k;
  strip_zeros(digits, exponent);
  return true;
}

namespace {

constexpr std::array<char, 200> make_pairs() {
  std::array<char, 200> p{};
  for (int i = 0; i < 100; ++i) {
    p[2 * i] = static_cast<char>('0' + i / 10);
    p[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return p;
}
constexpr std::array<char, 200> pairs = make_pairs();

inline void put_pair(char* p, unsigned x) {
  std::memcpy(p, pairs.data() + 2 * x, 2);
}

// x < 10^8 as exactly 8 digits at p.
inline void put8(char* p, std::uint32_t x) {
  const std::uint32_t a = x / 10000, b = x % 10000;
  put_pair(p, a / 100);
  put_pair(p + 2, a % 100);
  put_pair(p + 4, b / 100);
  put_pair(p + 6, b % 100);
}

// The digits of x, the last just before end.
inline void put_digits(char* end, std::uint64_t x) {
  while (x >= 100000000) {
    end -= 8;
    put8(end, static_cast<std::uint32_t>(x % 100000000));
    x /= 100000000;
  }
  auto y = static_cast<std::uint32_t>(x);
  while (y >= 100) {
    end -= 2;
    put_pair(end, y % 100);
    y /= 100;
  }
  if (y >= 10)
    put_pair(end - 2, y);
  else
    end[-1] = static_cast<char>('0' + y);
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

// c * 2^q written out whole (c * 2^q < 10^22 here).
char* put_whole(char* out, std::uint64_t c, int q) {
  if (q <= 11) {
    const std::uint64_t x = q >= 0 ? c << q : c >> -q;
    const int n = digit_count(x);
    put_digits(out + n, x);
    return out + n;
  }
  const u128 x = u128{c} << q;
  const auto high = static_cast<std::uint64_t>(x / 10000000000000000);
  const auto low = static_cast<std::uint64_t>(x % 10000000000000000);
  const int n = digit_count(high);
  put_digits(out + n, high);
  put8(out + n, static_cast<std::uint32_t>(low / 100000000));
  put8(out + n + 8, static_cast<std::uint32_t>(low % 100000000));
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
  std::uint64_t d;
  int e;
  if (!shortest_digits(v, d, e)) {
    *out = '0';
    return out + 1;
  }
  const int n = digit_count(d);
  const int sci = e + n - 1;  // the exponent of the scientific form
  const int sci_size =
      n + (n > 1) + (sci <= -100 || sci >= 100 ? 5 : 4);  // "d.ddde+XX"
  const int fixed_size = e >= 0 ? n + e : sci >= 0 ? n + 1 : n + 1 - sci;
  if (sci_size < fixed_size) {
    put_digits(out + 1 + n, d);
    out[0] = out[1];
    if (n > 1) out[1] = '.';
    char* p = out + n + (n > 1);
    *p++ = 'e';
    *p++ = sci < 0 ? '-' : '+';
    unsigned a = sci < 0 ? -sci : sci;
    if (a >= 100) {
      *p++ = static_cast<char>('0' + a / 100);
      a %= 100;
    }
    put_pair(p, a);
    return p + 2;
  }
  if (e >= 0) {
    // A whole number, written with every digit of its exact value.
    if (biased == 0) return put_whole(out, fraction, -1074);
    return put_whole(out, fraction | std::uint64_t{1} << 52, biased - 1075);
  }
  if (sci >= 0) {
    // "ddd.ddd": the digits one place right, the whole part moved back.
    put_digits(out + 1 + n, d);
    for (int i = 0; i <= sci; ++i) out[i] = out[i + 1];
    out[sci + 1] = '.';
    return out + n + 1;
  }
  // "0.000ddd".
  out[0] = '0';
  out[1] = '.';
  for (int i = 2; i < 1 - sci; ++i) out[i] = '0';
  put_digits(out + fixed_size, d);
  return out + fixed_size;
}

}  // namespace gmdh
