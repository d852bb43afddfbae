// model.json as the tree-based writer wrote it, for the tests to compare
// the file with.
#ifndef TESTS_UNIT_GMDH_MODEL_JSON_REFERENCE_H
#define TESTS_UNIT_GMDH_MODEL_JSON_REFERENCE_H

#include <string>

#include "model.h"

namespace testing_support {

std::string reference_model_json(const gmdh::model& m);

}  // namespace testing_support

#endif
