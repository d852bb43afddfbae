// gmdh fit --lags, and the fit from values with lags: a table read as a
// series, its rows in the file's order, a date or time column kept aside as
// its clock, and the lagged columns built as ordinary deck columns before
// any engine runs; --lags auto tuned by rolling origin.
#ifndef GMDH_MODEL_FIT_SERIES_H
#define GMDH_MODEL_FIT_SERIES_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model.h"
#include "samples.h"
#include "table.h"
#include "tune.h"

namespace gmdh {

struct series_request {
  std::string table;
  table_format format;
  std::string output;  // empty: the last column that is not the clock
  std::vector<std::string> arguments;  // empty: every other column of numbers
  std::string lags;                    // --lags
  int period = 0;                      // --period; 0: from the clock
  sample_request samples;              // --train, --check
  // --lags auto: --tune's grid (without --tune the defaults alone), the
  // folds, the threads.
  std::optional<tune_grid> grid;
  int folds = 5;
  std::uint64_t seed = default_seed;
  int threads = 1;
  bool progress = false;
};

struct series_fit {
  table t;  // without cells; names extended by the lagged columns' names
  std::size_t header_columns = 0;  // the table's own columns
  std::vector<int> columns;        // deck columns (arguments, then the output)
                                   // as indices into t.names
  std::vector<int> source;         // per deck column: its table column
  std::vector<int> lag;            // and its lag
  std::vector<std::size_t> rows;   // the kept data rows (index into t.row)
  std::vector<std::vector<double>> values;  // [deck column][kept row]
  std::vector<skipped_column> skipped;      // text columns left out
  series_record record;
  std::optional<tuning> tuned;  // --lags auto
};

// Throws input_error naming the file and the cause.
series_fit read_series(const series_request& request);
// The same on a table read already (the fit from values makes one).
series_fit table_series(const series_request& request, table t);

// The request's lags, period, samples, grid of --lags auto, folds and seed
// from the options of gmdh fit or the fit from values (lags, period, train,
// check, tune, tune_grid, design, criterion, terms, order, folds, seed).
template <class Options>
series_request lags_request(const Options& o, const std::string& lags,
                            int threads) {
  series_request rq;
  rq.lags = lags;
  rq.period = o.period;
  rq.samples.train = o.train;
  rq.samples.check = o.check;
  rq.samples.holdout_last = true;
  rq.grid = o.tune ? (o.tune_grid ? parse_tune_grid(*o.tune_grid) : tune_grid{})
                   : tune_grid{{o.design}, {o.criterion}, {o.terms}, {o.order}};
  rq.folds = o.folds;
  rq.seed = o.seed;
  rq.threads = threads;
  return rq;
}

// Rolling origin over `points` tuning points in `folds` folds: the cuts
// spread from half the points on, each fold scoring the points up to the
// next cut (the last up to the end).  Throws input_error when the points
// are too few.
std::vector<std::pair<int, int>> series_origins(int points, int folds);

// The model of a series fit: the table's own columns, each deck column's
// source and lag, the record.
void mark_series_model(model& md, const series_fit& s);

// The summary's lines on the series (rows_text: the lag rows as the summary
// lists rows).
std::string series_summary(const series_fit& s, const std::string& rows_text);

}  // namespace gmdh

#endif
