#include "field_readers.h"

#include <charconv>
#include <cstdint>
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

namespace {

// The characters of a mantissa read at most (a field of a description holds
// fewer).
constexpr int max_mantissa = 10000;

// 10^0 .. 10^22, every one exact in a double.
constexpr double exact_powers[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of the mantissa's characters (digits and a point, blanks
// among them skipped) with the exponent, by the correctly rounding
// from_chars; a value beyond the doubles (either way) is out of range.
[[gnu::noinline]] bool read_by_text(std::string_view mantissa, bool negative,
                                    long long exponent, double& v,
                                    const char*& cause) {
  // "-mmm.mmme<exponent>"
  char text[1 + max_mantissa + 24];
  char* t = text;
  if (negative) {
    *t++ = '-';
  }
  for (const char c : mantissa) {
    if (c != ' ') {
      *t++ = c;
    }
  }
  *t++ = 'e';
  t = std::to_chars(t, text + sizeof text, exponent).ptr;
  double value = 0.0;
  const std::from_chars_result r = std::from_chars(text, t, value);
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

// An integer below 2^53 times or over an exact power of ten: one correctly
// rounded operation on exact operands, the value from_chars gives.
double exact_value(std::uint64_t digits, long long scale, bool negative) {
  const auto m = static_cast<double>(digits);
  const double magnitude =
      scale >= 0 ? m * exact_powers[scale] : m / exact_powers[-scale];
  return negative ? -magnitude : magnitude;
}

// The field as decks mostly hold it: blanks, a sign, at most 19 digits with
// at most one point among them, blanks; false for any other field and for
// digits that do not make an exact double (the full reading decides those).
bool read_plain(std::string_view field, int d, double& v) {
  const char* p = field.data();
  const char* const end = p + field.size();
  while (p < end && *p == ' ') {
    ++p;
  }
  if (p == end) {
    return false;
  }
  const bool negative = *p == '-';
  p += (*p == '-' || *p == '+') ? 1 : 0;
  std::uint64_t digits = 0;
  int count = 0;
  int point_at = -1;
  for (; p < end; ++p) {
    const auto c = static_cast<unsigned>(static_cast<unsigned char>(*p) - '0');
    if (c < 10) {
      digits = digits * 10 + c;
      ++count;
    } else if (*p == '.' && point_at < 0) {
      point_at = count;
    } else {
      break;
    }
  }
  for (const char* r = p; r < end; ++r) {
    if (*r != ' ') {
      return false;
    }
  }
  constexpr std::uint64_t exact_limit = std::uint64_t{1} << 53;
  const long long scale = point_at < 0
                              ? -static_cast<long long>(d)
                              : -static_cast<long long>(count - point_at);
  if (count == 0 || count > 19 || digits >= exact_limit || scale < -22) {
    return false;
  }
  v = exact_value(digits, scale, negative);
  return true;
}

// The field's value; `quick` allows the short route for a mantissa and an
// exponent that a double holds exactly.
[[gnu::noinline]] bool read_real_field(std::string_view field, int d, double& v,
                                       const char*& cause, bool quick) {
  cause = "not a number";
  int mlen = 0;
  bool negative = false;
  bool any = false;
  // The mantissa's digits as one integer while it stays below 2^53, and the
  // number of them after the point.
  constexpr std::uint64_t exact_limit = std::uint64_t{1} << 53;
  std::uint64_t digits = 0;
  bool exact = true;
  int fraction = 0;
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
  const std::size_t mantissa_begin = k;
  for (;; ++k) {
    skip_blanks();
    if (k >= field.size()) {
      break;
    }
    const char c = field[k];
    if (c >= '0' && c <= '9') {
      any = true;
      fraction += point ? 1 : 0;
      digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
      exact = exact && digits < exact_limit;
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
    ++mlen;
  }
  const std::string_view mantissa =
      field.substr(mantissa_begin, k - mantissa_begin);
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
  const long long scale = exponent - fraction;
  if (quick && exact && scale >= -22 && scale <= 22) {
    v = exact_value(digits, scale, negative);
    return true;
  }
  return read_by_text(mantissa, negative, exponent, v, cause);
}

}  // namespace

bool read_real(std::string_view field, int d, double& v, const char*& cause) {
  return read_plain(field, d, v) || read_real_field(field, d, v, cause, true);
}

namespace detail {

bool read_real_by_text(std::string_view field, int d, double& v,
                       const char*& cause) {
  return read_real_field(field, d, v, cause, false);
}

}  // namespace detail

}  // namespace kerun2
