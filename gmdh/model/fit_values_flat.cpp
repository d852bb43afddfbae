/*
 * Checks a flat fit's settings, hands the engine its options and evaluates a fitted polynomial at
 * new points. The checks stop at the first bad option with an input_error, taking single words and
 * ranges before the rules that join options. Prediction reads both m.flat and m.run, so the model
 * must hold a flat part whose columns match the run's. It sends every value it uses through deck
 * units and back, so that inputs are rounded as the deck's columns are.
 */
#include "fit_values_flat.h"

#include <cmath>
#include <vector>

#include "deck_units.h"
#include "flat_model.h"
#include "render6.h"
#include "table.h"

namespace gmdh {
namespace {

// "algorithm: foo not in {mia,combi,multi}", as the other choices' words.
void check_member(const char* name, const std::optional<std::string>& v,
                  const char* words, std::initializer_list<const char*> set) {
  if (!v) return;
  for (const char* s : set)
    if (*v == s) return;
  throw input_error{std::string{name} + ": " + *v + " not in " + words};
}

void check_within(const char* name, int v, int low, int high) {
  if (v < low || v > high)
    throw input_error{std::string{name} + ": Value " + std::to_string(v) +
                      " not in range " + std::to_string(low) + " to " +
                      std::to_string(high)};
}

}  // namespace

void check_flat_settings(const fit_settings& s) {
  check_member("algorithm", s.flat.algorithm, "{mia,combi,multi,full}",
               {"mia", "combi", "multi", "full"});
  check_member("refit", std::optional<std::string>{s.flat.refit}, "{yes,no}",
               {"yes", "no"});
  check_member("basis", s.flat.basis, "{linear,interactions,quadratic}",
               {"linear", "interactions", "quadratic"});
  if (s.flat.degree) check_within("degree", *s.flat.degree, 1, 20);
  check_within("keep", s.flat.keep, 1, 1000);
  // Runs after the single checks, so an unknown word or a number out of range is reported first.
  check_flat_options(s.flat);
  if (s.lags) check_lags_with_algorithm(s.flat, *s.lags);
  // Zero means no period and passes without lags; a negative period gets as far as the range check
  // only when lags are given.
  if (s.period != 0) {
    if (!s.lags) throw input_error{"period requires lags"};
    check_within("period", s.period, 1, 100000);
  }
}

kerun2::run_options values_engine_options(const fit_settings& s) {
  kerun2::run_options options = engine_options(s.threads, s.list_data);
  options.rules.ridge = static_cast<float>(s.flat.ridge);
  return options;
}

void predict_flat_values(const model& m, const double* x, std::size_t rows,
                         std::size_t cols, const std::string& file, double* out,
                         bool* outside) {
  const kerun2::run_result& run = m.run;
  // deck_mp1 counts the output as well, so a model of 3 arguments has deck_mp1 4 and takes cols 3.
  if (cols + 1 != static_cast<std::size_t>(run.deck_mp1))
    throw input_error{file + ": " + std::to_string(cols) +
                      " columns; the model was fitted on " +
                      std::to_string(run.deck_mp1 - 1) + " arguments"};
  const flat_model& f = *m.flat;
  struct used {
    std::size_t index;
    int scale;
    double minimum, maximum;
  };
  std::vector<used> args;
  // Columns that no term uses are left out, so a NaN in one of them does not stop the prediction.
  for (int c : flat_columns(f)) {
    const auto& rg = run.ranges[static_cast<std::size_t>(c - 1)];
    args.push_back({static_cast<std::size_t>(c - 1), deck_column_scale(m, c),
                    rg.minimum, rg.maximum});
  }
  // Shared by all rows: used columns are overwritten for each row, and the others stay 0 and are
  // not read by flat_value.
  std::vector<double> user(static_cast<std::size_t>(run.deck_mp1), 0.0);
  for (std::size_t r = 0; r < rows; ++r) {
    bool off = false;
    for (const used& a : args) {
      const double value = x[r * cols + a.index];
      const auto where = [&] {
        return file + " row " + std::to_string(r) + ", column \"" +
               column_name(m, static_cast<int>(a.index) + 1) + "\"";
      };
      if (std::isnan(value))
        throw input_error{where() + ": a missing value (NaN)"};
      if (std::isinf(value))
        throw input_error{where() + ": \"" + (value > 0 ? "inf" : "-inf") +
                          "\" is not a number"};
      double d = to_deck_units(value, a.scale);
      // A finite value can still overflow when scaled, so this is tested before the value is
      // rendered.
      if (!std::isfinite(d))
        throw input_error{
            where() + ": beyond the range of numbers at the column's scale"};
      // The ranges were taken from rendered values, so the comparison comes after the rendering; a
      // value equal to a bound counts as inside.
      d = render6_field(d).value;
      off |= (d < a.minimum) | (d > a.maximum);
      user[a.index] = to_user_units(d, a.scale);
    }
    out[r] = flat_value(f, user.data());
    if (outside) outside[r] = off;
  }
}

}  // namespace gmdh
