// Output editors: one value rendered into a field of exactly w columns.
//
// A real is first turned into its correctly rounded 16 digits
// 0.d1d2...d16 x 10^e, which are then rounded half up to the digits shown.
// Where the 16 digits fit the 128-bit integer route they stay one integer,
// rounded by one division; elsewhere they are a string (`decimal_digits`,
// `round_digits`).  The editor measures the field from its parts before
// writing it; a field longer than w is w asterisks.
#ifndef ENGINE_BASE_FIELD_EDITORS_H
#define ENGINE_BASE_FIELD_EDITORS_H

#include <span>
#include <string>

#include "line_description.h"

namespace kerun2 {

constexpr int decimal_digit_count = 16;
using decimal_string = std::span<char, decimal_digit_count>;

// The digits of a finite magnitude >= 0 as 0.d1d2...d16 x 10^e, correctly
// rounded to 16 digits (ties to even); zero is the single digit 0 with
// e = 0.  Returns the number of digits.
int decimal_digits(double magnitude, decimal_string digits, int& e);

namespace detail {
// The same digits by way of std::to_chars: what decimal_digits gives outside
// the range of its integer route, and the measure of it in tests.
int decimal_digits_by_text(double magnitude, decimal_string digits, int& e);
}  // namespace detail

// Rounds the first `count` digits to `keep` digits, half up: a next digit of
// 5 or more increases the last kept digit, carrying leftwards; a carry out of
// the first digit gives 1 (followed by zeros) and e + 1.  Returns the new
// number of digits, never more than `count`: digits past it are zeros.  keep
// may be 0 (then the result is no digit, or "1" with e + 1).
int round_digits(decimal_string digits, int count, int keep, int& e);

// Iw: right-aligned decimal, w asterisks when it does not fit.
void edit_integer(std::string& out, int w, long long v);
// The same over the w bytes at `field`.
void edit_integer(char* field, int w, long long v);

// Gw.d, Ew.d or Fw.d of v, appended to `out`.
//
//  Gw.d chooses by the exponent e of the value BEFORE rounding:
//    0 <= e <= d   F style, d significant digits, e before the point and
//                  d - e after it (one more before, one fewer after when the
//                  rounding carries), then 4 blanks
//    otherwise     E style with d digits
//  E style: sign, ".", d digits, E and a signed 2-digit exponent, or a signed
//  3-digit exponent without the letter when |e| > 99.
//  F style: sign, integer digits, ".", d digits; a value too small to show
//  any digit is zeros without a sign.
//
//  G12.5:  1.5 -> |  1.5000    |   0.5 -> |  .50000    |   0 -> |  .00000    |
//          99999.5 -> | 100000.    |   0.0999996 -> |  .10000E+00|
void edit_real(std::string& out, field_item::kind style, int w, int d,
               double v);

// Bytes past the field that edit_real may use as scratch.
constexpr int edit_room = 64;

// The same field written over the w bytes at `field`; the edit_room bytes
// after them must be writable and are left undefined.
void edit_real(char* field, field_item::kind style, int w, int d, double v);

namespace detail {
// The same field from the digit string: what edit_real does where the
// integer route does not reach, and the measure of it in tests.  Writes
// exactly the w bytes at `field`.
void edit_real_by_text(char* field, field_item::kind style, int w, int d,
                       double v);
}  // namespace detail

}  // namespace kerun2

#endif
