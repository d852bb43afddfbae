// The page of a run of the original programs made from its report ftn6
// alone.
#ifndef GMDH_PAGE_REPORT_FTN6_PAGE_H
#define GMDH_PAGE_REPORT_FTN6_PAGE_H

#include <string>

#include "html.h"

namespace gmdh {

// The page of a run of the original programs with neither model.json nor
// ftn2 (or whose model cannot be rebuilt, `why` saying why): what ftn6 holds
// (its numbers as printed, five significant digits), and what the page
// cannot show without the model.
html::report_content report_from_ftn6(const std::string& run_dir,
                                      const std::string& ftn6,
                                      const std::string& why = {});

}  // namespace gmdh

#endif
