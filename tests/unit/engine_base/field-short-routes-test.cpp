// The short routes of the two conversions against their long ones: the 16
// digits of a real in 128-bit integers against std::to_chars, and a short
// real field by one exact operation against std::from_chars.  Bit for bit,
// on millions of values.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine_error.h"
#include "field_editors.h"
#include "field_readers.h"
#include "field_statements.h"

namespace kerun2 {
namespace {

double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

std::uint64_t to_bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Magnitudes for the 16-digit conversion, most of them where the integer
// route works (10^-17 to 10^16) and the rest around and beyond it.
std::vector<double> magnitudes() {
  std::vector<double> v;
  std::mt19937_64 rng{20260301};
  // Random bit patterns: every exponent, then the exponents of the route
  // and a little beyond (2^-60 to 2^56).
  for (int k = 0; k < 500000; ++k) {
    const double x = std::fabs(from_bits(rng()));
    if (std::isfinite(x)) {
      v.push_back(x);
    }
  }
  for (int k = 0; k < 1500000; ++k) {
    const std::uint64_t exponent = 1023 - 60 + rng() % 117;
    v.push_back(from_bits((exponent << 52) | (rng() >> 12)));
  }
  // Short decimals as data are: k / 10^j and k * 10^j.
  for (int k = 0; k < 1000000; ++k) {
    const auto digits = static_cast<double>(1 + rng() % 9999999);
    const int j = static_cast<int>(rng() % 23);
    v.push_back(k % 2 ? digits / std::pow(10.0, j)
                      : digits * std::pow(10.0, j));
  }
  for (int k = 1; k <= 99999; ++k) {
    v.push_back(k / 1000.0);  // 9.999 is 9.999000000000001 to 16 digits
  }
  // Powers of ten and their neighbours, a few steps either way.
  for (int p = -25; p <= 25; ++p) {
    const double x = std::pow(10.0, p);
    double below = x;
    double above = x;
    v.push_back(x);
    for (int s = 0; s < 40; ++s) {
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, HUGE_VAL);
      v.push_back(below);
      v.push_back(above);
    }
  }
  // Exact ties: m / 2^k with m * 5^k of 17 digits ends in that 5; the even
  // and the odd 16th digit both.
  std::uint64_t five = 1;
  for (int k = 1; k <= 23; ++k) {
    five *= 5;
    const std::uint64_t lo = 10000000000000000ULL / five + 1;
    const std::uint64_t hi = 99999999999999999ULL / five;
    for (int j = 0; j < 20000 && lo <= hi; ++j) {
      const std::uint64_t m = (lo + rng() % (hi - lo + 1)) | 1;
      if (m <= hi && m < (1ULL << 53)) {
        v.push_back(std::ldexp(static_cast<double>(m), -k));
      }
    }
  }
  // Halves of 17-digit integers below 10^16 are ties too.
  for (int k = 0; k < 20000; ++k) {
    const std::uint64_t m = 1000000000000000ULL + rng() % 9000000000000000ULL;
    v.push_back(static_cast<double>(m) + 0.5);
  }
  // Subnormals, the ends of the doubles, every power of two.
  for (int k = 0; k < 20000; ++k) {
    v.push_back(from_bits(rng() & 0x000FFFFFFFFFFFFFULL));
  }
  v.push_back(from_bits(1));
  v.push_back(DBL_MIN);
  v.push_back(DBL_MAX);
  for (int e = -1074; e <= 1023; ++e) {
    v.push_back(std::ldexp(1.0, e));
  }
  return v;
}

TEST(FieldShortRoutes, sixteen_digits_are_those_of_to_chars) {
  int checked = 0;
  for (const double x : magnitudes()) {
    char want[decimal_digit_count];
    int want_e = -999;
    const int want_n =
        detail::decimal_digits_by_text(x, decimal_string{want}, want_e);
    char got[decimal_digit_count];
    int e = -999;
    const int n = decimal_digits(x, decimal_string{got}, e);
    ASSERT_EQ(std::string(got, static_cast<std::size_t>(n)),
              std::string(want, static_cast<std::size_t>(want_n)))
        << std::hexfloat << x;
    ASSERT_EQ(e, want_e) << std::hexfloat << x;
    ++checked;
  }
  EXPECT_GT(checked, 3000000);
}

// Values whose field rounding ties or carries: x.5 at the last digit shown,
// a 16-digit string that rounds up into a carry (9.9999995 is
// 9.999999500000000 to 16 digits), and 0.05 shown with one decimal.
std::vector<double> ties_and_carries() {
  std::vector<double> v = {0.5,       0.05,       0.95,       9.9999995,
                           99999.5,   0.0999996,  999999.5,   0.999995,
                           0.9999995, 0.125,      0.375,      2.5,
                           1.5,       1e16 - 2.0, 1e15 + 0.5, 9.5e-17,
                           1.05e-16,  9999999.95, 0.00049999, 0.0005};
  for (int k = 1; k <= 16; ++k) {
    const double p = std::pow(10.0, k);
    v.push_back(1.0 - 0.5 / p);
    v.push_back(p - 0.5);
    v.push_back(0.5 / p);
    v.push_back(9.5 / p);
  }
  for (int k = 0; k < 5000; ++k) {
    // n + 0.5 and n + 0.05 for short n, as reports print them.
    v.push_back(k + 0.5);
    v.push_back(k / 10.0 + 0.05);
    v.push_back(k / 100000.0 + 0.000005);
  }
  return v;
}

// Every field the engine's descriptions edit (G12.5, G13.6, G14.5; G6.0 as
// the deck's) on every magnitude of both signs, and a grid of E, F and G
// widths and digits on a share of them; the ties and carries on the grid.
TEST(FieldShortRoutes, fields_are_those_of_the_digit_string) {
  using kind = field_item::kind;
  struct format {
    kind style;
    int w;
    int d;
  };
  std::vector<format> engine = {{kind::real_g, 12, 5},
                                {kind::real_g, 13, 6},
                                {kind::real_g, 14, 5},
                                {kind::real_g, 6, 0}};
  std::vector<format> grid;
  for (const kind style : {kind::real_g, kind::real_e, kind::real_f}) {
    for (const int d : {0, 1, 2, 3, 5, 6, 9, 15, 16, 17, 20, 32, 33}) {
      for (const int w : {6, 9, 14, 24, 40, 80}) {
        grid.push_back({style, w, d});
      }
    }
  }
  std::mt19937_64 rng{4417};
  long long checked = 0;
  std::string want;
  std::string got;
  auto check = [&](const format& f, double x) {
    want.assign(static_cast<std::size_t>(f.w), '?');
    detail::edit_real_by_text(want.data(), f.style, f.w, f.d, x);
    got.clear();
    edit_real(got, f.style, f.w, f.d, x);
    ++checked;
    EXPECT_EQ(got, want) << std::hexfloat << x << " " << f.w << "." << f.d;
    return got == want;
  };
  const std::vector<double> all = magnitudes();
  for (std::size_t k = 0; k < all.size(); ++k) {
    const double x = rng() % 2 ? -all[k] : all[k];
    for (const format& f : engine) {
      ASSERT_TRUE(check(f, x));
    }
    if (k % 64 == 0) {
      for (const format& f : grid) {
        ASSERT_TRUE(check(f, x));
      }
    }
  }
  for (const double t : ties_and_carries()) {
    for (const double x : {t, -t}) {
      for (const format& f : grid) {
        ASSERT_TRUE(check(f, x));
      }
    }
  }
  for (const double x : {0.0, -0.0, HUGE_VAL, -HUGE_VAL, std::nan("")}) {
    for (const format& f : grid) {
      ASSERT_TRUE(check(f, x));
    }
  }
  EXPECT_GT(checked, 20000000);
}

// A few fields by hand, where the rounding of the digit string differs
// from rounding the exact value once: 0.05 is 0.05000000000000000 to 16
// digits and shows as .1 in F3.1, 9.9999995 carries in G12.5.
TEST(FieldShortRoutes, fields_round_the_sixteen_digits_half_up) {
  using kind = field_item::kind;
  struct row {
    kind style;
    int w;
    int d;
    double v;
    const char* field;
  };
  static const row rows[] = {
      {kind::real_f, 3, 1, 0.05, " .1"},
      {kind::real_f, 4, 1, -0.05, " -.1"},
      {kind::real_f, 4, 1, -0.04, "  .0"},
      {kind::real_f, 5, 0, 0.5, "   1."},
      {kind::real_f, 5, 2, 0.125, "  .13"},
      {kind::real_g, 12, 5, 9.9999995, "  10.000    "},
      {kind::real_g, 12, 5, 99999.5, " 100000.    "},
      {kind::real_g, 12, 5, 0.0999996, "  .10000E+00"},
      {kind::real_g, 12, 5, -0.0, "  .00000    "},
      {kind::real_g, 13, 6, 12.345678, "  12.3457    "},
      {kind::real_e, 10, 3, 2.5e-16, "  .250E-15"},
      {kind::real_e, 9, 3, -9.9995e15, "-.100E+17"},
      {kind::real_e, 8, 3, -9.9995e15, "********"},
      {kind::real_f, 8, 2, 1.005, "    1.01"},
  };
  for (const row& r : rows) {
    std::string got;
    edit_real(got, r.style, r.w, r.d, r.v);
    EXPECT_EQ(got, r.field) << r.v << " " << r.w << "." << r.d;
  }
}

// Real fields as decks and hand-made files hold them: 1 to 20 digits, with
// and without a point, an exponent in every form, signs, blanks anywhere.
std::vector<std::string> real_fields() {
  std::vector<std::string> f = {
      "-0",      "-0.",      "+0",    "-.0E5",  "0",      "  -  0  ",
      "1.",      ".5",       "-.5",   "9.999",  "12345.", "1E22",
      "1E23",    "1E-22",    "1E-23", "1+22",   "1-22",   "1D5",
      "1 d - 5", "4.9E-324", "1E309", "1E-400", "-",      ".",
      "1..",     "1E",       "1E+",   "E5",     "1.5X",   "++1",
  };
  f.push_back("9007199254740991");   // 2^53 - 1: the integer route
  f.push_back("9007199254740992");   // 2^53: the long one
  f.push_back("9007199254740993");   // rounds to even
  f.push_back("900719925474099.3");  // 2^53 + 3 over ten
  f.push_back("0.000000000000000000001");
  std::mt19937_64 rng{6120};
  static const char* letters[] = {"E", "e", "D", "d", ""};
  for (int k = 0; k < 1500000; ++k) {
    std::string s;
    if (rng() % 3 == 0) {
      s += rng() % 2 ? '-' : '+';
    }
    const int n = 1 + static_cast<int>(rng() % 20);
    const int at = static_cast<int>(rng() % (n + 2)) - 1;  // -1: no point
    for (int j = 0; j < n; ++j) {
      if (j == at) {
        s += '.';
      }
      // Leading zeros and all-zero mantissas now and then.
      s += static_cast<char>('0' + (rng() % 4 == 0 ? 0 : rng() % 10));
    }
    if (at == n) {
      s += '.';
    }
    if (rng() % 2) {
      const char* letter = letters[rng() % 5];
      s += letter;
      if (*letter == '\0' || rng() % 2) {
        s += rng() % 2 ? '-' : '+';
      }
      s += std::to_string(rng() % 4 ? rng() % 40 : rng() % 400);
    }
    for (int b = static_cast<int>(rng() % 3); b > 0; --b) {
      s.insert(rng() % (s.size() + 1), 1, ' ');
    }
    f.push_back(s);
  }
  // Six-column fields of random bytes from a real's alphabet.
  static const char alphabet[] = " 0123456789.+-eEdD";
  for (int k = 0; k < 200000; ++k) {
    std::string s(6, ' ');
    for (char& c : s) {
      c = alphabet[rng() % (sizeof alphabet - 1)];
    }
    f.push_back(s);
  }
  return f;
}

TEST(FieldShortRoutes, real_fields_read_as_from_chars_reads_them) {
  int accepted = 0;
  for (const std::string& field : real_fields()) {
    for (const int d : {0, 3, 22, 23}) {
      double want = -77.0;
      const char* want_cause = nullptr;
      const bool want_ok =
          detail::read_real_by_text(field, d, want, want_cause);
      double got = -77.0;
      const char* cause = nullptr;
      const bool ok = read_real(field, d, got, cause);
      ASSERT_EQ(ok, want_ok) << "|" << field << "| d=" << d;
      if (ok) {
        ASSERT_EQ(to_bits(got), to_bits(want)) << "|" << field << "| d=" << d;
        ++accepted;
      } else {
        ASSERT_STREQ(cause, want_cause) << "|" << field << "| d=" << d;
      }
    }
  }
  EXPECT_GT(accepted, 3000000);
}

class lines_input : public line_input {
 public:
  explicit lines_input(std::vector<std::string> lines)
      : lines_{std::move(lines)} {}
  bool next_line(std::string& line) override {
    if (next_ >= lines_.size()) {
      return false;
    }
    line = lines_[next_++];
    return true;
  }
  long line_number() const override { return static_cast<long>(next_); }
  const std::string& name() const override { return name_; }

 private:
  std::vector<std::string> lines_;
  std::size_t next_{0};
  std::string name_{"ftn2"};
};

// A field read from within a line and one running past its end (read as
// blanks) name the same bytes when they are bad.
TEST(FieldShortRoutes, bad_fields_are_named_by_their_columns_and_bytes) {
  struct row {
    const char* line;
    const char* message;
  };
  static const row rows[] = {
      {"   1.5  2.5X", "ftn2 line 1, columns 7-12 \"  2.5X\": not a number"},
      {"   1.52.5X", "ftn2 line 1, columns 7-12 \"2.5X  \": not a number"},
      {"   1.51E999",
       "ftn2 line 1, columns 7-12 \"1E999 \": "
       "exponent out of range"},
  };
  const line_description six{"(10G6.0)"};
  for (const row& r : rows) {
    lines_input in{{r.line}};
    input_statement s{in, six};
    double v = 0.0;
    s.get(v);
    EXPECT_EQ(v, 1.5);
    try {
      s.get(v);
      ADD_FAILURE() << "bad field accepted: " << r.line;
    } catch (const fatal_error& e) {
      EXPECT_STREQ(e.what(), r.message);
    }
  }
}

// A list of values over a repeated item, a group and the reversion: whole
// lines as the items lay them out, the last line ending after its last
// value.
TEST(FieldShortRoutes, value_lists_fill_repeated_items_line_by_line) {
  struct row {
    const char* description;
    std::vector<double> values;
    const char* expected;
  };
  static const row rows[] = {
      {"(1X,3G8.2)",
       {1.5, -2.0, 0.25, 100.0},
       "  1.5    -2.0     .25    \r\n  .10E+03\r\n"},
      {"('<',2(F5.1,'|'),'>')",
       {1.25, -3.0, 7.0},
       "<  1.3| -3.0|>\r\n  7.0|\r\n"},
      {"(E9.2,(2F4.0))", {0.5, 1.0, 2.0, 3.0}, "  .50E+00  1.  2.\r\n  3.\r\n"},
      {"(2G6.1)", {}, "\r\n"},
  };
  for (const row& r : rows) {
    const line_description d{r.description};
    string_output out;
    write_statement(out, d, std::span<const double>{r.values});
    EXPECT_EQ(out.text, r.expected) << r.description;
  }
}

// The deck's six-column fields read at once: every field read_six_plain
// takes reads as read_real (and from_chars) reads it, bit for bit, and the
// fields it leaves are read_real's.  Every count of digits, point place,
// sign and blanks around, and random fields of the bytes such fields hold.
TEST(FieldShortRoutes, six_column_fields_read_as_read_real_reads_them) {
  std::vector<std::string> fields;
  std::mt19937_64 rng{20270105};
  for (int digits = 1; digits <= 6; ++digits) {
    for (int k = 0; k < 4000; ++k) {
      std::string d;
      for (int j = 0; j < digits; ++j) d += static_cast<char>('0' + rng() % 10);
      for (int point = -1; point <= digits; ++point) {
        std::string body = d;
        if (point >= 0) body.insert(static_cast<std::size_t>(point), ".");
        for (const char* sign : {"", "-", "+"}) {
          const std::string t = sign + body;
          for (std::size_t lead = 0; t.size() + lead <= 6; ++lead)
            fields.push_back(std::string(lead, ' ') + t +
                             std::string(6 - lead - t.size(), ' '));
        }
      }
    }
  }
  const char alphabet[] = "      0123456789..--+E1 x";
  for (int k = 0; k < 1000000; ++k) {
    std::string f(6, ' ');
    for (char& c : f) c = alphabet[rng() % (sizeof alphabet - 1)];
    fields.push_back(f);
  }
  long taken = 0;
  long left = 0;
  for (const std::string& f : fields) {
    double quick = 0;
    double full = 0;
    double text = 0;
    const char* cause = nullptr;
    if (!read_six_plain(f.data(), quick)) {
      ++left;
      continue;
    }
    ++taken;
    ASSERT_TRUE(read_real(f, 0, full, cause)) << "\"" << f << "\"";
    ASSERT_TRUE(detail::read_real_by_text(f, 0, text, cause))
        << "\"" << f << "\"";
    ASSERT_EQ(to_bits(quick), to_bits(full)) << "\"" << f << "\"";
    ASSERT_EQ(to_bits(quick), to_bits(text)) << "\"" << f << "\"";
  }
  EXPECT_GT(taken, 500000);
  EXPECT_GT(left, 100000);
}

}  // namespace
}  // namespace kerun2
