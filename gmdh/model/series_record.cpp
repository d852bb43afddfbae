/*
 * Turns a series record into the text of model.json's "series" object and back, and puts its
 * difference into words. The writer trusts its record, while the reader checks shape, ranges and
 * the agreement of terms with tails before it returns one. Both sides must name the same keys,
 * since a key missing on reading is an error, "difference" alone excepted.
 */
#include "series_record.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "quoted.h"
#include "table.h"

namespace gmdh {

using nlohmann::json;

std::string series_json(const series_record& s) {
  json j = json::object();
  j["clock"] = s.clock;
  j["clock_day"] = s.clock_day;
  j["clock_decimals"] = s.clock_decimals;
  j["clock_kind"] = s.clock_kind;
  j["clock_tail"] = s.clock_tail;
  // Written only when positive; the reader leaves the field at 0 when the key is absent.
  if (s.difference > 0) j["difference"] = s.difference;
  j["lag_rows"] = s.lag_rows;
  j["lags"] = s.lags;
  json origins = json::array();
  for (const auto& [cut, end] : s.origins) origins.push_back({cut, end});
  j["origins"] = origins;
  j["period"] = s.period;
  json tail = json::array();
  for (const auto& c : s.tail)
    tail.push_back({{"column", c.name}, {"values", c.values}});
  j["tail"] = tail;
  json terms = json::array();
  for (const auto& t : s.terms)
    terms.push_back(
        {{"column", t.column}, {"lag", t.lag}, {"of_output", t.of_output}});
  j["terms"] = terms;
  // Text that is not valid UTF-8, such as a column name in another encoding, gets replacement
  // characters here; the default handler would throw.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

series_record read_series_json(const json& j, const std::string& file) {
  // Throws, so the checks below run in order and each may rely on those before it.
  const auto fail = [&](const std::string& what) -> void {
    throw input_error{file + ": \"series\": " + what};
  };
  if (!j.is_object()) fail("an object was expected");
  series_record s;
  try {
    s.lags = j.at("lags").get<std::string>();
    s.period = j.at("period").get<int>();
    s.clock = j.at("clock").get<std::string>();
    s.clock_kind = j.at("clock_kind").get<std::string>();
    s.clock_day = j.at("clock_day").get<int>();
    s.clock_decimals = j.at("clock_decimals").get<int>();
    s.clock_tail = j.at("clock_tail").get<std::vector<double>>();
    s.lag_rows = j.at("lag_rows").get<std::vector<long>>();
    if (j.contains("difference")) s.difference = j["difference"].get<int>();
    for (const auto& o : j.at("origins"))
      s.origins.emplace_back(o.at(0).get<int>(), o.at(1).get<int>());
    for (const auto& t : j.at("terms"))
      s.terms.push_back({t.at("column").get<std::string>(),
                         t.at("lag").get<int>(),
                         t.at("of_output").get<bool>()});
    for (const auto& c : j.at("tail"))
      s.tail.push_back({c.at("column").get<std::string>(),
                        c.at("values").get<std::vector<double>>()});
  } catch (const json::exception& e) {
    // A missing key or a wrong type ends up here and leaves as input_error naming the file.
    fail(e.what());
  }
  if (s.period < 0) fail("a negative period");
  if (s.clock_day < 0 || s.clock_day > 31) fail("a day out of range");
  if (s.clock_decimals < -1 || s.clock_decimals > 17)
    fail("decimals out of range");
  if (!s.clock.empty() && s.clock_tail.size() != 2)
    fail("a clock's tail is its last two times");
  if (s.terms.empty()) fail("no terms");
  if (!s.clock.empty() && s.clock_kind != "number" && s.clock_kind != "month" &&
      s.clock_kind != "day")
    fail("an unknown clock kind \"" + s.clock_kind + "\"");
  for (const auto& t : s.terms) {
    if (t.lag < 0 || t.lag > series::max_lag) fail("a lag out of range");
    const series::Column* c = nullptr;
    for (const auto& x : s.tail)
      if (x.name == t.column) c = &x;
    // A lag of 12 needs 12 tail values. A term of lag 0 still needs its column in the tail, so a
    // record that passes has at least one tail column, which difference_words relies on.
    if (!c || c->values.size() < static_cast<std::size_t>(t.lag))
      fail("the tail of \"" + t.column + "\" is short of lag " +
           std::to_string(t.lag));
    for (double v : c->values)
      if (!std::isfinite(v)) fail("a tail value that is not finite");
  }
  // A fold scores the points from cut up to but not including end: (24, 36) scores 12 points, (24,
  // 24) none and is refused.
  for (const auto& [cut, end] : s.origins)
    if (cut < 1 || end <= cut) fail("a fold out of order");
  if (s.difference < 0 || (s.difference > 0 && difference_term(s) < 0))
    fail(
        "a difference without the output's lag of that many rows among "
        "the terms");
  return s;
}

// Takes the first tail column as the output, so the tail must not be empty.
std::string difference_words(const series_record& s) {
  const std::string& y = s.tail.front().name;
  return "the difference " + series::quoted(y) + " less " +
         series::quoted(series::lagged_name(y, s.difference));
}

int difference_term(const series_record& s) {
  if (s.difference <= 0) return -1;
  // A column other than the output may have the same lag, hence the test of of_output as well.
  for (std::size_t j = 0; j < s.terms.size(); ++j)
    if (s.terms[j].of_output && s.terms[j].lag == s.difference)
      return static_cast<int>(j);
  return -1;
}

}  // namespace gmdh
