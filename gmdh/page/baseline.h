// The baselines the page sets beside the model: the mean of the training
// and checking outputs, and the least-squares linear fit in all arguments
// on the same points; root-mean-square error and R² of each on every sample.
#ifndef GMDH_PAGE_BASELINE_H
#define GMDH_PAGE_BASELINE_H

#include <array>
#include <string>
#include <vector>

#include "svg.h"

namespace gmdh::baseline {

// Figures of one predictor on one sample.  R² = 1 - Σ(y - ŷ)² / Σ(y - ȳ)²
// with ȳ the mean of that sample's outputs; NaN when the sample has fewer
// than two points or its outputs are all equal.
struct figures {
  int points = 0;
  double rmse = 0;
  double r2 = 0;
};
using by_sample = std::array<figures, 3>;  // training, checking, examination

struct comparison {
  by_sample model, mean;
  bool has_linear = false;
  std::string no_linear;  // why there is no linear fit
  by_sample linear;
  std::vector<double>
      coefficients;  // the linear fit: constant, then one per argument
};

// y: the measured outputs, model: the model's, x[k]: argument k, in: the
// sample of each point (all of one length).
comparison compare(const std::vector<double>& y,
                   const std::vector<double>& model,
                   const std::vector<std::vector<double>>& x,
                   const std::vector<svg::sample>& in);

// Figures of predictions `p` against `y` per sample.
by_sample score(const std::vector<double>& y, const std::vector<double>& p,
                const std::vector<svg::sample>& in);

}  // namespace gmdh::baseline

#endif
