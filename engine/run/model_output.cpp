#include "model_output.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "design.h"
#include "fixed_terms.h"
#include "isa.h"
#include "normalise.h"
#include "result_output.h"
#include "shared_data.h"
#include "unit_groups.h"

namespace kerun2 {

namespace {

constexpr double none = std::numeric_limits<double>::quiet_NaN();

// The variable to evaluate (0: the model's), or 0 when the result's counts
// do not hold together for it.
int checked_variable(const run_result& res, int variable) {
  const int m = res.kept_mp1 - 1;
  if (variable == 0) {
    variable = res.model_variable;
  }
  if (res.status != run_status::model || variable < 1 || variable > m ||
      m >= max_variables || res.l < 1 || res.l > max_terms ||
      res.kept_columns.size() != static_cast<std::size_t>(m + 1) ||
      res.ranges.size() != static_cast<std::size_t>(m + 1) ||
      res.rows.size() < static_cast<std::size_t>(res.kept_rows)) {
    return 0;
  }
  return variable;
}

// The fewest deck values a point must have: the deck's arguments.
std::size_t deck_arguments(const run_result& res) {
  return res.deck_mp1 > 1 ? static_cast<std::size_t>(res.deck_mp1 - 1) : 0;
}

}  // namespace

double model_output(const run_result& res, std::span<const double> deck_values,
                    int variable) {
  variable = checked_variable(res, variable);
  const int m = res.kept_mp1 - 1;
  if (variable == 0 || deck_values.size() < deck_arguments(res)) {
    return none;
  }
  const bool deck_second_input = res.design() != 0;  // as yy1 reads it

  // The arguments normalised as the engine normalised the deck: x(k), and
  // the current variables of the row, cur(k), 1-based.
  double x[max_variables + 1];
  double cur[max_variables + 1];
  double next[max_variables + 1];
  for (int k = 1; k <= m; ++k) {
    const auto column = static_cast<std::size_t>(res.kept_columns[k - 1] - 1);
    const variable_range& range = res.ranges[static_cast<std::size_t>(k - 1)];
    if (column >= deck_values.size()) {
      return none;
    }
    x[k] = normalised(deck_values[column], range.minimum, range.range);
    cur[k] = x[k];
  }

  // Each kept row as the selection applied it: every variable from the
  // variables of the row below; one without a partner passes unchanged.
  double terms[max_terms];
  for (int r = 1; r <= res.kept_rows; ++r) {
    const selection_row& row = res.rows[static_cast<std::size_t>(r - 1)];
    if (row.variables.size() != static_cast<std::size_t>(m)) {
      return none;
    }
    for (int i = 1; i <= m; ++i) {
      const row_description& desc =
          row.variables[static_cast<std::size_t>(i - 1)];
      const int j = desc.partner;
      if (j == 0) {
        next[i] = cur[i];
        continue;
      }
      if (j < 1 || j > m ||
          desc.fitted.size() < static_cast<std::size_t>(res.l)) {
        return none;
      }
      const double u = cur[i];
      const double v = deck_second_input ? x[j] : cur[j];
      description_terms(res.l, u, v, terms);
      next[i] = description_value(res.l, desc.fitted.data(), terms);
    }
    for (int i = 1; i <= m; ++i) {
      cur[i] = next[i];
    }
  }
  const variable_range& y = res.ranges[static_cast<std::size_t>(m)];
  return output_units(cur[variable], y.range, y.minimum);
}

model_plan::model_plan(const run_result& res, int variable) {
  variable = checked_variable(res, variable);
  if (variable == 0) {
    return;
  }
  const int m = res.kept_mp1 - 1;
  const int rows = res.kept_rows;
  const bool deck_second_input = res.design() != 0;
  width_ = active_isa() == isa::avx2 ? 4 : 2;
  const auto at = [m](int r, int i) {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(m + 1) +
           static_cast<std::size_t>(i);
  };

  // Every point needs the values of every argument's column, used or not.
  values_needed_ = deck_arguments(res);
  for (int k = 1; k <= m; ++k) {
    const int column = res.kept_columns[static_cast<std::size_t>(k - 1)];
    if (column < 1) {
      return;
    }
    values_needed_ = std::max(values_needed_, static_cast<std::size_t>(column));
  }
  // The rows must hold together whichever variable they serve.
  for (int r = 1; r <= rows; ++r) {
    const selection_row& row = res.rows[static_cast<std::size_t>(r - 1)];
    if (row.variables.size() != static_cast<std::size_t>(m)) {
      return;
    }
    for (const row_description& desc : row.variables) {
      if (desc.partner != 0 &&
          (desc.partner < 1 || desc.partner > m ||
           desc.fitted.size() < static_cast<std::size_t>(res.l))) {
        return;
      }
    }
  }

  // What the variable depends on, from the last row down: needed(r, i) for
  // variable i after row r (row 0: the arguments).
  std::vector<char> needed(at(rows + 1, 0), 0);
  needed[at(rows, variable)] = 1;
  for (int r = rows; r >= 1; --r) {
    const selection_row& row = res.rows[static_cast<std::size_t>(r - 1)];
    for (int i = 1; i <= m; ++i) {
      if (needed[at(r, i)] == 0) {
        continue;
      }
      needed[at(r - 1, i)] = 1;
      const int j = row.variables[static_cast<std::size_t>(i - 1)].partner;
      if (j != 0) {
        needed[deck_second_input ? at(0, j) : at(r - 1, j)] = 1;
      }
    }
  }

  // The places, from the first row up: an argument's or a unit's; a
  // variable passed unchanged keeps the place it had.
  std::vector<int> place(at(rows + 1, 0), -1);
  for (int k = 1; k <= m; ++k) {
    if (needed[at(0, k)] != 0) {
      const variable_range& range = res.ranges[static_cast<std::size_t>(k - 1)];
      place[at(0, k)] = static_cast<int>(arguments_.size());
      arguments_.push_back(
          {static_cast<std::size_t>(
               res.kept_columns[static_cast<std::size_t>(k - 1)] - 1),
           range.minimum, range.range});
    }
  }
  struct pending {
    int u;
    int v;
  };
  std::vector<pending> units;
  std::vector<double> fitted;  // l per unit
  for (int r = 1; r <= rows; ++r) {
    const selection_row& row = res.rows[static_cast<std::size_t>(r - 1)];
    for (int i = 1; i <= m; ++i) {
      if (needed[at(r, i)] == 0) {
        continue;
      }
      const row_description& desc =
          row.variables[static_cast<std::size_t>(i - 1)];
      const int j = desc.partner;
      if (j == 0) {
        place[at(r, i)] = place[at(r - 1, i)];
        continue;
      }
      units.push_back({place[at(r - 1, i)],
                       place[deck_second_input ? at(0, j) : at(r - 1, j)]});
      place[at(r, i)] = -static_cast<int>(units.size());  // unit k: -(k+1)
      fitted.insert(fitted.end(), desc.fitted.begin(),
                    desc.fitted.begin() + res.l);
    }
    while (units.size() % static_cast<std::size_t>(width_) != 0) {
      // A row's last group filled with units that no unit reads: the first
      // argument's place twice, coefficients 0.
      units.push_back({0, 0});
      fitted.insert(fitted.end(), static_cast<std::size_t>(res.l), 0.0);
    }
  }
  // Unit k's value goes to place arguments + k.
  const int arguments = static_cast<int>(arguments_.size());
  const auto resolved = [arguments](int p) {
    return p >= 0 ? p : arguments + (-p - 1);
  };
  if (arguments_.size() + units.size() > square_room ||
      (arguments == 0 && !units.empty())) {
    arguments_.clear();
    return;
  }
  const auto l = static_cast<std::size_t>(res.l);
  const auto w = static_cast<std::size_t>(width_);
  coefficients_.resize((units.size() * l + 3) / 4);
  double* c = coefficients_.empty() ? nullptr : coefficients_.data()->lane;
  for (std::size_t g = 0; g < units.size(); g += w) {
    for (std::size_t k = 0; k < w; ++k) {
      inputs_.push_back(resolved(units[g + k].u));
    }
    for (std::size_t k = 0; k < w; ++k) {
      inputs_.push_back(resolved(units[g + k].v));
    }
    for (std::size_t t = 0; t < l; ++t) {
      for (std::size_t k = 0; k < w; ++k) {
        *c++ = fitted[(g + k) * l + t];
      }
    }
  }
  groups_ = units.size() / w;
  result_ = resolved(place[at(rows, variable)]);
  l_ = res.l;
  const variable_range& y = res.ranges[static_cast<std::size_t>(m)];
  range_y_ = y.range;
  minimum_y_ = y.minimum;
  usable_ = true;
}

double model_plan::operator()(std::span<const double> deck_values) const {
  if (!usable_ || deck_values.size() < values_needed_) {
    return none;
  }
  // The arguments' values, then the units' (room checked when compiled).
  double place[square_room];
  const std::size_t arguments = arguments_.size();
  for (std::size_t k = 0; k < arguments; ++k) {
    const argument& a = arguments_[k];
    place[k] = normalised(deck_values[a.column], a.minimum, a.range);
  }
  if (groups_ != 0) {
    (width_ == 4 ? apply_unit_quads : apply_unit_pairs)(
        l_, coefficients_.data()->lane, inputs_.data(), groups_, arguments,
        place);
  }
  return output_units(place[result_], range_y_, minimum_y_);
}

}  // namespace kerun2
