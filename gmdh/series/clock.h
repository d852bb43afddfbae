// A series' clock: the column of times a table's rows stand at, read from
// its cells, its season, and its times written back.
//
// A clock's cells are numbers (1871, 1949.0833) or dates: YYYY-MM, counted in
// months, or YYYY-MM-DD, counted in days, unless every date falls on the same
// day of its month and a whole number of months apart (monthly dates written
// with a day), counted in months.
#ifndef GMDH_SERIES_CLOCK_H
#define GMDH_SERIES_CLOCK_H

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gmdh::series {

enum class clock_kind { number, month, day };

struct ClockValues {
  clock_kind kind = clock_kind::number;
  int day_of_month = 0;  // month: the day written after it (0: none)
  // number: the most decimals a cell writes, the times written back
  // rounded to them; -1: twelve significant digits.
  int decimals = -1;
  std::vector<double> values;
};

// Whether a column of this name is taken for a clock when its cells are
// numbers: date, time, year, month, quarter, week, day, datetime,
// timestamp, in any case.
bool clock_name(std::string_view name);

// A date cell's value: months (YYYY-MM) or days (YYYY-MM-DD) since the
// start of year 0; nullopt for any other text.
std::optional<double> month_of(std::string_view cell);
std::optional<double> day_of(std::string_view cell);

// The clock of cells that are all dates (nullopt when one is not, or the
// cells are empty).
std::optional<ClockValues> read_dates(std::span<const std::string_view> cells);

// The season the clock's spacing shows: 12 for months a month apart, 4 for
// three months, 7 for days a day apart; for numbers spaced 1/12 or 1/4
// (years in fractions, to a thousandth of the spacing) 12 or 4; else 0
// (none).
int clock_period(const ClockValues& clock);

// A time of the clock as its cells write it.
std::string clock_text(const ClockValues& clock, double value);

// The names of the kinds, as model.json writes them, and back.
const char* clock_kind_word(clock_kind kind);
std::optional<clock_kind> clock_kind_of(std::string_view word);

}  // namespace gmdh::series

#endif
