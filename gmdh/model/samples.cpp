/*
 * Settles the training and checking counts first, throwing on a split that does not fit, and only
 * then builds the row order, either the identity or a seeded permutation.
 */
#include "samples.h"

#include <algorithm>
#include <string>

#include "table.h"

namespace gmdh {

std::vector<std::size_t> shuffled(std::size_t n, std::uint64_t seed) {
  std::vector<std::size_t> order(n);
  for (std::size_t k = 0; k < n; ++k) order[k] = k;
  splitmix64 g{seed};
  // below(k) can return k - 1, so a row may stay put; n of 0 or 1 draws nothing.
  for (std::size_t k = n; k > 1; --k)
    std::swap(order[k - 1], order[g.below(k)]);
  return order;
}

sample_plan choose_samples(std::size_t rows, const sample_request& q,
                           const std::string& file) {
  const int n = static_cast<int>(rows);
  sample_plan p;
  // With 10 rows and --check 7 this is min(5, 3) = 3; a single row without options gives 0 and is
  // refused below.
  p.na =
      q.train ? *q.train : std::min((n + 1) / 2, n - (q.check ? *q.check : 1));
  // With 10 rows, --train 9 leaves min(3, 1) = 1; --train 10 still yields 1, so the total of 11 is
  // refused below.
  p.nb = q.check ? *q.check : std::max(1, std::min(n / 3, n - p.na));
  if (p.na < 1)
    throw input_error{"--train " + std::to_string(p.na) +
                      ": at least 1 training point is needed"};
  if (p.nb < 1)
    throw input_error{"--check " + std::to_string(p.nb) +
                      ": at least 1 checking point is needed"};
  if (p.na + p.nb < 2)
    throw input_error{
        "--train and --check: together at least 2 points are needed"};
  if (p.na + p.nb > n)
    throw input_error{"--train " + std::to_string(p.na) + " and --check " +
                      std::to_string(p.nb) + ": more than the " +
                      std::to_string(n) + " points of " + file};
  if (q.holdout_last) {
    p.order.resize(rows);
    for (std::size_t k = 0; k < rows; ++k) p.order[k] = k;
  } else {
    p.order = shuffled(rows, q.seed);
  }
  return p;
}

}  // namespace gmdh
