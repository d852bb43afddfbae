// A model's text columns: the indicators a fit made of them taken into the
// model, model.json's "categories" written and read, and a text cell of a
// new point read as its indicators' values.
//
// "categories": one object per text column, in deck order of its
// indicators: {"column": NAME, "indicators": [deck column numbers, one per
// level but the reference, in the order of "levels"], "levels": [every
// level the fit saw, byte order], "reference": LEVEL, "table_column": N}.
#ifndef GMDH_MODEL_MODEL_CATEGORIES_H
#define GMDH_MODEL_MODEL_CATEGORIES_H

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "categories.h"
#include "model.h"

namespace gmdh {

// The model made of a table whose names beyond tc.own_columns are the
// indicators' (take_text_columns): table_columns cut to the table's own,
// each indicator column told its text column and level.
void take_categories(model& md, const text_columns& tc);

// The value of "categories" as JSON text.
std::string categories_json(const model& md);
// model.json's "categories", where there is one, checked against the deck
// columns; throws input_error naming `file`.
void read_categories(const nlohmann::json& j, model& md,
                     const std::string& file);

// The value of deck column `c` (an indicator, 1-based) at a point whose
// text column holds `cell` (trimmed): 1 or 0; `seen` is false when the fit
// never saw the level.
double indicator_value(const model& md, int c, std::string_view cell,
                       bool& seen);

// An indicator's symbol in an equation, "[cut = Ideal]", for deck column
// `c` (1-based); empty for a column that is no indicator.
std::string indicator_symbol(const model& md, int c);

// Whether `level` is among the levels of category k.
bool known_level(const model_category& k, std::string_view level);

}  // namespace gmdh

#endif
