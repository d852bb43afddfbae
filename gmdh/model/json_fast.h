// A quick reader of the plain JSON that gmdh writes (model.json): the same
// tree as nlohmann::json::parse, or nothing when the text holds anything it
// does not read with certainty (then json::parse reads it, errors included).
#ifndef GMDH_MODEL_JSON_FAST_H
#define GMDH_MODEL_JSON_FAST_H

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace gmdh {

// The value of `text` as json::parse gives it (the same value types, keys
// and order), or nullopt for escapes, bytes outside printable ASCII in
// strings, duplicate keys, nesting deeper than 100, integers beyond 64 bits,
// reals that are not normal finite doubles, and every text that is not JSON.
std::optional<nlohmann::json> parse_json_fast(std::string_view text);

}  // namespace gmdh

#endif
