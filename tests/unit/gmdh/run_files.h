// A run directory's files that a model.json of version 3 is read with, for
// the tests that read a run's model.json themselves.
#ifndef TESTS_UNIT_GMDH_RUN_FILES_H
#define TESTS_UNIT_GMDH_RUN_FILES_H

#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "model.h"

namespace testing_support {

// The companions of the model.json in `dir` (its points.npy and ftn2), read
// now; a file the directory lacks is missing.
inline gmdh::model_companions dir_companions(const std::string& dir) {
  auto files = std::make_shared<std::map<std::string, std::string>>();
  for (const char* name : {"points.npy", "ftn2"}) {
    std::ifstream in{dir + "/" + name, std::ios::binary};
    if (!in) continue;
    std::ostringstream s;
    s << in.rdbuf();
    (*files)[name] = s.str();
  }
  gmdh::model_companions c;
  c.files = [files, dir](
                std::string_view name) -> std::optional<gmdh::companion_file> {
    const auto it = files->find(std::string{name});
    if (it == files->end()) return std::nullopt;
    return gmdh::companion_file{it->second, dir + "/" + it->first};
  };
  return c;
}

}  // namespace testing_support

#endif
