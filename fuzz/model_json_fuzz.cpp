// libFuzzer target: reading model.json, the file every later command of
// `gmdh` takes the model from, and what those commands compute from it.
//
// Any bytes are either refused with an input_error or give a model that
// writes back as a model.json reading back as the same model (the same text
// written again), whose equations and tuning table print, and whose output
// (the engine's arithmetic and the equations) and values in user units are
// finite at every deck point.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine_entry.h"
#include "equations.h"
#include "fuzz_checks.h"
#include "model.h"
#include "model_again.h"
#include "table.h"
#include "tune.h"

namespace {

using fuzz_checks::check;

void use(const gmdh::model& m) {
  fuzz_checks::check_written_again(m);

  const kerun2::run_result& r = m.run;
  for (const bool all : {false, true}) {
    for (const gmdh::equation& e : gmdh::model_equations(m, all)) {
      check(!gmdh::equation_text(m, e).empty());
    }
  }
  if (r.l == 3 && r.kept_rows > 0 && r.model_variable > 0) {
    check(!gmdh::composed_text(m, gmdh::composed_linear(m)).empty());
  }
  const bool has_model = r.status == kerun2::run_status::model &&
                         r.kept_rows > 0 && r.model_variable > 0;
  (void)gmdh::sample_errors(m);
  for (const double v : gmdh::user_outputs(m)) check(std::isfinite(v));
  for (int k = 1; k <= r.deck_mp1; ++k)
    for (const double v : gmdh::user_values(m, k)) check(std::isfinite(v));
  for (int k = 1; k <= r.deck_mp1; ++k) {
    (void)gmdh::column_name(m, k);
  }
  if (m.tuning) {
    check(!gmdh::tuning_summary(*m.tuning).empty());
  }
  // The model at every deck point, by the engine's arithmetic and by the
  // equations.
  std::vector<double> deck(
      static_cast<std::size_t>(r.deck_mp1 > 0 ? r.deck_mp1 : 0), 0.0);
  for (int p = 0; p < r.n; ++p) {
    for (int c = 0; c + 1 < r.deck_mp1; ++c) {
      const auto& v = r.deck_columns[static_cast<std::size_t>(c)].values;
      deck[static_cast<std::size_t>(c)] = static_cast<std::size_t>(p) < v.size()
                                              ? v[static_cast<std::size_t>(p)]
                                              : 0.0;
    }
    const double out = kerun2::model_output(r, deck);
    if (has_model) {
      check(std::isfinite(out));
      std::vector<double> args;
      for (int k = 1; k < r.kept_mp1; ++k) {
        args.push_back(gmdh::user_values(
            m, gmdh::kept_column(m, k))[static_cast<std::size_t>(p)]);
      }
      check(std::isfinite(gmdh::evaluate_equations(m, args)));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view bytes{reinterpret_cast<const char*>(data), size};
  try {
    use(gmdh::parse_model_json(bytes, "model.json"));
  } catch (const gmdh::input_error&) {
  }
  return 0;
}
