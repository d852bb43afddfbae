// gmdh predict RUN NEW [-o OUT]: the run's final model applied to the rows of
// a new table, with a warning for every point outside the fitted range.
//
// NEW is read, computed and written a row at a time, so memory does not grow
// with the rows: NEW may be "-" (standard input) and OUT is standard output
// unless -o names a file.  A file OUT is written beside its place and takes
// it only at a clean end; on standard output the rows go out in pieces, and
// an error comes after the rows already written (status 1).
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "cli.h"
#include "engine_entry.h"
#include "equations.h"
#include "fit_notes.h"
#include "model.h"
#include "number_text.h"
#include "render6.h"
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

// The last values a column's cells gave, by their text: tables repeat
// values (a setting, a reading of few digits), and a hit spares reading the
// number and rendering it.  Two places for each hash of the text; cells of
// more than 22 bytes are not kept.
class value_cache {
 public:
  const double* find(std::string_view text) const {
    if (text.size() > key_room) return nullptr;
    const std::size_t k = index(text);
    for (const std::size_t at : {k, k ^ 1}) {
      const slot& s = slots_[at];
      if (s.size == text.size() && s.used &&
          std::memcmp(s.key, text.data(), text.size()) == 0)
        return &s.value;
    }
    return nullptr;
  }
  void put(std::string_view text, double value) {
    if (text.size() > key_room) return;
    const std::size_t k = index(text);
    // The first place, or the second when the first is taken: the older
    // of the two makes room.
    slot& s = !slots_[k].used      ? slots_[k]
              : slots_[k ^ 1].used ? slots_[k ^ (turn_ ^= 1)]
                                   : slots_[k ^ 1];
    std::memcpy(s.key, text.data(), text.size());
    s.size = static_cast<unsigned char>(text.size());
    s.used = true;
    s.value = value;
  }

 private:
  static constexpr std::size_t size = 16384;
  static constexpr std::size_t key_room = 22;
  struct slot {
    double value = 0;
    char key[key_room];
    unsigned char size = 0;
    bool used = false;
  };
  static std::size_t index(std::string_view text) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (const char c : text)
      h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<std::size_t>(h ^ (h >> 29)) & (size - 1);
  }
  std::vector<slot> slots_ = std::vector<slot>(size);
  std::size_t turn_ = 0;
};

// The rows of a kind ("not predicted", "outside"): how many, and the first
// few by number for the summary.
struct row_tally {
  std::size_t count = 0;
  std::vector<std::string> first;  // at most 10, as row_label gives them

  void add(const std::string& row) {
    if (first.size() < 10) first.push_back(row);
    ++count;
  }
  // "row 5", "rows 3, 4, 5", "rows 2, ..., 9, ... (12 more)".
  std::string list() const {
    std::string s = count == 1 ? "row " : "rows ";
    for (std::size_t i = 0; i < first.size(); ++i) {
      if (i == 8 && count > 10) {
        s += ", ... (" + std::to_string(count - 8) + " more)";
        break;
      }
      s += (i ? ", " : "") + first[i];
    }
    return s;
  }
};

// "25%" or "2.5%" of the fitted range, three significant digits.
std::string share_text(double share, bool decimal_comma) {
  char buf[64];
  const double pct = share * 100;
  std::snprintf(buf, sizeof buf, pct >= 1000 && pct < 1e7 ? "%.0f%%" : "%.3g%%",
                pct);
  std::string s = buf;
  if (decimal_comma)
    for (char& c : s)
      if (c == '.') c = ',';
  return s;
}

// One field of the output table, quoted as RFC 4180 when it must be.
void put_field(std::string& out, std::string_view text, char sep) {
  bool plain = true;
  for (const char c : text) {
    // Every byte that needs quotes is one of these four, all below '#' but
    // the separator.
    if ((static_cast<unsigned char>(c) <= '"' &&
         (c == '"' || c == '\n' || c == '\r')) ||
        c == sep) {
      plain = false;
      break;
    }
  }
  if (plain) {
    out.append(text);
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// The cells of a row, each followed by the separator, copied in one pass:
// a cell that needs quotes (`quoted` marks the bytes that make it so) is
// written by put_field.
void put_cells(std::string& out, std::span<const std::string_view> cells,
               const std::array<bool, 256>& quoted, char sep) {
  std::size_t total = 0;
  for (const std::string_view c : cells) total += c.size() + 1;
  std::size_t at = out.size();
  out.resize(at + total);
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const std::string_view c = cells[k];
    char* p = out.data() + at;
    bool plain = true;
    for (const char ch : c) {
      if (quoted[static_cast<unsigned char>(ch)]) {
        plain = false;
        break;
      }
      *p++ = ch;
    }
    if (!plain) {
      // The rest one by one, quotes and all.
      out.resize(at);
      for (; k < cells.size(); ++k) {
        put_field(out, cells[k], sep);
        out += sep;
      }
      return;
    }
    *p = sep;
    at += c.size() + 1;
  }
}

// A number as the output table writes it: shortest round-trip decimals in
// the input's decimal mark.
void put_number(std::string& out, double v, bool decimal_comma) {
  char buf[shortest_room];
  char* end = shortest_to(buf, v);
  if (decimal_comma)
    for (char* p = buf; p != end; ++p)
      if (*p == '.') *p = ',';
  out.append(buf, end);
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
    a.scale = a.deck_column <= static_cast<int>(m.columns.size())
                  ? m.columns[a.deck_column - 1].scale
                  : 0;
    out.push_back(a);
  }
  return out;
}

// Where the rows go: standard output in pieces of about 64 KiB (all at the
// end with `hold`), or a file written beside OUT.
class prediction_sink {
 public:
  prediction_sink(const std::string& out, bool hold) : hold_{hold} {
    if (!out.empty()) file_.emplace(out);
  }
  std::string& buffer() { return buf_; }
  // After each row.
  void row_done() {
    if (!hold_ && buf_.size() >= (64u << 10)) flush();
  }
  void finish() {
    flush();
    if (file_) file_->close();
  }

 private:
  void flush() {
    if (file_)
      file_->put(buf_);
    else
      write_standard_output(buf_, "the prediction");
    buf_.clear();
  }
  bool hold_;
  std::string buf_;
  std::optional<whole_file_writer> file_;
};

// "gmdh: predict: 1200000 rows, 950000 rows/s" on a terminal's standard
// error, once the work has taken a second; cleared at the end.
class progress_line {
 public:
  progress_line()
      : shown_{isatty(STDERR_FILENO) == 1},
        start_{clock::now()},
        next_{start_ + std::chrono::seconds{1}} {}
  void rows(std::size_t n) {
    if (!shown_ || (n & 4095) != 0) return;
    const auto now = clock::now();
    if (now < next_) return;
    next_ = now + std::chrono::milliseconds{250};
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::fprintf(stderr, "\rgmdh: predict: %zu rows, %.0f rows/s\033[K", n,
                 n / seconds);
    written_ = true;
  }
  // Clears the line (before the counts, or a message on the way out).
  void done() {
    if (written_) std::fprintf(stderr, "\r\033[K");
    written_ = false;
  }
  ~progress_line() { done(); }

 private:
  using clock = std::chrono::steady_clock;
  bool shown_;
  bool written_ = false;
  clock::time_point start_, next_;
};

// The model and what the table must hold for it.
struct prediction {
  const kerun2::run_result* run = nullptr;
  std::vector<used_argument> args;
  std::vector<value_cache> caches;  // one per argument
  value_cache measured_cache;
  std::string out_name;
  int out_scale = 0;
  int measured_col = -1;
  std::vector<double> deck;  // the deck values of the point being computed
  std::array<bool, 256> quoted{};   // the bytes that make a cell need quotes
  std::vector<value_range> ranges;  // of each argument, in deck units
  bool row_names = false;           // the table's row names written back first
};

// The model's columns found in the table by name.
prediction columns_of(const model& m, const table& t, bool raw) {
  prediction p;
  const auto& run = m.run;
  p.run = &run;
  p.args = used_arguments(m);
  std::string all_names;
  for (const auto& a : p.args)
    all_names += (all_names.empty() ? "" : ", ") + a.name;
  for (auto& a : p.args) {
    a.table_column = t.column(a.name);
    if (a.table_column < 0)
      throw input_error{t.file + " row 1: no column \"" + a.name +
                        "\"; the model uses the columns " + all_names};
  }
  p.caches.resize(p.args.size());
  // With --raw the ranges are those of the table's own values of the
  // training and checking points (in deck units, as the engine's are), so
  // that a fitted point is never outside its own range.
  for (const auto& a : p.args) {
    const auto& rg = run.ranges[static_cast<std::size_t>(a.kept - 1)];
    p.ranges.push_back(raw ? raw_value_range(m, a.kept)
                           : value_range{rg.minimum, rg.maximum});
  }
  p.row_names = t.row_names;
  const int out_column = run.deck_mp1;
  p.out_name = column_name(m, out_column);
  p.out_scale = out_column <= static_cast<int>(m.columns.size())
                    ? m.columns[out_column - 1].scale
                    : 0;
  p.measured_col = t.column(p.out_name);
  for (const char c : {t.sep, '"', '\n', '\r'})
    p.quoted[static_cast<unsigned char>(c)] = true;
  // Deck values of a point: each deck column's first value stands for the
  // columns the final model does not use (dropped ones included).
  p.deck.resize(static_cast<std::size_t>(run.deck_mp1 - 1));
  for (int c = 1; c < run.deck_mp1; ++c)
    p.deck[c - 1] = run.deck_columns[c - 1].values.empty()
                        ? 0.0
                        : run.deck_columns[c - 1].values[0];
  return p;
}

void put_header(std::string& out, const table& t, const prediction& p) {
  const char sep = t.sep;
  if (t.bom) out += "\xEF\xBB\xBF";
  // R's row names are written back as the first column, without a name.
  if (p.row_names) {
    out += "\"\"";
    out += sep;
  }
  for (std::size_t c = 0; c < t.names.size(); ++c) {
    put_field(out, t.names[c], sep);
    out += sep;
  }
  put_field(out, p.out_name + " (model)", sep);
  if (p.measured_col >= 0) {
    out += sep;
    put_field(out, p.out_name + " residual", sep);
  }
  out += sep;
  put_field(out, "outside fitted range", sep);
  out += sep;
  put_field(out, "not predicted", sep);
  out += '\n';
}

struct tallies {
  std::size_t rows = 0;
  row_tally missing, no_value, outside;
  std::vector<std::string> outside_detail;  // with --strict only
};

// One row: the model at its point, the row written with the prediction.
// `6`, or `6 ("5")` where the table has row names (listed after "row" or
// "rows").
std::string row_label(long row, const prediction& p, std::string_view name) {
  std::string s = std::to_string(row);
  if (p.row_names) {
    s += " (\"";
    s += name;
    s += "\")";
  }
  return s;
}

void predict_row(const table& t, long row, std::string_view row_name,
                 std::span<const std::string_view> cells, prediction& p,
                 const predict_options& o, tallies& n, std::string& out) {
  const auto& run = *p.run;
  std::string missing, outside;
  for (std::size_t j = 0; j < p.args.size(); ++j) {
    const used_argument& a = p.args[j];
    const auto col = static_cast<std::size_t>(a.table_column);
    const std::string_view cell = cells[col];
    if (is_missing(cell)) {
      missing += (missing.empty() ? "missing value in " : ", ") + a.name;
      continue;
    }
    double d = 0;
    if (const double* hit = p.caches[j].find(cell)) {
      d = *hit;
    } else {
      d = to_deck_units(number_at(t, row, col, cell), a.scale);
      if (!std::isfinite(d))
        throw input_error{
            where_row(t, row, col) +
            ": beyond the range of numbers at the column's scale"};
      if (!o.raw) d = render6_field(d).value;
      p.caches[j].put(cell, d);
    }
    p.deck[static_cast<std::size_t>(a.deck_column - 1)] = d;
    // Outside the training and checking points' range, as a share of it.
    const value_range& rg = p.ranges[j];
    if (d < rg.minimum || d > rg.maximum) {
      const bool below = d < rg.minimum;
      const double by = below ? rg.minimum - d : d - rg.maximum;
      const double span = rg.maximum - rg.minimum;
      std::string how = span > 0 ? share_text(by / span, t.decimal_comma)
                                 : std::string("beyond");
      outside += (outside.empty() ? "" : ", ") + a.name + " " + how +
                 (below ? " below" : " above");
    }
  }
  const char sep = t.sep;
  if (p.row_names) {
    put_field(out, row_name, sep);
    out += sep;
  }
  put_cells(out, cells, p.quoted, sep);
  bool residual_column_done = false;
  if (missing.empty()) {
    const double y = kerun2::model_output(run, p.deck);
    if (std::isfinite(y)) {
      const double user = to_user_units(y, p.out_scale);
      put_number(out, user, t.decimal_comma);
      if (p.measured_col >= 0) {
        out += sep;
        residual_column_done = true;
        const auto col = static_cast<std::size_t>(p.measured_col);
        const std::string_view cell = cells[col];
        if (!is_missing(cell)) {
          double measured = 0;
          if (const double* hit = p.measured_cache.find(cell)) {
            measured = *hit;
          } else {
            measured = number_at(t, row, col, cell);
            p.measured_cache.put(cell, measured);
          }
          put_number(out, measured - user, t.decimal_comma);
        }
      }
    } else {
      missing = "the model gives no finite value here";
      n.no_value.add(row_label(row, p, row_name));
    }
    if (!outside.empty()) {
      n.outside.add(row_label(row, p, row_name));
      if (o.strict)
        n.outside_detail.push_back("row " + row_label(row, p, row_name) + " (" +
                                   outside + ")");
    }
  } else {
    n.missing.add(row_label(row, p, row_name));
    outside.clear();
  }
  if (p.measured_col >= 0 && !residual_column_done) out += sep;
  out += sep;
  put_field(out, outside, sep);
  out += sep;
  put_field(out, missing, sep);
  out += '\n';
}

// The counts on standard error at the end.
void report_counts(const predict_options& o, const tallies& n) {
  if (o.raw)
    std::fprintf(stderr,
                 "gmdh: --raw: inputs not rounded to the deck's six "
                 "characters; outputs can differ from "
                 "what the engine computes for the same points\n");
  if (n.missing.count != 0)
    std::fprintf(
        stderr, "gmdh: %zu of %zu rows not predicted for a missing value: %s\n",
        n.missing.count, n.rows, n.missing.list().c_str());
  if (n.no_value.count != 0)
    std::fprintf(stderr,
                 "gmdh: %zu of %zu rows not predicted, the model giving no "
                 "finite value: %s\n",
                 n.no_value.count, n.rows, n.no_value.list().c_str());
  const std::size_t with_values = n.rows - n.missing.count;
  const char* points = with_values == 1 ? "point" : "points";
  if (n.outside.count == 0)
    std::fprintf(stderr, "gmdh: 0 of %zu %s outside the fitted range\n",
                 with_values, points);
  else
    std::fprintf(stderr, "gmdh: %zu of %zu %s outside the fitted range: %s\n",
                 n.outside.count, with_values, points,
                 n.outside.list().c_str());
  if (!o.out.empty()) std::fprintf(stderr, "gmdh: written %s\n", o.out.c_str());
}

int run_predict(const predict_options& o) {
  const std::optional<model> loaded = load_model_or_say(o.run, "predict with");
  if (!loaded) return status_no_model;
  const model& m = *loaded;

  if (!o.out.empty() && o.table != "-")
    refuse_same_file(o.out, o.table, "the table NEW");

  const table_input in{o.table};
  table_reader rd{in.fd(), in.name(), o.format.format()};
  const table& t = rd.header();
  if (!rd.next())
    throw input_error{t.file + ": no data rows after the header (row 1)"};
  prediction p = columns_of(m, t, o.raw);

  // With --strict nothing is written before every row is known to lie
  // inside the range: standard output then holds the rows to the end.
  prediction_sink sink{o.out, o.strict};
  put_header(sink.buffer(), t, p);
  tallies n;
  progress_line progress;
  do {
    predict_row(t, rd.row(), rd.row_name(), rd.cells(), p, o, n, sink.buffer());
    sink.row_done();
    progress.rows(++n.rows);
  } while (rd.next());
  progress.done();

  if (o.strict && n.outside.count != 0) {
    std::string list;
    for (std::size_t i = 0; i < n.outside_detail.size(); ++i)
      list += (i ? "; " : "") + n.outside_detail[i];
    throw input_error{t.file + ": " + std::to_string(n.outside.count) +
                      (n.outside.count == 1 ? " point lies" : " points lie") +
                      " outside the fitted range: " + list +
                      "; nothing written (--strict)"};
  }
  sink.finish();
  report_counts(o, n);
  return status_ok;
}

}  // namespace

void add_predict(CLI::App& cmd_ref) {
  auto o = std::make_shared<predict_options>();
  auto* cmd = &cmd_ref;
  add_run_options(*cmd, o->run);
  cmd->add_option("NEW", o->table,
                  "Table with the model's argument columns, found by name; - "
                  "for standard input")
      ->required();
  cmd->add_option("-o,--out", o->out,
                  "Write the table here (replaced whole at the end); default: "
                  "standard output, row by row");
  cmd->add_flag("--raw", o->raw,
                "Feed the values as they stand, not rounded to the deck's six "
                "characters as the fit saw them");
  cmd->add_flag(
      "--strict", o->strict,
      "A point outside the fitted range is an error; nothing is written");
  add_table_format_options(*cmd, o->format, "Separator of NEW",
                           "NEW writes decimals with a comma");
  cmd->callback([o] { set_exit_status(run_predict(*o)); });
}

}  // namespace gmdh
