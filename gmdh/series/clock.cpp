/*
 * Reads a column of date cells as numbers that can be stepped and compared, and turns such numbers
 * back into text. Months become a count of months since year 0 and days a count of calendar days,
 * so equal steps in time are equal differences. read_dates picks the kind from the cells,
 * clock_period derives a seasonal period from the spacing of the first two values, and clock_text
 * writes a value back in the form its kind calls for. The kind and day of month kept in
 * ClockValues tie the two directions together.
 */
#include "clock.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "quoted.h"

namespace gmdh::series {

namespace {

// Digits alone, exactly `width` of them.
bool digits(std::string_view s, std::size_t width, int& v) {
  if (s.size() != width) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  // The result needs no check: the callers ask for 2 or 4 characters, all digits by now, so the
  // number fits an int.
  std::from_chars(s.data(), s.data() + s.size(), v);
  return true;
}

// Days from 0000-03-01 (Howard Hinnant's days_from_civil, shifted).
long long days_from_civil(long long y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, which puts the leap day last.
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is shifted first to round down: 0000-01-01
  // becomes year -1, era -1, and gives day -60.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe);
}

// The inverse of days_from_civil, with the same years starting in March; the last line moves
// January and February back to their calendar year.
void civil_from_days(long long z, long long& y, unsigned& m, unsigned& d) {
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, as it indexes the table; ymd tests the month before it calls this.
int month_days(int y, int m) {
  static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30,
                                            31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[static_cast<std::size_t>(m - 1)];
}

bool ymd(std::string_view s, int& y, int& m, int& d) {
  s = trimmed(s);
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  return digits(s.substr(0, 4), 4, y) && digits(s.substr(5, 2), 2, m) &&
         digits(s.substr(8, 2), 2, d) && m >= 1 && m <= 12 && d >= 1 &&
         d <= month_days(y, m);
}

}  // namespace

bool clock_name(std::string_view name) {
  static constexpr std::array<std::string_view, 9> words{
      "date", "time", "year",     "month",    "quarter",
      "week", "day",  "datetime", "timestamp"};
  std::string lower;
  for (char c : trimmed(name))
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto w : words)
    if (lower == w) return true;
  return false;
}

std::optional<double> month_of(std::string_view cell) {
  cell = trimmed(cell);
  int y = 0, m = 0;
  if (cell.size() != 7 || cell[4] != '-' || !digits(cell.substr(0, 4), 4, y) ||
      !digits(cell.substr(5, 2), 2, m) || m < 1 || m > 12)
    return std::nullopt;
  // 2024-03 gives 2024 * 12 + 2 = 24290.
  return y * 12.0 + (m - 1);
}

std::optional<double> day_of(std::string_view cell) {
  int y = 0, m = 0, d = 0;
  if (!ymd(cell, y, m, d)) return std::nullopt;
  return static_cast<double>(
      days_from_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)));
}

// The first cell settles the format, and one cell that does not fit it refuses the whole column.
std::optional<ClockValues> read_dates(std::span<const std::string_view> cells) {
  if (cells.empty()) return std::nullopt;
  ClockValues c;
  if (month_of(cells[0])) {
    c.kind = clock_kind::month;
    for (auto cell : cells) {
      auto v = month_of(cell);
      if (!v) return std::nullopt;
      c.values.push_back(*v);
    }
    return c;
  }
  // Days; or months when every date has one day of the month.
  int first_day = 0;
  bool same_day = true;
  std::vector<double> months;
  for (auto cell : cells) {
    int y = 0, m = 0, d = 0;
    if (!ymd(cell, y, m, d)) return std::nullopt;
    if (c.values.empty()) first_day = d;
    same_day = same_day && d == first_day;
    c.values.push_back(static_cast<double>(days_from_civil(
        y, static_cast<unsigned>(m), static_cast<unsigned>(d))));
    months.push_back(y * 12.0 + (m - 1));
  }
  // Only the first two dates are compared for spacing: 2024-01-15 and 2024-02-15 become months
  // 24288 and 24289 with day 15 kept for clock_text. A single date, or a repeated first date,
  // stays a day.
  if (same_day && cells.size() > 1 && months[1] - months[0] >= 1 &&
      (first_day > 1 || c.values[1] - c.values[0] >= 28)) {
    c.kind = clock_kind::month;
    c.day_of_month = first_day;
    c.values = std::move(months);
  } else {
    c.kind = clock_kind::day;
  }
  return c;
}

int clock_period(const ClockValues& clock) {
  const auto& v = clock.values;
  if (v.size() < 2) return 0;
  const double spacing = v[1] - v[0];
  switch (clock.kind) {
    case clock_kind::month:
      return spacing == 1 ? 12 : spacing == 3 ? 4 : 0;
    case clock_kind::day:
      return spacing == 1 ? 7 : 0;
    case clock_kind::number:
      // The tolerance admits rounded fractions of a year: 0.083333 * 12 is 0.999996, so the period
      // is 12.
      for (int p : {12, 4})
        if (std::fabs(spacing * p - 1) < 1e-3) return p;
      return 0;
  }
  return 0;
}

std::string clock_text(const ClockValues& clock, double value) {
  char buf[64];
  switch (clock.kind) {
    case clock_kind::month: {
      const long long months = std::llround(value);
      // Rounds down for negative counts, keeping the month in 1 to 12: -1 is month 12 of year -1.
      const long long y = months >= 0 ? months / 12 : (months - 11) / 12;
      const int m = static_cast<int>(months - y * 12) + 1;
      // A kept day of 31 is cut to the month's length, so it shows as 30 in April.
      if (clock.day_of_month > 0)
        std::snprintf(
            buf, sizeof buf, "%04lld-%02d-%02d", y, m,
            std::min(clock.day_of_month, month_days(static_cast<int>(y), m)));
      else
        std::snprintf(buf, sizeof buf, "%04lld-%02d", y, m);
      return buf;
    }
    case clock_kind::day: {
      long long y = 0;
      unsigned m = 0, d = 0;
      civil_from_days(std::llround(value), y, m, d);
      std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", y, m, d);
      return buf;
    }
    case clock_kind::number:
      break;
  }
  if (clock.decimals < 0 || clock.decimals > 17) {
    std::snprintf(buf, sizeof buf, "%.12g", value);
    return buf;
  }
  // As many decimals as the cells write, trailing zeros dropped: a spacing
  // of 1/12 written to six decimals goes on from 1978.916667 to 1979.
  std::snprintf(buf, sizeof buf, "%.*f", clock.decimals, value);
  std::string s = buf;
  // Without a point the zeros are part of the number, as in 100, and must stay.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A small negative value rounded to zero would otherwise keep its sign.
  if (s == "-0") s = "0";
  return s;
}

const char* clock_kind_word(clock_kind kind) {
  switch (kind) {
    case clock_kind::month:
      return "month";
    case clock_kind::day:
      return "day";
    case clock_kind::number:
      break;
  }
  return "number";
}

// Accepts exactly the words clock_kind_word gives, in lower case.
std::optional<clock_kind> clock_kind_of(std::string_view word) {
  if (word == "number") return clock_kind::number;
  if (word == "month") return clock_kind::month;
  if (word == "day") return clock_kind::day;
  return std::nullopt;
}

}  // namespace gmdh::series
