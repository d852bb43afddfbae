// What a fit with --lags records of its series, for gmdh forecast and the
// page: the lags asked for and the terms they made, the period, the clock,
// and the last rows of each column a forecast starts from.  Small: at most
// the largest lag of values a column, never one a point.
#ifndef GMDH_MODEL_SERIES_RECORD_H
#define GMDH_MODEL_SERIES_RECORD_H

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>
#include <vector>

#include "lags.h"

namespace gmdh {

struct series_record {
  std::string lags;  // the text of --lags
  // The arguments in deck order: column, lag, whether of the output.
  std::vector<series::LagTerm> terms;
  int period = 0;     // 0: none
  std::string clock;  // the clock's column name; empty without one
  // How the clock's cells read: "number", "month" (YYYY-MM, counted in
  // months), "day" (YYYY-MM-DD, counted in days).
  std::string clock_kind;
  int clock_day = 0;  // month: the day of the month its cells write (0: none)
  int clock_decimals = -1;         // number: the most decimals its cells write
  std::vector<double> clock_tail;  // its last two values
  // The last rows of each column a lag looks back to (the output first), as
  // many as its largest lag.
  std::vector<series::Column> tail;
  std::vector<long> lag_rows;  // the first rows dropped, lacking a lag
  // Rolling origin of the tuning: each fold fits the deck points before
  // .first and scores those from .first up to .second.
  std::vector<std::pair<int, int>> origins;
  // D > 0: the model is of the output's difference y[t] - y[t-D] (D the
  // period, or 1), y[t-D] one of the terms; undone by adding it back.
  int difference = 0;
};

// The index into terms of the output's lag `difference` (y[t-D]); -1 when
// the model is of the output itself.
int difference_term(const series_record& s);
// "the difference "y" less "y[t-12]"" (difference > 0).
std::string difference_words(const series_record& s);

// model.json's "series" object, as one text.
std::string series_json(const series_record& s);
// Reads it back from that object; throws input_error naming `file`.
series_record read_series_json(const nlohmann::json& j,
                               const std::string& file);

}  // namespace gmdh

#endif
