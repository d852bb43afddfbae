#include "field_editors.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace kerun2 {

int decimal_digits(double magnitude, decimal_string digits, int& e) {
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

void right_align(std::string& out, int w, std::string_view body) {
  const auto len = static_cast<int>(body.size());
  if (len > w) {
    out.append(static_cast<std::size_t>(w), '*');
    return;
  }
  out.append(static_cast<std::size_t>(w - len), ' ');
  out.append(body);
}

// n digits from index `from` of the string; zeros before and past it.
void append_digits(std::string& out, decimal_string digits, int count, int from,
                   int n) {
  int k = from;
  const int end = from + n;
  if (k < 0) {
    const int zeros = (end < 0 ? end : 0) - k;
    out.append(static_cast<std::size_t>(zeros), '0');
    k += zeros;
  }
  const int stop = end < count ? end : count;
  if (k < stop) {
    out.append(digits.data() + k, static_cast<std::size_t>(stop - k));
    k = stop;
  }
  if (k < end) {
    out.append(static_cast<std::size_t>(end - k), '0');
  }
}

}  // namespace

void edit_integer(std::string& out, int w, long long v) {
  char body[24];
  const auto end = std::to_chars(body, body + sizeof body, v).ptr;
  right_align(out, w, {body, static_cast<std::size_t>(end - body)});
}

void edit_real(std::string& out, field_item::kind style, int w, int d,
               double v) {
  if (std::isnan(v)) {
    right_align(out, w, "NaN");
    return;
  }
  if (std::isinf(v)) {
    right_align(out, w, v < 0 ? "-Inf" : "Inf");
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
    out.append(static_cast<std::size_t>(w), '*');
    return;
  }
  out.append(static_cast<std::size_t>(w - len), ' ');
  if (negative) {
    out += '-';
  }
  append_digits(out, digits, count, 0, before);
  out += '.';
  append_digits(out, digits, count, point, after);
  if (tail == blanks) {
    out.append("    ");
  } else if (tail == exponent) {
    const int mag = e < 0 ? -e : e;
    const char sign = e < 0 ? '-' : '+';
    if (mag > 99) {
      out += sign;
      out += static_cast<char>('0' + mag / 100);
    } else {
      out += 'E';
      out += sign;
    }
    out += static_cast<char>('0' + mag / 10 % 10);
    out += static_cast<char>('0' + mag % 10);
  }
}

}  // namespace kerun2
