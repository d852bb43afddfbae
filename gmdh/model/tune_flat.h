// The sets of combi and multi in the grid of --tune: the entries
// algorithm= and ridge= of --tune-grid, their sets, their fold errors and
// their words.
#ifndef GMDH_MODEL_TUNE_FLAT_H
#define GMDH_MODEL_TUNE_FLAT_H

#include <string>
#include <string_view>
#include <vector>

#include "tune.h"

namespace gmdh {

// Reads an entry NAME=VALUES of --tune-grid when NAME is algorithm (mia,
// combi, multi) or ridge (numbers of at least 0); false for another name.
// Throws input_error for a bad value.
bool parse_flat_grid_entry(const std::string& entry, const std::string& name,
                           std::string_view values, tune_grid& grid);
// A grid read from words that name neither: the rows of pairs alone, as
// before these entries were known.
void flat_grid_default(tune_grid& grid, bool algorithm_named, bool ridge_named);
// " algorithm=mia,combi ridge=0,0.1", or nothing for the rows of pairs
// alone.
std::string flat_grid_words(const tune_grid& grid);

// The sets of combi and full (every basis of at most 20 terms, linear,
// interactions, quadratic; one argument's powers) and multi (quadratic) over
// `arguments` arguments: every order of the grid (full: the first) and every
// ridge value, criterion 0.
std::vector<tuned_set> flat_grid_sets(const tune_grid& grid, int arguments);

// The rank of a basis in the order of simplicity: linear and powers 0,
// interactions 1, quadratic 2.
int flat_basis_rank(const std::string& basis);

// A flat set's error on the held-out points of a fold: points[0..fit) the
// fit's (their first `na` training), the rest held out; NaN when the fit
// fails.
double flat_fold_error(const tune_input& in, const std::vector<int>& powers,
                       const tuned_set& s, const std::vector<int>& points,
                       int fit, int na);

// "combi over the linear basis, criterion 0, order 1, ridge 0.1".
std::string flat_set_words(const tuned_set& s);

}  // namespace gmdh

#endif
