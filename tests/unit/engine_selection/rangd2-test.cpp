// rangd2: the three modes of the point order, the gather into work_data and
// the report lines of the order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "selection.h"

namespace kerun2 {
namespace {

struct order_run {
  std::vector<int> order;
  std::vector<double> work;
  std::string report;
};

// x is N x (m+1), variable by variable.
order_run order_points(int t, int mp1, int n, const std::vector<double>& x,
                       int mode) {
  order_run o;
  o.order.assign(n, -1);
  o.work.assign(mp1 * n, -1.0);
  string_output out;
  rangd2(t, mp1, n, {x.data(), n, mp1}, {o.work.data(), mp1, n},
         {o.order.data(), n}, mode, out);
  o.report = out.text;
  return o;
}

// The "(1X,20I6)" lines of a list of integers.
std::string order_lines(const std::vector<int>& v) {
  std::string s;
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (k % 20 == 0) {
      if (k > 0) {
        s += "\r\n";
      }
      s += ' ';
    }
    char field[16];
    std::snprintf(field, sizeof field, "%6d", v[k]);
    s += field;
  }
  return s + "\r\n";
}

// Two variables (one argument and the output) for N points; x(p,1) = p/10,
// y = p.
std::vector<double> plain_x(int n) {
  std::vector<double> x;
  for (int p = 1; p <= n; ++p) {
    x.push_back(p / 10.0);
  }
  for (int p = 1; p <= n; ++p) {
    x.push_back(p);
  }
  return x;
}

TEST(Rangd2, deck_order_with_odd_then_even) {
  struct row {
    int t;
    int n;
    int mode;
    std::vector<int> expected;
    const char* description;
  };
  static const row rows[] = {
      {6, 9, 3, {1, 3, 5, 2, 4, 6, 7, 8, 9}, "mode 3, T = 6, N = 9"},
      {7, 7, 3, {1, 3, 5, 7, 2, 4, 6}, "T = 7: a b c d e f g -> a c e g b d f"},
      {6, 9, 0, {1, 3, 5, 2, 4, 6, 7, 8, 9}, "mode 0 acts as 3"},
      {6, 9, 7, {1, 3, 5, 2, 4, 6, 7, 8, 9}, "mode 7 acts as 3"},
      {2, 4, 3, {1, 2, 3, 4}, "T = 2: nothing moves"},
      {1, 1, 3, {1}, "a single point"},
  };
  for (const row& c : rows) {
    const order_run o = order_points(c.t, 2, c.n, plain_x(c.n), c.mode);
    EXPECT_EQ(o.order, c.expected) << c.description;
    EXPECT_EQ(o.report, order_lines(c.expected)) << c.description;
  }
}

// One argument over T = 6 points plus an examination point 7.  The centre
// over points 1..6 is 0.5, so the distances are 0, .25, 0, .25, .0625,
// .0625; were the examination point 7 (x = 2, beyond the range of the
// first T points) counted, the centre would move and the order change.  The
// output (1 at point 1) is not part of the distance: counting it would rank
// point 1 first.
std::vector<double> ranked_x() {
  return {0.5, 0.0, 0.5, 1.0, 0.25, 0.75, 2.0,   // argument
          1.0, 0.0, 0.0, 0.0, 0.0,  0.0,  0.0};  // output
}

TEST(Rangd2, ranking_by_distance_keeps_deck_order_on_ties) {
  // Ranked: 2 4 5 6 1 3 (equal distances in deck order).
  const order_run by_rank = order_points(6, 2, 7, ranked_x(), 2);
  EXPECT_EQ(by_rank.order, (std::vector<int>{2, 4, 5, 6, 1, 3, 7}));
  // Mode 1 then takes the odd ranks first: 2 5 1 | 4 6 3.
  const order_run split = order_points(6, 2, 7, ranked_x(), 1);
  EXPECT_EQ(split.order, (std::vector<int>{2, 5, 1, 4, 6, 3, 7}));
  EXPECT_EQ(split.report, order_lines(split.order));
}

// The ranking by the rule itself, one point at a time: in front of the first
// entry e with d(p) - d(e) > 0, else at the end.  One argument; mode 2.
std::vector<int> inserted_order(const std::vector<double>& arg, int t, int n) {
  double s = 0.0;
  for (int p = 0; p < t; ++p) {
    s += arg[static_cast<std::size_t>(p)];
  }
  const double mean = s / static_cast<double>(t);
  std::vector<double> d;
  for (int p = 0; p < t; ++p) {
    const double dev = arg[static_cast<std::size_t>(p)] - mean;
    d.push_back(dev * dev);
  }
  std::vector<int> list;
  for (int p = 1; p <= t; ++p) {
    auto at = list.begin();
    while (at != list.end() && !(d[p - 1] - d[*at - 1] > 0.0)) {
      ++at;
    }
    list.insert(at, p);
  }
  for (int q = t + 1; q <= n; ++q) {
    list.push_back(q);
  }
  return list;
}

TEST(Rangd2, ranking_of_many_points_is_the_insertion_ties_included) {
  // Coarse values: thousands of equal distances; signed zeros; and one deck
  // with an infinite value, which makes the distances infinite or NaN.
  for (const bool with_infinity : {false, true}) {
    const int n = 3001;
    const int t = 2990;
    std::vector<double> x;
    unsigned state = 12345;
    for (int p = 1; p <= n; ++p) {
      state = state * 1103515245u + 12345u;
      const double v = static_cast<double>((state >> 16) % 9) / 8.0;
      x.push_back(p % 7 == 0 ? -0.0 : v);
    }
    if (with_infinity) {
      x[1500] = HUGE_VAL;
    }
    const std::vector<double> arg = x;
    for (int p = 1; p <= n; ++p) {
      x.push_back(p);
    }
    const order_run o = order_points(t, 2, n, x, 2);
    EXPECT_EQ(o.order, inserted_order(arg, t, n))
        << "infinity " << with_infinity;
  }
}

TEST(Rangd2, distance_sums_over_all_arguments) {
  // Two arguments; the centre is (0.5, 0.5).  Point distances:
  // p1 (0.5, 0.0) .25, p2 (0.0, 0.5) .25, p3 (1.0, 1.0) .5, p4 (0.5, 0.5) 0.
  const std::vector<double> x{0.5, 0.0, 1.0, 0.5,   // argument 1
                              0.0, 0.5, 1.0, 0.5,   // argument 2
                              9.0, 9.0, 9.0, 9.0};  // output
  const order_run o = order_points(4, 3, 4, x, 2);
  EXPECT_EQ(o.order, (std::vector<int>{3, 1, 2, 4}));
}

TEST(Rangd2, gather_follows_the_order) {
  const int n = 9;
  const std::vector<double> x = plain_x(n);
  const order_run o = order_points(6, 2, n, x, 3);
  for (int q = 1; q <= n; ++q) {
    const int p = o.order[q - 1];
    EXPECT_EQ(o.work[0 + 2 * (q - 1)], x[p - 1]) << "position " << q;
    EXPECT_EQ(o.work[1 + 2 * (q - 1)], x[n + p - 1]) << "position " << q;
  }
}

TEST(Rangd2, report_lines_of_twenty) {
  const int n = 45;
  const order_run o = order_points(n, 2, n, plain_x(n), 3);
  std::vector<int> expected;
  for (int p = 1; p <= n; p += 2) {
    expected.push_back(p);
  }
  for (int p = 2; p <= n; p += 2) {
    expected.push_back(p);
  }
  EXPECT_EQ(o.order, expected);
  // Lines of 20, 20 and 5 values, each beginning with one blank.
  const std::string first_line =
      "      1     3     5     7     9    11    13    15    17    19"
      "    21    23    25    27    29    31    33    35    37    39\r\n";
  const std::string last_line = "     36    38    40    42    44\r\n";
  ASSERT_EQ(o.report.size(), first_line.size() * 2 + last_line.size());
  EXPECT_EQ(o.report.substr(0, first_line.size()), first_line);
  EXPECT_EQ(o.report.substr(2 * first_line.size()), last_line);
  EXPECT_EQ(o.report, order_lines(expected));
}

}  // namespace
}  // namespace kerun2
