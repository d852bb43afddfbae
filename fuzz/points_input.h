// The input of the points fuzz target: a points file alone (bytes starting
// with the .npy magic), or a run's model.json, a NUL, its deck ftn2, a NUL
// and its points.npy.  model.json's record of the points file (its bytes
// and checksum, and its blocks when it states none) is made the file's, so
// that fuzzing reaches what follows the checksum.
#ifndef FUZZ_POINTS_INPUT_H
#define FUZZ_POINTS_INPUT_H

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "model.h"
#include "points_file.h"
#include "table.h"

namespace points_input {

struct parts {
  bool points_only = true;
  std::string json;
  std::string_view ftn2, points;
};

inline parts split(std::string_view bytes) {
  parts p;
  p.points = bytes;
  if (bytes.substr(0, 6) == "\x93NUMPY") return p;
  const auto a = bytes.find('\0');
  if (a == std::string_view::npos) return p;
  const auto b = bytes.find('\0', a + 1);
  if (b == std::string_view::npos) return p;
  p.points_only = false;
  p.ftn2 = bytes.substr(a + 1, b - a - 1);
  p.points = bytes.substr(b + 1);
  const auto j = nlohmann::json::parse(bytes.substr(0, a), nullptr, false);
  if (j.is_discarded()) {
    p.json = std::string{bytes.substr(0, a)};
    return p;
  }
  nlohmann::json k = j;
  if (k.is_object() && k.contains("points") && k["points"].is_object()) {
    nlohmann::json& r = k["points"];
    char sum[17];
    std::snprintf(
        sum, sizeof sum, "%016llx",
        static_cast<unsigned long long>(gmdh::points_checksum(p.points)));
    r["checksum"] = sum;
    r["bytes"] = p.points.size();
    if (r.contains("blocks") && r["blocks"].is_object() &&
        r["blocks"].empty()) {
      try {
        const gmdh::points_view v{p.points, "points.npy"};
        for (const auto& blk : v.blocks()) r["blocks"][blk.name] = blk.count;
      } catch (const gmdh::input_error&) {
      }
    }
  }
  p.json = k.dump(1);
  return p;
}

// The model of a split input of model.json, ftn2 and points.npy; throws
// input_error.
inline gmdh::model read_model(const parts& p) {
  gmdh::model_companions c;
  c.files = [&](std::string_view name) -> std::optional<gmdh::companion_file> {
    if (name == gmdh::points_file)
      return gmdh::companion_file{std::string{p.points}, "run/points.npy"};
    if (name == "ftn2")
      return gmdh::companion_file{std::string{p.ftn2}, "run/ftn2"};
    return std::nullopt;
  };
  return gmdh::parse_model_json(p.json, "run/model.json", c);
}

}  // namespace points_input

#endif
