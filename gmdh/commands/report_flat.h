// The page of a run of combi or multi: the search in the summary, the
// polynomial as the final model, the best criterion by number of terms.
#ifndef GMDH_COMMANDS_REPORT_FLAT_H
#define GMDH_COMMANDS_REPORT_FLAT_H

#include "html.h"
#include "model.h"

namespace gmdh {

// The summary's lines on the algorithm and the criterion (before the
// samples' and the tuning's).
void flat_summary_terms(const model& m, html::report_content& c);
// The final model, its errors, its equation and the criterion plot.
void flat_result(const model& m, html::report_content& c);

}  // namespace gmdh

#endif
