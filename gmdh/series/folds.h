// Rolling-origin folds of a series: each fold fits on the rows before its
// cut and scores on the rows from the cut on, so that no row later than a
// fit's rows ever enters it.
#ifndef GMDH_SERIES_FOLDS_H
#define GMDH_SERIES_FOLDS_H

#include <cstddef>
#include <vector>

namespace gmdh::series {

// Fit rows [0, cut), scoring rows [cut, score_end).
struct Fold {
  std::size_t cut = 0;
  std::size_t score_end = 0;
};

// The folds of rows rows: the cuts spread evenly from min_fit (the first
// fold fits on min_fit rows) to rows - horizon (the last scores the last
// horizon rows), each scoring the horizon rows from its cut.  One fold is
// the last cut alone; more folds than there are cuts give one fold a cut.
// A series_error when min_fit or horizon or folds is 0, or rows is short of
// min_fit + horizon.
std::vector<Fold> rolling_origin_folds(std::size_t rows, std::size_t folds,
                                       std::size_t min_fit,
                                       std::size_t horizon);

}  // namespace gmdh::series

#endif
