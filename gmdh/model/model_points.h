// What a model of version 3 keeps outside model.json: the values per point
// in the run's points.npy (points_file.h), the deck's values in its ftn2,
// and what follows from them (the samples from the point order).
#ifndef GMDH_MODEL_MODEL_POINTS_H
#define GMDH_MODEL_MODEL_POINTS_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "model.h"
#include "points_file.h"

namespace gmdh {

// Where the table's own values of deck column k (1-based) are kept: "none"
// (the model has none), "deck" (they are the deck's values in the user's
// units, bit for bit) or "points" (the block table_values_KK).
const char* table_values_place(const model& m, int deck_column);

// The name of the block of deck column k's table values: table_values_07.
std::string table_values_block(int deck_column);

// The points file of a model written to `put`; its blocks' counts by name
// go to `counts` when given.
points_stamp write_model_points(
    const model& m, const std::function<void(std::string_view)>& put,
    std::map<std::string, std::size_t>* counts = nullptr);

// The blocks a model.json of version 3 states (name and count), checked
// against the file's header and read into the model: the point order and
// the samples, the model's values, the table's rows and row names, the
// dropped rows, the tuning's folds and the table's values where they are
// kept.  `places` gives each deck column's table_values_place.  Throws
// input_error: where the two disagree naming model.json (`json_file`) and
// the points file, where a value is out of place the points file.
void take_model_points(model& m, const points_view& file,
                       const std::map<std::string, std::size_t>& stated,
                       const std::vector<std::string>& places,
                       const std::string& json_file);

// The deck's values of every column from the run's deck ftn2 (`shown` in
// messages), read by the engine's own field reader; the deck's counts and
// names must be the model's (else model.json, `json_file`, is refused,
// naming the deck).  Throws input_error.
void read_deck_values(model& m, std::string_view ftn2, const std::string& shown,
                      const std::string& json_file);

// The table's values of the columns whose place is "deck", from the deck's
// values.
void take_deck_table_values(model& m, const std::vector<std::string>& places);

}  // namespace gmdh

#endif
