// The six-character rendering as a search: every candidate text near the
// value built with snprintf, read back by the engine's reader and compared.
// Slow, and plainly right; the direct rendering of the workbench must agree
// with it on every value.
#include "render6_reference.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "field_notation.h"

namespace render6_reference {

namespace {

constexpr std::size_t field_width = 6;

struct candidate {
  std::string text;
  double value = 0;
  long double distance = 0;
  long double literal_distance = 0;  // of the text's own decimal value
  bool plain = false;

  // Nearer first; then the plain decimal, the exponent with the letter E
  // ("1E-30" before "1-30"), the shorter, the one whose own decimal value is
  // nearer (among subnormals several texts read the same), and the text
  // itself so that the order is total.
  bool better_than(const candidate& o) const {
    if (distance != o.distance) {
      return distance < o.distance;
    }
    if (plain != o.plain) {
      return plain;
    }
    const bool e = text.find('E') != std::string::npos;
    const bool oe = o.text.find('E') != std::string::npos;
    if (e != oe) {
      return e;
    }
    if (text.size() != o.text.size()) {
      return text.size() < o.text.size();
    }
    if (literal_distance != o.literal_distance) {
      return literal_distance < o.literal_distance;
    }
    return text < o.text;
  }
};

// The plain decimal of m * 10^q: a point wherever the value has a fraction
// or there is room for a trailing one ("150."), no leading zero before the
// point (".5"), no trailing zeros after it.
std::string plain_text(long long m, int q, std::size_t room) {
  std::string ms = std::to_string(m);
  if (q >= 0) {
    ms.append(static_cast<std::size_t>(q), '0');
    if (ms.size() < room) {
      ms += '.';
    }
    return ms;
  }
  const auto f = static_cast<std::size_t>(-q);
  std::string s;
  if (ms.size() <= f) {
    s.push_back('.');
    s.append(f - ms.size(), '0');
    s.append(ms);
  } else {
    s.append(ms, 0, ms.size() - f);
    s.push_back('.');
    s.append(ms, ms.size() - f);
  }
  while (s.back() == '0') {
    s.pop_back();
  }
  if (s == ".") {
    s = "0.";
  }
  return s;
}

// The text `text` stands for m * 10^q.
void consider(candidate& best, bool& have, std::string text, bool plain,
              long long m, int q, double v) {
  if (text.size() > field_width) {
    return;
  }
  double value = 0;
  const char* cause = nullptr;
  if (!kerun2::read_real(text, 0, value, cause)) {
    return;  // beyond the range the engine reads
  }
  candidate c;
  c.text = std::move(text);
  c.value = value;
  c.distance =
      std::fabs(static_cast<long double>(value) - static_cast<long double>(v));
  c.plain = plain;
  char literal[48];
  std::snprintf(literal, sizeof literal, "%llde%d", m,
                q);  // no point: any locale
  c.literal_distance = std::fabs(std::strtold(literal, nullptr) -
                                 std::fabs(static_cast<long double>(v)));
  if (!have || c.better_than(best)) {
    best = std::move(c);
    have = true;
  }
}

}  // namespace

std::string render6(double v) {
  if (!std::isfinite(v)) {
    throw std::invalid_argument{"render6: not a finite value"};
  }
  if (v == 0) {
    return "0.";
  }
  const bool negative = v < 0;
  const std::string sign = negative ? "-" : "";
  const std::size_t room = field_width - sign.size();

  // The exact decimal digits of |v| (glibc prints the binary value exactly):
  // d.ddd...e+X, of which at most the first 6 digits are kept.
  char text[64];
  std::snprintf(text, sizeof text, "%.40e", std::fabs(v));
  const int x = std::atoi(std::strchr(text, 'e') + 1);
  std::string digits;
  for (const char* p = text; *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') {
      digits += *p;
    }
  }

  candidate best;
  bool have = false;
  consider(best, have, "0.", true, 0, 0, v);
  // q: the place of the last kept digit (its value is 10^q).  The truncated
  // digits give the mantissa rounded down; one either side covers rounding.
  for (int q = x - 5; q <= x + 1; ++q) {
    const int kept = x - q + 1;
    long long floor_m = 0;
    for (int k = 0; k < kept; ++k) {
      floor_m = floor_m * 10 + (digits[static_cast<std::size_t>(k)] - '0');
    }
    for (long long m = floor_m - 1; m <= floor_m + 1; ++m) {
      if (m <= 0) {
        continue;
      }
      consider(best, have, sign + plain_text(m, q, room), true, m, q, v);
      if (q != 0) {
        long long mm = m;
        int qq = q;
        while (mm % 10 == 0) {
          mm /= 10;
          ++qq;
        }
        const std::string ms = sign + std::to_string(mm);
        if (qq != 0) {
          consider(best, have, ms + "E" + std::to_string(qq), false, mm, qq, v);
          consider(best, have,
                   ms + (qq > 0 ? "+" : "-") + std::to_string(std::abs(qq)),
                   false, mm, qq, v);
        }
      }
    }
  }
  return best.text;
}

}  // namespace render6_reference
