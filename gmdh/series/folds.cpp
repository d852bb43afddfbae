/*
 * Places the cuts of a rolling-origin evaluation by integer arithmetic, so that 10 rows, 3 folds,
 * min_fit 4 and horizon 2 give a span of 4 and cuts at 4, 6 and 8.
 */
#include "folds.h"

#include <string>

#include "lags.h"

namespace gmdh::series {

std::vector<Fold> rolling_origin_folds(std::size_t rows, std::size_t folds,
                                       std::size_t min_fit,
                                       std::size_t horizon) {
  if (folds == 0) throw series_error("rolling origin: no fold asked for");
  if (min_fit == 0) throw series_error("rolling origin: a fit needs a row");
  if (horizon == 0) throw series_error("rolling origin: a fold scores a row");
  // rows < min_fit is tested first, since the unsigned difference would wrap.
  if (rows < min_fit || rows - min_fit < horizon)
    throw series_error("rolling origin: " + std::to_string(rows) +
                       " rows are too few to fit on " +
                       std::to_string(min_fit) + " and score " +
                       std::to_string(horizon) + " after them");
  std::size_t span = rows - horizon - min_fit;  // the cuts: min_fit + 0..span
  // With at most span + 1 folds, the truncated steps below still differ by 1 or more, so no cut
  // repeats.
  if (folds > span + 1) folds = span + 1;
  std::vector<Fold> out;
  for (std::size_t i = 0; i < folds; ++i) {
    // i = folds - 1 is the last cut, rows - horizon; one fold is that cut.
    std::size_t step = folds == 1 ? span : span * i / (folds - 1);
    std::size_t cut = min_fit + step;
    out.push_back({cut, cut + horizon});
  }
  return out;
}

}  // namespace gmdh::series
