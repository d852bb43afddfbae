// Field notation: rendering and reading of line descriptions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "cp866.h"
#include "engine_error.h"
#include "field_notation.h"

namespace kerun2 {
namespace {

// Checks how line descriptions turn values into printed lines and input lines back into values. On
// the way out, write_statement runs values through a parsed line_description and a string_output
// collects the bytes, CR LF included. On the way in, read_real and read_integer take one field by
// itself, while an input_statement draws lines from a string_input and hands out fields in the
// description's order. The field readers report failure by returning false with a cause; the
// statements throw fatal_error with the line number in its text.
double bits(std::uint64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// Renders one value between '|' texts so that blanks show.
std::string real_field(const char* item, double v) {
  const line_description d{std::string{"('|',"} + item + ",'|')"};
  string_output out;
  write_statement(out, d, v);
  // The last two bytes are the CR LF that ends the statement.
  return out.text.substr(0, out.text.size() - 2);
}

TEST(FieldNotation, g_rendering_follows_the_exponent_before_rounding) {
  struct row {
    const char* item;
    double value;
    const char* expected;
  };
  // G chooses its form from the unrounded value. 99999.5 is .999995E+05, so it stays in the plain
  // form and prints 100000. though rounding adds a digit; 0.0999996 is .999996E-01, so it takes
  // the E form and prints .10000E+00, although it rounds to 0.1, which itself prints .10000.
  static const row rows[] = {
      {"G12.5", 1.5, "|  1.5000    |"},
      {"G12.5", 0.5, "|  .50000    |"},
      {"G12.5", 0.0, "|  .00000    |"},
      {"G12.5", -0.0, "|  .00000    |"},
      {"G12.5", 123456.0, "|  .12346E+06|"},
      {"G12.5", -0.001234, "| -.12340E-02|"},
      {"G12.5", 99999.5, "| 100000.    |"},
      {"G12.5", 12345.67, "|  12346.    |"},
      {"G12.5", 0.0999996, "|  .10000E+00|"},
      {"G12.5", 0.999996, "|  1.0000    |"},
      {"G12.5", 0.1, "|  .10000    |"},
      {"G12.5", 1e100, "|  .10000+101|"},
      {"G12.5", -1e-100, "| -.10000E-99|"},
      {"G12.5", -1e-101, "| -.10000-100|"},
      {"G12.5", 2.5e-5, "|  .25000E-04|"},
      {"G13.6", 12.345678, "|  12.3457    |"},
      {"G13.6", 0.999999999999999, "|  1.00000    |"},
      {"G13.6", -2.5, "| -2.50000    |"},
      {"G12.5", std::numeric_limits<double>::quiet_NaN(), "|         NaN|"},
      {"G12.5", std::numeric_limits<double>::infinity(), "|         Inf|"},
      {"G12.5", -std::numeric_limits<double>::infinity(), "|        -Inf|"},
      {"G3.1", -std::numeric_limits<double>::infinity(), "|***|"},
      // half-up on the 16-digit string: 0.125 to two digits is .13
      {"G7.2", 0.125, "|.13    |"},
      {"G6.2", 0.125, "|******|"},
      // the 16-digit string of 0.15 is 1500000000000000 (0.1499999... only
      // beyond 16 digits), so it rounds up
      {"G6.1", 0.15, "|.2    |"},
      // smallest subnormal: three-digit exponent without the letter
      {"G12.5", bits(1), "|  .49407-323|"},
      {"E12.5", 1.5, "|  .15000E+01|"},
      {"E11.5", -1.5, "|-.15000E+01|"},
      {"E10.5", -1.5, "|**********|"},
      {"F8.3", 1.5, "|   1.500|"},
      {"F8.3", -0.0004, "|    .000|"},
      {"F8.3", -0.0005, "|   -.001|"},
      {"F8.3", 0.0123, "|    .012|"},
      {"F6.0", 0.6, "|    1.|"},
      {"F6.0", 0.4, "|     .|"},
      {"F8.2", 999.996, "| 1000.00|"},
      {"F4.2", 12.0, "|****|"},
      // far more digits than any digit string holds
      {"F8.225", 1e300, "|********|"},
      {"G11.5", 99999.5, "|100000.    |"},
      {"G10.5", 99999.5, "|**********|"},
      // digits past the 16-digit string are zeros
      {"E30.20", bits(1), "|     .49406564584124650000-323|"},
      {"F24.20", 0.1, "|   .10000000000000000000|"},
      {"G24.18", 2.0 / 3.0, "| .666666666666666600    |"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(real_field(r.item, r.value), r.expected)
        << r.item << " of " << r.value;
  }
  // A field of hundreds of digits is measured like any other: written when
  // it fits, asterisks when it does not.
  EXPECT_EQ(real_field("F402.400", -0.5), "|-.5" + std::string(399, '0') + "|");
  // The sign, the point and 400 digits need 402 columns, one more than this field has.
  EXPECT_EQ(real_field("F401.400", -0.5), "|" + std::string(401, '*') + "|");
  // One blank, the point, 400 digits and +301 fill the 406 columns. The fraction form makes the
  // exponent 301, and its third digit takes the place of the letter E.
  EXPECT_EQ(real_field("E406.400", 1e300),
            "| .1" + std::string(399, '0') + "+301|");
}

TEST(FieldNotation, integer_fields_right_align_or_show_asterisks) {
  struct row {
    const char* item;
    int value;
    const char* expected;
  };
  // The minus sign counts towards the width: -1 just fits I2. A value that is too wide is never
  // cut, only replaced by asterisks.
  static const row rows[] = {
      {"I3", 1000, "|***|"},   {"I2", -1, "|-1|"}, {"I3", 0, "|  0|"},
      {"I5", -123, "| -123|"}, {"I1", 10, "|*|"},  {"I12", 6, "|           6|"},
  };
  for (const row& r : rows) {
    const line_description d{std::string{"('|',"} + r.item + ",'|')"};
    string_output out;
    write_statement(out, d, r.value);
    EXPECT_EQ(out.text, std::string{r.expected} + "\r\n") << r.item;
  }
}

TEST(FieldNotation, statements_end_lines_and_drop_trailing_skips) {
  struct row {
    const char* description;
    std::vector<int> values;
    const char* expected;
  };
  const std::string digits = dosfile::to_cp866(" Разряды");
  // Values left over at the closing parenthesis start a new line and go back to the last inner
  // group, or to the start if there is none: in (I2,(I1,'x'),'y') the 3 is printed by I1 and gives
  // 3xy. Output stops at the first item that lacks a value, so texts before it still appear, as
  // the lone A does. Skips are written only when something follows them on the line.
  static const row rows[] = {
      {"(/)", {}, "\r\n\r\n"},
      {"(/,/,3X,'T',/)", {}, "\r\n\r\n   T\r\n\r\n"},
      {"(3X,'I=',I3,/,(1X,3I2))",
       {7, 1, 2, 3, 4},
       "   I=  7\r\n  1 2 3\r\n  4\r\n"},
      {"(1X,3I2)", {1, 2, 3, 4, 5, 6, 7}, "  1 2 3\r\n  4 5 6\r\n  7\r\n"},
      {"('A',5X)", {}, "A\r\n"},
      {"(2(I1,2X),'|')", {1, 2}, "1  2  |\r\n"},
      {"(2(I1,2X))", {1, 2}, "1  2\r\n"},
      {"(/,(2(' A',I2,'=')))", {}, "\r\n A\r\n"},
      {"(/,(2(' A',I2,'=')))", {1, 2, 3}, "\r\n A 1= A 2=\r\n A 3= A\r\n"},
      {"(I2,(I1,'x'),'y')", {1, 2, 3}, " 12xy\r\n3xy\r\n"},
  };
  for (const row& r : rows) {
    const line_description d{r.description};
    string_output out;
    write_statement(out, d, std::span<const int>{r.values});
    EXPECT_EQ(out.text, r.expected) << r.description;
  }
  // Ten values end the line right after the tenth, without its 8X.
  const line_description d{dosfile::to_cp866("(' Разряды',5X,10(I2,8X))")};
  string_output out;
  static const int ten[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  write_statement(out, d, std::span<const int>{ten});
  // The six blanks are the 5X and the leading blank of the first I2.
  std::string want = digits + "      1";
  for (int k = 2; k <= 10; ++k) {
    want += std::string(8, ' ') + (k < 10 ? " " : "") + std::to_string(k);
  }
  EXPECT_EQ(out.text, want + "\r\n");
}

TEST(FieldNotation, text_fields_pad_or_cut) {
  const line_description d{"('|',A4,'|',A2,'|',A,'|',5A4,'|')"};
  string_output out;
  // A short text is padded on the left and a long one keeps its first characters, while A without
  // a width takes the whole text. The twenty characters cut into pieces of 4 supply the five A4
  // items.
  write_statement(out, d, "ab", "abcd", "xyz",
                  text_pieces{"12345678901234567890", 4});
  EXPECT_EQ(out.text, "|  ab|ab|xyz|12345678901234567890|\r\n");
}

TEST(FieldNotation, malformed_descriptions_are_rejected) {
  static const char* bad[] = {
      "", "1X", "(1X", "(X)", "(I)", "(G12)", "(G12.)", "(0I2)", "(I2,)",
      "(,I2)", "(I2 I3)", "('abc)", "(Q3)", "(I2))", "((((((((((I1))))))))))",
      "(9999(9999(I1)))", "(11(G26.3),9999(11('x')))",
      // within the items, beyond the bytes of a pass
      "(9999('0123456789'))", "(8(8192X),'a')", "(4(9999(/)))", "(7(I9999))"};
  // The byte limit is passed by different routes: 8 times 8192 plus one character is 65537, seven
  // I9999 fields are 69993, and 39996 slashes exceed it because each stands for two bytes, CR and
  // LF.
  for (const char* text : bad) {
    EXPECT_THROW(line_description{text}, std::invalid_argument) << text;
  }
  // At the limit: one pass of exactly 65536 bytes.
  EXPECT_NO_THROW(line_description{"(8(8192X))"});
  // Six fields of 9999 and twelve characters make 60006 bytes, still within the limit.
  EXPECT_NO_THROW(line_description{"(6(I9999),'012345678901')"});
}

using lines_input = kerun2::string_input;

TEST(FieldNotation, real_input_fields) {
  struct row {
    const char* field;
    int d;
    double expected;
  };
  // Blanks are dropped wherever they stand, so "1 2" is 12 and an empty field is 0. The count d
  // places the point only when the field has none: 125 with d = 2 is 1.25, and so is 1.25 itself.
  // A sign alone may open the exponent, as in 1.5+2.
  static const row rows[] = {
      {"  12  ", 0, 12.0},  {"-1.5  ", 0, -1.5}, {" 2.5E2", 0, 250.0},
      {"1.5+2 ", 0, 150.0}, {"1 2   ", 0, 12.0}, {"      ", 0, 0.0},
      {"2.5e-1", 0, 0.25},  {"1.5D1 ", 0, 15.0}, {"  125 ", 2, 1.25},
      {" 1.25 ", 2, 1.25},  {"-.5   ", 0, -0.5}, {"5.    ", 0, 5.0},
      {"1E308 ", 0, 1e308}, {"+7    ", 0, 7.0},  {"1-1   ", 0, 0.1},
  };
  for (const row& r : rows) {
    // The start value is none of the expected ones, so a reader that returned true without storing
    // would be noticed.
    double v = -99.0;
    const char* cause = nullptr;
    EXPECT_TRUE(read_real(r.field, r.d, v, cause)) << r.field;
    EXPECT_EQ(v, r.expected) << "|" << r.field << "|";
  }
  struct bad_row {
    const char* field;
    const char* cause;
  };
  // A value too small for a double is refused like one too large, not quietly read as zero.
  static const bad_row bad[] = {
      {"1.2.3 ", "not a number"},          {"12A   ", "not a number"},
      {"-     ", "not a number"},          {".     ", "not a number"},
      {"1E    ", "not a number"},          {"E5    ", "not a number"},
      {"1E400 ", "exponent out of range"}, {"1E-400", "exponent out of range"},
      {"1.5+  ", "not a number"},          {"1\tx   ", "not a number"},
  };
  for (const bad_row& r : bad) {
    double v = 0.0;
    const char* cause = nullptr;
    EXPECT_FALSE(read_real(r.field, 0, v, cause)) << r.field;
    EXPECT_STREQ(cause, r.cause) << r.field;
  }
}

TEST(FieldNotation, integer_input_fields) {
  struct row {
    const char* field;
    bool ok;
    int expected;
  };
  // The lowest int is written as a difference because 2147483648 by itself does not fit an int.
  static const row rows[] = {
      {"   12", true, 12},
      {"-  3 ", true, -3},
      {"     ", true, 0},
      {" 1 0 ", true, 10},
      {"+5", true, 5},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"1.0", false, 0},
      {" -   ", false, 0},
      {"1-", false, 0},
  };
  for (const row& r : rows) {
    int v = -99;
    const char* cause = nullptr;
    EXPECT_EQ(read_integer(r.field, v, cause), r.ok) << r.field;
    if (r.ok) {
      EXPECT_EQ(v, r.expected) << r.field;
    }
  }
}

TEST(FieldNotation, input_statements_read_lines_and_report_bad_fields) {
  lines_input in{{"    3   25    2    1    3Title", "1 2 3", "4"}};
  const line_description head{"(5I5,A10)"};
  input_statement s{in, head};
  int v[5];
  for (int& x : v) {
    s.get(x);
  }
  char title[10];
  // Only five characters remain after the 25 columns of numbers, so the rest of the ten is filled
  // with blanks.
  s.get(title, 10);
  s.finish();
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[4], 3);
  EXPECT_EQ(std::string(title, 10), "Title     ");
  // Four values of (2G2.0) take two lines; the short line reads blanks.
  const line_description vals{"(2G2.0)"};
  // This statement starts on the second line. Two fields of width 2 take "1 " and "2 ", the 3
  // behind them is never read, and the third value comes from the next line.
  input_statement t{in, vals};
  double x[4];
  for (double& y : x) {
    t.get(y);
  }
  t.finish();
  EXPECT_EQ(x[0], 1.0);
  EXPECT_EQ(x[1], 2.0);
  EXPECT_EQ(x[2], 4.0);
  EXPECT_EQ(x[3], 0.0);
  try {
    // Creating the statement already fetches a line, so the error comes before any get. The
    // message counts the line that was wanted, the fourth of an input of three.
    input_statement u{in, vals};
    FAIL() << "read past the end";
  } catch (const fatal_error& e) {
    EXPECT_EQ(e.status(), exit_io_error);
    EXPECT_STREQ(e.what(), "ftn2 line 4: end of file");
  }

  lines_input bad{{"      12A   "}};
  const line_description six{"(10G6.0)"};
  input_statement w{bad, six};
  double y;
  // Columns 1-6 are blank and read as 0, so only the second get meets the bad field, and the
  // message must give columns 7-12.
  w.get(y);
  try {
    w.get(y);
    FAIL() << "bad field accepted";
  } catch (const fatal_error& e) {
    EXPECT_STREQ(e.what(),
                 "ftn2 line 1, columns 7-12 \"12A   \": not a number");
  }
}

TEST(FieldNotation, text_input_keeps_the_rightmost_characters) {
  lines_input in{{"abcdef", "ab\x01"}};
  const line_description d{"(A6,/,A3)"};
  input_statement s{in, d};
  char four[4];
  // The field is six wide and the room four, so the last four characters are kept, whereas output
  // fields keep the first ones.
  s.get(four, 4);
  EXPECT_EQ(std::string(four, 4), "cdef");
  EXPECT_THROW(s.get(four, 4), fatal_error);  // control byte
}

}  // namespace
}  // namespace kerun2
