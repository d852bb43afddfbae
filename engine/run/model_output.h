// The final model of a run evaluated at a new point: once from the result
// (model_output), or compiled once and evaluated at many points
// (model_plan), both by the engine's own arithmetic, with the same bits.
#ifndef ENGINE_RUN_MODEL_OUTPUT_H
#define ENGINE_RUN_MODEL_OUTPUT_H

#include <cstddef>
#include <span>
#include <vector>

#include "run_result.h"

namespace kerun2 {

// The model's output at one new point, in output units, by the engine's own
// arithmetic: the arguments normalised with the run's ranges, the kept
// rows' descriptions applied as fitted, the output converted back as the
// model listing does.  `deck_values` holds the point's values of the deck
// columns 1..deck_mp1-1 (the arguments; a value for the output column may
// follow and is ignored), dropped columns included.  `variable` is a
// variable of the last kept row, by default the result's model_variable.
// Returns NaN when the result holds no model or the values do not fit.
// Allocates nothing.
double model_output(const run_result& result,
                    std::span<const double> deck_values, int variable = 0);

// model_output compiled for one result and variable: only the arguments and
// partial descriptions the variable depends on, in the order the rows apply
// them, their coefficients in one array.  Evaluating gives model_output's
// value bit for bit and NaN exactly where it gives NaN (not necessarily
// the same NaN), and allocates nothing.
// The plan holds no reference to the result.
class model_plan {
 public:
  model_plan() = default;  // no model: every point gives NaN
  explicit model_plan(const run_result& result, int variable = 0);

  // False when every point gives NaN (no model, or a result that does not
  // hold together).
  bool usable() const { return usable_; }
  double operator()(std::span<const double> deck_values) const;

 private:
  friend class model_block;  // the same plan a block of points at a time
  struct argument {
    std::size_t column;  // 0-based deck column
    double minimum;
    double range;
  };
  // Room for coefficients on 32-byte boundaries.
  struct alignas(32) block {
    double lane[4];
  };
  std::vector<argument> arguments_;
  // The partial descriptions in groups of width_ (2, or 4 with AVX2), each
  // row's padded to a whole group, by the places of their inputs (the u of
  // each, then the v of each): the arguments' places first, then unit k's
  // at arguments + k.  The units of a group belong to one row, so none
  // needs another's value.
  int width_ = 2;
  std::size_t groups_ = 0;
  std::vector<int> inputs_;
  std::vector<block> coefficients_;  // l_ vectors of width_ lanes per group
  std::size_t values_needed_ = 0;
  int l_ = 0;
  int result_ = 0;  // the place of the variable's value
  double range_y_ = 0.0;
  double minimum_y_ = 0.0;
  bool usable_ = false;
};

}  // namespace kerun2

#endif
