// The constants of the engine's rules that a caller may choose for a run
// (run_options::rules); the defaults are the package's own, which kerun2
// always uses.  Both are single precision, as the engine compares them.
#ifndef ENGINE_BASE_ENGINE_RULES_H
#define ENGINE_BASE_ENGINE_RULES_H

#include <string>

namespace kerun2 {

struct engine_rules {
  // lsqfit's tolerance: a term whose pivot falls below this share of its
  // diagonal element is dropped from the fit.
  float tolerance = 0.001f;
  // The stop test's margin: the rows go on while a row's best criterion
  // exceeds the best before it by more than this.
  float stop_margin = 0.0001f;
  // The ridge term added to the diagonal of every least-squares fit's normal
  // equations (0: none).
  float ridge = 0.0f;
};

// A rule's value as the words that state it write it: the shortest decimal
// that reads back as the same single-precision value, the exponent without
// sign or leading zeros where it has one ("1e-4", "0.001", "2.5e-5").
std::string rule_value_text(float v);

}  // namespace kerun2

#endif
