/*
 * Turns the text of a lag request into a table in which each row holds the output and the earlier
 * values it is to be predicted from. parse_lags reads the text without seeing any table,
 * resolve_lags matches the result to the columns and yields the ordered terms, and build_lagged
 * shifts the columns by those terms. An automatic request has to be replaced by a concrete one
 * between the first two steps. Failures are thrown as series_error, those of the first two steps
 * quoting the request's text.
 */
#include "lags.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "quoted.h"

namespace gmdh::series {

namespace {

// Callers dereference an optional right after the test that leads here, so this must never return.
[[noreturn]] void fail(std::string_view text, const std::string& cause) {
  throw series_error("lags " + quoted(text) + ": " + cause);
}

// A lag written in digits alone, at most max_lag; nullopt otherwise.
std::optional<int> lag_of(std::string_view s) {
  s = trimmed(s);
  // Six digits are as many as max_lag has and fit an int, so from_chars below cannot overflow and
  // its result needs no check. Leading zeros pass: 007 is 7.
  if (s.empty() || s.size() > 6) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  int v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  if (v > max_lag) return std::nullopt;
  return v;
}

// to_chars without a precision writes the shortest text that reads back as the same double, so two
// close but different times stay distinct in a message.
std::string number_text(double v) {
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
  return std::string(buffer, end);
}

// "1-3,12": the lags, ascending, each once.
std::vector<int> list_of(std::string_view text, std::string_view list) {
  // The set sorts and merges: 3,1-2,2 gives 1, 2, 3.
  std::set<int> lags;
  if (trimmed(list).empty()) fail(text, "no lag given");
  std::size_t start = 0;
  while (true) {
    std::size_t comma = list.find(',', start);
    std::string_view part = trimmed(list.substr(
        start, comma == std::string_view::npos ? std::string_view::npos
                                               : comma - start));
    // A trailing comma ends here as well, since what follows it is an empty part.
    if (part.empty())
      fail(text, "an empty place in the list " + quoted(trimmed(list)));
    std::size_t dash = part.find('-');
    if (dash == std::string_view::npos) {
      auto lag = lag_of(part);
      if (!lag)
        fail(text, quoted(part) + " is not a lag (a whole number from 0 to " +
                       std::to_string(max_lag) + ")");
      lags.insert(*lag);
    } else {
      // Split at the first dash, so 1-3-5 leaves 3-5 as the upper end and -3 leaves an empty lower
      // one; lag_of refuses both.
      auto low = lag_of(part.substr(0, dash));
      auto high = lag_of(part.substr(dash + 1));
      if (!low || !high)
        fail(text, quoted(part) +
                       " is not a range of lags (two whole numbers from 0 "
                       "to " +
                       std::to_string(max_lag) + " joined by -, as in 1-3)");
      if (*low > *high)
        fail(text, "the range " + quoted(part) + " runs backwards");
      for (int l = *low; l <= *high; ++l) lags.insert(l);
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return {lags.begin(), lags.end()};
}

}  // namespace

// The forms are tried in a fixed order: auto, then text without a colon, then lists per column.
// Since the auto: prefix wins, auto:1-3 is a malformed bound, not lags of a column named auto.
LagRequest parse_lags(std::string_view text) {
  LagRequest request;
  request.text = std::string(text);
  std::string_view body = trimmed(text);
  if (body.empty())
    fail(text,
         "no lags; give a count (12), lags (1-3,12), lags per column "
         "(flow:1-3;rain:0-2) or auto");
  if (body == "auto" || body.starts_with("auto:")) {
    request.automatic = true;
    if (body.size() > 4) {
      auto bound = lag_of(body.substr(5));
      if (!bound || *bound < 1)
        fail(text, quoted(body.substr(5)) +
                       " is not a bound of auto (a whole number from 1 to " +
                       std::to_string(max_lag) + ")");
      request.auto_bound = *bound;
    }
    return request;
  }
  if (body.find(':') == std::string_view::npos) {
    // A lone number is a count, while a comma or dash makes a list: 12 asks for lags 1 to 12,
    // 12-12 for lag 12 alone.
    if (body.find_first_of(",-") == std::string_view::npos) {
      auto count = lag_of(body);
      if (!count)
        fail(text, quoted(body) +
                       " is not a count of lags (a whole number "
                       "from 1 to " +
                       std::to_string(max_lag) + ")");
      if (*count == 0) fail(text, "a count of lags is at least 1");
      LagRequest counted = lags_up_to(*count);
      // lags_up_to writes its own text; the caller's is put back so that later messages quote what
      // was given.
      counted.text = request.text;
      return counted;
    }
    request.every = list_of(text, body);
    return request;
  }
  std::size_t start = 0;
  while (true) {
    std::size_t semi = body.find(';', start);
    std::string_view part = trimmed(body.substr(
        start, semi == std::string_view::npos ? std::string_view::npos
                                              : semi - start));
    // One semicolon may close the list (flow:1-3;), but a lone semicolon or two in a row is
    // refused.
    if (part.empty() && semi == std::string_view::npos && start > 0) break;
    if (part.empty()) fail(text, "an empty place between the columns");
    // The last colon splits, so a column name may itself hold colons: a:b:1-3 is column a:b.
    std::size_t colon = part.rfind(':');
    if (colon == std::string_view::npos)
      fail(text, quoted(part) + " names no lags (as in " + std::string(part) +
                     ":0-2)");
    std::string name(trimmed(part.substr(0, colon)));
    if (name.empty())
      fail(text, quoted(part) + " names no column (as in flow:1-3)");
    for (const auto& [seen, lags] : request.per_column)
      if (seen == name)
        fail(text, "the column " + quoted(name) + " is given lags twice");
    request.per_column.emplace_back(name,
                                    list_of(text, part.substr(colon + 1)));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return request;
}

int auto_lag_bound(const LagRequest& request, int period) {
  if (request.auto_bound > 0) return request.auto_bound;
  // A period of 12 gives 24; the cap keeps the bound within what a lag may be.
  if (period > 0) return std::min(2 * period, max_lag);
  return default_auto_bound;
}

LagRequest lags_up_to(int count) {
  LagRequest request;
  request.text = std::to_string(count);
  // Starting at 1 lets the same list serve the output, whose lag 0 is refused. A count of 0 leaves
  // every empty, which resolve_lags rejects.
  for (int l = 1; l <= count; ++l) request.every.push_back(l);
  return request;
}

std::string lagged_name(const std::string& column, int lag) {
  if (lag == 0) return column;
  return column + "[t-" + std::to_string(lag) + "]";
}

std::vector<LagTerm> resolve_lags(const LagRequest& request,
                                  const std::vector<Column>& columns,
                                  const std::string& output,
                                  const std::optional<std::string>& clock) {
  const std::string& text = request.text;
  // An automatic request carries no lags, so a concrete one, such as lags_up_to makes, must take
  // its place before this call.
  if (request.automatic) fail(text, "auto is the tuner's to resolve into lags");
  auto find = [&](const std::string& name) {
    return std::find_if(columns.begin(), columns.end(),
                        [&](const Column& c) { return c.name == name; });
  };
  if (find(output) == columns.end())
    fail(text, "no output column " + quoted(output) + " in the table");
  std::size_t rows = columns.empty() ? 0 : columns.front().values.size();
  std::vector<std::pair<std::string, const std::vector<int>*>> asked;
  if (request.per_column.empty()) {
    for (const Column& c : columns)
      if (!clock || c.name != *clock)
        asked.emplace_back(c.name, &request.every);
  } else {
    for (const auto& [name, lags] : request.per_column) {
      if (find(name) == columns.end()) {
        std::string names;
        for (const Column& c : columns)
          names += (names.empty() ? "" : ", ") + c.name;
        fail(text, "no column " + quoted(name) +
                       " in the table (its columns: " + names + ")");
      }
      if (clock && name == *clock)
        fail(text, quoted(name) + " is the table's clock, never an argument");
      asked.emplace_back(name, &lags);
    }
  }
  std::vector<LagTerm> terms;
  auto add = [&](const std::string& name, const std::vector<int>& lags) {
    bool of_output = name == output;
    for (int lag : lags) {
      if (of_output && lag == 0)
        fail(text, "lag 0 of the output " + quoted(output) +
                       " is the value predicted; its lags start at 1");
      // A lag of rows - 1 still leaves one row: with 5 rows, lag 4 passes and lag 5 does not.
      if (static_cast<std::size_t>(lag) >= rows)
        fail(text, "lag " + std::to_string(lag) + " of " + quoted(name) +
                       " is longer than the table: it has " +
                       std::to_string(rows) + " rows, and lag " +
                       std::to_string(lag) + " needs at least " +
                       std::to_string(lag + 1));
      terms.push_back({name, lag, of_output});
    }
  };
  // The output goes first and the others follow in file order, whatever the request's order: for
  // output flow, rain:0-1;flow:1 gives flow[t-1], rain, rain[t-1]. A one-step model takes its
  // arguments by position, so fit and forecast must share this order.
  for (const auto& [name, lags] : asked)
    if (name == output) add(name, *lags);
  for (const Column& c : columns)
    for (const auto& [name, lags] : asked)
      if (name == c.name && name != output) add(name, *lags);
  if (terms.empty()) fail(text, "no argument is left to the model");
  return terms;
}

// arguments is stored term by term, so a row is gathered across it. i must be below rows().
std::vector<double> LaggedTable::row(std::size_t i) const {
  std::vector<double> values;
  values.reserve(arguments.size());
  for (const auto& a : arguments) values.push_back(a[i]);
  return values;
}

void check_clock(const Column& clock, std::size_t first_row) {
  const auto& v = clock.values;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!std::isfinite(v[i]))
      throw series_error("the clock " + quoted(clock.name) +
                         " has no time at row " +
                         std::to_string(first_row + i));
    // Equal times are refused as well as falling ones.
    if (i > 0 && !(v[i] > v[i - 1]))
      throw series_error("the clock " + quoted(clock.name) +
                         " is not increasing at row " +
                         std::to_string(first_row + i) + ": " +
                         number_text(v[i]) + " after " + number_text(v[i - 1]));
  }
}

int largest_lag(const std::vector<LagTerm>& terms) {
  int largest = 0;
  for (const LagTerm& t : terms) largest = std::max(largest, t.lag);
  return largest;
}

LaggedTable build_lagged(const std::vector<Column>& columns,
                         const std::string& output,
                         const std::vector<LagTerm>& terms,
                         const std::optional<std::string>& clock,
                         std::size_t first_row) {
  auto find = [&](const std::string& name) -> const Column& {
    for (const Column& c : columns)
      if (c.name == name) return c;
    throw series_error("no column " + quoted(name) + " in the table");
  };
  const Column& y = find(output);
  std::size_t rows = y.values.size();
  // The slices below are measured by rows, so every column must match it, even one that no term
  // uses.
  for (const Column& c : columns)
    if (c.values.size() != rows)
      throw series_error("the column " + quoted(c.name) + " has " +
                         std::to_string(c.values.size()) + " rows, " +
                         quoted(output) + " " + std::to_string(rows));
  LaggedTable table;
  table.output = output;
  table.terms = terms;
  std::size_t lag = static_cast<std::size_t>(largest_lag(terms));
  if (lag >= rows)
    throw series_error("lag " + std::to_string(lag) +
                       " is longer than the table: it has " +
                       std::to_string(rows) + " rows");
  if (clock) {
    const Column& c = find(*clock);
    // The whole clock is checked before its first lag values are cut off, so a bad time among the
    // dropped rows still fails.
    check_clock(c, first_row);
    table.clock.assign(c.values.begin() + lag, c.values.end());
  }
  table.dropped = lag;
  // The largest lag sets the loss for all terms: with lags 1 and 3 and first_row 1, rows 1, 2 and
  // 3 go.
  for (std::size_t i = 0; i < lag; ++i)
    table.dropped_rows.push_back(first_row + i);
  table.target.assign(y.values.begin() + lag, y.values.end());
  for (const LagTerm& t : terms) {
    const Column& c = find(t.column);
    table.names.push_back(lagged_name(t.column, t.lag));
    // Shifts the column so that its value i lines up with target[i]: in 10 rows with largest lag
    // 3, lag 1 starts at index 2 and the target at index 3, 7 values each. No term's lag exceeds
    // the largest, so the start never falls before the column.
    auto begin = c.values.begin() + (lag - t.lag);
    table.arguments.emplace_back(begin, begin + (rows - lag));
  }
  return table;
}

}  // namespace gmdh::series
