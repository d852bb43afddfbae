// The lags of a series: the text that asks for them, and the lagged table
// built from a table's columns.
//
// The text is one of
//   12                 a count: lags 1..12 of the output and of every argument
//   1-3,12             a list of lags and ranges, for the output and every
//                      argument alike
//   flow:1-3;rain:0-2  lags per column; within a column a lone number is that
//                      one lag (rain:0 is rain itself); a column not named
//                      takes no part
//   auto, auto:24      the tuner chooses, up to the bound (without one, twice
//                      the period, or default_auto_bound without a period)
// Lag 0 is the current row: allowed for an argument, never for the output
// (it is the value predicted).
#ifndef GMDH_SERIES_LAGS_H
#define GMDH_SERIES_LAGS_H

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gmdh::series {

// Bad lags, a clock out of order, a forecast short of data: the message
// names the offending part; the caller adds the program and the file.
class series_error : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The largest lag the text may ask for.
inline constexpr int max_lag = 100000;
// auto's bound for a series without a period.
inline constexpr int default_auto_bound = 10;

struct LagRequest {
  std::string text;  // as given, for the messages
  bool automatic = false;
  int auto_bound = 0;  // auto:N's N; 0 when not stated
  // A count or a list: the same lags for every column but the clock.
  std::vector<int> every;
  // Per column (every is then empty): in the order given, lags ascending.
  std::vector<std::pair<std::string, std::vector<int>>> per_column;
};

// The request the text makes; a series_error naming the malformed part.
LagRequest parse_lags(std::string_view text);

// auto's bound: the one stated, else twice the period (when over 0), else
// default_auto_bound.
int auto_lag_bound(const LagRequest& request, int period);

// A request of lags 1..count of every column (the tuner's candidates).
LagRequest lags_up_to(int count);

struct Column {
  std::string name;
  std::vector<double> values;
};

// One argument of the lagged table: column's value lag rows before.
struct LagTerm {
  std::string column;
  int lag = 0;
  bool of_output = false;
};

// "flow[t-1]"; lag 0 is the column's own name.
std::string lagged_name(const std::string& column, int lag);

// The arguments a request makes of a table (columns in file order, one of
// them the output, perhaps one the clock): the output's lags first, then each
// other column's in file order, lags ascending.  A series_error when a lag
// reaches past the table, the output is asked for at lag 0, a column is not
// in the table or is the clock, or no argument is left.  Not for an automatic
// request.
std::vector<LagTerm> resolve_lags(const LagRequest& request,
                                  const std::vector<Column>& columns,
                                  const std::string& output,
                                  const std::optional<std::string>& clock);

struct LaggedTable {
  std::string output;
  std::vector<LagTerm> terms;
  std::vector<std::string> names;  // lagged_name of each term
  // arguments[j][i]: term j at kept row i; target[i]: the output there.
  std::vector<std::vector<double>> arguments;
  std::vector<double> target;
  std::vector<double> clock;  // at the kept rows; empty without a clock
  // The first rows, lacking a lag, left out: their count and their numbers
  // (counted from the caller's first_row).
  std::size_t dropped = 0;
  std::vector<std::size_t> dropped_rows;

  std::size_t rows() const { return target.size(); }
  // The arguments of kept row i, in the order of terms.
  std::vector<double> row(std::size_t i) const;
};

// The clock's values must rise strictly: a series_error naming the first row
// (numbered from first_row) that does not.
void check_clock(const Column& clock, std::size_t first_row);

// The lagged table of columns for terms (from resolve_lags).  The clock, when
// named, is checked and kept aside.  first_row is the number the caller gives
// the table's first row, for the dropped rows and the clock's message.
LaggedTable build_lagged(const std::vector<Column>& columns,
                         const std::string& output,
                         const std::vector<LagTerm>& terms,
                         const std::optional<std::string>& clock,
                         std::size_t first_row = 1);

// The largest lag of terms (0 without any).
int largest_lag(const std::vector<LagTerm>& terms);

}  // namespace gmdh::series

#endif
