#include "render6.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "field_notation.h"

namespace gmdh {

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
void consider(candidate& best, bool& have, std::string text, bool plain, long long m, int q,
              double v) {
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
  c.distance = std::fabs(static_cast<long double>(value) - static_cast<long double>(v));
  c.plain = plain;
  char literal[48];
  std::snprintf(literal, sizeof literal, "%llde%d", m, q);  // no point: any locale
  c.literal_distance =
      std::fabs(std::strtold(literal, nullptr) - std::fabs(static_cast<long double>(v)));
  if (!have || c.better_than(best)) {
    best = std::move(c);
    have = true;
  }
}

// The decimal exponent X of |v| = d.ddd * 10^X (v finite and non-zero).
int decimal_exponent(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.16e", std::fabs(v));
  return std::atoi(std::strchr(text, 'e') + 1);
}

}  // namespace

double power_of_ten(int p) {
  char text[16];
  std::snprintf(text, sizeof text, "1e%d", p);
  return std::strtod(text, nullptr);
}

double to_deck_units(double v, int p) {
  const long double scale = power_of_ten(std::abs(p));
  return p >= 0 ? static_cast<double>(v / scale) : static_cast<double>(v * scale);
}

double to_user_units(double d, int p) {
  if (p == 0) {
    return d;
  }
  return p > 0 ? d * power_of_ten(p) : d / power_of_ten(-p);
}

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
          consider(best, have, ms + (qq > 0 ? "+" : "-") + std::to_string(std::abs(qq)), false,
                   mm, qq, v);
        }
      }
    }
  }
  return best.text;
}

namespace {

// Renders every value / 10^p; returns the largest change relative to `largest`.
double render_scaled(const std::vector<double>& values, int p, double largest, column_scale& out) {
  out.power = p;
  out.text.clear();
  out.deck.clear();
  const long double scale = power_of_ten(std::abs(p));
  long double worst = 0;
  for (const double v : values) {
    std::string t = render6(to_deck_units(v, p));
    const double d = read_back(t);
    const long double back = p >= 0 ? d * scale : d / scale;
    const long double change = std::fabs(static_cast<long double>(v) - back);
    if (change > worst) {
      worst = change;
    }
    out.text.push_back(std::move(t));
    out.deck.push_back(d);
  }
  out.max_change = static_cast<double>(worst / largest);
  return out.max_change;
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
  if (largest == 0) {
    for (const double v : values) {
      best.text.push_back(render6(v));
      best.deck.push_back(read_back(best.text.back()));
    }
    return best;
  }
  constexpr double allowed = 0.001;
  // The engine takes differences of deck values in single precision: a
  // difference of magnitudes past 1e30 can overflow it (the run stops), one
  // of magnitudes below 1e-30 be flushed to zero (the column taken for
  // constant).  Such a column is scaled even when its digits fit unscaled.
  const bool engine_range = largest <= 1e30 && largest >= 1e-30;
  if (render_scaled(values, 0, largest, best) <= allowed && engine_range) {
    return best;
  }
  // The best powers put the largest magnitude at five or six digits; search
  // a few either side.
  const int x = decimal_exponent(largest);
  for (int p = x - 7; p <= x + 2; ++p) {
    if (p == 0 || std::abs(p) > 308) {
      continue;
    }
    column_scale c;
    render_scaled(values, p, largest, c);
    const bool better =
        (best.power == 0 && !engine_range) || c.max_change < best.max_change ||
        (c.max_change == best.max_change &&
         (std::abs(p) < std::abs(best.power) || (std::abs(p) == std::abs(best.power) && p > 0)));
    if (better) {
      best = std::move(c);
    }
  }
  return best;
}

}  // namespace gmdh
