// The model.json writer as it was first written, kept as the reference of
// the text: the structure built as an nlohmann tree (keys in byte order)
// and dumped with two-space indents, each number by std::to_chars.
#include "model_json_reference.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cp866.h"
#include "model_points.h"
#include "table.h"
#include "tune.h"
#include "words.h"

namespace testing_support {
namespace {

using nlohmann::json;

// nlohmann's structure, numbers by std::to_chars.

void put_string(std::string& out, const std::string& s) {
  // A temporary json string does the quoting and escaping. Non-ASCII text stays as UTF-8 because
  // ensure_ascii is false, and the replace handler turns invalid bytes into U+FFFD where the
  // default handler would throw.
  out += json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

void put_double(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";  // JSON has no infinities; read back as NaN
    return;
  }
  char buf[40];
  // Without a precision, to_chars gives the shortest text that reads back to the same double, at
  // most 24 characters. The bound of 32 leaves room in buf for the ".0" added below: 3 becomes
  // 3.0, while 0.5 and 1e+22 stay as they are.
  char* end = std::to_chars(buf, buf + 32, v).ptr;
  // Keep the number a JSON real so that it reads back as one.
  if (std::find_if(buf, end, [](char c) { return c == '.' || c == 'e'; }) ==
      end) {
    *end++ = '.';
    *end++ = '0';
  }
  out.append(buf, end);
}

// The long arrays of numbers (a column's values, a row's outputs) stand in
// the tree as a binary value whose subtype is their index here; dump writes
// them in place, as the array of reals they stand for, so the tree holds no
// copy of them.
struct number_arrays {
  std::vector<const std::vector<double>*> list;
  json add(const std::vector<double>& v) {
    list.push_back(&v);
    return json::binary(
        {}, static_cast<json::binary_t::subtype_type>(list.size() - 1));
  }
};

// Writes one value at the current position in out and calls itself for the members. The caller has
// already indented the line, so only inner lines and the closing bracket are padded here. indent
// is a nesting level, each worth two spaces, and no newline follows the value.
void dump(std::string& out, const json& j, int indent,
          const number_arrays& arrays) {
  const auto pad = [&out](int level) {
    out.append(static_cast<std::size_t>(level) * 2, ' ');
  };
  switch (j.type()) {
    case json::value_t::object: {
      if (j.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      bool first = true;
      for (auto it = j.begin(); it != j.end(); ++it) {
        // The separator goes before every member but the first, so no comma is left after the last
        // one.
        if (!first) out += ",\n";
        first = false;
        pad(indent + 1);
        put_string(out, it.key());
        out += ": ";
        dump(out, it.value(), indent + 1, arrays);
      }
      out += '\n';
      pad(indent);
      out += '}';
      return;
    }
    case json::value_t::array: {
      // Arrays of plain values on one line, arrays of structures one per line.
      bool flat = true;
      // One structured element is enough to put the whole array on separate lines. An empty array
      // counts as flat and comes out as [].
      for (const auto& e : j)
        flat = flat && !e.is_structured() && !e.is_binary();
      if (flat) {
        out += "[";
        for (std::size_t i = 0; i < j.size(); ++i) {
          if (i) out += ", ";
          dump(out, j[i], indent + 1, arrays);
        }
        out += "]";
        return;
      }
      out += "[\n";
      for (std::size_t i = 0; i < j.size(); ++i) {
        if (i) out += ",\n";
        pad(indent + 1);
        dump(out, j[i], indent + 1, arrays);
      }
      out += '\n';
      pad(indent);
      out += ']';
      return;
    }
    case json::value_t::number_float:
      // Reals must not reach the default branch: nlohmann's own dump need not choose the same
      // digits or exponent form as to_chars.
      put_double(out, j.get<double>());
      return;
    case json::value_t::binary: {
      const std::vector<double>& v = *arrays.list.at(j.get_binary().subtype());
      out += "[";
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ", ";
        put_double(out, v[i]);
      }
      out += "]";
      return;
    }
    case json::value_t::string:
      put_string(out, j.get<std::string>());
      return;
    default:
      // Integers, booleans and null end here, where nlohmann's text is already the wanted one.
      out += j.dump();
      return;
  }
}

std::string utf8(const std::string& cp866) {
  return dosfile::cp866_to_utf8(cp866);
}

json doubles(const std::vector<double>& v) {
  // Made an array at once, so that an empty vector is written as [] and not as null. NaN and
  // infinities are kept as reals here and become null only in put_double.
  json a = json::array();
  // json has no reserve of its own, so it is called on the array inside.
  a.get_ref<json::array_t&>().reserve(v.size());
  for (double d : v) a.push_back(d);
  return a;
}

}  // namespace

std::string reference_model_json(const gmdh::model& md) {
  const kerun2::run_result& r = md.run;
  number_arrays arrays;
  // The order of the assignments below does not show in the text, since the object sorts its keys:
  // best_var comes out first and version last.
  json j;
  j["format"] = "gmdh-model";
  j["version"] = gmdh::model_format_version;

  json t;
  t["file"] = md.table_file;
  t["columns"] = md.table_columns;
  t["output_by_default"] = md.output_by_default;
  t["holdout"] = md.holdout;
  t["seed"] = md.seed;
  j["table"] = std::move(t);

  j["status"] = r.status == kerun2::run_status::model ? "model" : "no_model";
  if (r.status != kerun2::run_status::model)
    j["no_model_cause"] = r.no_model_cause;
  j["title"] = utf8(r.title);
  // A braced list whose items are all pairs starting with a string becomes an object in nlohmann;
  // one item of another shape would turn the whole list into an array.
  j["counts"] = {{"deck_mp1", r.deck_mp1},
                 {"kept_mp1", r.kept_mp1},
                 {"n", r.n},
                 {"na", r.na},
                 {"nb", r.nb},
                 {"l", r.l}};
  j["im"] = r.im;
  // The options by their gmdh names (the same values as im).
  j["options"] = {{"terms", r.l},
                  {"order", r.order()},
                  {"design", r.design()},
                  {"criterion", r.criterion()},
                  {"list_outputs", r.list_outputs()},
                  {"list_models", r.list_models()}};

  json cols = json::array();
  for (std::size_t k = 0; k < r.deck_columns.size(); ++k) {
    const auto& dc = r.deck_columns[k];
    json c;
    // Stands in for deck columns beyond the end of md.columns. It is static because mc is a
    // reference and needs an object that outlives the expression.
    static const gmdh::model_column none;
    const gmdh::model_column& mc = k < md.columns.size() ? md.columns[k] : none;
    // A name from md.columns is used as it stands; only the deck's name, the fallback, is
    // converted from CP866.
    c["name"] = mc.name.empty() ? utf8(std::string{gmdh::trim_right(dc.name)})
                                : mc.name;
    c["table_column"] = mc.table_column;
    c["scale"] = mc.scale;
    c["max_change"] = mc.max_change;
    c["name_cut"] = mc.name_cut;
    c["deck_name"] = utf8(dc.name);
    c["kept_index"] = dc.kept_index;
    // The column is passed counted from 1, while k counts from 0.
    c["table_values"] = gmdh::table_values_place(md, static_cast<int>(k + 1));
    cols.push_back(std::move(c));
  }
  j["deck_columns"] = std::move(cols);
  j["kept_columns"] = r.kept_columns;
  j["dropped_columns"] = r.dropped_columns;

  json ranges = json::array();
  for (const auto& g : r.ranges)
    ranges.push_back(
        {{"maximum", g.maximum}, {"minimum", g.minimum}, {"range", g.range}});
  j["ranges"] = ranges;

  json rows = json::array();
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    const auto& row = r.rows[i];
    json jr;
    jr["row"] = static_cast<int>(i + 1);
    jr["best_criterion"] = row.best_criterion;
    // i counts from 0 here, unlike the "row" written above: with kept_rows 2, rows 1 and 2 are
    // true and row 3 is false.
    jr["kept"] = static_cast<int>(i) < r.kept_rows;
    json vars = json::array();
    for (std::size_t v = 0; v < row.variables.size(); ++v) {
      const auto& d = row.variables[v];
      json jd;
      jd["variable"] = static_cast<int>(v + 1);
      jd["partner"] = d.partner;
      // fitted holds up to l coefficients and then the residual sum. With l = 3 and four values,
      // the first three are coefficients and fitted[3] is the sum. With only two values both are
      // coefficients, and the sum is written as 0.0.
      std::vector<double> coef{
          d.fitted.begin(),
          d.fitted.begin() + std::min<std::size_t>(d.fitted.size(), r.l)};
      jd["coefficients"] = doubles(coef);
      jd["residual_sum"] =
          d.fitted.size() > static_cast<std::size_t>(r.l) ? d.fitted[r.l] : 0.0;
      jd["back_transformed"] = doubles({d.printed.begin(), d.printed.end()});
      jd["rms_error"] = d.rms_error;
      jd["criterion"] = d.criterion;
      vars.push_back(std::move(jd));
    }
    jr["variables"] = std::move(vars);
    rows.push_back(std::move(jr));
  }
  j["rows"] = std::move(rows);
  j["kept_rows"] = r.kept_rows;
  j["stop"] = gmdh::stop_key(r.stop);
  j["stop_best_var"] = r.stop_best_var;
  j["best_var"] = r.best_var;
  j["model_variable"] = r.model_variable;
  // points.npy: its size, checksum and blocks, as the model writes it.
  std::map<std::string, std::size_t> blocks;
  // The sink drops the bytes, as only the stamp and the block map are wanted. The call must come
  // before j["points"] is built, because it fills blocks.
  const gmdh::points_stamp stamp = gmdh::write_model_points(
      md, [](std::string_view) {}, &blocks);
  // Sixteen hexadecimal digits and the terminating zero. Leading zeros are kept, so 0x1a2b becomes
  // 0000000000001a2b, and being a string it cannot be rounded by a reader that holds numbers as
  // doubles.
  char sum[17];
  std::snprintf(sum, sizeof sum, "%016llx",
                static_cast<unsigned long long>(stamp.checksum));
  j["points"] = {{"file", "points.npy"},
                 {"bytes", stamp.bytes},
                 {"checksum", sum},
                 {"blocks", blocks}};
  if (md.tuning) {
    const gmdh::tuning& tu = *md.tuning;
    json sets = json::array();
    for (const auto& ts : tu.sets) {
      sets.push_back({{"design", ts.design},
                      {"criterion", ts.criterion},
                      {"terms", ts.terms},
                      {"order", ts.order},
                      {"cv_error", ts.cv_error},
                      {"spread", ts.spread},
                      {"fold_errors", doubles(ts.fold_errors)},
                      {"within_one_se", gmdh::within_one_se(tu, ts)}});
      // These three keys appear only for algorithms other than mia, so a set without "algorithm"
      // is a mia set.
      if (ts.algorithm != gmdh::fit_algorithm::mia) {
        sets.back()["algorithm"] = gmdh::algorithm_name(ts.algorithm);
        sets.back()["basis"] = ts.basis;
        sets.back()["ridge"] = ts.ridge;
      }
    }
    // chosen is written counted from 1 here, so a stored 0 becomes 1; the flat model's chosen
    // below is written unchanged.
    j["tuning"] = {{"grid", tu.grid},
                   {"folds", tu.folds},
                   {"seed", tu.seed},
                   {"sets", sets},
                   {"chosen", tu.chosen + 1},
                   {"standard_error", gmdh::standard_error(tu)}};
  }
  if (md.flat) {
    const gmdh::flat_model& f = *md.flat;
    json best = json::array();
    // Sizes with no finite value keep their place as null, so positions still match best_of_size.
    // Null is a plain value, and the array stays on one line.
    for (double v : f.best_of_size)
      best.push_back(std::isfinite(v) ? json(v) : json(nullptr));
    j["flat"] = {{"algorithm", gmdh::algorithm_name(f.algorithm)},
                 {"basis", f.basis},
                 {"best_of_size", best},
                 {"candidates", f.candidates},
                 {"chosen", f.chosen},
                 {"coefficients", doubles(f.coefficients)},
                 {"criterion", f.criterion},
                 {"degree", f.degree},
                 {"intercept", f.intercept},
                 {"keep", f.keep},
                 {"refit", f.refit},
                 {"ridge", f.ridge},
                 {"terms", f.terms}};
  }
  // The key is left out when ridge is zero. Widening to double shows the digits of the stored
  // value: a single-precision 0.1 is written as 0.10000000149011612.
  if (r.rules.ridge != 0.0f) j["ridge"] = static_cast<double>(r.rules.ridge);
  if (!r.model_values.empty()) {
    // Root-mean-square errors of the final model against the table's values
    // (ftn6 holds the engine's, against the deck's six-character values).
    json errors;
    const auto e = gmdh::sample_errors(md);
    // The sample kinds run from 1 to 3 and their errors sit at 0 to 2, hence k + 1 for the key and
    // k for the entry.
    for (int k = 0; k < 3; ++k)
      errors[gmdh::sample_words(static_cast<kerun2::sample_kind>(k + 1))] = {
          {"points", e[k].points}, {"rms", e[k].rms}};
    j["errors"] = errors;
  }

  std::string out;
  // The tree is complete by now and is written from level 0; dump ends at the closing brace, so
  // the final newline is added separately.
  dump(out, j, 0, arrays);
  out += "\n";
  return out;
}

}  // namespace testing_support
