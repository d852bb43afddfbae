// The model as its readers take it, made once here: texts in UTF-8 and the
// ranges in the table's units, so that the equations, the exports, the page
// and predict neither decode the deck's CP866 nor convert units themselves.
#ifndef GMDH_MODEL_MODEL_VIEW_H
#define GMDH_MODEL_MODEL_VIEW_H

#include <string>
#include <vector>

#include "model.h"

namespace gmdh {

// A kept variable (an argument, or the output last).
struct view_variable {
  int deck_column = 0;
  std::string name;  // UTF-8 (column_name)
  int scale = 0;     // user value = deck value * 10^scale
  // The engine's normalisation in the table's units: user value =
  // minimum + range * normalised value.
  double minimum = 0, range = 1;
  // The fitted range a value is judged by (raw_value_range) in deck units,
  // as an unrounded value is judged, and in the table's units, as it is
  // shown.
  double deck_low = 0, deck_high = 0;
  double fitted_low = 0, fitted_high = 0;
};

struct model_view {
  std::string title;  // the deck's title in UTF-8, trimmed
  // Deck columns 1..deck_mp1 (and any further column the model describes),
  // UTF-8.
  std::vector<std::string> column_names;
  std::vector<view_variable> kept;  // kept variables 1..kept_mp1
                                    // (empty without their ranges)
};

model_view make_model_view(const model& m);

}  // namespace gmdh

#endif
