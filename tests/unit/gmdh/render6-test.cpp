// Six-character deck values: a table of values worked out by hand, the
// column scaling, and the property that the rendering is the nearest value
// any text of six characters can give the engine's reader.
#include "render6.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "field_notation.h"

namespace {

struct render_case {
  double v;
  const char* text;
};

TEST(Render6, hand_worked_values) {
  const render_case cases[] = {
      {123456.7, "123457"},  // six digits, no room for a point
      {0.00123, ".00123"},   // ties "123-5": the plain decimal wins
      {1.5e2, "150."},       // trailing point
      {234.289, "234.29"},   // the nearest with five digits
      {-123456, "-123E3"},   // no room: three digits and an exponent
      {-12345.6, "-12346"},
      {1234567, "1235E3"},
      {999999.7, "1E6"},     // nearer than 999999
      {99999.95, "100000"},  // nearer than 99999.
      {0, "0."},
      {-0.0, "0."},
      {0.5, ".5"},
      {-0.5, "-.5"},
      {-1.25, "-1.25"},
      {12.5, "12.5"},
      {100, "100."},
      {7, "7."},
      {0.000001234, "1234-9"},  // exact, where ".00000" loses everything
      {0.00001, ".00001"},
      {1e30, "1E30"},
      {1e-30, "1E-30"},
      {-1e-300, "-1-300"},  // "-1E-300" is seven characters
      {1.5e-30, "15E-31"},
      {DBL_MAX, "17E307"},  // "18E307" is beyond the double range
      {4.9406564584124654e-324, "5E-324"},
      {-2.5e-5, "-25E-6"},
      {0.1, ".1"},
      {1.0 / 3.0, ".33333"},
      {-2.0 / 3.0, "-.6667"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gmdh::render6(c.v), c.text) << c.v;
  }
}

// Values exactly halfway between the two nearest six-character texts: the
// order of the tie rules decides.  Integers and the halves of integers are
// exact in binary, so these distances tie exactly.
TEST(Render6, hand_worked_ties) {
  const render_case cases[] = {
      // .1844 and .18439 are both 5E-6 away (as doubles too): the shorter.
      {0.184395, ".1844"},
      // 1229E3 and 123E4 (1230E3 without its zero) are 500 away; nothing of
      // six characters lies between (12295E2 is seven): the shorter.
      {1229500, "123E4"},
      // 9999E3 and 1E7 are 500 away: the shorter.
      {9999500, "1E7"},
      // -99999 and -1E5 are 0.5 away (-100000 is seven characters): the
      // plain decimal before the shorter exponent.
      {-99999.5, "-99999"},
      // Same length, both plain, both 0.5 away: the text that sorts first.
      {99999.5, "100000"},
      {123456.5, "123456"},
      {123457.5, "123457"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gmdh::render6(c.v), c.text) << c.v;
  }
}

TEST(Render6, read_back_is_the_engines_reading) {
  EXPECT_EQ(gmdh::read_back("1.5+2"), 150.0);
  EXPECT_EQ(gmdh::read_back("1 2"), 12.0);
  EXPECT_EQ(gmdh::read_back("      "), 0.0);
  EXPECT_EQ(gmdh::read_back(".00123"), 0.00123);
  EXPECT_THROW(gmdh::read_back("1.2.3"), std::invalid_argument);
  EXPECT_THROW(gmdh::read_back("9E999"), std::invalid_argument);
  EXPECT_THROW(gmdh::read_back("1234567"), std::invalid_argument);
  EXPECT_THROW(gmdh::render6(NAN), std::invalid_argument);
  EXPECT_THROW(gmdh::render6(INFINITY), std::invalid_argument);
}

// Every value a field of at most six characters can hold, through the
// engine's own reader: sign, digits with at most one point, and an exponent
// (E or a bare sign; "E+" and "D" give no value the others do not).
std::vector<double> every_field_value() {
  std::vector<double> values;
  std::string text;
  auto read = [&](const std::string& t) {
    double v = 0;
    const char* cause = nullptr;
    if (kerun2::read_real(t, 0, v, cause)) {
      values.push_back(v);
    }
  };
  std::vector<std::string> mantissas;
  for (int len = 1; len <= 6; ++len) {
    for (int point = -1; point < len; ++point) {
      const int digits = point < 0 ? len : len - 1;
      if (digits == 0) {
        continue;
      }
      long long count = 1;
      for (int k = 0; k < digits; ++k) {
        count *= 10;
      }
      for (long long n = 0; n < count; ++n) {
        std::string d = std::to_string(n);
        d.insert(0, static_cast<std::size_t>(digits) - d.size(), '0');
        if (point >= 0) {
          d.insert(static_cast<std::size_t>(point), 1, '.');
        }
        mantissas.push_back(std::move(d));
      }
    }
  }
  for (const std::string& sign : {std::string{}, std::string{"-"}}) {
    for (const std::string& m : mantissas) {
      const std::size_t used = sign.size() + m.size();
      if (used > 6) {
        continue;
      }
      read(sign + m);
      if (m.find('.') != std::string::npos && m.size() > 1) {
        continue;  // a point adds no value an exponent form lacks
      }
      for (const std::string e : {"E", "E-", "-"}) {
        if (used + e.size() >= 6) {
          continue;
        }
        const std::size_t room = 6 - used - e.size();
        for (int x = 0; x < 1000 && std::to_string(x).size() <= room; ++x) {
          read(sign + m + e + std::to_string(x));
        }
      }
    }
  }
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

TEST(Render6, the_rendering_is_the_nearest_field_value) {
  const std::vector<double> all = every_field_value();
  std::mt19937_64 random{20261223};
  std::uniform_real_distribution<double> mantissa{1.0, 10.0};
  std::uniform_int_distribution<int> exponent{-12, 12};
  std::vector<double> values = {123456.7, 0.00123, 234.289,   -123456, 999999.5,
                                -99999.5, 1e-7,    9.99995e5, 5e-5,    0.3};
  for (int k = 0; k < 3000; ++k) {
    double v = mantissa(random) * std::pow(10.0, exponent(random));
    values.push_back(k % 2 ? -v : v);
  }
  // The whole double range, subnormals included.
  std::uniform_int_distribution<int> wide{-323, 307};
  for (int k = 0; k < 1000; ++k) {
    const double v = mantissa(random) * std::pow(10.0, wide(random));
    if (std::isfinite(v)) {
      values.push_back(k % 2 ? -v : v);
    }
  }
  for (const double v : values) {
    const std::string t = gmdh::render6(v);
    ASSERT_LE(t.size(), 6u) << v;
    const double got = gmdh::read_back(t);
    auto it = std::lower_bound(all.begin(), all.end(), v);
    long double nearest = INFINITY;
    if (it != all.end()) {
      nearest = std::fabs(static_cast<long double>(*it) - v);
    }
    if (it != all.begin()) {
      nearest =
          std::min(nearest, std::fabs(static_cast<long double>(*(it - 1)) - v));
    }
    EXPECT_EQ(std::fabs(static_cast<long double>(got) - v), nearest)
        << v << " -> " << t;
  }
}

TEST(ScaleColumn, unscaled_when_the_rendering_keeps_a_thousandth) {
  const gmdh::column_scale s = gmdh::scale_column({234.289, 1.5e2, -12.5, 0});
  EXPECT_EQ(s.power, 0);
  EXPECT_EQ(s.text,
            (std::vector<std::string>{"234.29", "150.", "-12.5", "0."}));
  EXPECT_EQ(s.deck, (std::vector<double>{234.29, 150, -12.5, 0}));
  EXPECT_NEAR(s.max_change, 0.001 / 234.289, 1e-12);
}

TEST(ScaleColumn, scaled_when_a_value_would_change_more) {
  // -123456 renders as -123E3 (0.37 %); by 10: -12346 (4 in 123456).
  const gmdh::column_scale s = gmdh::scale_column({-123456, 100000, 5});
  EXPECT_EQ(s.power, 1);
  EXPECT_EQ(s.text, (std::vector<std::string>{"-12346", "10000.", ".5"}));
  EXPECT_EQ(s.deck, (std::vector<double>{-12346, 10000, 0.5}));
  EXPECT_NEAR(s.max_change, 4.0 / 123456, 1e-12);
}

TEST(ScaleColumn, exponents_and_scaling) {
  // 0.000012344 as ".00001" would lose 19 %; "1234-8" keeps four digits.
  const gmdh::column_scale small = gmdh::scale_column({0.000012344, 0.0000005});
  EXPECT_EQ(small.power, 0);
  EXPECT_EQ(small.text, (std::vector<std::string>{"1234-8", "5E-7"}));
  // Year-like values with a small spread keep six digits unscaled.
  EXPECT_EQ(gmdh::scale_column({1947.5, 1962.25}).power, 0);
  // Negative values of seven digits: "-123E4" misses by 0.37 %; by 100,
  // "-12346" misses by 33 and "-7654." by 32.1.
  const gmdh::column_scale s = gmdh::scale_column({-1234567, -765432.1});
  EXPECT_EQ(s.power, 2);
  EXPECT_EQ(s.text, (std::vector<std::string>{"-12346", "-7654."}));
  EXPECT_NEAR(s.max_change, 33.0 / 1234567, 1e-9);
}

// The largest change of a column rendered at the power p, worked out on its
// own (p from -30 to 30 by exact powers of ten in long double).
long double change_at(const std::vector<double>& column, int p) {
  long double scale = 1;
  for (int k = 0; k < std::abs(p); ++k) {
    scale *= 10;
  }
  long double worst = 0;
  for (const double v : column) {
    const double scaled = static_cast<double>(p >= 0 ? v / scale : v * scale);
    const long double back = gmdh::read_back(gmdh::render6(scaled));
    worst =
        std::max(worst, std::fabs(v - (p >= 0 ? back * scale : back / scale)));
  }
  return worst;
}

TEST(ScaleColumn, the_power_chosen_is_the_best_of_a_wide_search) {
  std::mt19937_64 random{13};
  std::uniform_real_distribution<double> mantissa{-10.0, 10.0};
  std::uniform_int_distribution<int> exponent{-9, 12};
  std::uniform_int_distribution<int> spread{0, 4};
  int scaled = 0;
  for (int k = 0; k < 300; ++k) {
    const int e = exponent(random);
    std::vector<double> column;
    for (int j = 0; j < 5; ++j) {
      column.push_back(mantissa(random) * std::pow(10.0, e - spread(random)));
    }
    double largest = 0;
    for (const double v : column) {
      largest = std::max(largest, std::fabs(v));
    }
    const gmdh::column_scale s = gmdh::scale_column(column);
    const long double unscaled = change_at(column, 0) / largest;
    if (unscaled <= 0.001) {
      EXPECT_EQ(s.power, 0);
      continue;
    }
    ++scaled;
    long double best = unscaled;
    for (int p = -30; p <= 30; ++p) {
      best = std::min(best, change_at(column, p) / largest);
    }
    EXPECT_NEAR(s.max_change, static_cast<double>(best),
                1e-12 * static_cast<double>(best))
        << "column " << k << " power " << s.power;
  }
  EXPECT_GT(scaled, 40);  // the search was tried often enough
}

TEST(ScaleColumn, zeros_and_empty) {
  const gmdh::column_scale z = gmdh::scale_column({0, -0.0});
  EXPECT_EQ(z.power, 0);
  EXPECT_EQ(z.text, (std::vector<std::string>{"0.", "0."}));
  EXPECT_EQ(z.max_change, 0);
  EXPECT_TRUE(gmdh::scale_column({}).text.empty());
}

}  // namespace
