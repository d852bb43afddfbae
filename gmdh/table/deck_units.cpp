/*
 * Converts values between table and deck units, scaling by nonnegative powers of ten, which
 * doubles hold exactly up to 10^22.
 */
#include "deck_units.h"

#include <cstdio>
#include <cstdlib>

#include "number_reading.h"

namespace gmdh {

double power_of_ten(int p) {
  if (p >= 0 && p <= 22) {
    return detail::exact_power[p];
  }
  // The longest text, "1e-2147483648", takes 14 bytes with its NUL.
  char text[16];
  std::snprintf(text, sizeof text, "1e%d", p);
  return std::strtod(text, nullptr);
}

double to_deck_units(double v, int p) {
  const long double scale = power_of_ten(std::abs(p));
  return p >= 0 ? static_cast<double>(v / scale)
                : static_cast<double>(v * scale);
}

double to_user_units(double d, int p) {
  if (p == 0) {
    return d;
  }
  // With p = -2, 5 becomes 5 / 100, rounded once; a factor of 0.01 would already be inexact.
  return p > 0 ? d * power_of_ten(p) : d / power_of_ten(-p);
}

}  // namespace gmdh
