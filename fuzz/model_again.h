// A model written as version 3 (model.json and points.npy, the deck's
// values standing for ftn2) and read back must give the same files again.
#ifndef FUZZ_MODEL_AGAIN_H
#define FUZZ_MODEL_AGAIN_H

#include <optional>
#include <string_view>

#include "fuzz_checks.h"
#include "model.h"
#include "points_file.h"

namespace fuzz_checks {

inline void check_written_again(const gmdh::model& m) {
  const gmdh::model_texts texts = gmdh::model_file_texts(m);
  gmdh::model_companions files;
  files.files =
      [&](std::string_view name) -> std::optional<gmdh::companion_file> {
    if (name != gmdh::points_file) return std::nullopt;
    return gmdh::companion_file{texts.points, "again/points.npy"};
  };
  files.deck = &m.run.deck_columns;
  const gmdh::model again =
      gmdh::parse_model_json(texts.json, "again/model.json", files);
  const gmdh::model_texts written = gmdh::model_file_texts(again);
  check(written.json == texts.json && written.points == texts.points);
}

}  // namespace fuzz_checks

#endif
