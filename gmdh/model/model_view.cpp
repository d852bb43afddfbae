/*
 * Gathers what readers of a model show: title, column names and, per kept variable, its scale and
 * ranges in table units. The kept list is either complete or empty, so a reader tests it for
 * emptiness before using it.
 */
#include "model_view.h"

#include <algorithm>

#include "cp866.h"
#include "deck_units.h"
#include "fit_notes.h"

namespace gmdh {

namespace {

// The deck's title (CP866) as UTF-8, without the blanks around it.
std::string title_text(const model& m) {
  const std::string t = dosfile::cp866_to_utf8(m.run.title);
  const auto last = t.find_last_not_of(' ');
  // An empty or all-blank title ends here, so the search for the first character below cannot
  // fail.
  if (last == std::string::npos) return {};
  const auto first = t.find_first_not_of(' ');
  return t.substr(first, last + 1 - first);
}

}  // namespace

model_view make_model_view(const model& m) {
  model_view v;
  v.title = title_text(m);
  const int columns =
      std::max(m.run.deck_mp1, static_cast<int>(m.columns.size()));
  for (int c = 1; c <= columns; ++c)
    v.column_names.push_back(column_name(m, c));
  const auto& r = m.run;
  // Without one range per kept variable the view still carries its title and column names.
  if (r.kept_mp1 < 1 || static_cast<int>(r.ranges.size()) != r.kept_mp1 ||
      static_cast<int>(r.kept_columns.size()) < r.kept_mp1)
    return v;
  for (int k = 1; k <= r.kept_mp1; ++k) {
    view_variable x;
    x.deck_column = kept_column(m, k);
    if (x.deck_column < 1 ||
        x.deck_column > static_cast<int>(m.columns.size())) {
      // One column number out of bounds discards the variables already added, since a partial list
      // would shift the positions 1..kept_mp1.
      v.kept.clear();
      return v;
    }
    x.name = column_name(m, x.deck_column);
    x.scale = m.columns[static_cast<std::size_t>(x.deck_column - 1)].scale;
    const auto& g = r.ranges[static_cast<std::size_t>(k - 1)];
    x.minimum = to_user_units(g.minimum, x.scale);
    x.range = to_user_units(g.range, x.scale);
    const value_range judged = raw_value_range(m, k);
    x.deck_low = judged.minimum;
    x.deck_high = judged.maximum;
    x.fitted_low = to_user_units(judged.minimum, x.scale);
    x.fitted_high = to_user_units(judged.maximum, x.scale);
    v.kept.push_back(x);
  }
  return v;
}

}  // namespace gmdh
