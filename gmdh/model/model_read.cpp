// model.json read back: every value checked before it is converted, in
// named steps, and the model's outputs at its own points checked finite.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cp866.h"
#include "deck_units.h"
#include "engine_entry.h"
#include "equations.h"
#include "json_fast.h"
#include "model.h"
#include "model_categories.h"
#include "model_points.h"
#include "points_file.h"
#include "shared_data.h"
#include "table.h"
#include "tune.h"
#include "words.h"

namespace gmdh {
namespace {

using nlohmann::json;

// Every value is checked before it is converted: a fault names the key of
// the value (or of the array that holds it).
struct reader {
  // Held by reference, so the string must outlive the reader. In parse_model_json it is the
  // function's own parameter.
  const std::string& file;
  // Being noreturn, it lets helpers such as word end in a failure without a return value after it.
  [[noreturn]] void fail(const std::string& what) const {
    throw input_error{file + ": " + what};
  }
  // A fault of the value of `key`.
  [[noreturn]] void fail_in(const char* key, const std::string& what) const {
    fail("\"" + std::string{key} + "\": " + what);
  }
  // Tests the kind and the key before the lookup, so a missing key is reported as a fault of the
  // model file with its name. The result refers into the tree, which must outlive it.
  const json& at(const json& j, const char* key) const {
    if (!j.is_object() || !j.contains(key))
      fail(std::string{"no \""} + key + "\"");
    return j.at(key);
  }
  // A number; null stands for a value that was not finite (NaN).
  double real_value(const json& v, const char* key) const {
    // null passes here as NaN. finite_value builds on this and then refuses the NaN, so a caller
    // chooses by the method it calls whether null is allowed.
    if (v.is_null()) return std::numeric_limits<double>::quiet_NaN();
    if (!v.is_number()) fail_in(key, "a number was expected");
    return v.get<double>();
  }
  double finite_value(const json& v, const char* key) const {
    const double d = real_value(v, key);
    if (!std::isfinite(d)) fail_in(key, "a finite number was expected");
    return d;
  }
  // An integer of JSON (never a real, whatever its value), within lo..hi.
  long long integer_value(const json& v, const char* key, long long lo,
                          long long hi) const {
    if (!v.is_number_integer()) fail_in(key, "an integer was expected");
    // A whole number above the range of long long would wrap when converted: 18446744073709551615
    // would become -1 and pass a lower bound of -1, as table_column has. So it is refused before
    // the conversion.
    if (v.is_number_unsigned() &&
        v.get<unsigned long long>() >
            static_cast<unsigned long long>(
                std::numeric_limits<long long>::max()))
      fail_in(key, "an integer out of range");
    const long long n = v.get<long long>();
    // A number that does not even fit an int gets the short message. Any other is shown with its
    // bounds, for example "5 is not within 0..3".
    if (n < lo || n > hi) {
      if (n < std::numeric_limits<int>::min() ||
          n > std::numeric_limits<int>::max())
        fail_in(key, "an integer out of range");
      fail_in(key, std::to_string(n) + " is not within " + std::to_string(lo) +
                       ".." + std::to_string(hi));
    }
    return n;
  }
  int integer(const json& j, const char* key, int lo, int hi) const {
    // The cast cannot change the value, since integer_value has held it to lo..hi and both are
    // ints.
    return static_cast<int>(integer_value(at(j, key), key, lo, hi));
  }
  // An integer that must equal `want` (a copy of a value read elsewhere).
  void same_integer(const json& j, const char* key, int want) const {
    // The bounds let nearly every int through, so that a wrong copy is reported as a disagreement
    // and not as out of range.
    constexpr int any = std::numeric_limits<int>::max();
    if (integer(j, key, -any, any) != want)
      fail_in(key, "disagrees with the rest of the file");
  }
  double real(const json& j, const char* key) const {
    return real_value(at(j, key), key);
  }
  double finite(const json& j, const char* key) const {
    return finite_value(at(j, key), key);
  }
  bool boolean(const json& j, const char* key) const {
    const json& v = at(j, key);
    if (!v.is_boolean()) fail_in(key, "true or false was expected");
    return v.get<bool>();
  }
  std::string text_value(const json& v, const char* key) const {
    if (!v.is_string()) fail_in(key, "a text was expected");
    return v.get<std::string>();
  }
  std::string text(const json& j, const char* key) const {
    return text_value(at(j, key), key);
  }
  // One of `names`; returns its index.
  int word(const json& v, const char* key,
           std::initializer_list<const char*> names) const {
    // The index is the position in `names`. Callers use it to pick from an array of their own in
    // the same order, so the two lists must be changed together. With {"model", "no_model"} the
    // text "no_model" gives 1. The list for the message is gathered while searching and is
    // complete when no name matched.
    const std::string t = text_value(v, key);
    int k = 0;
    std::string list;
    for (const char* n : names) {
      if (t == n) return k;
      list += (k++ ? ", " : "") + std::string{n};
    }
    fail_in(key, "\"" + t + "\" is none of " + list);
  }
  std::string cp866(const json& j, const char* key) const {
    try {
      return dosfile::to_cp866(text(j, key));
    } catch (const std::invalid_argument&) {
      fail_in(key, "a character code page 866 lacks");
    }
  }
  const json& object(const json& j, const char* key) const {
    const json& v = at(j, key);
    if (!v.is_object()) fail_in(key, "an object was expected");
    return v;
  }
  const json& array(const json& j, const char* key) const {
    const json& v = at(j, key);
    if (!v.is_array()) fail_in(key, "an array was expected");
    return v;
  }
  // The exact size is what lets callers index the elements, or fill a fixed array from them,
  // without a test of their own.
  const json& array(const json& j, const char* key, std::size_t size) const {
    const json& v = array(j, key);
    if (v.size() != size)
      fail_in(key, std::to_string(size) + " values were expected, not " +
                       std::to_string(v.size()));
    return v;
  }
  // An array whose every element is an object (of `key`'s kind).
  const json& objects(const json& j, const char* key) const {
    // The elements are all tested before the array is handed back, so a caller meets no half-read
    // list because of an element of the wrong kind.
    const json& v = array(j, key);
    for (const auto& e : v)
      if (!e.is_object()) fail_in(key, "an object was expected");
    return v;
  }
  std::vector<std::string> texts(const json& j, const char* key) const {
    std::vector<std::string> out;
    for (const auto& e : array(j, key)) out.push_back(text_value(e, key));
    return out;
  }
  // Takes the array itself and not the object around it; `key` serves the messages. A null element
  // becomes NaN here, while finites refuses it.
  std::vector<double> reals(const json& v, const char* key) const {
    if (!v.is_array()) fail_in(key, "an array was expected");
    std::vector<double> out;
    for (const auto& e : v) out.push_back(real_value(e, key));
    return out;
  }
  std::vector<double> finites(const json& v, const char* key) const {
    if (!v.is_array()) fail_in(key, "an array was expected");
    std::vector<double> out;
    for (const auto& e : v) out.push_back(finite_value(e, key));
    return out;
  }
  // The cast to T is not checked, so lo..hi must lie within T's range.
  template <class T>
  std::vector<T> integers(const json& v, const char* key, long long lo,
                          long long hi) const {
    if (!v.is_array()) fail_in(key, "an array was expected");
    std::vector<T> out;
    for (const auto& e : v)
      out.push_back(static_cast<T>(integer_value(e, key, lo, hi)));
    return out;
  }
};

// The largest spreadsheet row a table of the reader can have.
constexpr long long max_row = static_cast<long long>(max_cells) + 1;

// --- model.json read back, step by step ------------------------------------

json parse_text(std::string_view text, const reader& rd) {
  // The JSON parser takes a NUL byte for the end of its input, so a file
  // padded or cut with NULs would read as the text before them.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    rd.fail("not a model file: a NUL byte at offset " + std::to_string(nul));
  // The quick reader takes the text as gmdh writes it; anything else goes
  // to json::parse's reader, which reads it to the same tree or names its
  // fault, and refuses nesting deeper than a model.json has reason for.
  std::optional<json> fast = parse_json_fast(text);
  json j;
  // Both ways lead to the same checks below. An empty result of the quick reader is no fault of
  // the file, it only sends the text to the second reader.
  if (fast) {
    j = std::move(*fast);
  } else {
    std::optional<json> read;
    try {
      // Two kinds of failure are told apart: bad syntax arrives as an exception, nesting that is
      // too deep as an empty result.
      read = parse_json_bounded(text);
    } catch (const json::exception& e) {
      rd.fail(std::string{"not a model file: "} + e.what());
    }
    if (!read)
      rd.fail("nested more than " + std::to_string(max_json_depth) +
              " levels deep");
    j = std::move(*read);
  }
  // The order of the tests matters: contains comes before the non-const operator[], which would
  // otherwise add a missing key to the tree. The format is settled before the version, so that
  // some other JSON file is not refused for lacking a version.
  if (!j.is_object() || !j.contains("format") || j["format"] != "gmdh-model")
    rd.fail("not a gmdh model file");
  // Any int is accepted at first, so that an unsupported version reaches the message below, which
  // names it and the versions that can be read.
  const int version = rd.integer(j, "version", std::numeric_limits<int>::min(),
                                 std::numeric_limits<int>::max());
  if (version < oldest_model_format_version || version > model_format_version)
    rd.fail("model format version " + std::to_string(version) +
            ", this gmdh reads versions " +
            std::to_string(oldest_model_format_version) + " to " +
            std::to_string(model_format_version));
  return j;
}

// Must run before read_deck_columns, which bounds table_column by the number of names in
// table_columns.
void read_table_part(const json& j, const reader& rd, model& md, int version) {
  const json& t = rd.object(j, "table");
  md.table_file = rd.text(t, "file");
  md.table_columns = rd.texts(t, "columns");
  // Version 2 keeps the lists per row in the JSON itself. For version 3 take_model_points fills
  // them from points.npy, so they are still empty after this step.
  if (version == 2) {
    md.point_rows =
        rd.integers<long>(rd.at(t, "point_rows"), "point_rows", 1, max_row);
    md.dropped_rows =
        rd.integers<long>(rd.at(t, "dropped_rows"), "dropped_rows", 1, max_row);
    md.point_names = rd.texts(t, "point_names");
  }
  md.output_by_default = rd.boolean(t, "output_by_default");
  md.holdout = rd.text(t, "holdout");
  // Called for its check alone: the text is already stored, and the index is not needed. An empty
  // text is a permitted value.
  rd.word(rd.at(t, "holdout"), "holdout", {"random", "last", ""});
  const json& seed = rd.at(t, "seed");
  // The test refuses negative numbers and reals. integer_value would not do here, because a seed
  // may use the whole range of 64 unsigned bits.
  if (!seed.is_number_unsigned())
    rd.fail_in("seed", "a whole number was expected");
  md.seed = seed.get<std::uint64_t>();
}

// Counts and options within the engine's limits; the options by name agree
// with the index array.
void read_counts_and_options(const json& j, const reader& rd,
                             kerun2::run_result& r) {
  // The index 0 stands for "model", the first word of the list.
  r.status = rd.word(rd.at(j, "status"), "status", {"model", "no_model"}) == 0
                 ? kerun2::run_status::model
                 : kerun2::run_status::no_model;
  if (j.contains("no_model_cause"))
    r.no_model_cause = rd.text(j, "no_model_cause");
  r.title = rd.cp866(j, "title");
  const json& c = rd.object(j, "counts");
  // Any run the fit can make: the limits it gives the engine.
  const kerun2::engine_limits& fit_limits = kerun2::deck_field_limits;
  // Each limit rests on the counts read before it, so the order has to stay. With n = 100 and na =
  // 60, nb may be at most 40, and the two samples can never hold more points than the run.
  r.deck_mp1 = rd.integer(c, "deck_mp1", 1, fit_limits.variables);
  r.kept_mp1 = rd.integer(c, "kept_mp1", 0, r.deck_mp1);
  r.n = rd.integer(c, "n", 1, fit_limits.points);
  r.na = rd.integer(c, "na", 0, r.n);
  r.nb = rd.integer(c, "nb", 0, r.n - r.na);
  r.l = rd.integer(c, "l", 3, kerun2::max_terms);
  // The limits here are wide. The entries with a name among the options are held to narrower ones
  // below, because each must equal an option that is itself within its bounds.
  const auto im = rd.integers<int>(rd.array(j, "im", 10), "im", -9, 99);
  for (int k = 0; k < 10; ++k) r.im[k] = im[static_cast<std::size_t>(k)];
  // The options repeat l and im under their gmdh names.
  const json& o = rd.object(j, "options");
  // Each entry gives the key, its bounds and the value it must repeat. An im[2] of 5 passes the
  // array's own limits but fails here, since no design within 0..1 can equal it.
  const struct {
    const char* key;
    int lo, hi, value;
  } options[] = {{"terms", 3, kerun2::max_terms, r.l},
                 {"order", 0, 3, r.im[1]},
                 {"design", 0, 1, r.im[2]},
                 // combi's and multi's regularity is 0
                 {"criterion", j.contains("flat") ? 0 : 1, 8, r.im[6]},
                 {"list_outputs", 1, 4, r.im[7]},
                 {"list_models", 0, 2, r.im[8]}};
  for (const auto& op : options)
    if (rd.integer(o, op.key, op.lo, op.hi) != op.value)
      rd.fail_in(op.key,
                 "differs from the index array (\"im\") and the counts");
}

// The deck's columns; for version 3, where each one's table values are
// kept (`places`), its values coming from ftn2 and points.npy.
void read_deck_columns(const json& j, const reader& rd, model& md, int version,
                       std::vector<std::string>& places) {
  // Needs the table's column names and the counts, so it follows read_table_part and
  // read_counts_and_options.
  kerun2::run_result& r = md.run;
  const int table_columns = static_cast<int>(md.table_columns.size());
  // Called for the size check alone. It gives run.deck_columns, md.columns and, for version 3,
  // `places` exactly deck_mp1 entries in the same order, which later steps rely on when they index
  // them side by side.
  rd.array(j, "deck_columns", static_cast<std::size_t>(r.deck_mp1));
  for (const auto& jc : rd.objects(j, "deck_columns")) {
    kerun2::deck_variable dv;
    dv.name = rd.cp866(jc, "deck_name");
    if (version == 2)
      dv.values = rd.finites(
          rd.array(jc, "values", static_cast<std::size_t>(r.n)), "values");
    dv.kept_index = rd.integer(jc, "kept_index", 0, r.kept_mp1);
    r.deck_columns.push_back(std::move(dv));
    model_column mc;
    mc.name = rd.text(jc, "name");
    // The index counts from 0, and -1 is allowed besides: with 5 table columns the range is -1..4.
    mc.table_column = rd.integer(jc, "table_column", -1, table_columns - 1);
    // The bounds alone do not keep a converted value finite, as that depends on the deck's values
    // too. check_scales tests each product of the two.
    mc.scale = rd.integer(jc, "scale", -308, 308);
    mc.max_change = rd.finite(jc, "max_change");
    mc.name_cut = rd.boolean(jc, "name_cut");
    if (jc.contains("lag")) mc.lag = rd.integer(jc, "lag", 0, series::max_lag);
    // In version 3 the key table_values holds a word and not an array, so the loop goes on before
    // the array is read. places[k] then belongs to deck column k + 1.
    if (version > 2) {
      static constexpr const char* where[] = {"none", "deck", "points"};
      places.emplace_back(
          where[rd.word(rd.at(jc, "table_values"), "table_values",
                        {"none", "deck", "points"})]);
      md.columns.push_back(std::move(mc));
      continue;
    }
    // For version 2 the array may be empty, but if it holds anything it must have one value for
    // each of the n points.
    mc.table_values = rd.finites(rd.at(jc, "table_values"), "table_values");
    if (!mc.table_values.empty() &&
        static_cast<int>(mc.table_values.size()) != r.n)
      rd.fail_in("table_values", std::to_string(r.n) +
                                     " values were expected, not " +
                                     std::to_string(mc.table_values.size()));
    md.columns.push_back(std::move(mc));
  }
}

// A scale that takes a deck value past the range of a double.
void check_scales(const reader& rd, const model& md) {
  // A column whose values are not yet in passes without a test, so this has to run after the
  // values have been read: for version 2 after read_deck_columns, for version 3 after
  // read_points_part.
  for (std::size_t k = 0; k < md.columns.size(); ++k)
    for (const double v : md.run.deck_columns[k].values)
      if (!std::isfinite(to_user_units(v, md.columns[k].scale)))
        rd.fail_in(
            "scale",
            std::to_string(md.columns[k].scale) +
                " takes a value of the column past the range of a double");
}

// Kept and dropped columns, ranges, and for version 2 the point order and
// samples.
void read_columns_and_points(const json& j, const reader& rd,
                             kerun2::run_result& r, int version) {
  // Column numbers count from 1. Here they are only held within the deck; their count and their
  // ascending order are checked in check_consistency.
  r.kept_columns =
      rd.integers<int>(rd.at(j, "kept_columns"), "kept_columns", 1, r.deck_mp1);
  r.dropped_columns = rd.integers<int>(rd.at(j, "dropped_columns"),
                                       "dropped_columns", 1, r.deck_mp1);
  // combi's and multi's runs keep a constant column.
  const bool model =
      r.status == kerun2::run_status::model && !j.contains("flat");
  if (j.contains("ridge"))
    r.rules.ridge = static_cast<float>(rd.finite_value(j.at("ridge"), "ridge"));
  for (const auto& g : rd.objects(j, "ranges")) {
    // The first reading accepts null as NaN, which may stand where there is no model or the model
    // is a flat one.
    kerun2::variable_range v{rd.real(g, "maximum"), rd.real(g, "minimum"),
                             rd.real(g, "range")};
    // For the other models the three are read again strictly: a null minimum is refused here, as
    // is a range of zero.
    if (model) {
      v = {rd.finite(g, "maximum"), rd.finite(g, "minimum"),
           rd.finite(g, "range")};
      if (!(v.range > 0))
        rd.fail_in("range", "a range must be wider than zero");
    }
    r.ranges.push_back(v);
  }
  // In version 3 the point order and the samples come from points.npy, through take_model_points.
  if (version > 2) return;
  // The bounds 1..n matter beyond this step: check_consistency uses each entry as an index into an
  // array of n + 1 flags.
  r.point_order =
      rd.integers<int>(rd.at(j, "point_order"), "point_order", 1, r.n);
  constexpr kerun2::sample_kind samples[] = {kerun2::sample_kind::training,
                                             kerun2::sample_kind::checking,
                                             kerun2::sample_kind::examination};
  for (const auto& s : rd.array(j, "sample"))
    r.sample.push_back(
        samples[rd.word(s, "sample", {"training", "checking", "examination"})]);
}

void read_rows(const json& j, const reader& rd, kerun2::run_result& r,
               int version) {
  // The number of the arguments kept. kept_mp1 may be 0, and without the clamp the bounds below
  // would be 0..-1, which refuses even the 0 of a run without a model.
  const int mm = std::max(r.kept_mp1 - 1, 0);
  const json& rows = rd.objects(j, "rows");
  // Bounded by the rows present, so that check_consistency can index the first kept_rows of them.
  r.kept_rows = rd.integer(j, "kept_rows", 0, static_cast<int>(rows.size()));
  for (const auto& jr : rows) {
    kerun2::selection_row row;
    // The row being read is added at the end of the loop, so the size of r.rows is its index from
    // 0 and the stated number must be one more. A missing, doubled or reordered row is found this
    // way.
    rd.same_integer(jr, "row", static_cast<int>(r.rows.size()) + 1);
    // The kept rows come first: with kept_rows = 2 and three rows the flags must be true, true,
    // false.
    if (rd.boolean(jr, "kept") !=
        (static_cast<int>(r.rows.size()) < r.kept_rows))
      rd.fail_in("kept", "disagrees with the rest of the file");
    row.best_criterion = rd.real(jr, "best_criterion");
    for (const auto& jd : rd.objects(jr, "variables")) {
      kerun2::row_description d;
      rd.same_integer(jd, "variable",
                      static_cast<int>(row.variables.size()) + 1);
      d.partner = rd.integer(jd, "partner", 0, mm);
      // `fitted` holds the l coefficients and after them the residual sum. With l = 3 the
      // coefficients are at 0..2 and the sum at 3. The coefficients must be finite, while the sum
      // may be null.
      d.fitted = rd.finites(
          rd.array(jd, "coefficients", static_cast<std::size_t>(r.l)),
          "coefficients");
      d.fitted.push_back(rd.real(jd, "residual_sum"));
      const auto bt =
          rd.reals(rd.array(jd, "back_transformed", 6), "back_transformed");
      for (int k = 0; k < 6; ++k)
        d.printed[k] = bt[static_cast<std::size_t>(k)];
      d.rms_error = rd.real(jd, "rms_error");
      d.criterion = rd.real(jd, "criterion");
      row.variables.push_back(std::move(d));
    }
    r.rows.push_back(std::move(row));
  }
  // In the order of the words below, whose index picks from it.
  static constexpr kerun2::stop_reason stops[] = {
      kerun2::stop_reason::margin, kerun2::stop_reason::row_limit,
      kerun2::stop_reason::overflow, kerun2::stop_reason::none};
  r.stop = stops[rd.word(rd.at(j, "stop"), "stop",
                         {"no_improvement", "row_limit", "overflow", "none"})];
  r.stop_best_var = rd.integer(j, "stop_best_var", 0, mm);
  r.best_var = rd.integer(j, "best_var", 0, mm);
  r.model_variable = rd.integer(j, "model_variable", 0, mm);
  // Version 3 takes the model's values from points.npy, so r.model_values is still empty when this
  // returns.
  if (version > 2) return;
  for (const auto& o : rd.array(j, "last_row_outputs"))
    r.last_row_outputs.push_back(rd.reals(o, "last_row_outputs"));
  r.model_values = rd.reals(rd.at(j, "model_values"), "model_values");
}

// The errors against the table's values: a copy of what the model gives,
// the point counts those of the samples.
void read_errors(const json& j, const reader& rd, const kerun2::run_result& r) {
  // Without model values there is nothing to compare. For version 3 they arrive with
  // read_points_part, so this must run after it; earlier it would return here and check nothing.
  if (r.model_values.empty()) return;
  const json& je = rd.object(j, "errors");
  for (int k = 0; k < 3; ++k) {
    const auto kind = static_cast<kerun2::sample_kind>(k + 1);
    const json& e = rd.object(je, sample_words(kind));
    const int points =
        rd.integer(e, "points", 0, kerun2::deck_field_limits.points);
    // Read for the check alone that it is a number or null; the value is not kept.
    rd.real(e, "rms");
    // The points are counted only when there is a sample for each of them. For a model, a list of
    // another length is refused by check_consistency.
    if (static_cast<int>(r.sample.size()) == r.n &&
        std::count(r.sample.begin(), r.sample.end(), kind) != points)
      rd.fail_in("points", "disagrees with the rest of the file");
  }
}

// The record of a tuned fit: the grid, the folds, every set and how it
// scored, the set chosen.
void read_tuning(const json& j, const reader& rd, model& md, int version) {
  // The record is optional, and without it md.tuning stays empty.
  if (!j.contains("tuning")) return;
  const json& jt = rd.object(j, "tuning");
  tuning tu;
  tu.grid = rd.text(jt, "grid");
  tu.folds = rd.integer(jt, "folds", 2, kerun2::deck_field_limits.points);
  const json& seed = rd.at(jt, "seed");
  if (!seed.is_number_unsigned())
    rd.fail_in("seed", "a whole number was expected");
  tu.seed = seed.get<std::uint64_t>();
  // In version 3 the folds come from the block fold_of_point, which read_points_part requires when
  // there is a tuning and no series.
  if (version == 2)
    tu.fold_of_point = rd.integers<int>(rd.at(jt, "fold_of_point"),
                                        "fold_of_point", 1, tu.folds);
  for (const auto& js : rd.objects(jt, "sets")) {
    tuned_set ts;
    ts.design = rd.integer(js, "design", 0, 1);
    // A set that names no algorithm keeps the default of tuned_set, and its basis and ridge are
    // not read.
    if (js.contains("algorithm")) {
      const std::string a = rd.text(js, "algorithm");
      if (a != "combi" && a != "multi" && a != "full")
        rd.fail_in("algorithm", "combi, multi or full was expected");
      ts.algorithm = a == "combi"   ? fit_algorithm::combi
                     : a == "multi" ? fit_algorithm::multi
                                    : fit_algorithm::full;
      ts.basis = rd.text(js, "basis");
      ts.ridge = rd.finite(js, "ridge");
    }
    // The lower bound depends on the algorithm, so that has to be read first: a criterion of 0 is
    // refused for mia and accepted for the others.
    ts.criterion = rd.integer(js, "criterion",
                              ts.algorithm == fit_algorithm::mia ? 1 : 0, 8);
    ts.terms = rd.integer(js, "terms", 3, kerun2::max_terms);
    ts.order = rd.integer(js, "order", 0, 3);
    ts.cv_error = rd.real(js, "cv_error");
    ts.spread = rd.real(js, "spread");
    ts.fold_errors = rd.reals(
        rd.array(js, "fold_errors", static_cast<std::size_t>(tu.folds)),
        "fold_errors");
    if (js.contains("difference"))
      ts.difference = rd.integer(js, "difference", 1, series::max_lag);
    if (js.contains("lags")) {
      // The text is kept as written, and `lags` is the number of lags it expands to. A list that
      // cannot be parsed and one that expands to none are both refused under the key "lags".
      ts.lag_list = rd.text(js, "lags");
      try {
        ts.lags =
            static_cast<int>(series::parse_lags(ts.lag_list).every.size());
      } catch (const series::series_error& e) {
        rd.fail_in("lags", e.what());
      }
      if (ts.lags == 0) rd.fail_in("lags", "a list of lags was expected");
    }
    tu.sets.push_back(std::move(ts));
  }
  // The file counts the sets from 1 and the model from 0, so a stated 3 is kept as 2. With no sets
  // at all the upper bound is still 1, which gives index 0; check_consistency refuses the empty
  // list before it uses that index.
  tu.chosen = rd.integer(jt, "chosen", 1,
                         std::max(1, static_cast<int>(tu.sets.size()))) -
              1;
  md.tuning = std::move(tu);
}

// The companion `name` of model.json, or a refusal naming it.
companion_file companion(const reader& rd, const model_companions& c,
                         std::string_view name, const char* why) {
  std::optional<companion_file> f;
  // With no lookup given, the file counts as missing, just as when the lookup finds none.
  if (c.files) f = c.files(name);
  if (!f) {
    // The message places the companion beside model.json: for "runs/a/model.json" it names
    // "runs/a/ftn2", and without a slash the bare name.
    const auto slash = rd.file.rfind('/');
    const std::string dir =
        slash == std::string::npos ? "" : rd.file.substr(0, slash + 1);
    throw input_error{dir + std::string{name} + ": missing; " + why};
  }
  return std::move(*f);
}

// Version 3: the values per point from points.npy, checked against what
// model.json states of it, and the deck's values from ftn2.
void read_points_part(const json& j, const reader& rd, model& md,
                      const model_companions& c,
                      const std::vector<std::string>& places) {
  // Needs the status, the model variable, the tuning and the series already in the model, since
  // these decide which blocks are required.
  const json& p = rd.object(j, "points");
  if (rd.text(p, "file") != points_file)
    rd.fail_in("file", "the points file is " + std::string{points_file});
  const json& bytes = rd.at(p, "bytes");
  if (!bytes.is_number_unsigned())
    rd.fail_in("bytes", "a whole number was expected");
  const std::string sum = rd.text(p, "checksum");
  std::map<std::string, std::size_t> stated;
  const json& blocks = rd.object(p, "blocks");
  // A count is at most the bytes of a table (the row names, all of them).
  for (auto it = blocks.begin(); it != blocks.end(); ++it)
    stated[it.key()] = static_cast<std::size_t>(
        rd.integer_value(it.value(), it.key().c_str(), 1,
                         static_cast<long long>(max_file_bytes)));
  // The blocks every model of its kind has.
  const kerun2::run_result& r = md.run;
  // The names are checked against model.json before the points file is fetched, so an absent
  // statement is reported as a fault of model.json.
  std::vector<std::string> required{"point_rows"};
  if (r.status == kerun2::run_status::model)
    required.emplace_back("point_order");
  if (r.model_variable > 0) required.emplace_back("model_values");
  // (Rolling origin, with --lags, deals no point to a fold.)
  if (md.tuning && !md.series) required.emplace_back("fold_of_point");
  // Deck columns count from 1 in the block names: "points" at places[6] requires table_values_07.
  for (std::size_t k = 0; k < places.size(); ++k)
    if (places[k] == "points")
      required.push_back(table_values_block(static_cast<int>(k + 1)));
  for (const auto& name : required)
    if (!stated.contains(name)) rd.fail("no \"" + name + "\"");
  const companion_file f =
      companion(rd, c, points_file,
                "model.json version 3 keeps the values of the points in it");
  // The file in itself first, then against what model.json states of it.
  const points_view view{f.bytes, f.shown};
  // The size is compared before the checksum, so a file cut short is reported with its two sizes
  // and not merely as a differing sum.
  if (f.bytes.size() != bytes.get<std::uint64_t>())
    rd.fail_in("bytes", std::to_string(bytes.get<std::uint64_t>()) + ", but " +
                            f.shown + " holds " +
                            std::to_string(f.bytes.size()) +
                            " (one of the two is damaged, or they are of "
                            "different runs)");
  const std::string mine = checksum_text(points_checksum(f.bytes));
  if (sum != mine)
    rd.fail_in("checksum", sum + ", but " + f.shown + " has " + mine +
                               " (one of the two is damaged, or they are of "
                               "different runs)");
  take_model_points(md, view, stated, places, rd.file);
  // A caller that already holds the deck can pass it, and ftn2 is then not asked for. Its number
  // of columns and the number of values in each must match the model before anything is copied.
  if (c.deck != nullptr) {
    bool same = c.deck->size() == md.run.deck_columns.size();
    for (std::size_t k = 0; same && k < c.deck->size(); ++k)
      same = (*c.deck)[k].values.size() == static_cast<std::size_t>(md.run.n);
    if (!same) rd.fail("the deck given holds other columns");
    // Just the values are taken; the names and kept indexes stay those of model.json.
    for (std::size_t k = 0; k < c.deck->size(); ++k)
      md.run.deck_columns[k].values = (*c.deck)[k].values;
  } else {
    const companion_file deck = companion(
        rd, c, "ftn2", "model.json version 3 takes the deck's values from it");
    read_deck_values(md, deck.bytes, deck.shown, rd.file);
  }
  // Has to come last, because it derives the table's values from the deck values that either
  // branch above has put in place.
  take_deck_table_values(md, places);
}

// Consistency, so that later commands can index without checks.
void check_consistency(const reader& rd, const model& md) {
  const kerun2::run_result& r = md.run;
  const auto bad = [&](const char* what) {
    rd.fail(std::string{"inconsistent model: "} + what);
  };
  if (r.status == kerun2::run_status::model) {
    // kept_mp1 counts the output along with the arguments, so the least is two arguments, or one
    // for a flat model.
    const int mp1 = r.kept_mp1;
    if (mp1 < (md.flat ? 2 : 3)) bad("kept_mp1");
    if (static_cast<int>(r.kept_columns.size()) != mp1) bad("kept_columns");
    // Strictly ascending, which also rules out a column listed twice.
    for (std::size_t k = 1; k < r.kept_columns.size(); ++k)
      if (r.kept_columns[k] <= r.kept_columns[k - 1]) bad("kept_columns");
    if (static_cast<int>(r.ranges.size()) != mp1) bad("ranges");
    if (static_cast<int>(r.point_order.size()) != r.n) bad("point_order");
    // One flag more than the points, because they count from 1. With n entries, each within 1..n
    // and none repeated, the list is a permutation: for n = 3 the order 2, 2, 1 is refused at its
    // second entry.
    std::vector<bool> seen(static_cast<std::size_t>(r.n) + 1, false);
    for (int p : r.point_order) {
      if (seen[static_cast<std::size_t>(p)]) bad("point_order");
      seen[static_cast<std::size_t>(p)] = true;
    }
    if (static_cast<int>(r.sample.size()) != r.n) bad("sample");
    // The kept rows must describe every argument. Rows after them are not held to that.
    for (int i = 0; i < r.kept_rows; ++i)
      if (static_cast<int>(
              r.rows[static_cast<std::size_t>(i)].variables.size()) != mp1 - 1)
        bad("rows");
    // Together with the next line: kept rows and a model variable are either both there or both
    // absent.
    if (r.kept_rows > 0 && r.model_variable == 0) bad("model_variable");
    if (r.kept_rows == 0 && r.model_variable != 0) bad("model_variable");
    if (r.model_variable > 0 && static_cast<int>(r.model_values.size()) != r.n)
      bad("model_values");
    if (r.model_variable == 0 && !r.model_values.empty() && !md.flat)
      bad("model_values");
    if (md.flat && static_cast<int>(r.model_values.size()) != r.n)
      bad("model_values");
    for (const auto& o : r.last_row_outputs)
      if (static_cast<int>(o.size()) != r.n) bad("last_row_outputs");
  } else if (r.model_variable != 0 || !r.model_values.empty() || md.flat) {
    // Without a model there are no model values (nor samples to judge them by).
    bad("model_values");
  }
  // From here on the checks hold for runs without a model as well.
  if (static_cast<int>(md.point_rows.size()) != r.n) bad("point_rows");
  if (!md.point_names.empty() && md.point_names.size() != md.point_rows.size())
    bad("point_names");
  // A series: an argument a term, the output its tail's first column.
  if (md.series &&
      (static_cast<int>(md.series->terms.size()) + 1 != r.deck_mp1 ||
       md.series->tail.front().name != column_name(md, r.deck_mp1)))
    bad("series terms");
  if (md.tuning) {
    // The tuning: whole folds and sets, and the run made with the set chosen.
    const tuning& tu = *md.tuning;
    // (Rolling origin, with --lags, deals no point to a fold.)
    if (static_cast<int>(tu.fold_of_point.size()) < tu.folds && !md.series)
      bad("tuning folds");
    // Must stand before the next line, which takes a reference to an element of the list.
    if (tu.sets.empty()) bad("tuning chosen");
    const tuned_set& c = tu.sets[static_cast<std::size_t>(tu.chosen)];
    // The chosen set has to be the one the run was made with: its options equal the counts and the
    // index array, and a flat part is there exactly when its algorithm is not mia.
    if (!c.scored() || c.design != r.im[2] || c.criterion != r.im[6] ||
        c.terms != r.l || c.order != r.im[1] ||
        (c.algorithm != fit_algorithm::mia) != md.flat.has_value() ||
        (md.flat &&
         (md.flat->algorithm != c.algorithm || md.flat->ridge != c.ridge)))
      bad("tuning chosen");
  }
}

// What the commands compute from the model, at every deck point, must be
// finite: the engine's output, the values in the user's units, the
// equations.  (The root-mean-square errors may still overflow for values
// near the largest double; they are shown, never computed with.)
// With `same_values` the model's values must be the engine's output at the
// deck's points bit for bit (version 3: the deck comes from ftn2).
void check_computable(const reader& rd, const model& md, bool same_values) {
  // Indexes by point, column and kept column without tests, so check_consistency must have passed
  // first.
  const kerun2::run_result& r = md.run;
  if (r.status != kerun2::run_status::model || r.kept_rows == 0 ||
      r.model_variable == 0)
    return;
  // One buffer for all points, filled anew for each with the whole deck row in the deck's units,
  // the output column included.
  std::vector<double> deck(static_cast<std::size_t>(r.deck_mp1), 0.0);
  std::vector<double> args;
  // Built once before the loop, as the equations do not depend on the point.
  const std::vector<equation> every = every_equation(md);
  for (int p = 0; p < r.n; ++p) {
    const auto point = static_cast<std::size_t>(p);
    for (int c = 0; c < r.deck_mp1; ++c)
      deck[static_cast<std::size_t>(c)] =
          r.deck_columns[static_cast<std::size_t>(c)].values[point];
    // Tested before the comparison further down, where a NaN differs from everything and would be
    // reported as a deck or coefficients that are not the model's.
    if (!std::isfinite(r.model_values[point]))
      rd.fail_in("model_values", "the value of point " + std::to_string(p + 1) +
                                     " is not a finite number");
    const double out = kerun2::model_output(r, deck);
    if (!std::isfinite(out))
      rd.fail_in("coefficients", "the model's output at point " +
                                     std::to_string(p + 1) + " is not finite");
    // Compared without a tolerance: the same deck values and coefficients must give the same
    // double again.
    if (same_values && out != r.model_values[point])
      rd.fail("the model's output at point " + std::to_string(p + 1) +
              " is not its value in " + std::string{points_file} +
              " (the deck ftn2 or the coefficients are not the model's)");
    args.clear();
    // Stops short of the last kept column, so the arguments alone are passed. With kept_mp1 = 3
    // and kept_columns 1, 3, 4 they are deck[0] and deck[2], each in the user's units.
    for (int k = 1; k < r.kept_mp1; ++k) {
      const int c = r.kept_columns[static_cast<std::size_t>(k - 1)];
      args.push_back(
          to_user_units(deck[static_cast<std::size_t>(c - 1)],
                        md.columns[static_cast<std::size_t>(c - 1)].scale));
    }
    // The arguments are scaled by their own columns, the model's value by the last deck column,
    // the output. Either result can overflow although the engine's output in deck units was
    // finite.
    if (!std::isfinite(evaluate_equations(md, every, args)) ||
        !std::isfinite(to_user_units(
            r.model_values[point],
            md.columns[static_cast<std::size_t>(r.deck_mp1 - 1)].scale)))
      rd.fail_in("coefficients", "the equations' value at point " +
                                     std::to_string(p + 1) + " is not finite");
  }
}

}  // namespace

// Runs the steps in an order they depend on: names and counts first, since they bound the indexes
// read later, then the parts held in the JSON, then for version 3 the companion files, and last
// the checks across the whole model. Any fault ends in an exception, so a caller never gets a
// partly read model.
model parse_model_json(std::string_view text, const std::string& file,
                       const model_companions& companions) {
  const reader rd{file};
  const json j = parse_text(text, rd);
  // parse_text has already refused unsupported versions; this just fetches the number again.
  const int version = rd.integer(j, "version", 0, model_format_version);
  model md;
  std::vector<std::string> places;
  // Accesses that do not go through the reader can throw the JSON library's own exceptions. They
  // are turned into the same kind of error as the other faults, naming the file.
  try {
    read_table_part(j, rd, md, version);
    read_counts_and_options(j, rd, md.run);
    read_deck_columns(j, rd, md, version, places);
    if (version == 2) check_scales(rd, md);
    read_columns_and_points(j, rd, md.run, version);
    read_rows(j, rd, md.run, version);
    read_tuning(j, rd, md, version);
    // The key is tested first because operator[] on a const tree must not be used with a key that
    // is absent.
    if (j.contains("series")) md.series = read_series_json(j["series"], file);
    read_categories(j, md, file);
    if (j.contains("flat"))
      md.flat = read_flat_json(j.at("flat"), file, md.run.deck_mp1);
    if (version > 2) {
      // Follows the rows, the tuning and the series, which tell it what to require of points.npy.
      // The scales can be checked only afterwards, once the deck's values are there.
      read_points_part(j, rd, md, companions, places);
      check_scales(rd, md);
    }
    read_errors(j, rd, md.run);
  } catch (const json::exception& e) {
    rd.fail(std::string{"malformed model file: "} + e.what());
  }
  // Comes before check_computable, which relies on the sizes and orders established here.
  check_consistency(rd, md);
  check_computable(rd, md, version > 2);
  return md;
}

}  // namespace gmdh
