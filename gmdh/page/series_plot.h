// The page's plot of a series: the measured values and the model's by row,
// the examination rows marked, and the fan of the forecast past the end.
#ifndef GMDH_PAGE_SERIES_PLOT_H
#define GMDH_PAGE_SERIES_PLOT_H

#include <string>
#include <vector>

#include "svg.h"

namespace gmdh::svg {

struct series_point {
  double measured = 0;
  double model = 0;
  sample in = sample::training;
  std::string label;  // its tooltip (UTF-8)
};

struct fan_step {
  double forecast = 0;
  double lower80 = 0, upper80 = 0;
  double lower95 = 0, upper95 = 0;
};

// The points in the table's order, then the fan's steps after the last of
// them.  Values that are not finite are left out of the scale.  The fan is a
// polygon each (class fan95, fan80) under the forecast's line (class
// forecast, a point a step); the examination rows are rings of class
// exam-point.
std::string series_plot(const std::vector<series_point>& points,
                        const std::vector<fan_step>& fan,
                        const std::string& y_title);

}  // namespace gmdh::svg

#endif
