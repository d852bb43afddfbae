// The six-character rendering as the search over candidate texts that the
// workbench's direct rendering replaced; kept as the reference it is
// compared with.
#ifndef TESTS_UNIT_GMDH_RENDER6_REFERENCE_H
#define TESTS_UNIT_GMDH_RENDER6_REFERENCE_H

#include <string>

namespace render6_reference {

// The same contract as gmdh::render6.
std::string render6(double v);

}  // namespace render6_reference

#endif
