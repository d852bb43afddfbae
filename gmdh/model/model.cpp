/*
 * Writes a model as model.json with its point data in points.npy, and gets a model back from the
 * directory of a run. Each writer first has write_model_points make the points, because the JSON
 * records their size, checksum and block counts; then write_model sends the tree through
 * json_writer, which buffers the text and hands it to a callback. Loading takes model.json where
 * there is one, else reruns the engine on ftn2 and demands the stored ftn6 byte for byte. Without
 * ftn2 it rebuilds a rounded model from ftn3 and ftn6, if the options ask for that. The functions
 * between the two halves answer questions about a model in memory, mostly with columns counted
 * from 1 and values in the user's units.
 */
#include "model.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "cp866.h"
#include "deck_files.h"
#include "deck_units.h"
#include "dos_file.h"
#include "engine_entry.h"
#include "model_categories.h"
#include "model_points.h"
#include "number_text.h"
#include "points_file.h"
#include "report_ftn6.h"
#include "run_dir.h"
#include "shared_data.h"
#include "table.h"
#include "tune.h"
#include "units.h"
#include "words.h"
#include "workers.h"

namespace gmdh {
namespace {

// --- writing: straight to the file, in pieces --------------------------------

// A JSON text written into a buffer that goes to `put` whenever it is
// nearly full: objects with their keys one a line, indented two spaces a
// level; arrays of plain values on one line, arrays of structures one item a
// line.  The caller gives an object's keys in byte order.
class json_writer {
 public:
  // Long lists of numbers are written on up to `threads` threads.
  json_writer(const std::function<void(std::string_view)>& put, int threads)
      : put_{put},
        threads_{threads},
        buffer_{std::make_unique_for_overwrite<char[]>(buffer_size)},
        at_{buffer_.get()},
        limit_{buffer_.get() + buffer_size - room} {}

  // Hands on what is buffered.
  void flush() {
    // The view is good for the length of the call, since the buffer is filled again from its
    // start. There is no flush on destruction, so whoever makes a writer must call this after the
    // last value or the tail of the text is lost.
    put_({buffer_.get(), static_cast<std::size_t>(at_ - buffer_.get())});
    at_ = buffer_.get();
  }

  // Each open needs its matching close: the pair moves depth_, which sets both the indentation and
  // the commas.
  void open_object() { open('{'); }
  void close_object() { close('}'); }
  void open_list() { open('['); }
  void close_list() { close(']'); }
  // The next key of the object open.
  void key(std::string_view k) {
    // The key goes out as it stands, with no escaping, so it must hold no quotes, backslashes or
    // control characters. One value has to follow it before the next key.
    next_line();
    raw("\"");
    raw(k);
    raw("\": ");
  }
  // The next item of the list of structures open.
  void item() { next_line(); }
  // A key and its plain value.
  template <class Value>
  void field(std::string_view k, const Value& v) {
    key(k);
    value(v);
  }
  // These overloads let field() choose the JSON form from the C++ type. Counts held in other
  // integer types are cast by the callers to int or std::uint64_t, so that the choice is not
  // ambiguous.
  void value(double v) { number(v); }
  void value(bool v) { boolean(v); }
  void value(int v) { integer(v); }
  void value(std::uint64_t v) { integer(v); }
  // Needed beside the std::string overload: a bare literal would otherwise turn into bool, a
  // built-in conversion that C++ prefers to building a string, and be written as true.
  void value(const char* v) { string(v); }
  void value(const std::string& v) { string(v); }
  void value(const std::vector<double>& v) { numbers(v); }
  void value(const std::vector<int>& v) { integers(v); }
  void value(const std::vector<long>& v) { integers(v); }
  template <std::size_t n>
  void value(const std::array<int, n>& v) {
    integers(v);
  }
  void value(const std::vector<std::string>& v) { strings(v); }

  void number(double v) {
    make_room();
    at_ = put_double(at_, v);
  }
  template <class Integer>
  void integer(Integer v) {
    // make_room leaves at least `room` bytes, and a 64-bit integer takes at most 20 characters, so
    // to_chars cannot run out of space and its error code is not looked at.
    make_room();
    at_ = std::to_chars(at_, at_ + room, v).ptr;
  }
  void boolean(bool b) { raw(b ? "true" : "false"); }
  void string(const std::string& s);
  void raw(std::string_view s) {
    // Uses the buffer to its very end, the reserve of `room` bytes included. With 10 bytes left, a
    // text of 25 goes out as 10, a flush, then 15. A piece can therefore end inside a UTF-8
    // character, and at_ can stand past limit_ afterwards, which is why direct writes through at_
    // call make_room first.
    while (s.size() > static_cast<std::size_t>(limit_ + room - at_)) {
      const auto part = static_cast<std::size_t>(limit_ + room - at_);
      std::memcpy(at_, s.data(), part);
      at_ += part;
      s.remove_prefix(part);
      flush();
    }
    std::memcpy(at_, s.data(), s.size());
    at_ += s.size();
  }

  // Flat lists.
  void numbers(const double* v, std::size_t n) {
    raw("[");
    // Below two full blocks (4096 numbers) the workers are not used. Both ways give the same text,
    // as each goes through put_item with the item's index in the whole list.
    if (threads_ > 1 && n >= 2 * block_numbers) {
      numbers_by_blocks(v, n);
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        make_room();
        at_ = put_item(at_, v, i);
      }
    }
    raw("]");
  }
  void numbers(const std::vector<double>& v) { numbers(v.data(), v.size()); }
  template <class List>
  void integers(const List& v) {
    raw("[");
    bool first = true;
    for (const auto x : v) {
      if (!first) raw(", ");
      first = false;
      integer(x);
    }
    raw("]");
  }
  template <class List>
  void strings(const List& v) {
    raw("[");
    bool first = true;
    for (const auto& x : v) {
      if (!first) raw(", ");
      first = false;
      string(x);
    }
    raw("]");
  }

 private:
  static constexpr std::size_t buffer_size = 256 * 1024;
  static constexpr std::size_t room = 64;        // enough for any one number
  static_assert(room >= 2 + shortest_room + 2);  // ", ", the text, ".0"
  // The deepest structure written here is five levels: the root, the list of rows, a row, its list
  // of variables, a variable. Flat lists of numbers do not count, as they bypass open(). empty_ is
  // sized by this, so deeper nesting needs a larger value.
  static constexpr int max_depth = 8;

  // A long list's numbers are made a block at a time on the workers, each
  // block's text in a slot of its own, and copied into the buffer in order.
  static constexpr std::size_t block_numbers = 2048;
  // 2048 items of at most 64 bytes, separator included, make 131072 bytes, so a block's text
  // cannot outgrow its slot.
  static constexpr std::size_t slot_size = block_numbers * room;
  // A batch of blocks holds a list of 100,000 numbers whole: the fewer
  // rounds of the workers a list takes, the less they wait on one another.
  static constexpr int max_batch = 64;

  void make_room() {
    // limit_ lies `room` bytes before the buffer's end, so when at_ is not past it one number, or
    // a few characters of punctuation, can be written without another check.
    if (at_ > limit_) flush();
  }
  // Item i of a list of numbers, after its separator.
  static char* put_item(char* out, const double* v, std::size_t i) {
    // The index counts from the start of the list, not of the block: item 2048, the first of the
    // second block, still gets its comma, and the blocks' texts join with nothing added between
    // them.
    if (i) {
      *out++ = ',';
      *out++ = ' ';
    }
    return put_double(out, v[i]);
  }
  void numbers_by_blocks(const double* v, std::size_t n) {
    // Four threads give batches of 32 blocks; from eight threads on the batch stays at 64. Slots
    // are made for two batches, 64 of them with four threads, or 8 MiB.
    const int batch = std::min(8 * threads_, max_batch);
    // Made at the first long list and used again for later ones. That works because threads_ does
    // not change during the writer's life, so `batch` is the same at each call.
    if (!slots_) {
      slots_ = std::make_unique_for_overwrite<char[]>(
          static_cast<std::size_t>(2 * batch) * slot_size);
      slot_ends_.resize(static_cast<std::size_t>(2 * batch));
    }
    // Rounded up so that a partial block counts: 5000 numbers make 3 blocks, the last one holding
    // items 4096 to 4999.
    const auto blocks =
        static_cast<int>((n + block_numbers - 1) / block_numbers);
    kerun2::for_each_piece_in_order(
        threads_, blocks, batch,
        [&](int b, int slot) {
          // Runs on the workers, so it touches nothing shared but its own slot and that slot's
          // entry in slot_ends_. The buffer and at_ must stay out of it.
          char* out = slots_.get() + static_cast<std::size_t>(slot) * slot_size;
          const std::size_t first = static_cast<std::size_t>(b) * block_numbers;
          const std::size_t last = std::min(n, first + block_numbers);
          for (std::size_t i = first; i < last; ++i) out = put_item(out, v, i);
          slot_ends_[static_cast<std::size_t>(slot)] = out;
        },
        [&](int, int slot) {
          // The copying step moves at_ and may flush, so it depends on being called for one block
          // at a time and in block order.
          const char* text =
              slots_.get() + static_cast<std::size_t>(slot) * slot_size;
          raw({text, static_cast<std::size_t>(
                         slot_ends_[static_cast<std::size_t>(slot)] - text)});
        });
  }
  void open(char c) {
    make_room();
    *at_++ = c;
    // Level 0 is the outside of the text and the root structure is level 1. A new level starts
    // empty, so its first entry gets no comma.
    empty_[++depth_] = true;
  }
  void close(char c) {
    make_room();
    // The level is left within the test itself, so that pad() below indents to the parent's level.
    // A structure with no entries closes on the same line, as {} or [].
    if (!empty_[depth_--]) {
      *at_++ = '\n';
      // The newline, at most 14 bytes of indentation and the bracket fit into the 64 bytes that
      // make_room left, so no second check comes before the bracket.
      pad(depth_);
    }
    *at_++ = c;
  }
  void next_line() {
    make_room();
    // The comma goes in front of every entry but the first of its level, so no caller has to know
    // which entry is the last.
    if (!empty_[depth_]) *at_++ = ',';
    *at_++ = '\n';
    empty_[depth_] = false;
    pad(depth_);
  }
  void pad(int level) {
    for (int i = 0; i < level; ++i) raw("  ");
  }
  // Shortest text; JSON has no infinities (written null, read back as NaN),
  // and an integral value keeps a ".0" so that it reads back as a real.
  static char* put_double(char* out, double v) {
    if (!std::isfinite(v)) {
      std::memcpy(out, "null", 4);
      return out + 4;
    }
    return shortest_real_to(out, v);
  }

  // A copy of the callback, so a temporary lambda may be passed in. What that lambda captures by
  // reference must outlive the writer.
  const std::function<void(std::string_view)> put_;
  int threads_;
  std::unique_ptr<char[]> slots_;  // numbers_by_blocks's, made when needed
  std::vector<char*> slot_ends_;
  std::unique_ptr<char[]> buffer_;
  // The next free byte, between the buffer's start and limit_ + room.
  char* at_;
  char* limit_;  // past it less than `room` is left
  int depth_ = 0;
  // For each open level, whether nothing has been written in it yet; the extra element is for
  // level 0.
  bool empty_[max_depth + 1] = {};
};

void json_writer::string(const std::string& s) {
  // The test holds whether char is signed or not: a byte above 0x7f is either negative, so below
  // 0x20, or at least 0x7f. Text that passes needs no escaping and skips the building of a JSON
  // value.
  const bool plain = std::all_of(s.begin(), s.end(), [](char c) {
    return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
  });
  if (plain) {
    make_room();
    *at_++ = '"';
    raw(s);
    // raw() may have filled the buffer to its last byte, so room is made again before the closing
    // quote.
    make_room();
    *at_++ = '"';
    return;
  }
  // Escapes, and bytes that are not UTF-8 replaced, as nlohmann writes them.
  raw(nlohmann::json(s).dump(-1, ' ', false,
                             nlohmann::json::error_handler_t::replace));
}

std::string utf8(const std::string& cp866) {
  return dosfile::cp866_to_utf8(cp866);
}

void write_table(json_writer& w, const model& md) {
  w.open_object();
  w.field("columns", md.table_columns);
  w.field("file", md.table_file);
  w.field("holdout", md.holdout);
  w.field("output_by_default", md.output_by_default);
  w.field("seed", md.seed);
  w.close_object();
}

void write_deck_columns(json_writer& w, const model& md) {
  const kerun2::run_result& r = md.run;
  static const model_column none;
  w.open_list();
  for (std::size_t k = 0; k < r.deck_columns.size(); ++k) {
    const auto& dc = r.deck_columns[k];
    // A deck column past the end of md.columns is written with the defaults of model_column, so
    // the list has an entry for each deck column in any case.
    const model_column& mc = k < md.columns.size() ? md.columns[k] : none;
    w.item();
    w.open_object();
    w.field("deck_name", utf8(dc.name));
    w.field("kept_index", dc.kept_index);
    // A negative lag leaves the key out.
    if (mc.lag >= 0) w.field("lag", mc.lag);
    w.field("max_change", mc.max_change);
    // Without a name from the table the deck's own stands in, its trailing blanks cut; deck_name
    // above keeps them.
    w.field("name",
            mc.name.empty() ? utf8(std::string{trim_right(dc.name)}) : mc.name);
    w.field("name_cut", mc.name_cut);
    w.field("scale", mc.scale);
    w.field("table_column", mc.table_column);
    w.field("table_values", table_values_place(md, static_cast<int>(k + 1)));
    w.close_object();
  }
  w.close_list();
}

void write_rows(json_writer& w, const kerun2::run_result& r) {
  w.open_list();
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    const auto& row = r.rows[i];
    w.item();
    w.open_object();
    w.field("best_criterion", row.best_criterion);
    // Rows past kept_rows are written too, marked false: with three rows and kept_rows 2 the marks
    // are true, true, false. Row and variable numbers count from 1 in the file.
    w.field("kept", static_cast<int>(i) < r.kept_rows);
    w.field("row", static_cast<int>(i + 1));
    w.key("variables");
    w.open_list();
    const auto l = static_cast<std::size_t>(r.l);
    for (std::size_t v = 0; v < row.variables.size(); ++v) {
      const auto& d = row.variables[v];
      w.item();
      w.open_object();
      w.key("back_transformed");
      w.numbers(d.printed.data(), d.printed.size());
      w.key("coefficients");
      // `fitted` holds the l coefficients and, at index l, the residual sum, which has a key of
      // its own below. The minimum covers a shorter vector.
      w.numbers(d.fitted.data(), std::min(d.fitted.size(), l));
      w.field("criterion", d.criterion);
      w.field("partner", d.partner);
      w.field("residual_sum", d.fitted.size() > l ? d.fitted[l] : 0.0);
      w.field("rms_error", d.rms_error);
      w.field("variable", static_cast<int>(v + 1));
      w.close_object();
    }
    w.close_list();
    w.close_object();
  }
  w.close_list();
}

void write_tuning(json_writer& w, const tuning& tu) {
  w.open_object();
  // Counted from 0 in memory and from 1 in the file.
  w.field("chosen", tu.chosen + 1);
  w.field("folds", tu.folds);
  w.field("grid", tu.grid);
  w.field("seed", tu.seed);
  w.key("sets");
  w.open_list();
  for (const auto& ts : tu.sets) {
    w.item();
    w.open_object();
    // combi's and multi's sets name their algorithm, basis and ridge.
    const bool flat = ts.algorithm != fit_algorithm::mia;
    if (flat) {
      w.field("algorithm", algorithm_name(ts.algorithm));
      w.field("basis", ts.basis);
    }
    w.field("criterion", ts.criterion);
    w.field("cv_error", ts.cv_error);
    w.field("design", ts.design);
    // Keys that do not apply to a set are left out rather than written as zero, here and for the
    // lags.
    if (ts.difference > 0) w.field("difference", ts.difference);
    w.field("fold_errors", ts.fold_errors);
    if (ts.lags > 0) w.field("lags", ts.lag_list);
    w.field("order", ts.order);
    // Tested apart from algorithm and basis because keys go out in the order written, and ridge
    // comes after order in byte order.
    if (flat) w.field("ridge", ts.ridge);
    w.field("spread", ts.spread);
    w.field("terms", ts.terms);
    w.field("within_one_se", within_one_se(tu, ts));
    w.close_object();
  }
  w.close_list();
  w.field("standard_error", standard_error(tu));
  w.close_object();
}

// Root-mean-square errors of the final model against the table's values
// (ftn6 holds the engine's, against the deck's six-character values), the
// samples by their names in byte order.
void write_errors(json_writer& w, const model& md) {
  const auto e = sample_errors(md);
  // Indexes into `e`, each one less than its sample_kind; `word` adds the one back to find the
  // sample's name.
  std::array<int, 3> kinds{0, 1, 2};
  const auto word = [](int k) {
    return std::string_view{
        sample_words(static_cast<kerun2::sample_kind>(k + 1))};
  };
  // json_writer does not sort keys. The order is worked out from the words themselves, so a change
  // of wording in sample_words keeps the file in byte order.
  std::sort(kinds.begin(), kinds.end(),
            [&](int a, int b) { return word(a) < word(b); });
  w.open_object();
  for (const int k : kinds) {
    w.key(word(k));
    w.open_object();
    w.field("points", e[k].points);
    w.field("rms", e[k].rms);
    w.close_object();
  }
  w.close_object();
}

// combi's and multi's polynomial (flat_model.h).
void write_flat(json_writer& w, const flat_model& f) {
  // Writes a key and its list of terms, one term a line, each a flat list of integers.
  const auto terms = [&](const char* key, const std::vector<flat_term>& t) {
    w.key(key);
    w.open_list();
    for (const flat_term& term : t) {
      w.item();
      w.integers(term);
    }
    w.close_list();
  };
  w.open_object();
  w.field("algorithm", algorithm_name(f.algorithm));
  w.field("basis", f.basis);
  w.field("best_of_size", f.best_of_size);
  w.field("candidates", f.candidates);
  terms("chosen", f.chosen);
  w.field("coefficients", f.coefficients);
  w.field("criterion", f.criterion);
  w.field("degree", f.degree);
  w.field("intercept", f.intercept);
  w.field("keep", f.keep);
  w.field("refit", f.refit);
  w.field("ridge", f.ridge);
  terms("terms", f.terms);
  w.close_object();
}

// What model.json says of the run's points.npy: the file, its size, its
// checksum and its blocks' counts.
struct points_record {
  points_stamp stamp;
  // A std::map walks its names in byte order, which is the order write_points_record needs for its
  // keys.
  std::map<std::string, std::size_t> blocks;
};

points_record points_of(const model& md,
                        const std::function<void(std::string_view)>& put) {
  points_record p;
  // The bytes go to `put` as they are made, while the stamp and the block counts are gathered for
  // model.json. This has to run before write_model.
  p.stamp = write_model_points(md, put, &p.blocks);
  return p;
}

void write_points_record(json_writer& w, const points_record& p) {
  w.open_object();
  w.key("blocks");
  w.open_object();
  for (const auto& [name, count] : p.blocks)
    w.field(name, static_cast<std::uint64_t>(count));
  w.close_object();
  w.field("bytes", p.stamp.bytes);
  w.field("checksum", checksum_text(p.stamp.checksum));
  w.field("file", std::string{points_file});
  w.close_object();
}

void write_ranges(json_writer& w, const kerun2::run_result& r) {
  w.open_list();
  for (const auto& g : r.ranges) {
    w.item();
    w.open_object();
    w.field("maximum", g.maximum);
    w.field("minimum", g.minimum);
    w.field("range", g.range);
    w.close_object();
  }
  w.close_list();
}

void write_counts(json_writer& w, const kerun2::run_result& r) {
  w.open_object();
  w.field("deck_mp1", r.deck_mp1);
  w.field("kept_mp1", r.kept_mp1);
  w.field("l", r.l);
  w.field("n", r.n);
  w.field("na", r.na);
  w.field("nb", r.nb);
  w.close_object();
}

// The options by their gmdh names (the same values as im).
void write_options(json_writer& w, const kerun2::run_result& r) {
  w.open_object();
  w.field("criterion", r.criterion());
  w.field("design", r.design());
  w.field("list_models", r.list_models());
  w.field("list_outputs", r.list_outputs());
  w.field("order", r.order());
  w.field("terms", r.l);
  w.close_object();
}

// model.json: the model, not the table.  The keys in byte order, each a
// line here (a structure by a function of its own), so that a new key is
// one more line in its place; what a point has (the point order, the
// model's values, the table's rows and values) is in points.npy, the
// deck's values in ftn2.
void write_model(json_writer& w, const model& md, const points_record& pts) {
  const kerun2::run_result& r = md.run;
  const bool ran = r.status == kerun2::run_status::model;
  w.open_object();
  w.field("best_var", r.best_var);
  if (!md.categories.empty()) {
    w.key("categories");
    // Spliced in as it stands, so categories_json must return one complete JSON value; the same
    // holds for series_json below.
    w.raw(categories_json(md));
  }
  w.key("counts");
  write_counts(w, r);
  w.key("deck_columns");
  write_deck_columns(w, md);
  w.field("dropped_columns", r.dropped_columns);
  // Without model values there is nothing to hold against the table, and the key is left out
  // rather than filled with zeros.
  if (!r.model_values.empty()) {
    w.key("errors");
    write_errors(w, md);
  }
  if (md.flat) {
    w.key("flat");
    write_flat(w, *md.flat);
  }
  w.field("format", "gmdh-model");
  w.field("im", r.im);
  w.field("kept_columns", r.kept_columns);
  w.field("kept_rows", r.kept_rows);
  w.field("model_variable", r.model_variable);
  // Present just for a run that ended without a model, so its presence goes with the status
  // no_model.
  if (!ran) w.field("no_model_cause", r.no_model_cause);
  w.key("options");
  write_options(w, r);
  w.key("points");
  write_points_record(w, pts);
  w.key("ranges");
  write_ranges(w, r);
  // The engine's ridge term, where --ridge gave one.
  if (r.rules.ridge != 0.0f)
    w.field("ridge", static_cast<double>(r.rules.ridge));
  w.key("rows");
  write_rows(w, r);
  if (md.series) {
    w.key("series");
    w.raw(series_json(*md.series));
  }
  w.field("status", ran ? "model" : "no_model");
  w.field("stop", stop_key(r.stop));
  w.field("stop_best_var", r.stop_best_var);
  w.key("table");
  write_table(w, md);
  w.field("title", utf8(r.title));
  if (md.tuning) {
    w.key("tuning");
    write_tuning(w, *md.tuning);
  }
  w.field("version", model_format_version);
  w.close_object();
  w.raw("\n");
}

}  // namespace

// These words are written into model.json as `stop`, so changing one changes the file format. A
// reason not listed here comes out as "none".
const char* stop_key(kerun2::stop_reason s) {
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

void write_model_json(const model& md,
                      const std::function<void(std::string_view)>& put,
                      int threads) {
  // The point data is made and thrown away: this form delivers the JSON alone, yet the JSON still
  // needs the size and checksum of points.npy.
  const points_record pts = points_of(md, [](std::string_view) {});
  json_writer w{put, threads};
  write_model(w, md, pts);
  w.flush();
}

void write_model_json(const staged_run& run, const model& md, int threads) {
  staged_file points = run.open(points_file);
  const points_record pts =
      points_of(md, [&points](std::string_view bytes) { points.put(bytes); });
  // The points are finished before model.json is even opened, so a finished model.json does not
  // name points still being written.
  points.finish();
  staged_file f = run.open("model.json");
  json_writer w{[&f](std::string_view bytes) { f.put(bytes); }, threads};
  write_model(w, md, pts);
  // Must come before f.finish(), as the end of the text is still in the writer's buffer.
  w.flush();
  f.finish();
}

model_texts model_file_texts(const model& md) {
  model_texts t;
  const points_record pts =
      points_of(md, [&t](std::string_view bytes) { t.points += bytes; });
  json_writer w{[&t](std::string_view bytes) { t.json += bytes; }, 1};
  write_model(w, md, pts);
  w.flush();
  return t;
}

std::string model_json(const model& md) {
  std::string out;
  write_model_json(md, [&out](std::string_view bytes) { out += bytes; });
  return out;
}

std::string column_name(const model& m, int k) {
  // Tries the table's name, then the deck's, then a made-up one: column 7 without either is x7. A
  // number out of range gets such a name too, so the function does not fail on one.
  if (k >= 1 && k <= static_cast<int>(m.columns.size()) &&
      !m.columns[k - 1].name.empty())
    return m.columns[k - 1].name;
  if (k >= 1 && k <= static_cast<int>(m.run.deck_columns.size()))
    return utf8(std::string{trim_right(m.run.deck_columns[k - 1].name)});
  std::string name{"x"};
  name += std::to_string(k);
  return name;
}

int deck_column_scale(const model& m, int deck_column) {
  // Gives 0 for a column that has no entry, where user_values would throw.
  return deck_column >= 1 && deck_column <= static_cast<int>(m.columns.size())
             ? m.columns[static_cast<std::size_t>(deck_column - 1)].scale
             : 0;
}

std::vector<double> standing_deck_values(const model& m) {
  const auto& r = m.run;
  // One value for each argument; the output, the last deck column, is left out. Each is the
  // column's value at the first point, or 0 where the column has no values.
  std::vector<double> deck(static_cast<std::size_t>(r.deck_mp1 - 1));
  for (int c = 1; c < r.deck_mp1; ++c)
    deck[static_cast<std::size_t>(c - 1)] =
        r.deck_columns[static_cast<std::size_t>(c - 1)].values.empty()
            ? 0.0
            : r.deck_columns[static_cast<std::size_t>(c - 1)].values[0];
  return deck;
}

// From a kept column's number to its deck column's, both from 1: with kept columns 1, 3 and 4, k =
// 2 gives 3. A k out of range throws std::out_of_range.
int kept_column(const model& m, int k) { return m.run.kept_columns.at(k - 1); }

std::vector<double> user_values(const model& m, int deck_column) {
  // A copy, so the deck values in the model stay in deck units while the result is converted.
  std::vector<double> v = m.run.deck_columns.at(deck_column - 1).values;
  const int p = m.columns.at(deck_column - 1).scale;
  for (double& d : v) d = to_user_units(d, p);
  return v;
}

std::vector<double> measured_values(const model& m, int deck_column) {
  const auto& t = m.columns.at(deck_column - 1).table_values;
  // The table's values are used if there is exactly one for each point. Otherwise the deck's
  // values, which carry fewer digits, are converted instead.
  if (static_cast<int>(t.size()) == m.run.n && m.run.n > 0) return t;
  return user_values(m, deck_column);
}

std::string point_label(const model& m, int p) {
  const auto k = static_cast<std::size_t>(p);
  // p counts from 0. Without stored rows the label falls back to p + 1, so point 0 is "row 1"; a
  // name, where there is one, follows in quotes.
  std::string s =
      "row " +
      std::to_string(k < m.point_rows.size() ? m.point_rows[k] : p + 1L);
  if (k < m.point_names.size()) s += " (\"" + m.point_names[k] + "\")";
  return s;
}

std::vector<double> user_outputs(const model& m) {
  if (m.flat) return flat_outputs(m);
  std::vector<double> v = m.run.model_values;
  // Returns before the scale is looked up, since columns.at() would throw for a model that has no
  // columns.
  if (v.empty()) return v;
  // The output is the last deck column, so its scale applies to the model's values as well.
  const int p = m.columns.at(m.run.deck_mp1 - 1).scale;
  for (double& d : v) d = to_user_units(d, p);
  return v;
}

std::vector<sample_error> sample_errors(const model& m) {
  // Three entries in the order of sample_kind less one. Without outputs they come back as made, so
  // callers may index all three in any case.
  std::vector<sample_error> e(3);
  const auto out = user_outputs(m);
  if (out.empty()) return e;
  const auto y = measured_values(m, m.run.deck_mp1);
  std::vector<double> sum(3, 0.0);
  for (int p = 0; p < m.run.n; ++p) {
    // Turns the point's sample kind, counted from 1, into an index.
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
    // Empty lines are kept, so index + 1 is the line's number in the file, as the error messages
    // need. A line end at the very end of the file adds no empty line.
    at = end + 1;
  }
  return out;
}

bool field_number(const std::string& line, std::size_t from, std::size_t w,
                  double& v) {
  if (from >= line.size()) return false;
  std::string f = line.substr(from, w);
  std::string t;
  // Drops blanks anywhere in the field, not just around the number, so "- 0.5" reads as -0.5.
  for (char c : f)
    if (c != ' ') t += c;
  if (t.empty()) return false;
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  // The whole field must be a finite number. On failure v may already hold the part that was read,
  // 12 for "12x", so a caller has to set it anew or not use it.
  return end != nullptr && *end == 0 && std::isfinite(v);
}

int field_int(const std::string& line, std::size_t from, std::size_t w,
              int fallback = -1) {
  double v;
  // v has no value until field_number succeeds, so that test must stay first. The bound of 1e6
  // keeps the cast to int in range.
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
  // Checked before the counts size any vector or index any column. m counts the arguments, so the
  // output makes m + 1 columns.
  if (f.m < 2 || f.m + 1 > kerun2::max_variables || r.n < 1 ||
      r.n > kerun2::max_points || r.na < 1 || r.nb < 1 ||
      r.l < kerun2::min_terms || r.l > kerun2::max_terms)
    bad_file(p6, 0,
             "the counts of the parameter report are not those of a model run");
  r.deck_mp1 = f.m + 1;
  try {
    r.title = dosfile::to_cp866(f.title);
  } catch (const std::invalid_argument&) {
    // A title that CP866 cannot hold is dropped rather than stopping the load; the column names
    // below are treated the same way, as the model does not depend on either.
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
    // Names have a fixed width, padded with blanks, which is why other places trim them before
    // showing them.
    dv.name.resize(kerun2::name_length, ' ');
    dv.values = values;
    // Dropped columns stay in deck_columns but get no kept_index. Of four columns with the second
    // dropped, 1, 3 and 4 are kept, and column 3 gets kept_index 2.
    if (std::find(f.dropped.begin(), f.dropped.end(), k) != f.dropped.end()) {
      r.dropped_columns.push_back(k);
    } else {
      r.kept_columns.push_back(k);
      dv.kept_index = static_cast<int>(r.kept_columns.size());
    }
    r.deck_columns.push_back(std::move(dv));
  }
  r.kept_mp1 = static_cast<int>(r.kept_columns.size());
  // kept_mp1 counts the output too, hence the one taken off.
  if (r.kept_mp1 - 1 < 2)
    bad_file(p6, 0, "fewer than two arguments were kept: no model");
  if (!f.im) bad_file(p6, 0, "the index array cannot be read");
  std::copy(f.im->begin(), f.im->end(), r.im.begin());

  if (static_cast<int>(f.point_order.size()) != r.n)
    bad_file(p6, 0, "the point order cannot be read");
  r.point_order = f.point_order;
  r.sample.assign(r.n, kerun2::sample_kind::examination);
  // Makes sure the order is a permutation of 1 to n: a number out of range or met twice is
  // refused, so each point gets its sample exactly once.
  std::vector<bool> seen(r.n, false);
  for (int q = 1; q <= r.n; ++q) {
    const int p = r.point_order[q - 1];
    if (p < 1 || p > r.n || seen[p - 1])
      bad_file(p6, 0, "the point order cannot be read");
    seen[p - 1] = true;
    // The place in the order decides the sample, not the point's number. With n = 10, na = 5 and
    // nb = 3, places 1 to 5 are training, 6 to 8 checking, and 9 and 10 examination.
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
  // Shared by both loops: the model records begin on the line where the range records end.
  std::size_t li = 0;
  for (int k = 1; k <= r.kept_mp1; ++k, ++li) {
    kerun2::variable_range g;
    // Fixed columns: two for the number, then thirteen each for the maximum and the minimum. The
    // records must come in order from 1, the last being the output's.
    if (li >= r3.size() || field_int(r3[li], 0, 2) != k ||
        !field_number(r3[li], 2, 13, g.maximum) ||
        !field_number(r3[li], 15, 13, g.minimum))
      bad_file(p3, li + 1,
               "not the range record of variable " + std::to_string(k));
    g.range = g.maximum - g.minimum;
    // The rows are later divided by the output's range, so zero must not pass. Written as !(> 0)
    // so that a NaN is refused as well.
    if (!(g.range > 0) || !std::isfinite(g.range))
      bad_file(
          p3, li + 1,
          "the range of variable " + std::to_string(k) + " is not positive");
    r.ranges.push_back(g);
  }
  std::vector<model_record> recs;
  for (; li < r3.size(); ++li) {
    if (r3[li].empty()) continue;
    // A blank partner reads as 0, which stands for none, while a blank row or variable reads as -1
    // and fails the check below.
    model_record c{field_int(r3[li], 0, 2),
                   field_int(r3[li], 2, 2),
                   field_int(r3[li], 4, 2, 0),
                   {}};
    // Coefficient k starts at column 6 + 12k, the third one at 30. A blank or unreadable field is
    // set to 0, which also clears what a failed read may have left in it.
    for (int k = 0; k < 6; ++k)
      if (!field_number(r3[li], 6 + 12 * static_cast<std::size_t>(k), 12,
                        c.a[k]))
        c.a[k] = 0;
    // The numbers index the ranges and the tables of rows_from_records without another check, so
    // they have to be in bounds here.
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
  // The highest row number found is taken as the number of rows.
  for (const auto& c : recs) rows = std::max(rows, c.r);
  // Indexed from 1, with row 0 and column 0 unused. -2 stays wherever the report's table of models
  // has no figure for a variable, in `rms` as well as in `crit`.
  std::vector<std::vector<double>> crit(rows + 1,
                                        std::vector<double>(mm + 1, -2.0)),
      rms = crit;
  for (const auto& ml : f.models)
    if (ml.row >= 1 && ml.row <= rows && ml.variable >= 1 &&
        ml.variable <= mm) {
      crit[ml.row][ml.variable] = ml.criterion;
      rms[ml.row][ml.variable] = ml.rms;
    }
  // The output is the last kept variable, at index mm.
  const auto& gy = r.ranges[mm];
  for (int row = 1; row <= rows; ++row) {
    kerun2::selection_row sr;
    sr.best_criterion = -2.0;
    for (int i = 1; i <= mm; ++i) {
      kerun2::row_description d;
      // Starts as the description that passes its variable on: coefficient 1 is one and the rest
      // are zero. The extra element is the place of the residual sum, which the records do not
      // give, so it stays 0.
      d.fitted.assign(r.l + 1, 0.0);
      d.fitted[1] = 1.0;
      d.criterion = crit[row][i];
      d.rms_error = rms[row][i];
      for (const auto& c : recs) {
        if (c.r != row || c.i != i) continue;
        d.partner = c.j;
        double p[6] = {0, 0, 0, 0, 0, 0}, q[6];
        // The arithmetic takes the first l coefficients, while `printed` keeps all six as they
        // were read.
        for (int k = 0; k < r.l; ++k) p[k] = c.a[k];
        for (int k = 0; k < 6; ++k) d.printed[k] = c.a[k];
        if (row == rows) {  // the output of the last row is in output units
          // Undoes the output's scaling: the minimum comes off the constant term alone, then
          // everything is divided by the range. With minimum 10 and range 20, a constant of 30
          // becomes 1 and a coefficient of 4 becomes 0.2.
          p[0] -= gy.minimum;
          for (double& x : p) x /= gy.range;
        }
        // Offset 0 and factor 1 leave a variable as it is. In row 1 the inputs are deck variables,
        // so the minimum and range of each take their place.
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
  // Just the variables with a record in the last row compete, so a variable passed on unchanged
  // cannot become the final model.
  for (const auto& c : recs)
    if (c.r == rows && crit[rows][c.i] > best) {
      best = crit[rows][c.i];
      r.model_variable = c.i;
    }
  // The records need not be in order of variable, so ties are settled here: if variables 4 and 2
  // share the best criterion in that order, the first loop picks 4 and this one 2. The exact
  // comparison is sound, as `best` was copied from the same table.
  for (const auto& c : recs)
    if (c.r == rows && crit[rows][c.i] == best)
      r.model_variable = std::min(r.model_variable, c.i);
  r.best_var = r.stop_best_var = r.model_variable;
}

// The final model's outputs at the deck's points, by the engine's own
// arithmetic on the rebuilt descriptions.
void model_values_at_deck_points(kerun2::run_result& r) {
  const int mm = r.kept_mp1 - 1;
  // Holds each argument of the deck, dropped ones included, but not the output.
  std::vector<double> point(r.deck_mp1 - 1);
  for (int p = 0; p < r.n; ++p) {
    for (int c = 0; c + 1 < r.deck_mp1; ++c)
      point[c] = r.deck_columns[c].values[p];
    r.model_values.push_back(kerun2::model_output(r, point, r.model_variable));
  }
  // The outputs are worked out for the final model's variable alone; those of the others are
  // marked NaN instead of looking like values.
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
    // Compares as many points as both lists have.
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
  // The four steps depend on their order: the deck part fixes the kept columns, ftn3 adds their
  // ranges, the rows are rebuilt from both, and the outputs need the finished rows and the chosen
  // variable.
  deck_from_report(f, p6, r);
  const std::vector<model_record> recs =
      records_from_ftn3(file_lines(ftn3), p3, r);
  rows_from_records(f, recs, r);
  model_values_at_deck_points(r);

  // There is no table to name, so the file the coefficients came from stands in for it.
  md.table_file = p3;
  for (const auto& dc : r.deck_columns) {
    model_column mc;
    mc.name = utf8(std::string{trim_right(dc.name)});
    md.columns.push_back(mc);
    md.table_columns.push_back(mc.name);
  }
  // Points are numbered as in the deck, from 1, as no table rows are known.
  for (int p = 1; p <= r.n; ++p) md.point_rows.push_back(p);
  notes.push_back(miss_note(f, r, dir));
  return md;
}

}  // namespace

model_companions run_companions(const open_run& run) {
  model_companions c;
  // The function keeps a reference to the run, so the open_run must outlive the companions
  // returned.
  c.files = [&run](std::string_view name) -> std::optional<companion_file> {
    // points.npy is looked for under exactly that name, other files through run.find. One that is
    // not there gives nullopt, not an error.
    const std::string found =
        name == points_file ? std::string{name} : run.find(name);
    if (found.empty() || !run.has(found)) return std::nullopt;
    return companion_file{run.read(found), run.path() + "/" + found};
  };
  return c;
}

model load_run(const std::string& dir, const load_options& opts,
               std::vector<std::string>& notes) {
  const open_run run{dir};
  return load_run(run, opts, notes);
}

model load_run(const open_run& run, const load_options& opts,
               std::vector<std::string>& notes) {
  const std::string& dir = run.path();
  // A model.json settles the matter: an error in reading it goes to the caller, and the older
  // files are not tried in its place.
  if (run.has("model.json")) {
    const std::string json_path = dir + "/model.json";
    return parse_model_json(run.read("model.json"), json_path,
                            run_companions(run));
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
      // A run made with --list-data lists the values beyond the tables.
      if (ftn6 != stored && beyond_package_tables(md.run.n, md.run.deck_mp1)) {
        // Both texts are emptied so that nothing of the first run can be left in what is compared
        // below.
        ftn6.clear();
        ftn3.clear();
        md.run =
            kerun2::run_deck_bytes(deck, ftn6, ftn3, engine_options(1, true));
      }
    } catch (const std::exception& e) {
      // Whatever stopped the engine is reported as an input error that names the deck.
      throw input_error{deck_path + ": the engine stopped on it: " + e.what()};
    }
    if (ftn6 != stored) {
      // Finds the first byte that differs and counts the line ends before it. If one report is
      // just the beginning of the other, `at` stops at the shorter one's length, and the line
      // named is where that one ends.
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
  // The rounded rebuild has to be asked for, because its outputs can differ visibly from the
  // run's; miss_note then tells by how much, where the report allows it.
  if (!opts.from_records)
    throw input_error{dir +
                      ": neither model.json nor ftn2; ftn3's five-digit "
                      "coefficients can be far "
                      "off (give --from-records to use them anyway)"};
  return model_from_records(run, notes);
}

}  // namespace gmdh
