// sel1: the external criteria on a 4-point checking sample and the record
// of the best partner.
//
// Expected values come from a separate calculation of the criterion
// formulas, with single-precision rounding of syy_check*S2 and of 1 - E/D.
#include <gtest/gtest.h>

#include <vector>

#include "engine_error.h"
#include "selection.h"

namespace kerun2 {
namespace {

// Seven working positions: training 1..2, checking 3..6, examination 7.
// Terms 1, u, v (L = 3), then y.  The examination point is far off, so any
// use of it shows.
constexpr int l = 3;
// The terms plus one: the length of a point's column in the design table (y last) and of a
// coefficient vector with its residual element.
constexpr int lp1 = 4;
constexpr int n = 7;
constexpr int first_check = 3;
constexpr int last_check = 6;

struct sample {
  double u[n] = {0.0, 1.0, 0.5, 1.0, 0.0, 0.25, 9.0};
  double v[n] = {1.0, 0.0, 0.5, 0.0, 1.0, 0.75, 9.0};
  double y[n] = {1.0, 2.0, 1.1, 1.5, 0.0, 0.7, 9.0};

  // Lays the points one after another, lp1 values each, as the view in score() reads them: point 3
  // gives 1, 0.5, 0.5, 1.1 at indices 8 to 11.
  std::vector<double> design() const {
    std::vector<double> d;
    for (int p = 0; p < n; ++p) {
      d.insert(d.end(), {1.0, u[p], v[p], y[p]});
    }
    return d;
  }
  // Plain sum of squares, without taking off the mean, over positions 3..6: 1.21 + 2.25 + 0 + 0.49
  // = 3.95.
  double syy_check() const {
    double s = 0.0;
    for (int p = first_check - 1; p < last_check; ++p) {
      s += y[p] * y[p];
    }
    return s;
  }
};

// The tables of a run with m = 3; the pair is scored for (r, i) = (2, 3).
struct tables {
  static constexpr int m = 3;
  static constexpr int r = 2;
  static constexpr int i = 3;
  double best_crit[m * m];
  int best_partner[m * m];
  // 99 marks entries that sel1 must leave alone. The scored entry, index 1 + 3 * 2 = 7, starts at
  // -2.0 with partner 0; finding these values afterwards means that nothing was recorded.
  tables() {
    for (int k = 0; k < m * m; ++k) {
      best_crit[k] = 99.0;
      best_partner[k] = 99;
    }
    crit() = -2.0;
    partner() = 0;
  }
  double& crit() { return best_crit[(r - 1) + m * (i - 1)]; }
  int& partner() { return best_partner[(r - 1) + m * (i - 1)]; }
  // Every other entry keeps its sentinel.
  bool others_untouched() const {
    for (int k = 0; k < m * m; ++k) {
      if (k != (r - 1) + m * (i - 1) &&
          (best_crit[k] != 99.0 || best_partner[k] != 99)) {
        return false;
      }
    }
    return true;
  }
};

// The coefficient vectors come by value, so the appended element never reaches the shared
// constants. The design is rebuilt on each call, which lets a test change u or y of its sample
// beforehand; syy_check is the caller's to keep in step.
void score(tables& t, const sample& s, int j, int criterion,
           std::vector<double> b_a, std::vector<double> b_b, double syy_check) {
  b_a.push_back(123.0);  // residual element: never looked at
  b_b.push_back(123.0);
  const std::vector<double> d = s.design();
  sel1(tables::r, tables::i, j, {b_a.data(), lp1}, {b_b.data(), lp1},
       {d.data(), lp1, n}, {t.best_crit, tables::m, tables::m}, l, lp1, n,
       tables::m, first_check, last_check, syy_check, criterion,
       {t.best_partner, tables::m, tables::m});
}

// The two fits give the model values 0.5 + u + 0.25v and 0.25 + u + 0.5v; at position 3 these are
// 1.125 and 1.0.
const std::vector<double> b_train{0.5, 1.0, 0.25};
const std::vector<double> b_check{0.25, 1.0, 0.5};

TEST(Sel1, the_eight_criteria) {
  struct row {
    int criterion;
    double expected;
    const char* description;
  };
  // r_A is the sum of y times the model, 4.14375, over the root of 3.95 * 4.957, about 0.93645.
  // For r_B, E = 0.6195 is the squared error and D = 1.2275 the squares of y about its checking
  // mean 0.825, so the root of 1 - E/D is about 0.7038. The comparisons are exact, so a change in
  // rounding or summation order can fail them.
  static const row rows[] = {
      {1, 0x1.df7641bfd4329p-1, "r_A, denominator rounded to single"},
      {2, 0x1.68545b1835efcp-1, "r_B, 1 - E/D rounded to single"},
      {3, 0x1.faa1c4a92adf5p-2, "c_out over positions 1..6"},
      {4, 0x1.e79e79e79e79ep-2, "c_coef = 2.5 / 5.25"},
      {5, 0x1.fc4833e9472e4p-1, "r_A - r_A^2/2 + c_out"},
      {6, 0x1.f2c68e8880fb9p-1, "r_A - r_A^2/2 + c_coef"},
      {7, 0x1.e6d9e66ccb5f6p-1, "r_B - r_B^2/2 + c_out"},
      {8, 0x1.dd58410c052cbp-1, "r_B - r_B^2/2 + c_coef"},
  };
  const sample s;
  EXPECT_EQ(s.syy_check(), 0x1.f999999999999p+1);
  for (const row& c : rows) {
    tables t;
    score(t, s, 2, c.criterion, b_train, b_check, s.syy_check());
    EXPECT_EQ(t.crit(), c.expected) << c.description;
    EXPECT_EQ(t.partner(), 2) << c.description;
    EXPECT_TRUE(t.others_untouched()) << c.description;
  }
}

TEST(Sel1, negative_r_b_is_the_signed_root) {
  const sample s;
  tables t;
  // yhat = 1.5 on the checking sample: v = fl32(1 - 3.05/1.2275) < 0
  score(t, s, 1, 2, {1.5, 0.0, 0.0}, {}, s.syy_check());
  EXPECT_EQ(t.crit(), -0x1.37ef26ee0255ap+0);
  EXPECT_EQ(t.partner(), 1);
  // yhat = 5: r_B = -7.54 is below -2.0 and is not recorded
  tables t2;
  score(t2, s, 1, 2, {5.0, 0.0, 0.0}, {}, s.syy_check());
  EXPECT_EQ(t2.crit(), -2.0);
  EXPECT_EQ(t2.partner(), 0);
}

TEST(Sel1, degenerate_fits_are_not_scored) {
  struct row {
    int criterion;
    std::vector<double> b_a;
    std::vector<double> b_b;
    bool scored;
    const char* description;
  };
  // The all-zero test looks at the coefficients themselves: -0.0 counts as zero, while 1e-300
  // counts as nonzero although its square underflows to 0.
  static const row rows[] = {
      {1, {0.0, 0.0, 0.0}, b_check, false, "training fit all zero"},
      {4, b_train, {0.0, -0.0, 0.0}, false, "checking fit all zero"},
      {1,
       b_train,
       {0.0, 0.0, 0.0},
       true,
       "criterion 1 does not look at the checking fit"},
      {2,
       b_train,
       {0.0, 0.0, 0.0},
       true,
       "criterion 2 does not look at the checking fit"},
      {3, {0.0, 0.0, 1e-300}, b_check, true, "one nonzero coefficient"},
  };
  const sample s;
  for (const row& c : rows) {
    tables t;
    score(t, s, 2, c.criterion, c.b_a, c.b_b, s.syy_check());
    EXPECT_EQ(t.partner(), c.scored ? 2 : 0) << c.description;
    if (!c.scored) {
      EXPECT_EQ(t.crit(), -2.0) << c.description;
    }
  }
}

// An equal value does not replace the record, so the order in which pairs are scored decides
// between ties: partner 1 comes first and stays.
TEST(Sel1, ties_keep_the_earlier_partner) {
  const sample s;
  tables t;
  score(t, s, 1, 6, b_train, b_check, s.syy_check());
  const double first = t.crit();
  score(t, s, 2, 6, b_train, b_check, s.syy_check());
  EXPECT_EQ(t.crit(), first);
  EXPECT_EQ(t.partner(), 1);
  // A worse pair changes nothing, a better one replaces the record.
  score(t, s, 3, 6, {2.0, 0.0, 0.0}, b_check, s.syy_check());  // 0.5797
  EXPECT_EQ(t.crit(), first);
  EXPECT_EQ(t.partner(), 1);
  // With both fits equal, c_coef reaches 0.5; the r_A part adds about 0.4964.
  score(t, s, 3, 6, b_check, b_check, s.syy_check());  // 0.9964
  EXPECT_EQ(t.crit(), 0.9963986998788358);
  EXPECT_EQ(t.partner(), 3);
}

// Here the coefficients are not all zero, so the check for degenerate fits does not apply; the
// criterion itself comes out as 0/0, infinite or NaN. The record must stay as it was, even for
// +inf, which a bare comparison with -2.0 would accept.
TEST(Sel1, undefined_criterion_is_not_scored) {
  struct row {
    int criterion;
    bool zero_y_on_check;  // y = 0 at the checking positions
    bool zero_u_in_fits;   // u = 0 at positions 1..6
    std::vector<double> b_a;
    std::vector<double> b_b;
    const char* description;
    bool huge_y = false;  // y = 1e300 on the checking sample, syy_check 1
  };
  static const row rows[] = {
      {1, true, false, b_train, b_check, "r_A: syy_check*S2 = 0"},
      {2, true, false, b_train, b_check, "r_B: D = 0"},
      {5, true, false, b_train, b_check, "r_A part of criterion 5"},
      {8, true, false, b_train, b_check, "r_B part of criterion 8"},
      {1,
       false,
       true,
       {0.0, 1.0, 0.0},
       b_check,
       "r_A: S2 = 0, the model is 0 on the checking sample"},
      {3, false, true, {0.0, 1.0, 0.0}, {0.0, 2.0, 0.0}, "c_out: P = 0"},
      {4,
       false,
       false,
       {1e-200, 0.0, 0.0},
       {1e-200, 0.0, 0.0},
       "c_coef: P underflows to 0"},
      {3,
       false,
       false,
       {1e200, 0.0, 0.0},
       {1e200, 0.0, 0.0},
       "c_out: P and R overflow, the value is NaN"},
      {1,
       false,
       false,
       {1e10, 0.0, 0.0},
       b_check,
       "r_A: S1 overflows, r_A = +inf",
       true},
  };
  for (const row& c : rows) {
    sample s;
    if (c.zero_y_on_check) {
      for (int p = first_check - 1; p < last_check; ++p) {
        s.y[p] = 0.0;
      }
    }
    if (c.zero_u_in_fits) {
      // Only positions 1..6 are cleared. Point 7 keeps u = 9, so a sum that ran on into the
      // examination sample would no longer be 0.
      for (int p = 0; p < last_check; ++p) {
        s.u[p] = 0.0;
      }
    }
    // Taken after y may have been zeroed, so that syy_check is 0 in those cases.
    double syy = s.syy_check();
    if (c.huge_y) {
      for (int p = first_check - 1; p < last_check; ++p) {
        s.y[p] = 1e300;
      }
      // The true sum of squares would overflow at y = 1e300. With 1, syy_check*S2 is 4e20, well
      // inside the single range, so S1 alone becomes infinite and the case is not a fatal one.
      syy = 1.0;
    }
    tables t;
    score(t, s, 2, c.criterion, c.b_a, c.b_b, syy);
    EXPECT_EQ(t.crit(), -2.0) << c.description;
    EXPECT_EQ(t.partner(), 0) << c.description;
  }
}

// Unlike an undefined value, which is passed over, a finite double too large for single raises
// fatal_error. With the model at 1e30, S2 is 4e60, far beyond 2^128, about 3.4e38; E/D is of the
// same order.
TEST(Sel1, single_precision_overflow_is_fatal) {
  struct row {
    int criterion;
    std::vector<double> b_a;
    const char* description;
  };
  static const row rows[] = {
      {1, {1e30, 0.0, 0.0}, "r_A: syy_check * S2 beyond 2^128"},
      {2, {1e30, 0.0, 0.0}, "r_B: 1 - E/D beyond -2^128"},
  };
  const sample s;
  for (const row& c : rows) {
    tables t;
    try {
      score(t, s, 2, c.criterion, c.b_a, b_check, s.syy_check());
      ADD_FAILURE() << c.description << ": no error";
    } catch (const fatal_error& e) {
      EXPECT_EQ(e.status(), exit_fp_overflow) << c.description;
    }
    // The error must come before the record is touched.
    EXPECT_EQ(t.partner(), 0) << c.description;
  }
}

// What each criterion is made of, the one decoding that sel1, the pair lanes
// and the run sequence share.
TEST(Sel1, criterion_needs_of_each_criterion) {
  struct row {
    int criterion;
    bool corr_a, corr_b, agree_out, agree_coef, check_fit, train_outputs;
  };
  // The checking fit is needed exactly when one of the two agreement parts is present. The
  // training outputs are needed by each scoring criterion but 4, which compares coefficients
  // alone. Numbers outside 1..8 need nothing and do not score.
  const row rows[] = {
      {0, false, false, false, false, false, false},
      {1, true, false, false, false, false, true},
      {2, false, true, false, false, false, true},
      {3, false, false, true, false, true, true},
      {4, false, false, false, true, true, false},
      {5, true, false, true, false, true, true},
      {6, true, false, false, true, true, true},
      {7, false, true, true, false, true, true},
      {8, false, true, false, true, true, true},
      {9, false, false, false, false, false, false},
      {-1, false, false, false, false, false, false},
  };
  for (const row& r : rows) {
    const criterion_needs n = needs_of_criterion(r.criterion);
    EXPECT_EQ(n.corr_a, r.corr_a) << r.criterion;
    EXPECT_EQ(n.corr_b, r.corr_b) << r.criterion;
    EXPECT_EQ(n.agree_out, r.agree_out) << r.criterion;
    EXPECT_EQ(n.agree_coef, r.agree_coef) << r.criterion;
    EXPECT_EQ(n.check_fit(), r.check_fit) << r.criterion;
    EXPECT_EQ(n.train_outputs(), r.train_outputs) << r.criterion;
    EXPECT_EQ(n.scores(), r.criterion >= 1 && r.criterion <= 8) << r.criterion;
  }
}

}  // namespace
}  // namespace kerun2
