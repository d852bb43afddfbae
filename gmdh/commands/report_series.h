// The report page's part on a series fitted with --lags: the series, the
// model's values, the examination rows and the fan of the next steps.
#ifndef GMDH_COMMANDS_REPORT_SERIES_H
#define GMDH_COMMANDS_REPORT_SERIES_H

#include <string>

#include "html.h"
#include "model.h"

namespace gmdh {

// Adds the plot to `c` for a model of a series (steps 0: one period, else
// 10); a note to c.missing when the fan cannot be drawn.
void add_series_plot(html::report_content& c, const model& m, int steps);

// How the options of a series were tuned, for the page's tuning section.
std::string series_tuning_text(const tuning& t);

}  // namespace gmdh

#endif
