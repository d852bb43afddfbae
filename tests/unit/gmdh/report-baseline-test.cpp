// The baselines of the report page and the analysis drawings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "baseline.h"
#include "svg.h"

namespace {

using gmdh::svg::sample;

// A noise-free linear law must come back as its own coefficients, constant first and then one per
// argument in the order passed. The model column is held a known distance from y, so its errors
// can be stated without running a search.
TEST(Baseline, LinearLawIsFoundExactlyAndTheMeanScoresZeroOnItsOwnPoints) {
  // y = 1 + 2 a - 3 b on 12 points, the last 3 for examination.
  std::vector<double> a, b, y, model;
  std::vector<sample> in;
  for (int p = 0; p < 12; ++p) {
    // The wraps at 5 and at 4 keep a and b from being linear in each other: p = 0, 1, 2 gives a =
    // 0, 1.5, 3 and b = -1, 2, 1, hence y = 4, -2, 4.
    a.push_back(p % 5 + 0.5 * p);
    b.push_back((p * 7) % 4 - 1.0);
    y.push_back(1 + 2 * a.back() - 3 * b.back());
    // Every residual is 0.5 in size with alternating sign, so the rmse is 0.5 in whichever sample
    // a point falls.
    model.push_back(y.back() + (p % 2 ? 0.5 : -0.5));
    in.push_back(p < 6   ? sample::training
                 : p < 9 ? sample::checking
                         : sample::examination);
  }
  const auto c = gmdh::baseline::compare(y, model, {a, b}, in);
  ASSERT_TRUE(c.has_linear);
  ASSERT_EQ(c.coefficients.size(), 3u);
  EXPECT_NEAR(c.coefficients[0], 1, 1e-12);
  EXPECT_NEAR(c.coefficients[1], 2, 1e-12);
  EXPECT_NEAR(c.coefficients[2], -3, 1e-12);
  for (const auto& f : c.linear) {
    EXPECT_NEAR(f.rmse, 0, 1e-12);
    EXPECT_NEAR(f.r2, 1, 1e-12);
  }
  for (const auto& f : c.model) EXPECT_DOUBLE_EQ(f.rmse, 0.5);
  EXPECT_EQ(c.model[0].points, 6);
  EXPECT_EQ(c.model[1].points, 3);
  EXPECT_EQ(c.model[2].points, 3);
  // The mean of training and checking outputs: its residuals there sum to 0.
  double sum = 0, sq = 0;
  for (int p = 0; p < 9; ++p) sum += y[p];
  for (int p = 0; p < 9; ++p) sq += (y[p] - sum / 9) * (y[p] - sum / 9);
  const double rms_tc = std::sqrt(sq / 9);
  // Mean squares are pooled by point count, 6 and 3, because rmse values of unequal samples cannot
  // be averaged directly.
  const double rms = std::sqrt((6 * c.mean[0].rmse * c.mean[0].rmse +
                                3 * c.mean[1].rmse * c.mean[1].rmse) /
                               9);
  EXPECT_NEAR(rms, rms_tc, 1e-12);
}

// Both refusals must leave has_linear false and give their reason in no_linear. In the first,
// three points lie outside the examination sample, just as many as the coefficients of a constant
// and two arguments.
TEST(Baseline, NoLinearFitWithoutEnoughPointsOrWithDependentArguments) {
  const std::vector<sample> in{sample::training, sample::training,
                               sample::checking, sample::examination};
  const std::vector<double> y{1, 2, 3, 4};
  auto c = gmdh::baseline::compare(y, y, {{1, 2, 3, 4}, {5, 1, 2, 0}}, in);
  EXPECT_FALSE(c.has_linear);
  EXPECT_NE(c.no_linear.find("no more"), std::string::npos);
  // Six points are enough for three coefficients, so only the second argument, twice the first,
  // can cause this refusal.
  const std::vector<sample> in6(6, sample::training);
  const std::vector<double> y6{1, 3, 2, 5, 4, 6};
  c = gmdh::baseline::compare(y6, y6,
                              {{1, 2, 3, 4, 5, 6}, {2, 4, 6, 8, 10, 12}}, in6);
  EXPECT_FALSE(c.has_linear);
  EXPECT_NE(c.no_linear.find("linearly dependent"), std::string::npos);
}

TEST(AnalysisDrawings, EveryPointAndNodeDrawnAndNamesEscaped) {
  std::vector<gmdh::svg::residual_point> pts;
  for (int k = 0; k < 7; ++k) {
    gmdh::svg::residual_point p;
    p.x = k;
    // Residuals cycle through -1, 0 and 1, so points fall below, on and above the zero line.
    p.residual = k % 3 - 1.0;
    p.in = static_cast<sample>(k % 3);
    p.outside = k == 5;
    p.label = "row <" + std::to_string(k) + ">";
    pts.push_back(p);
  }
  const std::string plot =
      gmdh::svg::residual_plot(pts, "x", "residual", "by-row");
  std::size_t points = 0, rings = 0;
  for (std::size_t at = plot.find(" data-sample="); at != std::string::npos;
       at = plot.find(" data-sample=", at + 1))
    ++points;
  for (std::size_t at = plot.find("class=\"outside-ring\"");
       at != std::string::npos;
       at = plot.find("class=\"outside-ring\"", at + 1))
    ++rings;
  EXPECT_EQ(points, 7u);
  EXPECT_EQ(rings, 1u);
  EXPECT_NE(plot.find("class=\"zero\""), std::string::npos);
  EXPECT_EQ(plot.find("row <"), std::string::npos);

  // The index lists name positions in this vector: z1_1 is built from nodes 0 and 1, and y from
  // node 2.
  std::vector<gmdh::svg::tree_node> nodes{
      {"a<b", "", 0, {}, false},
      {"t&c", "", 0, {}, false},
      {"z1_1", "z1_1 = 1 + 2*\"a<b\"", 1, {0, 1}, false},
      {"y", "y = z1_1", 2, {2}, true}};
  const std::string tree = gmdh::svg::model_tree(nodes);
  std::size_t drawn = 0;
  for (std::size_t at = tree.find(" data-layer="); at != std::string::npos;
       at = tree.find(" data-layer=", at + 1))
    ++drawn;
  EXPECT_EQ(drawn, 4u);
  EXPECT_NE(tree.find("class=\"node final\" data-layer=\"2\""),
            std::string::npos);
  // The raw name also stands inside the equation of z1_1, so both the names and the equations have
  // to be escaped.
  EXPECT_EQ(tree.find("a<b"), std::string::npos);
  EXPECT_NE(tree.find("a&lt;b"), std::string::npos);
}

}  // namespace
