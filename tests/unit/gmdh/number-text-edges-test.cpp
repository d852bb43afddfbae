// Every number text a fit writes against the route it was first written
// by: the six-character field against the search over candidate texts
// (render6_reference), the engine's real fields against the digit string
// (edit_real_by_text), the shortest texts against std::to_chars.  On the
// edges of each short route (subnormals, powers of ten and their
// neighbours, halfway cases, the largest values a field holds, zeros of
// either sign, rounding carries such as 9.9999995, the upper ends whose
// product with a power of ten is whole) and on random bit patterns of
// doubles and of floats.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "field_editors.h"
#include "number_text.h"
#include "render6.h"
#include "render6_reference.h"
#include "shortest_digits.h"

namespace {

using kind = kerun2::field_item::kind;

// The values on the edges of the short routes, either sign.
std::vector<double> edges() {
  std::vector<double> v;
  auto add = [&](double x) {
    for (const double y :
         {x, std::nextafter(x, 0.0), std::nextafter(x, INFINITY)}) {
      if (std::isfinite(y)) {
        v.push_back(y);
        v.push_back(-y);
      }
    }
  };
  for (int p = -325; p <= 308; ++p) add(std::pow(10.0, p));
  for (int b = -1074; b <= 1023; ++b) add(std::ldexp(1.0, b));
  for (const double x : {0.0,
                         DBL_MIN,
                         DBL_MAX,
                         DBL_TRUE_MIN,
                         4.9406564584124654e-324 * 3,
                         DBL_MIN - DBL_TRUE_MIN,
                         9.9999995,
                         9.999995,
                         99999.5,
                         999999.5,
                         99999.4999,
                         999999.4999,
                         999999.0,
                         99999.0,
                         100000.0,
                         1000000.0,
                         0.999995,
                         0.9999995,
                         0.099999,
                         0.0999996,
                         0.0099995,
                         0.01,
                         0.00999,
                         1e-5,
                         0.00049,
                         0x1p-11,
                         0.5,
                         1.5,
                         2.5,
                         0.125,
                         0.3,
                         12.34565,
                         0.0000049999,
                         1e30,
                         1e-30,
                         9.9999999999999995e15,
                         1e16,
                         1e-17,
                         123456.5,
                         12345.65,
                         65535.75,
                         5e-324,
                         1.7976931348623157e308}) {
    add(x);
  }
  // Halfway between two texts of each place and width: d digits, f of
  // them decimals, and a 5 after them.
  for (int d = 1; d <= 7; ++d) {
    for (int f = 0; f <= 8; ++f) {
      for (int k = 0; k < 40; ++k) {
        const double m =
            std::floor(std::pow(10.0, d - 1) * (1 + k * 8.9 / 40)) * 10 + 5;
        add(m / std::pow(10.0, f + 1));
      }
    }
  }
  // Upper ends whose product with a power of ten is whole: c * 2^q for q
  // just below 0, c odd and even.
  std::mt19937_64 random{20270105};
  for (int q = -12; q <= 2; ++q) {
    for (int k = 0; k < 2000; ++k) {
      const std::uint64_t c = (std::uint64_t{1} << 52) | (random() >> 12);
      add(std::ldexp(static_cast<double>(c), q));
    }
  }
  return v;
}

// Random bit patterns of doubles and of floats (as the engine's single
// precision values are listed), every exponent alike.
std::vector<double> random_bits(int count) {
  std::mt19937_64 random{20270106};
  std::vector<double> v;
  for (int k = 0; k < count; ++k) {
    const std::uint64_t b = random();
    const double d = std::bit_cast<double>(b);
    const auto f = static_cast<double>(
        std::bit_cast<float>(static_cast<std::uint32_t>(b >> 32)));
    for (const double x : {d, f}) {
      if (std::isfinite(x)) v.push_back(x);
    }
  }
  return v;
}

// The fit's magnitudes, as random bits would seldom give them: 10^-6 to
// 10^7, with 1 to 17 digits.
std::vector<double> fit_values(int count) {
  std::mt19937_64 random{20270107};
  std::uniform_real_distribution<double> decade{-6.0, 7.0};
  std::vector<double> v;
  for (int k = 0; k < count; ++k) {
    const double x = std::pow(10.0, decade(random));
    char text[40];
    const int digits = 1 + static_cast<int>(random() % 17);
    std::snprintf(text, sizeof text, "%.*g", digits, x);
    double y = 0;
    std::from_chars(text, text + std::strlen(text), y);
    v.push_back(random() & 1 ? y : -y);
  }
  return v;
}

std::string shown(double v) {
  char text[40];
  return {text, std::to_chars(text, text + sizeof text, v).ptr};
}

int shortest_differences(const std::vector<double>& values) {
  int wrong = 0;
  for (const double v : values) {
    char want[64];
    char* const want_end = std::to_chars(want, want + sizeof want, v).ptr;
    const std::string expected{want, want_end};
    char got[gmdh::shortest_room];
    const std::string text{got, gmdh::shortest_to(got, v)};
    const std::string computed{got, gmdh::shortest_computed_to(got, v)};
    const std::string real{got, gmdh::shortest_real_to(got, v)};
    const bool point = expected.find_first_of(".e") != std::string::npos;
    const std::string expected_real =
        point || !std::isfinite(v) ? expected : expected + ".0";
    if ((text != expected || computed != expected || real != expected_real) &&
        wrong++ < 10) {
      ADD_FAILURE() << shown(v) << ": " << text << ", " << computed << ", "
                    << real;
    }
  }
  return wrong;
}

int field_differences(const std::vector<double>& values) {
  struct format {
    kind style;
    int w, d;
  };
  // The engine's listings (G12.5, E13.6, ...) and the edges of the usual
  // route: d of 1 to 6 in fields of up to 16, and one past each.
  const format formats[] = {
      {kind::real_g, 12, 5}, {kind::real_e, 13, 6}, {kind::real_g, 14, 6},
      {kind::real_e, 12, 5}, {kind::real_g, 7, 1},  {kind::real_e, 6, 1},
      {kind::real_g, 16, 6}, {kind::real_g, 16, 7}, {kind::real_e, 17, 6},
      {kind::real_g, 9, 3},  {kind::real_f, 10, 4}, {kind::real_e, 8, 2}};
  int wrong = 0;
  for (const double v : values) {
    for (const format& f : formats) {
      std::string want(static_cast<std::size_t>(f.w), '?');
      kerun2::detail::edit_real_by_text(want.data(), f.style, f.w, f.d, v);
      std::string got;
      kerun2::edit_real(got, f.style, f.w, f.d, v);
      if (got != want && wrong++ < 10) {
        ADD_FAILURE() << shown(v) << " w " << f.w << " d " << f.d << ": |"
                      << got << "| for |" << want << "|";
      }
    }
  }
  return wrong;
}

int render6_differences(const std::vector<double>& values) {
  int wrong = 0;
  for (const double v : values) {
    const gmdh::field6 got = gmdh::render6_field(v);
    const std::string want = render6_reference::render6(v);
    if ((got.view() != want || got.value != gmdh::read_back(want)) &&
        wrong++ < 10) {
      ADD_FAILURE() << shown(v) << ": " << got.view() << " for " << want;
    }
  }
  return wrong;
}

TEST(NumberTextEdges, shortest_texts_are_those_of_to_chars) {
  EXPECT_EQ(shortest_differences(edges()), 0);
  EXPECT_EQ(shortest_differences(random_bits(1000000)), 0);
  EXPECT_EQ(shortest_differences(fit_values(1000000)), 0);
}

TEST(NumberTextEdges, real_fields_are_those_of_the_digit_string) {
  EXPECT_EQ(field_differences(edges()), 0);
  EXPECT_EQ(field_differences(random_bits(100000)), 0);
  EXPECT_EQ(field_differences(fit_values(200000)), 0);
}

TEST(NumberTextEdges, six_character_fields_are_those_of_the_search) {
  EXPECT_EQ(render6_differences(edges()), 0);
  EXPECT_EQ(render6_differences(random_bits(10000)), 0);
  EXPECT_EQ(render6_differences(fit_values(250000)), 0);
}

}  // namespace
