/*
 * Flattens a plan's grouped units into a compact list holding just those its result depends on,
 * then evaluates that list for a block of points. Arguments and units share one numbering of
 * places, arguments first, and each place owns a row in the caller's work array.
 */
#include "model_block.h"

#include <limits>

#include "isa.h"
#include "result_output.h"

namespace kerun2 {

model_block::model_block(const model_plan& plan) {
  if (!plan.usable_) {
    return;
  }
  const std::size_t arguments = plan.arguments_.size();
  const auto w = static_cast<std::size_t>(plan.width_);
  const auto l = static_cast<std::size_t>(plan.l_);
  const std::size_t planned = plan.groups_ * w;
  places_ = arguments + planned;
  // Only the units the model's value depends on (not the plan's fillers),
  // found from the last unit down.
  std::vector<char> needed(places_, 0);
  needed[static_cast<std::size_t>(plan.result_)] = 1;
  std::vector<std::size_t> kept;
  // Going downwards, a unit's users are seen before the unit itself, provided inputs lie at lower
  // places. With w = 4, unit q = 6 has g = 1 and k = 2, so its inputs are entries 10 and 14.
  for (std::size_t q = planned; q-- > 0;) {
    if (needed[arguments + q] == 0) {
      continue;
    }
    const std::size_t g = q / w;
    const std::size_t k = q % w;
    needed[static_cast<std::size_t>(plan.inputs_[2 * w * g + k])] = 1;
    needed[static_cast<std::size_t>(plan.inputs_[2 * w * g + w + k])] = 1;
    kept.push_back(q);
  }
  const double* c =
      plan.coefficients_.empty() ? nullptr : plan.coefficients_.data()->lane;
  // kept runs from last to first, so walking it backwards restores the plan's order. Units keep
  // their plan places, leaving the rows of dropped units unused.
  for (std::size_t i = kept.size(); i-- > 0;) {
    const std::size_t q = kept[i];
    const std::size_t g = q / w;
    const std::size_t k = q % w;
    units_.push_back({plan.inputs_[2 * w * g + k],
                      plan.inputs_[2 * w * g + w + k],
                      static_cast<int>(arguments + q)});
    // Gathers a unit's l coefficients side by side; in the plan they lie w apart.
    for (std::size_t t = 0; t < l; ++t) {
      coefficients_.push_back(c[(g * l + t) * w + k]);
    }
  }
  for (const model_plan::argument& a : plan.arguments_) {
    columns_.push_back(a.column);
    arguments_.push_back({a.minimum, a.range});
  }
  l_ = plan.l_;
  result_ = plan.result_;
  range_y_ = plan.range_y_;
  minimum_y_ = plan.minimum_y_;
  wide_ = active_isa() == isa::avx2;
  usable_ = true;
}

void model_block::evaluate(std::size_t n, const double* const* values,
                           double* work, double* out) const {
  if (!usable_) {
    for (std::size_t p = 0; p < n; ++p) {
      out[p] = std::numeric_limits<double>::quiet_NaN();
    }
    return;
  }
  const block_call call{n,
                        points,
                        values,
                        arguments_.data(),
                        arguments_.size(),
                        units_.data(),
                        units_.size(),
                        coefficients_.data(),
                        l_,
                        work};
  (wide_ ? block_lanes_quads : block_lanes_pairs)(call);
  // Rows are points apart even when n is smaller, so n must not exceed points.
  const double* y = work + static_cast<std::size_t>(result_) * points;
  for (std::size_t p = 0; p < n; ++p) {
    out[p] = output_units(y[p], range_y_, minimum_y_);
  }
}

}  // namespace kerun2
