// The analysis parts of the report page from a run's model: points outside
// the fitted range, residual plots, the tree of the final model, the
// baselines.
#ifndef GMDH_COMMANDS_REPORT_ANALYSIS_H
#define GMDH_COMMANDS_REPORT_ANALYSIS_H

#include <vector>

#include "html.h"
#include "model.h"
#include "svg.h"

namespace gmdh {

// Marks the examination points with a used argument outside the fitted
// range (pts: one per deck point, in deck order) and names the arguments in
// their titles.
void mark_outside(const model& m, std::vector<svg::scatter_point>& pts);

// The residual plots, the tree, the arguments used and the baselines (pts
// as marked by mark_outside).
html::analysis_content analysis(const model& m,
                                const std::vector<svg::scatter_point>& pts);

}  // namespace gmdh

#endif
