#include "model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <utility>

#include "cp866.h"
#include "dos_file.h"
#include "engine_entry.h"
#include "number_text.h"
#include "render6.h"
#include "report_ftn6.h"
#include "run_dir.h"
#include "shared_data.h"
#include "table.h"
#include "units.h"
#include "words.h"

namespace gmdh {
namespace {

using nlohmann::json;

// --- writing: nlohmann's structure, numbers by std::to_chars ---------------

void put_string(std::string& out, const std::string& s) {
  out += json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

void put_double(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";  // JSON has no infinities; read back as NaN
    return;
  }
  char buf[shortest_room + 2];
  char* end = shortest_to(buf, v);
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
      out += j.dump();
      return;
  }
}

std::string utf8(const std::string& cp866) {
  return dosfile::cp866_to_utf8(cp866);
}

const char* stop_name(kerun2::stop_reason s) {
  switch (s) {
    case kerun2::stop_reason::margin:
      return "no_improvement";
    case kerun2::stop_reason::row_limit:
      return "row_limit";
    case kerun2::stop_reason::overflow:
      return "overflow";
    default:
      return "none";
  }
}

json doubles(const std::vector<double>& v) {
  json a = json::array();
  a.get_ref<json::array_t&>().reserve(v.size());
  for (double d : v) a.push_back(d);
  return a;
}

}  // namespace

std::string model_json(const model& md) {
  const kerun2::run_result& r = md.run;
  number_arrays arrays;
  json j;
  j["format"] = "gmdh-model";
  j["version"] = model_format_version;

  json t;
  t["file"] = md.table_file;
  t["columns"] = md.table_columns;
  t["point_rows"] = md.point_rows;
  t["dropped_rows"] = md.dropped_rows;
  t["point_names"] = md.point_names;
  t["output_by_default"] = md.output_by_default;
  t["holdout"] = md.holdout;
  t["seed"] = md.seed;
  j["table"] = std::move(t);

  j["status"] = r.status == kerun2::run_status::model ? "model" : "no_model";
  if (r.status != kerun2::run_status::model)
    j["no_model_cause"] = r.no_model_cause;
  j["title"] = utf8(r.title);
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
    static const model_column none;
    const model_column& mc = k < md.columns.size() ? md.columns[k] : none;
    c["name"] =
        mc.name.empty() ? utf8(std::string{trim_right(dc.name)}) : mc.name;
    c["table_column"] = mc.table_column;
    c["scale"] = mc.scale;
    c["max_change"] = mc.max_change;
    c["name_cut"] = mc.name_cut;
    c["deck_name"] = utf8(dc.name);
    c["kept_index"] = dc.kept_index;
    c["values"] = arrays.add(dc.values);
    c["table_values"] = arrays.add(mc.table_values);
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
  j["point_order"] = r.point_order;
  json samples = json::array();
  for (auto s : r.sample) samples.push_back(sample_words(s));
  j["sample"] = samples;

  json rows = json::array();
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    const auto& row = r.rows[i];
    json jr;
    jr["row"] = static_cast<int>(i + 1);
    jr["best_criterion"] = row.best_criterion;
    jr["kept"] = static_cast<int>(i) < r.kept_rows;
    json vars = json::array();
    for (std::size_t v = 0; v < row.variables.size(); ++v) {
      const auto& d = row.variables[v];
      json jd;
      jd["variable"] = static_cast<int>(v + 1);
      jd["partner"] = d.partner;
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
  j["stop"] = stop_name(r.stop);
  j["stop_best_var"] = r.stop_best_var;
  j["best_var"] = r.best_var;
  j["model_variable"] = r.model_variable;
  json outs = json::array();
  for (const auto& o : r.last_row_outputs) outs.push_back(arrays.add(o));
  j["last_row_outputs"] = std::move(outs);
  j["model_values"] = arrays.add(r.model_values);
  if (md.tuning) {
    const tuning& tu = *md.tuning;
    json sets = json::array();
    for (const auto& ts : tu.sets)
      sets.push_back({{"design", ts.design},
                      {"criterion", ts.criterion},
                      {"terms", ts.terms},
                      {"order", ts.order},
                      {"cv_error", ts.cv_error},
                      {"spread", ts.spread},
                      {"fold_errors", doubles(ts.fold_errors)}});
    j["tuning"] = {{"grid", tu.grid}, {"folds", tu.folds},
                   {"seed", tu.seed}, {"fold_of_point", tu.fold_of_point},
                   {"sets", sets},    {"chosen", tu.chosen + 1}};
  }
  if (!r.model_values.empty()) {
    // Root-mean-square errors of the final model against the table's values
    // (ftn6 holds the engine's, against the deck's six-character values).
    json errors;
    const auto e = sample_errors(md);
    for (int k = 0; k < 3; ++k)
      errors[sample_words(static_cast<kerun2::sample_kind>(k + 1))] = {
          {"points", e[k].points}, {"rms", e[k].rms}};
    j["errors"] = errors;
  }

  std::string out;
  dump(out, j, 0, arrays);
  out += "\n";
  return out;
}

std::string column_name(const model& m, int k) {
  if (k >= 1 && k <= static_cast<int>(m.columns.size()) &&
      !m.columns[k - 1].name.empty())
    return m.columns[k - 1].name;
  if (k >= 1 && k <= static_cast<int>(m.run.deck_columns.size()))
    return utf8(std::string{trim_right(m.run.deck_columns[k - 1].name)});
  std::string name{"x"};
  name += std::to_string(k);
  return name;
}

int kept_column(const model& m, int k) { return m.run.kept_columns.at(k - 1); }

std::vector<double> user_values(const model& m, int deck_column) {
  std::vector<double> v = m.run.deck_columns.at(deck_column - 1).values;
  const int p = m.columns.at(deck_column - 1).scale;
  for (double& d : v) d = to_user_units(d, p);
  return v;
}

std::vector<double> measured_values(const model& m, int deck_column) {
  const auto& t = m.columns.at(deck_column - 1).table_values;
  if (static_cast<int>(t.size()) == m.run.n && m.run.n > 0) return t;
  return user_values(m, deck_column);
}

std::string point_label(const model& m, int p) {
  const auto k = static_cast<std::size_t>(p);
  std::string s =
      "row " +
      std::to_string(k < m.point_rows.size() ? m.point_rows[k] : p + 1L);
  if (k < m.point_names.size()) s += " (\"" + m.point_names[k] + "\")";
  return s;
}

std::vector<double> user_outputs(const model& m) {
  std::vector<double> v = m.run.model_values;
  if (v.empty()) return v;
  const int p = m.columns.at(m.run.deck_mp1 - 1).scale;
  for (double& d : v) d = to_user_units(d, p);
  return v;
}

std::vector<sample_error> sample_errors(const model& m) {
  std::vector<sample_error> e(3);
  const auto out = user_outputs(m);
  if (out.empty()) return e;
  const auto y = measured_values(m, m.run.deck_mp1);
  std::vector<double> sum(3, 0.0);
  for (int p = 0; p < m.run.n; ++p) {
    const int s = static_cast<int>(m.run.sample.at(p)) - 1;
    const double d = y[p] - out[p];
    sum[s] += d * d;
    ++e[s].points;
  }
  for (int s = 0; s < 3; ++s)
    e[s].rms = e[s].points > 0 ? std::sqrt(sum[s] / e[s].points) : 0.0;
  return e;
}

}  // namespace gmdh

namespace gmdh {
namespace {

// --- a model from the rounded records of an original run ---------------------

// The lines of a record file, CR LF or LF, without line ends.
std::vector<std::string> file_lines(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string l = bytes.substr(at, end - at);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(std::move(l));
    at = end + 1;
  }
  return out;
}

bool field_number(const std::string& line, std::size_t from, std::size_t w,
                  double& v) {
  if (from >= line.size()) return false;
  std::string f = line.substr(from, w);
  std::string t;
  for (char c : f)
    if (c != ' ') t += c;
  if (t.empty()) return false;
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  return end != nullptr && *end == 0 && std::isfinite(v);
}

int field_int(const std::string& line, std::size_t from, std::size_t w,
              int fallback = -1) {
  double v;
  if (!field_number(line, from, w, v) || v != std::floor(v) ||
      std::fabs(v) > 1e6)
    return fallback;
  return static_cast<int>(v);
}

[[noreturn]] void bad_file(const std::string& file, std::size_t line,
                           const std::string& what) {
  throw input_error{file +
                    (line ? " line " + std::to_string(line) : std::string{}) +
                    ": " + what};
}

// The deck part of the run as the report prints it: the counts, the
// columns (values to five digits), the exclusions, the index array and the
// point order with the samples.
void deck_from_report(const ftn6_content& f, const std::string& p6,
                      kerun2::run_result& r) {
  r.status = kerun2::run_status::model;
  r.n = f.n;
  r.na = f.na;
  r.nb = f.nb;
  r.l = f.l;
  if (f.m < 2 || f.m + 1 > kerun2::max_variables || r.n < 1 ||
      r.n > kerun2::max_points || r.na < 1 || r.nb < 1 ||
      r.l < kerun2::min_terms || r.l > kerun2::max_terms)
    bad_file(p6, 0,
             "the counts of the parameter report are not those of a model run");
  r.deck_mp1 = f.m + 1;
  try {
    r.title = dosfile::to_cp866(f.title);
  } catch (const std::invalid_argument&) {
    r.title.clear();
  }
  if (static_cast<int>(f.names.size()) != r.deck_mp1)
    bad_file(p6, 0,
             "the data listing holds " + std::to_string(f.names.size()) +
                 (f.names.size() == 1 ? " column, not " : " columns, not ") +
                 std::to_string(r.deck_mp1));
  for (int k = 1; k <= r.deck_mp1; ++k) {
    const auto& values = f.data[static_cast<std::size_t>(k - 1)];
    if (static_cast<int>(values.size()) != r.n)
      bad_file(p6, 0,
               "column " + std::to_string(k) + " of the data listing holds " +
                   std::to_string(values.size()) + " values, not " +
                   std::to_string(r.n));
    kerun2::deck_variable dv;
    try {
      dv.name = dosfile::to_cp866(f.names[static_cast<std::size_t>(k - 1)]);
    } catch (const std::invalid_argument&) {
      dv.name.clear();
    }
    dv.name.resize(kerun2::name_length, ' ');
    dv.values = values;
    if (std::find(f.dropped.begin(), f.dropped.end(), k) != f.dropped.end()) {
      r.dropped_columns.push_back(k);
    } else {
      r.kept_columns.push_back(k);
      dv.kept_index = static_cast<int>(r.kept_columns.size());
    }
    r.deck_columns.push_back(std::move(dv));
  }
  r.kept_mp1 = static_cast<int>(r.kept_columns.size());
  if (r.kept_mp1 - 1 < 2)
    bad_file(p6, 0, "fewer than two arguments were kept: no model");
  if (!f.im) bad_file(p6, 0, "the index array cannot be read");
  std::copy(f.im->begin(), f.im->end(), r.im.begin());

  if (static_cast<int>(f.point_order.size()) != r.n)
    bad_file(p6, 0, "the point order cannot be read");
  r.point_order = f.point_order;
  r.sample.assign(r.n, kerun2::sample_kind::examination);
  std::vector<bool> seen(r.n, false);
  for (int q = 1; q <= r.n; ++q) {
    const int p = r.point_order[q - 1];
    if (p < 1 || p > r.n || seen[p - 1])
      bad_file(p6, 0, "the point order cannot be read");
    seen[p - 1] = true;
    r.sample[p - 1] = q <= r.na          ? kerun2::sample_kind::training
                      : q <= r.na + r.nb ? kerun2::sample_kind::checking
                                         : kerun2::sample_kind::examination;
  }
}

// One model record of ftn3: row, variable, partner, six coefficients.
struct model_record {
  int r, i, j;
  double a[6];
};

// ftn3: the range records (six digits) of the kept variables, then the
// model records (five).
std::vector<model_record> records_from_ftn3(const std::vector<std::string>& r3,
                                            const std::string& p3,
                                            kerun2::run_result& r) {
  const int mm = r.kept_mp1 - 1;
  std::size_t li = 0;
  for (int k = 1; k <= r.kept_mp1; ++k, ++li) {
    kerun2::variable_range g;
    if (li >= r3.size() || field_int(r3[li], 0, 2) != k ||
        !field_number(r3[li], 2, 13, g.maximum) ||
        !field_number(r3[li], 15, 13, g.minimum))
      bad_file(p3, li + 1,
               "not the range record of variable " + std::to_string(k));
    g.range = g.maximum - g.minimum;
    if (!(g.range > 0) || !std::isfinite(g.range))
      bad_file(
          p3, li + 1,
          "the range of variable " + std::to_string(k) + " is not positive");
    r.ranges.push_back(g);
  }
  std::vector<model_record> recs;
  for (; li < r3.size(); ++li) {
    if (r3[li].empty()) continue;
    model_record c{field_int(r3[li], 0, 2),
                   field_int(r3[li], 2, 2),
                   field_int(r3[li], 4, 2, 0),
                   {}};
    for (int k = 0; k < 6; ++k)
      if (!field_number(r3[li], 6 + 12 * static_cast<std::size_t>(k), 12,
                        c.a[k]))
        c.a[k] = 0;
    if (c.r < 1 || c.r > mm || c.i < 1 || c.i > mm || c.j < 0 || c.j > mm)
      bad_file(p3, li + 1, "not a model record");
    recs.push_back(c);
  }
  if (recs.empty())
    bad_file(p3, 0, "no model records (the run listed no descriptions)");
  return recs;
}

// The kept rows from the records, the descriptions back in the engine's
// normalised units, with the criteria and errors of the report's table of
// models (a variable without a record passes its row unchanged; it is none
// of the final model's).
void rows_from_records(const ftn6_content& f,
                       const std::vector<model_record>& recs,
                       kerun2::run_result& r) {
  const int mm = r.kept_mp1 - 1;
  int rows = 0;
  for (const auto& c : recs) rows = std::max(rows, c.r);
  std::vector<std::vector<double>> crit(rows + 1,
                                        std::vector<double>(mm + 1, -2.0)),
      rms = crit;
  for (const auto& ml : f.models)
    if (ml.row >= 1 && ml.row <= rows && ml.variable >= 1 &&
        ml.variable <= mm) {
      crit[ml.row][ml.variable] = ml.criterion;
      rms[ml.row][ml.variable] = ml.rms;
    }
  const auto& gy = r.ranges[mm];
  for (int row = 1; row <= rows; ++row) {
    kerun2::selection_row sr;
    sr.best_criterion = -2.0;
    for (int i = 1; i <= mm; ++i) {
      kerun2::row_description d;
      d.fitted.assign(r.l + 1, 0.0);
      d.fitted[1] = 1.0;
      d.criterion = crit[row][i];
      d.rms_error = rms[row][i];
      for (const auto& c : recs) {
        if (c.r != row || c.i != i) continue;
        d.partner = c.j;
        double p[6] = {0, 0, 0, 0, 0, 0}, q[6];
        for (int k = 0; k < r.l; ++k) p[k] = c.a[k];
        for (int k = 0; k < 6; ++k) d.printed[k] = c.a[k];
        if (row == rows) {  // the output of the last row is in output units
          p[0] -= gy.minimum;
          for (double& x : p) x /= gy.range;
        }
        double au = 0, bu = 1, av = 0, bv = 1;
        if (row == 1) {
          au = r.ranges[i - 1].minimum;
          bu = r.ranges[i - 1].range;
        }
        // the table of models prints the partner in deck units from row 2
        // on for every nonzero design option, as the engine rewrote it
        if (c.j > 0 && (row == 1 || r.design() != 0)) {
          av = r.ranges[c.j - 1].minimum;
          bv = r.ranges[c.j - 1].range;
        }
        substitute(p, au, bu, av, bv, q);
        for (int k = 0; k < r.l; ++k) d.fitted[k] = q[k];
      }
      sr.variables.push_back(std::move(d));
    }
    for (const auto& d : sr.variables)
      sr.best_criterion = std::max(sr.best_criterion, d.criterion);
    r.rows.push_back(std::move(sr));
  }
  r.kept_rows = rows;
  // The final model: the best criterion among the listed descriptions of
  // the last row, the first on ties.
  double best = -1e300;
  for (const auto& c : recs)
    if (c.r == rows && crit[rows][c.i] > best) {
      best = crit[rows][c.i];
      r.model_variable = c.i;
    }
  for (const auto& c : recs)
    if (c.r == rows && crit[rows][c.i] == best)
      r.model_variable = std::min(r.model_variable, c.i);
  r.best_var = r.stop_best_var = r.model_variable;
}

// The final model's outputs at the deck's points, by the engine's own
// arithmetic on the rebuilt descriptions.
void model_values_at_deck_points(kerun2::run_result& r) {
  const int mm = r.kept_mp1 - 1;
  std::vector<double> point(r.deck_mp1 - 1);
  for (int p = 0; p < r.n; ++p) {
    for (int c = 0; c + 1 < r.deck_mp1; ++c)
      point[c] = r.deck_columns[c].values[p];
    r.model_values.push_back(kerun2::model_output(r, point, r.model_variable));
  }
  r.last_row_outputs.assign(mm, std::vector<double>(r.n, std::nan("")));
  r.last_row_outputs[r.model_variable - 1] = r.model_values;
}

// How far the rounded model misses the report's listing on the deck's own
// points.
std::string miss_note(const ftn6_content& f, const kerun2::run_result& r,
                      const std::string& dir) {
  std::ostringstream note;
  note << "no model.json and no ftn2 in " << dir
       << ": the model is rebuilt from ftn3's five-digit "
       << "coefficients and the report's rounded data";
  const auto listed = f.listing.find(r.model_variable);
  if (listed != f.listing.end() && !listed->second.empty()) {
    double worst = 0;
    const std::size_t count =
        std::min(listed->second.size(), r.model_values.size());
    for (std::size_t p = 0; p < count; ++p)
      worst = std::max(worst, std::fabs(r.model_values[p] - listed->second[p]));
    note << "; on the deck's " << r.n
         << " points it misses the report's listing by up to " << worst << " ("
         << worst / r.ranges[static_cast<std::size_t>(r.kept_mp1 - 1)].range *
                100
         << " % of the output's range)";
  } else {
    note << "; the report does not list this variable's outputs, so the miss "
            "cannot be measured";
  }
  return note.str();
}

model model_from_records(const open_run& run, std::vector<std::string>& notes) {
  const std::string& dir = run.path();
  const std::string f6 = run.find("ftn6"), f3 = run.find("ftn3");
  if (f6.empty()) throw input_error{dir + ": no ftn6"};
  if (f3.empty()) throw input_error{dir + ": no ftn3"};
  const std::string p6 = dir + "/" + f6, p3 = dir + "/" + f3;
  const std::string ftn6 = run.read(f6), ftn3 = run.read(f3);
  const ftn6_content f = read_ftn6(ftn6);
  if (f.names.empty() && f.n == 0)
    bad_file(p6, 0, "no parameter report (not a report of the engine?)");

  model md;
  kerun2::run_result& r = md.run;
  deck_from_report(f, p6, r);
  const std::vector<model_record> recs =
      records_from_ftn3(file_lines(ftn3), p3, r);
  rows_from_records(f, recs, r);
  model_values_at_deck_points(r);

  md.table_file = p3;
  for (const auto& dc : r.deck_columns) {
    model_column mc;
    mc.name = utf8(std::string{trim_right(dc.name)});
    md.columns.push_back(mc);
    md.table_columns.push_back(mc.name);
  }
  for (int p = 1; p <= r.n; ++p) md.point_rows.push_back(p);
  notes.push_back(miss_note(f, r, dir));
  return md;
}

}  // namespace

model load_run(const std::string& dir, const load_options& opts,
               std::vector<std::string>& notes) {
  const open_run run{dir};
  return load_run(run, opts, notes);
}

model load_run(const open_run& run, const load_options& opts,
               std::vector<std::string>& notes) {
  const std::string& dir = run.path();
  if (run.has("model.json")) {
    const std::string json_path = dir + "/model.json";
    return parse_model_json(run.read("model.json"), json_path);
  }

  const std::string deck_name = run.find("ftn2");
  if (!deck_name.empty()) {
    const std::string deck_path = dir + "/" + deck_name;
    const std::string deck = run.read(deck_name);
    const std::string report_name = run.find("ftn6");
    if (report_name.empty())
      throw input_error{dir +
                        ": has ftn2 but no ftn6 to check the rerun against"};
    const std::string report_path = dir + "/" + report_name;
    const std::string stored = run.read(report_name);
    model md;
    std::string ftn6, ftn3;
    try {
      md.run = kerun2::run_deck_bytes(deck, ftn6, ftn3, engine_options());
    } catch (const std::exception& e) {
      throw input_error{deck_path + ": the engine stopped on it: " + e.what()};
    }
    if (ftn6 != stored) {
      std::size_t at = 0;
      while (at < ftn6.size() && at < stored.size() && ftn6[at] == stored[at])
        ++at;
      long line = 1;
      for (std::size_t i = 0; i < at; ++i) line += stored[i] == '\n';
      throw input_error{report_path + " line " + std::to_string(line) +
                        ": differs from the report the engine makes from " +
                        deck_path +
                        "; the run's model cannot be rebuilt exactly"};
    }
    notes.push_back("no model.json in " + dir +
                    ": rebuilt the model by rerunning the engine on " +
                    deck_path + " (its report is byte-identical to " +
                    report_path + ")");
    md.table_file = deck_path;
    for (const auto& dc : md.run.deck_columns) {
      model_column mc;
      mc.name = utf8(std::string{trim_right(dc.name)});
      md.columns.push_back(mc);
      md.table_columns.push_back(mc.name);
    }
    for (int p = 1; p <= md.run.n; ++p) md.point_rows.push_back(p);
    return md;
  }
  if (!opts.from_records)
    throw input_error{dir +
                      ": neither model.json nor ftn2; ftn3's five-digit "
                      "coefficients can be far "
                      "off (give --from-records to use them anyway)"};
  return model_from_records(run, notes);
}

}  // namespace gmdh
