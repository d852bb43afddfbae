// A quick reader of the plain JSON that gmdh writes (model.json): the same
// tree as nlohmann::json::parse, or nothing when the text holds anything it
// does not read with certainty (then json::parse reads it, errors included).
#ifndef GMDH_MODEL_JSON_FAST_H
#define GMDH_MODEL_JSON_FAST_H

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace gmdh {

// The deepest nesting of arrays and objects a model.json may have (gmdh
// writes four levels): deeper text is refused before a tree is built.
inline constexpr int max_json_depth = 64;

// The value of `text` as json::parse gives it (the same value types, keys
// and order), or nullopt for escapes, bytes outside printable ASCII in
// strings, duplicate keys, nesting deeper than max_json_depth, integers
// beyond 64 bits, reals that are not normal finite doubles, and every text
// that is not JSON.
std::optional<nlohmann::json> parse_json_fast(std::string_view text);

// The value of `text` as json::parse gives it, its errors thrown as
// json::parse throws them; nullopt, without a tree built deeper, for text
// nested deeper than max_json_depth (memory then stays within a small
// multiple of the text).
std::optional<nlohmann::json> parse_json_bounded(std::string_view text);

}  // namespace gmdh

#endif
