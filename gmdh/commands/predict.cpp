// gmdh predict RUN NEW [-o OUT]: the run's final model applied to the rows of
// a new table, with a warning for every point outside the fitted range.
#include <CLI/CLI.hpp>
#include <cmath>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli.h"
#include "engine_entry.h"
#include "equations.h"
#include "fit_notes.h"
#include "model.h"
#include "render6.h"
#include "svg.h"
#include "table.h"
#include "write_whole.h"

namespace gmdh {

namespace {

struct predict_options {
  run_options run;
  std::string table;
  std::string out;  // empty: standard output
  bool raw = false;
  bool strict = false;
  table_format_options format;
};

// A used argument of the final model and where the new table holds it.
struct used_argument {
  int kept = 0;         // kept variable number
  int deck_column = 0;  // deck column number
  std::string name;     // the column's name (UTF-8)
  int scale = 0;        // user value = deck value * 10^scale
  int table_column = -1;
};

// A number as the output table writes it: shortest round-trip decimals in
// the input's decimal mark.
std::string number_text(double v, bool decimal_comma) {
  std::string s = svg::shortest(v);
  if (decimal_comma)
    for (char& c : s)
      if (c == '.') c = ',';
  return s;
}

// "25%" or "2.5%" of the fitted range, three significant digits.
std::string share_text(double share, bool decimal_comma) {
  char buf[64];
  const double pct = share * 100;
  std::snprintf(buf, sizeof buf, pct >= 1000 && pct < 1e7 ? "%.0f%%" : "%.3g%%", pct);
  std::string s = buf;
  if (decimal_comma)
    for (char& c : s)
      if (c == '.') c = ',';
  return s;
}

// One field of the output table, quoted as RFC 4180 when it must be.
std::string field(const std::string& text, char sep) {
  if (text.find_first_of(std::string{sep, '"', '\n', '\r'}) == std::string::npos) return text;
  std::string q = "\"";
  for (char c : text) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string row_list(const std::vector<std::string>& rows) {
  std::string s;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i == 8 && rows.size() > 10) {
      s += ", ... (" + std::to_string(rows.size() - 8) + " more)";
      break;
    }
    s += (i ? ", " : "") + rows[i];
  }
  return s;
}

// The arguments the final model is built from, in kept order.
std::vector<used_argument> used_arguments(const model& m) {
  std::set<int> kept;
  for (const auto& e : model_equations(m, false)) {
    if (e.u.argument) kept.insert(e.u.index);
    if (e.has_v && e.v.argument) kept.insert(e.v.index);
  }
  std::vector<used_argument> out;
  for (int k : kept) {
    used_argument a;
    a.kept = k;
    a.deck_column = kept_column(m, k);
    a.name = column_name(m, a.deck_column);
    a.scale = a.deck_column <= static_cast<int>(m.columns.size()) ? m.columns[a.deck_column - 1].scale : 0;
    out.push_back(a);
  }
  return out;
}

int run_predict(const predict_options& o) {
  const std::optional<model> loaded = load_model_or_say(o.run, "predict with");
  if (!loaded) return status_no_model;
  const model& m = *loaded;
  const auto& run = m.run;

  if (!o.out.empty()) refuse_same_file(o.out, o.table, "the table NEW");

  const table_format fmt = o.format.format();
  const table t = read_table(o.table, fmt);
  if (t.cells.empty()) throw input_error{o.table + ": no data rows after the header (row 1)"};

  std::vector<used_argument> args = used_arguments(m);
  std::string all_names;
  for (const auto& a : args) all_names += (all_names.empty() ? "" : ", ") + a.name;
  for (auto& a : args) {
    a.table_column = t.column(a.name);
    if (a.table_column < 0)
      throw input_error{o.table + " row 1: no column \"" + a.name + "\"; the model uses the columns " +
                        all_names};
  }
  const int out_column = run.deck_mp1;
  const std::string out_name = column_name(m, out_column);
  const int out_scale = out_column <= static_cast<int>(m.columns.size()) ? m.columns[out_column - 1].scale : 0;
  const int measured_col = t.column(out_name);

  // Deck values of a point: each deck column's first value stands for the
  // columns the final model does not use (dropped ones included).
  std::vector<double> deck(static_cast<std::size_t>(run.deck_mp1 - 1));
  for (int c = 1; c < run.deck_mp1; ++c)
    deck[c - 1] = run.deck_columns[c - 1].values.empty() ? 0.0 : run.deck_columns[c - 1].values[0];

  const char sep = t.sep;
  std::string out;
  if (t.bom) out += "\xEF\xBB\xBF";
  // R's row names are written back as the first column, without a name.
  const bool names = !t.row_name.empty();
  if (names) out += std::string("\"\"") + sep;
  for (std::size_t c = 0; c < t.names.size(); ++c) out += field(t.names[c], sep) + sep;
  out += field(out_name + " (model)", sep);
  if (measured_col >= 0) out += sep + field(out_name + " residual", sep);
  out += sep + field("outside fitted range", sep) + sep + field("not predicted", sep) + "\n";

  // `6`, or `6 ("5")` where the table has row names (listed after "row"
  // or "rows").
  auto label = [&](std::size_t r) {
    std::string s = std::to_string(t.row[r]);
    if (names) s += " (\"" + t.row_name[r] + "\")";
    return s;
  };
  // With --raw the ranges are those of the table's own values of the
  // training and checking points (in deck units, as the engine's are), so
  // that a fitted point is never outside its own range.
  std::vector<value_range> ranges;
  for (const auto& a : args) {
    const auto& rg = run.ranges[static_cast<std::size_t>(a.kept - 1)];
    ranges.push_back(o.raw ? raw_value_range(m, a.kept) : value_range{rg.minimum, rg.maximum});
  }
  std::vector<std::string> outside_rows, missing_rows, no_value_rows;
  std::vector<std::string> outside_detail;
  for (std::size_t r = 0; r < t.cells.size(); ++r) {
    std::string missing, outside;
    for (const auto& a : args) {
      const std::string& cell = t.cells[r][static_cast<std::size_t>(a.table_column)];
      if (is_missing(cell)) {
        missing += (missing.empty() ? "missing value in " : ", ") + a.name;
        continue;
      }
      const double v = cell_number(t, r, static_cast<std::size_t>(a.table_column));
      double d = to_deck_units(v, a.scale);
      if (!std::isfinite(d)) throw input_error{where(t, r, static_cast<std::size_t>(a.table_column)) +
                                               ": beyond the range of numbers at the column's scale"};
      if (!o.raw) d = read_back(render6(d));
      deck[static_cast<std::size_t>(a.deck_column - 1)] = d;
      // Outside the training and checking points' range, as a share of it.
      const value_range& rg = ranges[static_cast<std::size_t>(&a - args.data())];
      if (d < rg.minimum || d > rg.maximum) {
        const bool below = d < rg.minimum;
        const double by = below ? rg.minimum - d : d - rg.maximum;
        const double span = rg.maximum - rg.minimum;
        std::string how = span > 0 ? share_text(by / span, t.decimal_comma) : std::string("beyond");
        outside += (outside.empty() ? "" : ", ") + a.name + " " + how + (below ? " below" : " above");
      }
    }
    std::string model_text, residual_text;
    if (missing.empty()) {
      const double y = kerun2::model_output(run, deck);
      if (std::isfinite(y)) {
        const double user = to_user_units(y, out_scale);
        model_text = number_text(user, t.decimal_comma);
        if (measured_col >= 0) {
          const std::string& cell = t.cells[r][static_cast<std::size_t>(measured_col)];
          if (!is_missing(cell))
            residual_text = number_text(cell_number(t, r, static_cast<std::size_t>(measured_col)) - user,
                                        t.decimal_comma);
        }
      } else {
        missing = "the model gives no finite value here";
        no_value_rows.push_back(label(r));
      }
      if (!outside.empty()) {
        outside_rows.push_back(label(r));
        outside_detail.push_back("row " + label(r) + " (" + outside + ")");
      }
    } else {
      missing_rows.push_back(label(r));
      outside.clear();
    }
    if (names) out += field(t.row_name[r], sep) + sep;
    for (std::size_t c = 0; c < t.names.size(); ++c) out += field(t.cells[r][c], sep) + sep;
    out += model_text;
    if (measured_col >= 0) out += sep + residual_text;
    out += sep + field(outside, sep) + sep + field(missing, sep) + "\n";
  }

  const std::size_t with_values = t.cells.size() - missing_rows.size();
  if (o.strict && !outside_rows.empty()) {
    std::string list;
    for (std::size_t i = 0; i < outside_detail.size(); ++i) list += (i ? "; " : "") + outside_detail[i];
    throw input_error{o.table + ": " + std::to_string(outside_rows.size()) +
                      (outside_rows.size() == 1 ? " point lies" : " points lie") +
                      " outside the fitted range: " + list + "; nothing written (--strict)"};
  }
  if (o.out.empty()) {
    write_standard_output(out, "the prediction");
  } else {
    write_whole(o.out, out);
  }

  if (o.raw)
    std::fprintf(stderr,
                 "gmdh: --raw: inputs not rounded to the deck's six characters; outputs can differ from "
                 "what the engine computes for the same points\n");
  if (!missing_rows.empty())
    std::fprintf(stderr, "gmdh: %zu of %zu rows not predicted for a missing value: %s %s\n",
                 missing_rows.size(), t.cells.size(), missing_rows.size() == 1 ? "row" : "rows",
                 row_list(missing_rows).c_str());
  if (!no_value_rows.empty())
    std::fprintf(stderr, "gmdh: %zu of %zu rows not predicted, the model giving no finite value: %s %s\n",
                 no_value_rows.size(), t.cells.size(), no_value_rows.size() == 1 ? "row" : "rows",
                 row_list(no_value_rows).c_str());
  if (outside_rows.empty())
    std::fprintf(stderr, "gmdh: 0 of %zu %s outside the fitted range\n", with_values,
                 with_values == 1 ? "point" : "points");
  else
    std::fprintf(stderr, "gmdh: %zu of %zu %s outside the fitted range: %s %s\n", outside_rows.size(),
                 with_values, with_values == 1 ? "point" : "points", outside_rows.size() == 1 ? "row" : "rows",
                 row_list(outside_rows).c_str());
  if (!o.out.empty()) std::fprintf(stderr, "gmdh: written %s\n", o.out.c_str());
  return status_ok;
}

}  // namespace

void add_predict(CLI::App& cmd_ref) {
  auto o = std::make_shared<predict_options>();
  auto* cmd = &cmd_ref;
  add_run_options(*cmd, o->run);
  cmd->add_option("NEW", o->table, "Table with the model's argument columns, found by name")->required();
  cmd->add_option("-o,--out", o->out, "Write the table here (replaced whole); default: standard output");
  cmd->add_flag("--raw", o->raw,
                "Feed the values as they stand, not rounded to the deck's six characters as the fit saw them");
  cmd->add_flag("--strict", o->strict, "A point outside the fitted range is an error; nothing is written");
  add_table_format_options(*cmd, o->format, "Separator of NEW", "NEW writes decimals with a comma");
  cmd->callback([o] { set_exit_status(run_predict(*o)); });
}

}  // namespace gmdh
