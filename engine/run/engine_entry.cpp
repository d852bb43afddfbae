#include "engine_entry.h"

#include <cstddef>
#include <limits>
#include <memory>

#include "design.h"
#include "engine_files.h"
#include "isa.h"
#include "normalise.h"
#include "point_tables.h"
#include "result_output.h"
#include "run_sequence.h"
#include "shared_data.h"

namespace kerun2 {

namespace {

// One run through `files`, with tables of its own.  The instruction set is
// chosen first, so that a refused choice leaves nothing written.
run_result run_with(engine_units& files, const run_options& options) {
  apply_isa_environment();
  point_tables tables;
  run_result result;
  try {
    run_sequence(tables, options, files, &result);
  } catch (...) {
    files.close_quietly();
    throw;
  }
  return result;
}

}  // namespace

run_result run_deck_in(const std::string& dir, const run_options& options) {
  const auto files = std::make_unique<engine_files>(dir);
  return run_with(*files, options);
}

run_result run_deck_bytes(std::string_view deck, std::string& ftn6,
                          std::string& ftn3, const run_options& options) {
  memory_units units{deck, ftn6, ftn3};
  return run_with(units, options);
}

run_result run_deck_streamed(std::string deck, byte_sink& ftn6, byte_sink& ftn3,
                             const run_options& options) {
  sink_units units{std::move(deck), ftn6, ftn3};
  return run_with(units, options);
}

run_result run_deck(const deckbuild::deck& deck, std::string& ftn6,
                    std::string& ftn3, const run_options& options) {
  return run_deck_bytes(deckbuild::deck_bytes(deck), ftn6, ftn3, options);
}

double model_output(const run_result& res, std::span<const double> deck_values,
                    int variable) {
  constexpr double none = std::numeric_limits<double>::quiet_NaN();
  const int m = res.kept_mp1 - 1;
  if (variable == 0) {
    variable = res.model_variable;
  }
  if (res.status != run_status::model || variable < 1 || variable > m ||
      m >= max_variables || res.l < 1 || res.l > max_terms ||
      deck_values.size() + 1 < static_cast<std::size_t>(res.deck_mp1) ||
      res.kept_columns.size() != static_cast<std::size_t>(m + 1) ||
      res.ranges.size() != static_cast<std::size_t>(m + 1) ||
      res.rows.size() < static_cast<std::size_t>(res.kept_rows)) {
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

}  // namespace kerun2
