// gmdh predict RUN NEW [-o OUT]: the run's final model applied to the rows of
// a new table, with a warning for every point outside the fitted range.
//
// NEW is read, computed and written a row at a time, so memory does not grow
// with the rows: NEW may be "-" (standard input) and OUT is standard output
// unless -o names a file ("-o -" is standard output too).  A file OUT is
// written beside its place and takes it only at a clean end; on standard
// output the rows go out in pieces, and an error comes after the rows
// already written (status 1).  With --strict nothing reaches standard output
// (or a device or pipe named by -o) before the last row: the rows wait in a
// temporary file of $TMPDIR (spool_file), never in memory.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "cli.h"
#include "deck_units.h"
#include "dos_file.h"
#include "engine_entry.h"
#include "equations.h"
#include "fit_notes.h"
#include "model.h"
#include "model_categories.h"
#include "model_view.h"
#include "number_text.h"
#include "render6.h"
#include "table.h"
#include "temporaries.h"
#include "value_cache.h"
#include "write_whole.h"

namespace gmdh {

namespace {

struct predict_options {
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
  // An indicator of a text column's level: its text column's name, and
  // whether it is the first of that column's indicators the model uses
  // (which notes a level the fit never saw).
  const model_category* category = nullptr;
  std::string level;
  bool first_of_category = false;
};

// The rows of a kind ("not predicted", "outside"): how many, and the first
// few by number for the summary.
struct row_tally {
  std::size_t count = 0;
  std::vector<std::string> first;  // at most 10, as row_label gives them

  // `label()` gives the row's label; asked for the first few only.
  template <class label_of>
  void add(label_of&& label) {
    if (first.size() < 10) first.push_back(label());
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

// "25%" or "2.5%" of the fitted range, three significant digits (printf's
// "%.3g", or "%.0f" from 1000 % on), at out (room: shortest_room + 1);
// returns its end.
char* put_share(char* out, double share, bool decimal_comma) {
  const double pct = share * 100;
  char* const end = pct >= 1000 && pct < 1e7
                        ? std::to_chars(out, out + shortest_room, pct,
                                        std::chars_format::fixed, 0)
                              .ptr  // at most 7 digits
                        : three_digits_to(out, pct);
  if (decimal_comma)
    for (char* c = out; c != end; ++c)
      if (*c == '.') *c = ',';
  *end = '%';
  return end + 1;
}

// The bytes that make a field need quotes: the separator, '"', LF, CR.
// With a blank separator an empty field is quoted too: readers of such
// tables (R's read.table, pandas) take blanks in a row as one separator, so
// a bare empty field would vanish and shift the fields after it.
struct quote_bytes {
  std::array<bool, 256> quoted{};
  std::uint64_t seps = 0;  // the separator in every byte of a word
  bool empty_quoted = false;

  explicit quote_bytes(char sep = ',') : empty_quoted{sep == ' '} {
    for (const char c : {sep, '"', '\n', '\r'})
      quoted[static_cast<unsigned char>(c)] = true;
    seps = 0x0101010101010101ull * static_cast<unsigned char>(sep);
  }
  // False when no byte of the word needs quotes: none is below '#' (where
  // '"', LF and CR are) nor the separator.  True may be a false alarm.
  bool maybe(std::uint64_t w) const {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const std::uint64_t s = w ^ seps;
    return ((((w - ones * '#') & ~w) | ((s - ones) & ~s)) & highs) != 0;
  }
};

// The room a field takes at most: every byte doubled, the quotes, a separator.
constexpr std::size_t field_room(std::size_t size) { return 2 * size + 3; }

// `text` at p, quoted as RFC 4180 when it must be; returns its end.
char* put_field_bytes(char* p, std::string_view text, const quote_bytes& q) {
  if (text.empty() && q.empty_quoted) {
    *p++ = '"';
    *p++ = '"';
    return p;
  }
  char* start = p;
  for (const char c : text) {
    if (q.quoted[static_cast<unsigned char>(c)]) {
      p = start;
      *p++ = '"';
      for (const char b : text) {
        if (b == '"') *p++ = '"';
        *p++ = b;
      }
      *p++ = '"';
      return p;
    }
    *p++ = c;
  }
  return p;
}

// The same, a word at a time where no byte of it can need quotes (a field's
// last word overlaps the one before; one of 4..7 bytes is two half words).
char* put_field(char* p, std::string_view text, const quote_bytes& q) {
  const std::size_t n = text.size();
  const char* s = text.data();
  if (n < 4) return put_field_bytes(p, text, q);
  if (n < 8) {
    std::uint32_t lo, hi;
    std::memcpy(&lo, s, 4);
    std::memcpy(&hi, s + n - 4, 4);
    if (q.maybe(lo | std::uint64_t{hi} << 32))
      return put_field_bytes(p, text, q);
    std::memcpy(p, &lo, 4);
    std::memcpy(p + n - 4, &hi, 4);
    return p + n;
  }
  std::uint64_t w;
  for (std::size_t k = 0; k + 8 <= n; k += 8) {
    std::memcpy(&w, s + k, 8);
    if (q.maybe(w)) return put_field_bytes(p, text, q);
    std::memcpy(p + k, &w, 8);
  }
  std::memcpy(&w, s + n - 8, 8);
  if (q.maybe(w)) return put_field_bytes(p, text, q);
  std::memcpy(p + n - 8, &w, 8);
  return p + n;
}

// A number as the output table writes it, at p: shortest round-trip
// decimals in the input's decimal mark (room: shortest_room).  The numbers
// written are the model's outputs and residuals, seldom short decimals.
char* put_number(char* p, double v, bool decimal_comma) {
  char* end = shortest_computed_to(p, v);
  if (decimal_comma)
    for (char* c = p; c != end; ++c)
      if (*c == '.') *c = ',';
  return end;
}

// An empty number field of a blank-separated table: `gap`, the missing
// cell's text that left it empty (NA, NaN, "." or "?": no blank nor quote
// in it), or "" where there is none.
char* put_gap(char* p, std::string_view gap) {
  if (gap.empty()) return std::copy_n("\"\"", 2, p);
  return std::copy(gap.begin(), gap.end(), p);
}

// The arguments the final model is built from, in kept order.
std::vector<used_argument> used_arguments(const model& m,
                                          const model_view& view) {
  const std::set<int> kept = used_kept_variables(m);
  std::vector<used_argument> out;
  for (int k : kept) {
    used_argument a;
    a.kept = k;
    const view_variable& shown = view.kept.at(static_cast<std::size_t>(k - 1));
    a.deck_column = shown.deck_column;
    a.name = shown.name;
    a.scale = shown.scale;
    const model_column& mc =
        m.columns.at(static_cast<std::size_t>(a.deck_column - 1));
    if (mc.category >= 0) {
      a.category = &m.categories.at(static_cast<std::size_t>(mc.category));
      a.level = mc.level;
      a.name = a.category->column;
      a.first_of_category = true;
      for (const used_argument& b : out)
        if (b.category == a.category) a.first_of_category = false;
    }
    out.push_back(a);
  }
  return out;
}

// The rows of --strict on their way to standard output, a device or a pipe
// (which cannot be replaced at the end, as a file OUT is): held in a file of
// $TMPDIR (else /tmp) until the last row is known to be inside the range,
// so that endless input grows a file, never memory.  The file is made and
// registered for the cleanup under held signals and unlinked at once: it
// has no name while it is written, and nothing of it is left, an interrupt
// included.
class spool_file {
 public:
  spool_file() {
    const char* env = std::getenv("TMPDIR");
    dir_ = env != nullptr && *env != '\0' ? env : "/tmp";
    const int dir_fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) fail("cannot hold the rows of --strict", errno);
    int err = 0;
    {
      const dosfile::held_signals held;
      static unsigned serial = 0;
      for (int tries = 0; tries < 100; ++tries) {
        const std::string name = ".gmdh-strict." + std::to_string(::getpid()) +
                                 "." + std::to_string(++serial);
        fd_ =
            ::openat(dir_fd, name.c_str(),
                     O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
          err = errno;
          if (err == EEXIST) continue;
          break;
        }
        const int handle = dosfile::remember(dir_fd, name.c_str(), false);
        if (::unlinkat(dir_fd, name.c_str(), 0) == 0) {
          if (handle >= 0) dosfile::forget(handle);
          break;
        }
        // The name stays registered, and the directory open, for the
        // cleanup at the end of the process to try again.
        err = errno;
        ::close(fd_);
        fd_ = -1;
        fail("cannot hold the rows of --strict", err);
      }
    }
    ::close(dir_fd);
    if (fd_ < 0) fail("cannot hold the rows of --strict", err);
  }
  ~spool_file() {
    if (fd_ >= 0) ::close(fd_);
  }
  spool_file(const spool_file&) = delete;
  spool_file& operator=(const spool_file&) = delete;

  void put(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("the rows of --strict could not be written", errno);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // The bytes put, from the start, in pieces to `send`.
  template <class sender>
  void replay(std::string& piece, sender&& send) {
    if (::lseek(fd_, 0, SEEK_SET) != 0)
      fail("the rows of --strict could not be read back", errno);
    piece.resize(1u << 20);
    for (;;) {
      const ssize_t n = ::read(fd_, piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("the rows of --strict could not be read back", errno);
      if (n == 0) break;
      send(std::string_view{piece.data(), static_cast<std::size_t>(n)});
    }
  }

 private:
  [[noreturn]] void fail(const char* what, int err) const {
    throw input_error{dir_ + " (the temporary directory, $TMPDIR): " + what +
                      ": " + dosfile::cause_text(err) +
                      "; nothing written (--strict)"};
  }
  std::string dir_;
  int fd_ = -1;
};

// Where the rows go: standard output in pieces of about 64 KiB, or a file
// written beside OUT; with `strict`, standard output, a device or a pipe
// gets them from a spool_file at the end.  The bytes are written in place:
// room() makes room for the most a row can take, wrote() takes what it did
// take.
class prediction_sink {
 public:
  prediction_sink(const std::string& out, bool strict) {
    if (!out.empty()) file_.emplace(out);
    if (strict && (!file_ || file_->in_place())) spool_.emplace();
  }
  char* room(std::size_t n) {
    if (buf_.size() - used_ < n)
      buf_.resize(std::max(2 * buf_.size(), used_ + n + (64u << 10)));
    return buf_.data() + used_;
  }
  void wrote(const char* end) {
    used_ = static_cast<std::size_t>(end - buf_.data());
  }
  // After each row.
  void row_done() {
    if (used_ >= (64u << 10)) flush();
  }
  // Nothing is to be written after all (--strict, a point outside): the
  // rows so far are dropped (a file OUT's replacement, the spool) and the
  // rest go nowhere, so that the input read on to its end grows nothing.
  void abandon() {
    abandoned_ = true;
    used_ = 0;
    spool_.reset();
    file_.reset();
  }
  void finish() {
    if (abandoned_) return;
    flush();
    if (spool_) {
      std::string piece;
      spool_->replay(piece, [&](std::string_view bytes) { send(bytes); });
    }
    if (file_) file_->close();
  }

 private:
  void flush() {
    const std::string_view bytes{buf_.data(), used_};
    if (abandoned_) {
      // dropped
    } else if (spool_) {
      spool_->put(bytes);
    } else {
      send(bytes);
    }
    used_ = 0;
  }
  void send(std::string_view bytes) {
    if (file_)
      file_->put(bytes);
    else
      write_standard_output(bytes, "the prediction");
  }
  std::string buf_;  // the bytes 0..used_ written, the rest room
  std::size_t used_ = 0;
  std::optional<whole_file_writer> file_;
  std::optional<spool_file> spool_;
  bool abandoned_ = false;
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

// A used argument as the row loop takes it: its cell, its cache, where its
// deck value goes and the range it is held against.
struct argument_slot {
  used_argument a;
  std::size_t column = 0;      // in the row's cells
  std::size_t deck_index = 0;  // in prediction::deck
  value_range range;           // of the fitted points, in deck units
  value_cache cache;
};

// The model and what the table must hold for it.
struct prediction {
  const kerun2::run_result* run = nullptr;
  std::vector<argument_slot> args;
  kerun2::model_plan plan;           // the final model, compiled once
  const flat_model* flat = nullptr;  // combi's or multi's model instead
  std::vector<double> user;          // its arguments, user units
  value_cache measured_cache;
  std::string out_name;
  int out_scale = 0;
  int measured_col = -1;
  std::vector<double> deck;  // the deck values of the point being computed
  quote_bytes quoted{};
  bool row_names = false;        // the table's row names written back first
  std::string missing, outside;  // the row's notes, their room kept
  bool bad = false;  // the row's note is of a cell that is not a number
  // A model of a series' difference y[t] - y[t-D]: the column of y[t-D],
  // added back to the model's value, and its value at the row.
  int level_col = -1;
  used_argument level_arg;
  value_cache level_cache;
  double level = 0;
};

// The model's columns found in the table by name.
prediction columns_of(const model& m, const table& t, bool raw) {
  prediction p;
  const auto& run = m.run;
  p.run = &run;
  p.plan = kerun2::model_plan{run};
  if (m.flat) {
    p.flat = &*m.flat;
    p.user.assign(static_cast<std::size_t>(run.deck_mp1), 0.0);
  }
  const model_view view = make_model_view(m);
  const std::vector<used_argument> used = used_arguments(m, view);
  std::string all_names;
  for (const auto& a : used)
    if (a.category == nullptr || a.first_of_category)
      all_names += (all_names.empty() ? "" : ", ") + a.name;
  p.args.resize(used.size());
  for (std::size_t j = 0; j < used.size(); ++j) {
    argument_slot& s = p.args[j];
    s.a = used[j];
    s.a.table_column = t.column(s.a.name);
    if (s.a.table_column < 0)
      throw input_error{t.file + " row 1: no column \"" + s.a.name +
                        "\"; the model uses the columns " + all_names};
    s.column = static_cast<std::size_t>(s.a.table_column);
    s.deck_index = static_cast<std::size_t>(s.a.deck_column - 1);
    // With --raw the ranges are those of the table's own values of the
    // training and checking points (in deck units, as the engine's are),
    // so that a fitted point is never outside its own range.
    const auto& rg = run.ranges[static_cast<std::size_t>(s.a.kept - 1)];
    const view_variable& shown =
        view.kept[static_cast<std::size_t>(s.a.kept - 1)];
    s.range = raw ? value_range{shown.deck_low, shown.deck_high}
                  : value_range{rg.minimum, rg.maximum};
  }
  p.row_names = t.row_names;
  const int out_column = run.deck_mp1;
  p.out_name = view.column_names.at(static_cast<std::size_t>(out_column - 1));
  p.out_scale = deck_column_scale(m, out_column);
  p.measured_col = t.column(p.out_name);
  if (const int dt = m.series ? difference_term(*m.series) : -1; dt >= 0) {
    p.level_arg.name = view.column_names.at(static_cast<std::size_t>(dt));
    p.level_col = t.column(p.level_arg.name);
    if (p.level_col < 0)
      throw input_error{t.file + " row 1: no column \"" + p.level_arg.name +
                        "\"; the model is of the difference \"" + p.out_name +
                        "\" less it, which predict adds back"};
  }
  p.quoted = quote_bytes{t.sep};
  // Deck values of a point: each deck column's first value stands for the
  // columns the final model does not use (dropped ones included).
  p.deck = standing_deck_values(m);
  return p;
}

void put_header(prediction_sink& sink, const table& t, const prediction& p) {
  const char sep = t.sep;
  const std::string model = p.out_name + " (model)";
  const std::string residual = p.out_name + " residual";
  const std::string_view outside = "outside fitted range";
  const std::string_view missing = "not predicted";
  std::size_t room = 8 + field_room(model.size()) +
                     field_room(residual.size()) + field_room(outside.size()) +
                     field_room(missing.size());
  for (const auto& name : t.names) room += field_room(name.size());
  char* o = sink.room(room);
  if (t.bom) o = std::copy_n("\xEF\xBB\xBF", 3, o);
  // R's row names are written back as the first column, without a name.
  if (p.row_names) {
    *o++ = '"';
    *o++ = '"';
    *o++ = sep;
  }
  for (const auto& name : t.names) {
    o = put_field(o, name, p.quoted);
    *o++ = sep;
  }
  o = put_field(o, model, p.quoted);
  if (p.measured_col >= 0) {
    *o++ = sep;
    o = put_field(o, residual, p.quoted);
  }
  *o++ = sep;
  o = put_field(o, outside, p.quoted);
  *o++ = sep;
  o = put_field(o, missing, p.quoted);
  *o++ = '\n';
  sink.wrote(o);
}

struct tallies {
  std::size_t rows = 0;
  row_tally missing, bad, no_value, outside;
  std::vector<std::string> outside_detail;  // with --strict only: the first 10
};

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

// row_label for row_tally::add, made where a row is counted (a label made
// for every row would cost every row its stores).
auto row_labeler(long row, const prediction& p, std::string_view name) {
  return [row, &p, name] { return row_label(row, p, name); };
}

// A cell as the row loop reads it: its number, or none where it is missing.
struct cell_reading {
  double value = 0;
  bool number = false;
};

// A cell not in its column's cache: none where it is missing, else its
// number from `read`, kept.  Out of the row loop, which mostly hits.
template <class reader>
[[gnu::noinline]] cell_reading number_on_miss(value_cache& cache,
                                              std::string_view cell,
                                              const reader& read) {
  if (is_missing(cell)) return {};
  const double v = read();
  cache.keep(v);
  return {v, true};
}

[[gnu::noinline]] void note_missing(std::string& missing,
                                    const used_argument& a) {
  missing += missing.empty() ? "missing value in " : ", ";
  missing += a.name;
}

// A cell that is not a number, instead of an error without --strict.
[[gnu::noinline]] void note_bad(std::string& missing, const used_argument& a,
                                std::string_view cell) {
  missing += missing.empty() ? "" : ", ";
  missing += shown_text(cell) + " in \"" + a.name + "\" is not a number";
}

// A level of a text column the fit never saw.
[[gnu::noinline]] void note_unseen(std::string& outside, const used_argument& a,
                                   std::string_view level) {
  if (!outside.empty()) outside += ", ";
  outside +=
      "\"" + a.name + "\" level " + shown_text(level) + " not seen in the fit";
}

// An indicator's deck value from its text column's cell: false where the
// cell is missing.
[[gnu::noinline]] bool read_indicator(argument_slot& s, std::string_view cell,
                                      std::string& outside, double& d) {
  const std::string_view level = trim(cell);
  if (is_missing(level)) return false;
  d = level == s.a.level ? 1.0 : 0.0;
  if (s.a.first_of_category && !known_level(*s.a.category, level))
    note_unseen(outside, s.a, level);
  return true;
}

// Outside the training and checking points' range, as a share of it.
[[gnu::noinline]] void note_outside(std::string& outside,
                                    const argument_slot& s, double d,
                                    bool decimal_comma) {
  const value_range& rg = s.range;
  const bool below = d < rg.minimum;
  const double by = below ? rg.minimum - d : d - rg.maximum;
  const double span = rg.maximum - rg.minimum;
  if (!outside.empty()) outside += ", ";
  // The name quoted, as the fit's note has it: `"a" 25% above`.
  outside += '"';
  outside += s.a.name;
  // "\" 25% below": the share and the side in one piece.
  char tail[shortest_room + 16];
  char* e = tail;
  *e++ = '"';
  *e++ = ' ';
  if (span > 0) {
    e = put_share(e, by / span, decimal_comma);
  } else {
    std::memcpy(e, "beyond", 6);
    e += 6;
  }
  std::memcpy(e, below ? " below" : " above", 6);
  outside.append(tail, e + 6);
}

// The flat model at the row's point: its arguments back in the user's
// units.
double flat_at(prediction& p) {
  for (const argument_slot& s : p.args)
    p.user[s.deck_index] = to_user_units(p.deck[s.deck_index], s.a.scale);
  return flat_value(*p.flat, p.user.data());
}

// What the model gives a row: the prediction and the residual, where there
// are.
struct row_outcome {
  bool predicted = false;
  bool with_residual = false;
  double user = 0;      // the model's value, in user units
  double residual = 0;  // measured - user
  // The measured output's cell where it is missing (see write_row).
  std::string_view residual_gap;
};

// The row's arguments into p.deck, in deck units (rounded to the deck's six
// characters unless --raw), each held against its fitted range: a missing
// one noted in p.missing, one outside in p.outside.  Returns the first
// missing argument's cell, trimmed (see write_row).
std::string_view read_arguments(const table& t, long row,
                                std::span<const std::string_view> cells,
                                prediction& p, const predict_options& o) {
  std::string_view model_gap;
  std::string& missing = p.missing;
  double* const deck = p.deck.data();
  for (argument_slot& s : p.args) {
    const std::string_view cell = cells[s.column];
    double d;
    if (s.a.category != nullptr) [[unlikely]] {
      if (!read_indicator(s, cell, p.outside, d)) {
        if (missing.empty()) model_gap = trim(cell);
        if (!p.bad && s.a.first_of_category) note_missing(missing, s.a);
        continue;
      }
    } else if (const double* hit = s.cache.find(cell)) [[likely]] {
      d = *hit;  // only numbers are kept
    } else {
      cell_reading c;
      try {
        c = number_on_miss(s.cache, cell, [&, cell] {
          double v =
              to_deck_units(number_at(t, row, s.column, cell), s.a.scale);
          if (!std::isfinite(v))
            throw input_error{
                where_row(t, row, s.column) +
                ": beyond the range of numbers at the column's scale"};
          if (!o.raw) v = render6_field(v).value;
          return v;
        });
      } catch (const input_error&) {
        if (o.strict) throw;
        // The row is not predicted, for this cell: the note says why.
        if (!p.bad) missing.clear();
        p.bad = true;
        note_bad(missing, s.a, cell);
        continue;
      }
      if (!c.number) {
        if (missing.empty()) model_gap = trim(cell);
        if (!p.bad) note_missing(missing, s.a);
        continue;
      }
      d = c.value;
    }
    deck[s.deck_index] = d;
    if (d < s.range.minimum || d > s.range.maximum) [[unlikely]]
      note_outside(p.outside, s, d, t.decimal_comma);
  }
  if (p.level_col >= 0) [[unlikely]] {
    const auto col = static_cast<std::size_t>(p.level_col);
    const std::string_view cell = cells[col];
    if (const double* hit = p.level_cache.find(cell)) {
      p.level = *hit;
    } else {
      const cell_reading c = number_on_miss(
          p.level_cache, cell, [&] { return number_at(t, row, col, cell); });
      if (!c.number) {
        if (missing.empty()) model_gap = trim(cell);
        note_missing(missing, p.level_arg);
      }
      p.level = c.value;
    }
  }
  return model_gap;
}

// The model at the row's point, when no argument is missing, and the
// residual against the measured output, where the table has it; the row
// counted among the missing, the values-less and the outside (with
// --strict the output abandoned at the first outside).
row_outcome compute_row(const table& t, long row,
                        std::span<const std::string_view> cells,
                        std::string_view row_name, prediction& p,
                        const predict_options& o, tallies& n,
                        prediction_sink& sink) {
  row_outcome r;
  std::string& missing = p.missing;
  std::string& outside = p.outside;
  if (!missing.empty()) [[unlikely]] {
    (p.bad ? n.bad : n.missing).add(row_labeler(row, p, row_name));
    outside.clear();
    return r;
  }
  const double y = p.flat ? flat_at(p) : p.plan(p.deck);
  if (std::isfinite(y)) [[likely]] {
    r.predicted = true;
    r.user = (p.flat ? y : to_user_units(y, p.out_scale)) + p.level;
    if (p.measured_col >= 0) {
      const auto col = static_cast<std::size_t>(p.measured_col);
      const std::string_view cell = cells[col];
      double measured;
      if (const double* hit = p.measured_cache.find(cell)) {
        measured = *hit;
        r.with_residual = true;
      } else {
        cell_reading c;
        try {
          c = number_on_miss(p.measured_cache, cell,
                             [&] { return number_at(t, row, col, cell); });
        } catch (const input_error&) {
          // A measured output that is not a number: no residual.
          if (o.strict) throw;
        }
        measured = c.value;
        r.with_residual = c.number;
        if (!c.number) r.residual_gap = trim(cell);
      }
      r.residual = measured - r.user;
    }
  } else {
    missing = "the model gives no finite value here";
    n.no_value.add(row_labeler(row, p, row_name));
  }
  if (!outside.empty()) [[unlikely]] {
    const auto label = row_labeler(row, p, row_name);
    n.outside.add(label);
    if (o.strict && n.outside_detail.size() < 10) {
      if (n.outside_detail.empty()) sink.abandon();
      n.outside_detail.push_back("row " + label() + " (" + outside + ")");
    }
  }
  return r;
}

// The row's bytes: its name, its cells, the prediction and the notes.  A
// plain row's cells need no quotes and go out as the row holds them, else
// one by one.  A blank-separated table's empty fields are written as the
// input wrote the missing cell that left them empty (its NA: `model_gap`
// for the model's field, that of the first missing argument), else as "".
void write_row(const table& t, std::span<const std::string_view> cells,
               std::string_view row_name, bool plain, const prediction& p,
               const row_outcome& r, std::string_view model_gap,
               prediction_sink& sink) {
  std::string_view residual_gap = r.residual_gap;
  const std::string& missing = p.missing;
  const std::string& outside = p.outside;
  const char sep = t.sep;
  const bool blank = p.quoted.empty_quoted;
  if (blank && !r.predicted && p.measured_col >= 0 && residual_gap.empty()) {
    const std::string_view cell =
        trim(cells[static_cast<std::size_t>(p.measured_col)]);
    residual_gap = is_missing(cell) ? cell : model_gap;
  }
  // An empty cell of a blank-separated row is written quoted.
  bool whole = plain;
  if (blank && whole)
    for (const std::string_view c : cells)
      if (c.empty()) whole = false;
  const std::string_view in_place =
      whole && !cells.empty()
          ? std::string_view{cells.front().data(),
                             static_cast<std::size_t>(cells.back().data() -
                                                      cells.front().data()) +
                                 cells.back().size()}
          : std::string_view{};
  std::size_t room = field_room(row_name.size()) + field_room(outside.size()) +
                     field_room(missing.size()) + 2 * (shortest_room + 1) + 4;
  if (in_place.data() != nullptr)
    room += in_place.size() + 1;
  else
    for (const std::string_view c : cells) room += field_room(c.size());
  char* out = sink.room(room);
  if (p.row_names) {
    out = put_field(out, row_name, p.quoted);
    *out++ = sep;
  }
  if (in_place.data() != nullptr) [[likely]] {
    std::memcpy(out, in_place.data(), in_place.size());
    out += in_place.size();
    *out++ = sep;
  } else {
    for (const std::string_view c : cells) {
      out = put_field(out, c, p.quoted);
      *out++ = sep;
    }
  }
  if (r.predicted)
    out = put_number(out, r.user, t.decimal_comma);
  else if (blank)
    out = put_gap(out, model_gap);
  if (p.measured_col >= 0) {
    *out++ = sep;
    if (r.with_residual)
      out = put_number(out, r.residual, t.decimal_comma);
    else if (blank)
      out = put_gap(out, residual_gap);
  }
  *out++ = sep;
  if (!outside.empty() || blank) out = put_field(out, outside, p.quoted);
  *out++ = sep;
  if (!missing.empty() || blank) out = put_field(out, missing, p.quoted);
  *out++ = '\n';
  sink.wrote(out);
}

// One row: its arguments read, the model at its point, the row written
// with the prediction.
void predict_row(const table& t, const table_reader::row_view& read,
                 prediction& p, const predict_options& o, tallies& n,
                 prediction_sink& sink) {
  const long row = read.row;
  const std::string_view row_name = read.name;
  const std::span<const std::string_view> cells = read.cells;
  const bool plain = read.plain;
  p.missing.clear();
  p.outside.clear();
  p.bad = false;
  const std::string_view model_gap = read_arguments(t, row, cells, p, o);
  const row_outcome r = compute_row(t, row, cells, row_name, p, o, n, sink);
  write_row(t, cells, row_name, plain, p, r, model_gap, sink);
}

// The counts on standard error at the end.
void report_counts(const predict_options& o, const tallies& n) {
  if (o.raw)
    say("--raw: inputs not rounded to the deck's six characters; outputs can "
        "differ from what the engine computes for the same points");
  const std::string rows = std::to_string(n.rows);
  if (n.missing.count != 0)
    say(std::to_string(n.missing.count) + " of " + rows +
        " rows not predicted for a missing value: " + n.missing.list());
  if (n.bad.count != 0)
    say(std::to_string(n.bad.count) + " of " + rows +
        " rows not predicted for a cell that is not a number (--strict: an "
        "error): " +
        n.bad.list());
  if (n.no_value.count != 0)
    say(std::to_string(n.no_value.count) + " of " + rows +
        " rows not predicted, the model giving no finite value: " +
        n.no_value.list());
  const std::size_t with_values = n.rows - n.missing.count - n.bad.count;
  const std::string points =
      std::to_string(with_values) + (with_values == 1 ? " point" : " points");
  if (n.outside.count == 0)
    say("0 of " + points + " outside the fitted range");
  else
    say(std::to_string(n.outside.count) + " of " + points +
        " outside the fitted range: " + n.outside.list());
  if (!o.out.empty()) say("written " + o.out);
}

int run_predict(const predict_options& o, const model& m) {
  if (!o.out.empty() && o.table != "-")
    refuse_same_file(o.out, o.table, "the table NEW");

  const table_input in{o.table};
  table_reader rd{in.fd(), in.name(), o.format.format()};
  const table& t = rd.header();
  if (!rd.next())
    throw input_error{t.file + ": no data rows after the header (row 1)"};
  prediction p = columns_of(m, t, o.raw);

  // With --strict nothing is written before every row is known to lie
  // inside the range: OUT is taken only at the end, standard output gets
  // the rows from a spool file then.
  prediction_sink sink{o.out, o.strict};
  put_header(sink, t, p);
  tallies n;
  progress_line progress;
  do {
    predict_row(t, rd.current(), p, o, n, sink);
    sink.row_done();
    progress.rows(++n.rows);
  } while (rd.next());
  progress.done();

  if (o.strict && n.outside.count != 0) {
    // Ten rows listed, or eight and how many more, as row_tally lists them.
    std::string list;
    for (std::size_t i = 0; i < n.outside_detail.size(); ++i) {
      if (i == 8 && n.outside.count > 10) {
        list += "; ... (" + std::to_string(n.outside.count - 8) + " more)";
        break;
      }
      list += (i ? "; " : "") + n.outside_detail[i];
    }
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

void add_predict(CLI::App& cmd_ref, command_action& act) {
  auto o = std::make_shared<predict_options>();
  auto* cmd = &cmd_ref;
  cmd->add_option("NEW", o->table,
                  "Table with the model's argument columns, found by name; - "
                  "for standard input")
      ->required();
  cmd->add_option("-o,--out", o->out,
                  "Write the table here (replaced whole at the end); default "
                  "(or -): standard output, row by row");
  cmd->add_flag("--raw", o->raw,
                "Feed the values as they stand, not rounded to the deck's six "
                "characters as the fit saw them");
  cmd->add_flag(
      "--strict", o->strict,
      "A point outside the fitted range (a level the fit never saw "
      "included) or a cell that is not a number is an error; nothing is "
      "written "
      "(the rows wait in a file beside OUT, or in $TMPDIR for standard "
      "output)");
  add_table_format_options(*cmd, o->format, "Separator of NEW",
                           "NEW writes decimals with a comma");
  act.run = [o](command_input& in) {
    if (o->out == "-") o->out.clear();  // standard output
    return run_predict(*o, *in.md);
  };
}

}  // namespace gmdh
