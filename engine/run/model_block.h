// A compiled model (model_plan) evaluated a block of points at a time: the
// points' values of each argument in a column, each partial description
// applied to the whole block in turn, the points side by side in the lanes
// of a vector.  Each point's value is computed by the same operations in
// the same order as model_plan computes it, so the bits are the same.
#ifndef ENGINE_RUN_MODEL_BLOCK_H
#define ENGINE_RUN_MODEL_BLOCK_H

#include <cstddef>
#include <span>
#include <vector>

#include "model_block_lanes.h"
#include "model_output.h"

namespace kerun2 {

class model_block {
 public:
  // Points per block.
  static constexpr std::size_t points = 128;

  model_block() = default;  // no model: every point gives NaN
  explicit model_block(const model_plan& plan);

  bool usable() const { return usable_; }
  // The deck columns (0-based) of the arguments, in the order evaluate
  // takes their values.
  std::span<const std::size_t> columns() const { return columns_; }
  // The doubles of work room evaluate needs.
  std::size_t room() const { return places_ * points; }

  // The model at n <= points points: values[k][p] is point p's deck value
  // of columns()[k]; out[p] gets model_plan's value at point p.  `work`
  // holds room() doubles.  Allocates nothing.
  void evaluate(std::size_t n, const double* const* values, double* work,
                double* out) const;

 private:
  std::vector<std::size_t> columns_;
  std::vector<block_argument> arguments_;
  std::vector<block_unit> units_;     // in the order they apply
  std::vector<double> coefficients_;  // l_ per unit
  std::size_t places_ = 0;
  int l_ = 0;
  int result_ = 0;  // the place of the model's value
  double range_y_ = 0.0;
  double minimum_y_ = 0.0;
  bool wide_ = false;  // the AVX2 lanes
  bool usable_ = false;
};

}  // namespace kerun2

#endif
