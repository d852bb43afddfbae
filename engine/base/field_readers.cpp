#include "field_readers.h"

#include <charconv>
#include <system_error>

namespace kerun2 {

bool read_integer(std::string_view field, int& v, const char*& cause) {
  long long value = 0;
  bool negative = false;
  bool sign_seen = false;
  bool digit_seen = false;
  for (const char c : field) {
    if (c == ' ') {
      continue;
    }
    if ((c == '+' || c == '-') && !sign_seen && !digit_seen) {
      sign_seen = true;
      negative = c == '-';
      continue;
    }
    if (c < '0' || c > '9') {
      cause = "not an integer";
      return false;
    }
    digit_seen = true;
    value = value * 10 + (c - '0');
    if (value > 2147483648LL) {
      cause = "integer out of range";
      return false;
    }
  }
  if (sign_seen && !digit_seen) {
    cause = "not an integer";
    return false;
  }
  if (negative) {
    value = -value;
  }
  if (value > 2147483647LL) {
    cause = "integer out of range";
    return false;
  }
  v = static_cast<int>(value);
  return true;
}

bool read_real(std::string_view field, int d, double& v, const char*& cause) {
  cause = "not a number";
  // "-mmm.mmme<exponent>": the sign before the mantissa, every digit of it
  // (a field of a description holds fewer than max_mantissa), the exponent.
  constexpr int max_mantissa = 10000;
  char text[1 + max_mantissa + 24];
  char* const mant = text + 1;
  int mlen = 0;
  bool negative = false;
  bool any = false;
  std::size_t k = 0;
  auto skip_blanks = [&] {
    while (k < field.size() && field[k] == ' ') {
      ++k;
    }
  };
  auto upper = [](char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  };
  skip_blanks();
  if (k == field.size()) {
    v = 0.0;
    return true;
  }
  if (field[k] == '+' || field[k] == '-') {
    negative = field[k] == '-';
    ++k;
  }
  bool point = false;
  for (;; ++k) {
    skip_blanks();
    if (k >= field.size()) {
      break;
    }
    const char c = field[k];
    if (c >= '0' && c <= '9') {
      any = true;
    } else if (c == '.') {
      if (point) {
        return false;
      }
      point = true;
    } else {
      break;
    }
    if (mlen == max_mantissa) {
      cause = "number too long";
      return false;
    }
    mant[mlen++] = c;
  }
  if (!any) {
    return false;
  }
  long long exponent = 0;
  if (k < field.size()) {
    char c = upper(field[k]);
    bool exp_negative = false;
    if (c == 'E' || c == 'D') {
      ++k;
      skip_blanks();
      if (k < field.size() && (field[k] == '+' || field[k] == '-')) {
        exp_negative = field[k] == '-';
        ++k;
      }
    } else if (c == '+' || c == '-') {
      exp_negative = c == '-';
      ++k;
    } else {
      return false;
    }
    bool exp_digit = false;
    for (;; ++k) {
      skip_blanks();
      if (k >= field.size()) {
        break;
      }
      c = field[k];
      if (c < '0' || c > '9') {
        return false;
      }
      exp_digit = true;
      if (exponent < 100000) {
        exponent = exponent * 10 + (c - '0');
      }
    }
    if (!exp_digit) {
      return false;
    }
    if (exp_negative) {
      exponent = -exponent;
    }
  }
  if (!point) {
    exponent -= d;
  }
  // Read by the correctly rounding from_chars; a value beyond the doubles
  // (either way) is out of range.
  char* start = mant;
  if (negative) {
    *--start = '-';
  }
  char* t = mant + mlen;
  *t++ = 'e';
  t = std::to_chars(t, text + sizeof text, exponent).ptr;
  double value = 0.0;
  const std::from_chars_result r = std::from_chars(start, t, value);
  if (r.ec == std::errc::result_out_of_range) {
    cause = "exponent out of range";
    return false;
  }
  if (r.ec != std::errc{} || r.ptr != t) {
    return false;
  }
  v = value;
  return true;
}

}  // namespace kerun2
