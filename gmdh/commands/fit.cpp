// gmdh fit TABLE: a user's table to a run directory with the engine's
// report and a model.json, and a summary on standard output.
#include <unistd.h>

#include <CLI/CLI.hpp>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "build_deck.h"
#include "categories.h"
#include "cli.h"
#include "cp866.h"
#include "deck_files.h"
#include "deck_lines.h"
#include "deck_writer.h"
#include "dos_file.h"
#include "engine_entry.h"
#include "engine_error.h"
#include "equations.h"
#include "fit_combi.h"
#include "fit_notes.h"
#include "fit_series.h"
#include "fit_workers.h"
#include "flat_fit.h"
#include "model.h"
#include "model_categories.h"
#include "number_text.h"
#include "point_tables.h"
#include "render6.h"
#include "run_dir.h"
#include "run_parents.h"
#include "samples.h"
#include "table.h"
#include "tune.h"
#include "words.h"
#include "workers.h"

namespace gmdh {
namespace {

struct fit_options {
  std::string table;
  std::string output;
  std::string output_word;  // OUTPUT, the second word: the same as --output
  std::vector<std::string> arguments;
  int terms = 6;
  std::optional<int> train, check;
  std::optional<std::string> title;
  // The index array's options; defaults are the deck builder's index line
  // " 0 1 0 0 0 0 1 1 0 0".
  int order = 1;                    // im(2)
  int design = 0;                   // im(3)
  int criterion = 1;                // im(7)
  std::optional<int> list_outputs;  // im(8); see listed_outputs
  int list_models = 0;              // im(9)
  table_format_options format;
  bool strict = false;
  std::string dir;
  bool force = false;
  // --wait: how long --force waits for the old run's readers, in seconds.
  double wait = default_lock_wait;
  std::string holdout = "random";  // or "last"
  // The seed of the shuffle of the rows and of the folds of --tune.
  std::uint64_t seed = default_seed;
  // --tune: the options design, criterion, terms and order chosen by
  // cross-validation over the grid.
  bool tune = false;
  std::optional<std::string> tune_grid;
  int folds = 5;
  std::string threads;  // --threads; empty: the cores the process may use
  std::string lags;     // --lags: the table is a series (fit_series.h)
  int period = 0;       // --period; 0: from the clock
  bool holdout_given = false;
  flat_options flat;  // --algorithm, --basis, --degree, --keep, --ridge
  // --categorical, --numeric: columns taken as text, or as numbers.
  std::vector<std::string> categorical, numeric;
  // --list-data: ftn6 lists the deck's values beyond the package's tables.
  bool list_data = false;
};

// --threads: 1 .. max_threads; by default the processors this process may
// run on.
constexpr int max_threads = 256;
int thread_count(const std::string& text) {
  if (text.empty()) return std::clamp(available_cores(), 1, max_threads);
  int count = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, count);
  const std::string shown =
      ec == std::errc{} && ptr == end ? text : "\"" + text + "\"";
  if (ec != std::errc{} || ptr != end || count < 1 || count > max_threads)
    throw input_error{"--threads: " + shown +
                      " is not a thread count (1 or more, at most " +
                      std::to_string(max_threads) + ")"};
  return count;
}

void warn(const std::string& text) { say("warning: " + text); }

// A file name as the default title: each character code page 866 lacks
// (or a byte that is not UTF-8) becomes "?".
std::string cp866_or_question_marks(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t len = lead < 0x80         ? 1
                      : (lead >> 5) == 6  ? 2
                      : (lead >> 4) == 14 ? 3
                      : (lead >> 3) == 30 ? 4
                                          : 1;
    len = std::min(len, utf8.size() - i);
    try {
      out += dosfile::to_cp866(utf8.substr(i, len));
    } catch (const std::invalid_argument&) {
      out += '?';
    }
    i += len;
  }
  return out;
}

// %.Ng for a number of digits other than six_digits's.
std::string fmt(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

// Spreadsheet row numbers, each with its row name where the table has them:
// `8 ("7"), 20 ("19")`.
std::string list_rows(const table& t, const std::vector<long>& rows) {
  std::string s;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) s += ", ";
    if (i == 20) {
      s += "... (" + std::to_string(rows.size() - 20) + " more)";
      break;
    }
    s += std::to_string(rows[i]);
    const auto at = std::lower_bound(t.row.begin(), t.row.end(), rows[i]);
    if (!t.row_name.empty() && at != t.row.end() && *at == rows[i])
      s += " (\"" + t.row_name[static_cast<std::size_t>(at - t.row.begin())] +
           "\")";
  }
  return s;
}

std::string sep_name(char c) {
  switch (c) {
    case ',':
      return "comma";
    case ';':
      return "semicolon";
    case '\t':
      return "tab";
    case ' ':
      return "blank";
    case '|':
      return "bar";
    default:
      return std::string{"\""} + c + "\"";
  }
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The options chosen for the table by cross-validation over its training
// and checking points (the first na + nb deck points); the examination
// points are not passed on.
tuning tune_fit(const fit_options& o,
                const std::vector<std::vector<double>>& values,
                const std::vector<std::string>& deck_names, int na, int nb,
                const std::vector<series::LagTerm>& series_terms = {}) {
  tune_request req;
  if (o.tune_grid) req.grid = parse_tune_grid(*o.tune_grid);
  req.folds = o.folds;
  req.seed = o.seed;
  req.threads = thread_count(o.threads);
  req.progress = isatty(STDERR_FILENO) != 0;
  req.flat = true;
  tune_input in;
  for (const auto& v : values)
    in.values.emplace_back(v.begin(), v.begin() + na + nb);
  in.deck_names = deck_names;
  in.na = na;
  in.nb = nb;
  in.refit = o.flat.refit != "no";
  if (!o.lags.empty()) in.origins = series_origins(na + nb, o.folds);
  for (const auto& t : series_terms)
    in.output_lags.push_back(t.of_output ? t.lag : 0);
  return tune_options(in, req);
}

// The table and what of it the fit uses: the columns, the rows kept, the
// values (rows in table order) and the deck names.
struct fit_input {
  table t;  // without its cells: a pass over the file reads the values
  selection sel;
  // The used columns' values, [used column][kept row]; moved into deck order
  // by deck_order_values.
  std::vector<std::vector<double>> columns;
  std::vector<std::string> deck_names;
  std::vector<bool> cut;  // per used column: the deck name was shortened
  // What the summary shows of the cells: the number of data rows, and the
  // text of each left-out column's first cell that is not a number.
  std::size_t data_rows = 0;
  std::vector<std::string> skipped_text;
  std::size_t header_columns = 0;    // the table's own (t.names: and lagged)
  std::optional<series_fit> series;  // --lags
  text_columns texts;  // the text columns, their indicators among the names
};

void finish_input(fit_input& in, const fit_options& o);

// --lags: the table read as a series, the lagged columns its deck columns.
fit_input series_input(const fit_options& o) {
  series_request rq = lags_request(o, o.lags, thread_count(o.threads));
  rq.table = o.table;
  rq.format = o.format.format();
  rq.output = o.output;
  rq.arguments = o.arguments;
  rq.progress = isatty(STDERR_FILENO) != 0;
  series_fit s = read_series(rq);
  fit_input in;
  in.t = std::move(s.t);
  in.header_columns = s.header_columns;
  in.sel.columns = s.columns;
  in.sel.rows = s.rows;
  in.sel.skipped = s.skipped;
  in.columns = std::move(s.values);
  in.series = std::move(s);
  finish_input(in, o);
  return in;
}

fit_input read_input(const fit_options& o) {
  if (!o.lags.empty()) return series_input(o);
  column_request req;
  req.output = o.output;
  req.arguments = o.arguments;
  req.strict = o.strict;
  req.skip_text = true;
  req.text_columns = true;
  req.threads = reading_workers(thread_count(o.threads), o.table);
  column_table ct = read_columns(o.table, o.format.format(), req);
  fit_input in;
  in.texts = take_text_columns(ct, o.table, o.format.format(), req,
                               {o.categorical, o.numeric});
  in.t = std::move(ct.t);
  in.sel = std::move(ct.sel);
  in.columns = std::move(ct.columns);
  // The table's own columns; the names beyond are the indicators'.
  in.header_columns =
      in.texts.own_columns ? in.texts.own_columns : in.t.names.size();
  finish_input(in, o);
  return in;
}

void finish_input(fit_input& in, const fit_options& o) {
  const table& t = in.t;
  const std::vector<int>& cols = in.sel.columns;
  try {
    // One argument is combi's (or multi's), never the engine's.
    const bool one = cols.size() == 2 && flat_algorithm_for(o.flat, 1);
    check_engine_limits(t.file, in.sel.rows.size(), one ? 3 : cols.size());
  } catch (const input_error& e) {
    if (!in.texts.sets.empty())
      throw input_error{e.what() + indicator_count_note(in.texts)};
    if (!in.texts.left.empty())
      throw input_error{e.what() + text_left_out_note(t, in.texts)};
    if (in.sel.skipped.empty()) throw;
    std::string names;
    for (const auto& sk : in.sel.skipped)
      names += (names.empty() ? "\"" : ", \"") + t.names[sk.column] + "\"";
    throw input_error{std::string{e.what()} +
                      " (left out for holding text: " + names + ")"};
  }
  std::vector<int> cut_cols;
  in.deck_names = in.texts.sets.empty()
                      ? deck_names(t, cols, cut_cols)
                      : deck_names(deck_naming(t, in.texts), cols, cut_cols);
  for (std::size_t k = 0; k < cols.size(); ++k) {
    in.cut.push_back(std::find(cut_cols.begin(), cut_cols.end(), cols[k]) !=
                     cut_cols.end());
    if (in.cut[k])
      warn(where_column(t, cols[k]) +
           ": the name is cut to 20 characters in the deck: \"" +
           dosfile::cp866_to_utf8(in.deck_names[k]) + "\"");
  }
  in.data_rows = t.row.size();
  for (const auto& sk : in.sel.skipped) in.skipped_text.push_back(sk.text);
}

// The title: --title, or the table's file name.
std::string choose_title(const fit_options& o) {
  std::string title;
  if (o.title) {
    title = given_title(*o.title, "--title");
  } else {
    title = cp866_or_question_marks(
        std::filesystem::path{o.table}.filename().string());
    for (char& c : title)
      if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '?';
    if (title.size() > deckbuild::title_width) {
      title.resize(deckbuild::title_width);
      warn("the title is cut to " + std::to_string(deckbuild::title_width) +
           " characters");
    }
  }
  return title;
}

// The used columns' values in deck order: values[k][p] of column k at deck
// point p.  Each column is put in deck order in place, a column a worker,
// through a copy in the worker's own scratch.
std::vector<std::vector<double>> deck_order_values(fit_input& in,
                                                   const sample_plan& plan,
                                                   int threads) {
  std::vector<std::vector<double>> values = std::move(in.columns);
  const std::size_t n = plan.order.size();
  const int workers =
      std::max(1, std::min(threads, static_cast<int>(values.size())));
  const std::size_t rows = values.empty() ? 0 : values[0].size();
  std::vector<std::vector<double>> scratch(static_cast<std::size_t>(workers),
                                           std::vector<double>(rows));
  kerun2::for_each_item(
      workers, static_cast<int>(values.size()), [&](int item, int worker) {
        std::vector<double>& v = values[static_cast<std::size_t>(item)];
        std::vector<double>& by_row = scratch[static_cast<std::size_t>(worker)];
        std::copy(v.begin(), v.end(), by_row.begin());
        for (std::size_t p = 0; p < n; ++p) v[p] = by_row[plan.order[p]];
        v.resize(n);
      });
  return values;
}

// The six-character values of every column, with a warning for a column the
// engine will take as constant over the training and checking points (two
// values are equal to it when their difference rounds to zero in single
// precision).
// The columns are rendered on the workers, a few at a time: the texts of
// each column's file and its lines of ftn2 are made at once and its fields
// freed, so that the fields of every column are never held together; the
// lines go into ftn2, and the warnings and the first failure out, in column
// order.
struct rendered_columns {
  std::vector<column_scale> scales;  // power and largest change
  std::vector<std::string> files;    // each column file's text
};

// One column rendered, until its turn to go into the deck.
struct rendered_column {
  column_scale scale;  // without its fields and deck values
  bool varies = false;
  std::string file;  // the column file's text
  std::string deck;  // its lines of ftn2
};

rendered_column render_column(const fit_input& in,
                              const std::vector<double>& values, std::size_t k,
                              int training_and_checking, std::string deck) {
  const table& t = in.t;
  column_scale cs = scale_column(values);
  if (cs.text.size() != values.size())
    throw input_error{t.file + ", column \"" + t.names[in.sel.columns[k]] +
                      "\": the values cannot be written in 6 characters"};
  rendered_column out;
  const auto& d = cs.deck;
  for (int p = 1; p < training_and_checking && !out.varies; ++p)
    out.varies = std::fabs(d[p] - d[p - 1]) >= 0x1p-126;
  const deckbuild::deck_column column{in.deck_names[k], std::move(cs.text)};
  out.file = column_file_text(column, cs.power);
  deck.clear();
  deckbuild::append_column_bytes(deck, column);
  out.deck = std::move(deck);
  out.scale = {cs.power, {}, {}, cs.max_change};
  return out;
}

rendered_columns render_columns(const fit_input& in,
                                const std::vector<std::vector<double>>& values,
                                int training_and_checking, std::string& ftn2,
                                int threads) {
  const table& t = in.t;
  const std::vector<int>& cols = in.sel.columns;
  rendered_columns out;
  // A column's rendering holds several MB of scratch while it runs: more
  // workers than 8 would gain little time for much memory.
  const int workers = std::min(threads, 8);
  std::vector<rendered_column> slots(static_cast<std::size_t>(2 * workers));
  kerun2::for_each_piece_in_order(
      workers, static_cast<int>(cols.size()), workers,
      [&](int k, int slot) {
        rendered_column& c = slots[static_cast<std::size_t>(slot)];
        c = render_column(in, values[static_cast<std::size_t>(k)],
                          static_cast<std::size_t>(k), training_and_checking,
                          std::move(c.deck));
      },
      [&](int k, int slot) {
        rendered_column& c = slots[static_cast<std::size_t>(slot)];
        const auto ku = static_cast<std::size_t>(k);
        if (!c.varies)
          warn(where_column(t, cols[ku]) +
               ": constant over the training and checking points (as the "
               "deck holds it); " +
               (ku + 1 == cols.size() ? "no model can be built"
                                      : "the engine drops it"));
        out.files.push_back(std::move(c.file));
        ftn2 += c.deck;
        out.scales.push_back(std::move(c.scale));
      });
  return out;
}

std::string run_target(const fit_options& o) {
  if (!o.dir.empty()) return o.dir;
  const std::filesystem::path tp{o.table};
  std::string target = tp.stem().string();
  if (target.empty() || target == tp.filename().string()) target += ".run";
  return target;
}

// The parameter file and the column files of the deck, as the deck builder
// reads them, a file a worker, then ftn2, beside the engine's run when there
// are several threads (a failure: the first file's in this order); `written`
// gets their names.
std::unique_ptr<deck_writer> write_deck_files(
    const staged_run& run, const deckbuild::deck& deck,
    std::vector<std::string>& files, std::string ftn2, int threads,
    std::vector<std::string>& written) {
  const std::string parameters =
      crlf_lines({deck.counts[0], deck.counts[1], deck.counts[2],
                  deck.counts[3], deck.counts[4], deck.title});
  written.emplace_back(deckbuild::parameter_file);
  const std::size_t mp1 = files.size();
  for (std::size_t k = 0; k < mp1; ++k)
    written.push_back(k + 1 == mp1 ? std::string{deckbuild::output_column_file}
                                   : kv_name(static_cast<int>(k + 1)));
  kerun2::for_each_item_in_order(
      threads, static_cast<int>(written.size()), [&](int item, int) {
        const auto k = static_cast<std::size_t>(item);
        if (k == 0) {
          run.write(written[k], parameters);
        } else {
          run.write(written[k], files[k - 1]);
          std::string{}.swap(files[k - 1]);
        }
      });
  written.emplace_back("ftn2");
  return std::make_unique<deck_writer>(run, std::move(ftn2), threads > 1);
}

// The engine on the deck `deck` holds (n points of mp1 columns); its
// report and records written.  False when it stopped on an overflow (the
// run is then published without a model).  The report and records go
// straight into the staged run's files as the engine writes them.
class staged_sink : public kerun2::byte_sink {
 public:
  explicit staged_sink(staged_file file) : file_{std::move(file)} {}
  void write(std::string_view bytes) override { file_.put(bytes); }
  void finish() { file_.finish(); }

 private:
  staged_file file_;
};

bool run_engine(staged_run& run, deck_writer& deck, int n, int mp1, int threads,
                bool list_data, double ridge, const std::string& file,
                kerun2::run_result& result) {
  // ftn2's writing comes first: a failure to write it is the one told.
  const auto deck_done = [&deck] {
    deck.deck_read();
    deck.finish();
  };
  staged_sink ftn6{run.open("ftn6")};
  staged_sink ftn3{run.open("ftn3")};
  try {
    kerun2::run_options options = engine_options(threads, list_data);
    options.rules.ridge = static_cast<float>(ridge);
    result = kerun2::run_deck_streamed(
        deck.deck(), [&deck] { deck.deck_read(); }, ftn6, ftn3, options);
  } catch (const kerun2::fatal_error& e) {
    deck_done();
    if (e.status() == kerun2::exit_fp_overflow) {
      // The report up to the overflow is the run's result.
      ftn6.finish();
      ftn3.finish();
      run.publish();
      say(std::string{"the engine stopped on a single-precision overflow ("} +
          e.what() + "); its report is in " + run.target() + "/ftn6, no model");
      return false;
    }
    throw input_error{std::string{"engine: "} + e.what()};
  } catch (const dosfile::io_error& e) {
    deck_done();
    throw input_error{std::string{"engine: "} + e.what()};
  } catch (const std::bad_alloc&) {
    deck_done();
    const double megabytes =
        static_cast<double>(kerun2::point_tables::doubles_for(n, mp1)) *
        sizeof(double) / (1 << 20);
    throw input_error{
        file + ": " + std::to_string(n) + " points of " + std::to_string(mp1) +
        " columns: not enough memory for the engine's tables (" +
        std::to_string(std::lround(megabytes)) +
        " MB of doubles and as much again; at most " +
        std::to_string(max_fit_points) + " points of " +
        std::to_string(max_fit_variables) + " columns are taken)" +
        (threads_memory_note().empty() ? "" : "; " + threads_memory_note())};
  } catch (...) {
    deck_done();
    throw;
  }
  deck_done();
  ftn6.finish();
  ftn3.finish();
  return true;
}

model make_model(const fit_options& o, const fit_input& in,
                 const sample_plan& plan,
                 std::vector<std::vector<double>>&& values,
                 const std::vector<column_scale>& scales,
                 kerun2::run_result&& result) {
  const table& t = in.t;
  const std::vector<int>& cols = in.sel.columns;
  model md;
  md.table_file = o.table;
  md.table_columns = t.names;
  for (std::size_t k = 0; k < cols.size(); ++k)
    md.columns.push_back({t.names[cols[k]], cols[k], scales[k].power,
                          scales[k].max_change, in.cut[k],
                          std::move(values[k])});
  for (std::size_t p : plan.order) {
    const std::size_t r = in.sel.rows[p];
    md.point_rows.push_back(t.row[r]);
    if (!t.row_name.empty()) md.point_names.push_back(t.row_name[r]);
  }
  md.dropped_rows = in.sel.dropped;
  take_categories(md, in.texts);
  md.output_by_default = o.output.empty();
  md.holdout = o.holdout;
  md.seed = o.seed;
  md.run = std::move(result);
  if (in.series) mark_series_model(md, *in.series);
  return md;
}

std::string summary_text(const fit_options& o, const fit_input& in,
                         const model& md,
                         const std::vector<std::string>& written,
                         const std::string& target) {
  const table& t = in.t;
  const std::vector<int>& cols = in.sel.columns;
  const std::size_t mp1 = cols.size();
  const std::vector<long>& dropped = in.sel.dropped;
  const kerun2::run_result& r = md.run;
  std::ostringstream s;
  s << "Read " << t.file << ": " << plural(in.data_rows, "row", "rows") << ", "
    << plural(in.header_columns, "column", "columns") << "; separator "
    << sep_name(t.sep) << ", decimal " << (t.decimal_comma ? "comma" : "point")
    << (t.bom ? ", UTF-8 byte order mark" : "")
    << (t.row_names ? ", row names skipped" : "") << "\n";
  if (md.output_by_default) s << output_line(md) << "\n";
  for (std::size_t i = 0; i < in.sel.skipped.size(); ++i) {
    const skipped_column& sk = in.sel.skipped[i];
    s << "Left out " << where_column(t, sk.column) << ": not numbers (row "
      << list_rows(t, {t.row[sk.row]}) << " holds \"" << in.skipped_text[i]
      << "\"); name the columns with --arguments to choose\n";
  }
  s << text_columns_summary(t, in.texts);
  if (!dropped.empty())
    s << "Dropped " << dropped.size() << " row"
      << (dropped.size() == 1 ? "" : "s") << " with a missing value: row"
      << (dropped.size() == 1 ? " " : "s ") << list_rows(t, dropped) << "\n";
  if (in.series)
    s << series_summary(*in.series, list_rows(t, in.series->record.lag_rows));
  s << "Output: " << t.names[cols.back()] << "; arguments:";
  for (std::size_t k = 0; k + 1 < mp1; ++k)
    s << (k ? ", " : " ") << t.names[cols[k]];
  s << "\n";
  s << "Values as the deck holds them (6 characters; scale; largest change "
       "relative to the column's largest value):\n";
  for (std::size_t k = 0; k < mp1; ++k) {
    const model_column& c = md.columns[k];
    s << "  "
      << (k + 1 == mp1 ? "output   "
                       : "x" + std::to_string(k + 1) +
                             std::string(k + 1 < 10 ? 7 : 6, ' '))
      << c.name << ": "
      << (c.scale == 0 ? std::string{"unscaled"} : scale_line(c.scale))
      << ", largest change " << fmt(c.max_change * 100, 3) << " %"
      << (c.name_cut ? "; deck name cut to \"" +
                           dosfile::cp866_to_utf8(in.deck_names[k]) + "\""
                     : std::string{})
      << "\n";
  }
  s << "Points: " << r.n << " (training " << r.na << ", checking " << r.nb
    << ", examination " << r.n - r.na - r.nb << "; " << holdout_words(md)
    << "); ";
  if (md.flat)
    s << flat_points_words(*md.flat, o.order) << "\n"
      << flat_default_line(o.flat, *md.flat);
  else
    s << "terms L = " << r.l << "; criterion " << o.criterion << ", order "
      << o.order << ", design " << o.design << "\n";
  if (!md.flat && !o.list_outputs &&
      listed_outputs(o.list_outputs, r.n, r.deck_mp1) == 4)
    s << "Model outputs in ftn6: the final model's only (--list-outputs 4, the "
         "default beyond "
      << kerun2::max_points << " points or " << kerun2::max_x_values
      << " values)\n";
  if (!o.list_data && beyond_package_tables(r.n, r.deck_mp1))
    s << "Data in ftn6: the columns' names only, not their values "
         "(--list-data lists them; the default beyond "
      << kerun2::max_points << " points or " << kerun2::max_x_values
      << " values)\n";
  if (md.tuning) s << tuning_summary(*md.tuning);
  for (int k : r.dropped_columns)
    s << "The engine dropped column x" << k << " (" << md.columns[k - 1].name
      << ") as constant\n";
  if (md.flat) {
    for (const auto& line : flat_summary_lines(md)) s << line << "\n";
  } else if (!r.has_model()) {
    s << "No model: "
      << (r.status != kerun2::run_status::model ? r.no_model_cause
          : r.rows.empty()
              ? std::string{"no selection row ran"}
              : "no selection row was kept (" + stop_words(r) + ")")
      << "\n";
  } else {
    s << "Rows run: " << r.rows.size() << ", kept " << r.kept_rows
      << "; stopped because " << stop_words(r) << "\n";
    s << "Best criterion per row:";
    for (std::size_t i = 0; i < r.rows.size(); ++i)
      s << (i ? ", " : " ") << i + 1 << ": "
        << six_digits(r.rows[i].best_criterion)
        << (static_cast<int>(i) >= r.kept_rows ? " (not kept)" : "");
    s << "\n";
    const auto& fd = r.rows[r.kept_rows - 1].variables[r.model_variable - 1];
    s << "Final model: variable " << r.model_variable << " of row "
      << r.kept_rows << " (criterion " << six_digits(fd.criterion)
      << ", the best of the last kept row)\n";
    if (r.best_var != r.model_variable)
      s << "  (the report ftn6 follows variable " << r.best_var
        << (r.stop == kerun2::stop_reason::overflow
                ? ", the engine's best of the row the overflow rejected"
                : ", the engine's choice by --list-outputs")
        << ")\n";
    s << "Equations (coefficients in full precision, user units):\n";
    for (const auto& e : model_equations(md, false))
      s << "  " << equation_text(md, e) << "\n";
    if (r.l == 3)
      s << "  composed: " << composed_text(md, composed_linear(md)) << "\n";
  }
  if (md.flat || r.has_model()) {
    const auto err = sample_errors(md);
    s << "Root-mean-square error of the final model:";
    for (int k = 0; k < 3; ++k)
      s << (k ? ", " : " ")
        << sample_words(static_cast<kerun2::sample_kind>(k + 1)) << " "
        << (err[k].points ? six_digits(err[k].rms) : std::string{"-"}) << " ("
        << plural(err[k].points, "point", "points") << ")";
    s << "; against the table's values"
      << (md.flat ? "" : " (ftn6: against the deck's)") << "\n";
  }
  for (const auto& w : holdout_warnings(md)) s << "Warning: " << w << "\n";
  s << "Files written in " << target << "/:";
  for (const auto& w : written) s << " " << w;
  s << "\n";
  return s.str();
}

// A column name as the user means it: the blanks around it are not part of
// it (the reader trims the header's names too).
std::string name_as_meant(std::string_view name) {
  const auto first = name.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string{
      name.substr(first, name.find_last_not_of(" \t") + 1 - first)};
}

// The output column, given as the second word or as --output (both: the
// same name), and the columns' names without the blanks around them.
void take_column_names(fit_options& o) {
  o.output = name_as_meant(o.output);
  for (auto& a : o.arguments) a = name_as_meant(a);
  for (auto& a : o.categorical) a = name_as_meant(a);
  for (auto& a : o.numeric) a = name_as_meant(a);
  const std::string word = name_as_meant(o.output_word);
  if (!o.output_word.empty() && !o.output.empty() && word != o.output)
    throw input_error{"the output is given twice: \"" + word +
                      "\" (after the table) and --output \"" + o.output +
                      "\"; give one of them"};
  if (!o.output_word.empty()) o.output = word;
}

int do_fit(const fit_options& given) {
  fit_options o = given;
  take_column_names(o);
  if (!o.lags.empty()) {
    if (o.holdout_given && o.holdout == "random")
      throw input_error{
          "--holdout random with --lags: a series is examined on its last "
          "rows, never a random share (the rows must keep their order for "
          "the lags)"};
    o.holdout = "last";
  }
  // A bad grid is refused before the table is read.
  if (o.tune_grid) parse_tune_grid(*o.tune_grid);
  check_flat_options(o.flat);
  check_lags_with_algorithm(o.flat, o.lags);
  const int asked_threads = thread_count(o.threads);
  fit_input in = read_input(o);
  const std::vector<int>& cols = in.sel.columns;
  const int mp1 = static_cast<int>(cols.size());
  const int n = static_cast<int>(in.sel.rows.size());
  const int threads = fit_workers(asked_threads, n, mp1);
  // The options of combi and multi checked before the tuning's work.
  if (!o.tune) flat_request_for(o.flat, mp1 - 1, o.criterion, threads);

  // Samples: which rows train, check and examine, and their deck order.
  sample_request sq;
  sq.train = o.train;
  sq.check = o.check;
  sq.holdout_last = o.holdout == "last";
  sq.seed = o.seed;
  const sample_plan plan = choose_samples(in.sel.rows.size(), sq, in.t.file);
  auto values = deck_order_values(in, plan, threads);
  // The values by table row are not needed again.
  std::vector<std::vector<double>>{}.swap(in.sel.values);
  std::optional<tuning> tuned;
  if (in.series && in.series->tuned) {
    tuned = in.series->tuned;
    take_tuned_set(o, tuned->sets[static_cast<std::size_t>(tuned->chosen)]);
  } else if (o.tune) {
    tuned = tune_fit(
        o, values, in.deck_names, plan.na, plan.nb,
        in.series ? in.series->record.terms : std::vector<series::LagTerm>{});
    take_tuned_set(o, tuned->sets[static_cast<std::size_t>(tuned->chosen)]);
    take_tuned_algorithm(o.flat,
                         tuned->sets[static_cast<std::size_t>(tuned->chosen)]);
  }
  const std::optional<flat_request> flat =
      fit_flat_request(o.flat, mp1 - 1, o.criterion, threads);
  if (!flat && plan.na < o.terms)
    warn(std::to_string(plan.na) + " training points for " +
         std::to_string(o.terms) + " terms: the fits are underdetermined");

  // The deck's counts, title and index; its columns go straight into the
  // bytes of ftn2 and the column files as they are rendered.
  deckbuild::deck deck =
      deck_head(o, n, mp1, plan.na, plan.nb, choose_title(o));
  std::string ftn2 = deckbuild::parameter_line(deck) + "\r\n";
  ftn2.reserve(
      ftn2.size() +
      static_cast<std::size_t>(mp1) *
          (static_cast<std::size_t>(n) / deckbuild::slots_per_line + 2) *
          (deckbuild::line_width + 2) +
      deckbuild::line_width + 2);
  rendered_columns rendered =
      render_columns(in, values, plan.na + plan.nb, ftn2, threads);
  ftn2 += deckbuild::index_line(deck.index) + "\r\n";
  const std::vector<column_scale>& scales = rendered.scales;

  // combi and multi fit before anything is written: their faults leave
  // nothing behind.
  std::optional<flat_model> flat_fitted;
  kerun2::run_result result;
  if (flat) {
    std::vector<int> powers;
    for (const column_scale& c : scales) powers.push_back(c.power);
    flat_run fr = run_flat(values, in.deck_names, powers, deck, o.terms,
                           plan.na, plan.nb, o.order, *flat);
    result = std::move(fr.result);
    flat_fitted = std::move(fr.model);
  }

  const run_parents parents{run_target(o)};
  std::optional<staged_run> staged;
  staged.emplace(run_target(o), o.force, o.table);
  staged_run& run = *staged;
  run.set_lock_wait(o.wait);
  run.set_threads(threads);
  for (const auto& note : run.notes()) warn(note);
  std::vector<std::string> written;
  const std::unique_ptr<deck_writer> deck_files = write_deck_files(
      run, deck, rendered.files, std::move(ftn2), threads, written);
#ifdef __GLIBC__
  // The table's cells and the deck's fields were many small blocks; their
  // pages go back to the system before the engine takes its own.
  malloc_trim(0);
#endif

  if (!flat) {
    if (!run_engine(run, *deck_files, n, mp1, threads, o.list_data,
                    o.flat.ridge, in.t.file, result))
      return status_overflow;
    written.push_back("ftn6");
    written.push_back("ftn3");
  } else {
    deck_files->deck_read();
    deck_files->finish();
  }

  // The model takes the values over: they are not needed again.
  model md =
      make_model(o, in, plan, std::move(values), scales, std::move(result));
  md.tuning = tuned;
  if (md.series && tuned && !tuned->sets.front().lags)
    md.series->origins = series_origins(plan.na + plan.nb, o.folds);
  if (flat_fitted) {
    md.flat = std::move(flat_fitted);
    set_flat_model_values(md);
  }
  write_model_json(run, md, threads);
  written.push_back("points.npy");
  written.push_back("model.json");
  run.publish();
  const std::string target = run.target();
  // The private directory beside the run goes before anything is printed;
  // what fails from here on leaves the run as it is, and says so.
  staged.reset();
  try {
    write_text_output(summary_text(o, in, md, written, target), "the summary");
  } catch (const input_error& e) {
    throw input_error{"the run " + target + " was written; " + e.what()};
  }
  return md.run.has_model() || md.flat ? status_ok : status_no_model;
}

}  // namespace

void add_fit(CLI::App& cmd, command_action& act) {
  auto o = std::make_shared<fit_options>();
  auto* c = &cmd;
  c->footer(
      "The table: a header row of names, then one row per point; separator "
      "detected (comma, semicolon, "
      "tab, bar, or blanks with quoted names as R's write.table writes them) "
      "or --sep; quoted fields; a "
      "first column without a name (R's row names) is skipped, and so is "
      "pandas' row counter (a first column \"Unnamed: 0\" holding 0, 1, "
      "2, ... or 1, 2, 3, ...).  A column holding text, or in a file of "
      "unquoted numbers a column quoted throughout (R's write.csv of a "
      "factor), is a text column: of 2 to " +
      std::to_string(max_levels) +
      " levels (distinct cells, blanks trimmed) it enters as "
      "indicator arguments `column=level` of 0 and 1, one per level but the "
      "reference, the most frequent (the first in byte order on a tie); "
      "with more, a single one, or every cell a level of its own it is left "
      "out (the summary names it and its count; --categorical takes it).  "
      "The indicators count among the engine's 63 arguments.  A column of "
      "numbers but a few cells is left out with a line naming the first "
      "(named in --arguments: an error).  A row with a missing value (empty, "
      "NA, NaN, \".\", \"?\") in "
      "a used column is dropped (--strict: an error).\n"
      "Samples: by default NA = N/2 rounded up training points, NB = N/3 "
      "rounded down (at least 1) "
      "checking points, the rest examination; --train alone keeps NB = N/3 "
      "within what is left, --check "
      "alone makes NA = N/2 within what is left.  The rows are shuffled "
      "(--seed) before the deck is "
      "written, so that the examination points are a random share of the "
      "table; --holdout last keeps the "
      "table's order, the last rows examining (for a time series).\n"
      "Exit status: 0 a model was built; 1 bad input or a failed read or "
      "write; 2 the data allow no "
      "model (the run is still written); 3 the engine stopped on a "
      "single-precision overflow.\n"
      "Series (--lags): the rows keep the file's order and the last rows "
      "examine (--holdout random is refused); a column of dates (YYYY-MM, "
      "YYYY-MM-DD) or of numbers named date, time, year, month, quarter, "
      "week, day, datetime or timestamp is the series' clock, kept aside and "
      "never an argument; its times must increase.  Lagged columns are "
      "named flow[t-1]; the first rows, lacking a lag, are left out and "
      "named; a missing value is an error.  --tune, and --lags auto, score "
      "by rolling origin: each fold fits on the training and checking points "
      "before its cut and forecasts the points after it recursively, a "
      "forecast farther than the fold's fitted values' range (largest less "
      "smallest) beyond their smallest or largest failing the set; gmdh "
      "forecast goes on from the table's last row.  A difference chosen by "
      "--lags auto: the model is of y[t] - y[t-D] (D 1, or the period P), "
      "y[t-D] one of its arguments; the folds score the forecasts of y, "
      "forecast and predict add y[t-D] back (predict takes the column "
      "y[t-D]), the summary's errors are the difference's, and gmdh export "
      "takes y[t-D] and adds it back; of sets alike but for the difference, "
      "the smaller "
      "error is chosen.");
  c->add_option("TABLE", o->table, "The table file (.csv)")->required();
  c->add_option("OUTPUT", o->output_word,
                "The output column, as --output (default: the last column)");
  c->add_option("--output", o->output,
                "The output column (default: the last column)");
  c->add_option(
       "--arguments", o->arguments,
       "The argument columns, comma-separated, blanks after the commas "
       "taken (default: all others)")
      ->delimiter(',');
  c->add_option("--categorical", o->categorical,
                "Argument columns taken as text (each level but the most "
                "frequent an indicator argument), comma-separated, whatever "
                "their cells and their number of levels")
      ->delimiter(',')
      ->type_name("COLS");
  c->add_option("--numeric", o->numeric,
                "Argument columns taken as numbers, their cells quoted or "
                "not, comma-separated")
      ->delimiter(',')
      ->type_name("COLS");
  auto* terms = c->add_option("--terms", o->terms,
                              "L, the terms of a partial description: 3 linear "
                              ".. 6 full quadratic")
                    ->check(CLI::Range(3, 6))
                    ->capture_default_str();
  c->add_option("--train", o->train,
                "NA, the number of training points (default: see below)");
  c->add_option("--check", o->check,
                "NB, the number of checking points (default: see below)");
  c->add_option(
       "--seed", o->seed,
       "The seed of the shuffle of the rows, and of the folds of --tune")
      ->capture_default_str();
  c->add_option("--holdout", o->holdout,
                "random: the rows shuffled, the examination points a random "
                "share; last: the table's order, "
                "the last rows examine")
      ->check(CLI::IsMember({"random", "last"}))
      ->capture_default_str()
      ->each([o](const std::string&) { o->holdout_given = true; });
  c->add_option(
      "--title", o->title,
      "The title of the run, at most 55 characters (default: the file name)");
  auto* criterion =
      c->add_option("--criterion", o->criterion,
                    "The selection criterion, im(7): " + criterion_help() +
                        "; 0 regularity, the mean squared error on the "
                        "checking points (combi and multi only, and their "
                        "default)")
          ->check(CLI::Range(0, 8))
          ->capture_default_str();
  auto* order = c->add_option("--order", o->order,
                              "The order of the points, im(2): " + order_help())
                    ->check(CLI::Range(0, 3))
                    ->capture_default_str();
  auto* design =
      c->add_option("--design", o->design,
                    "The inputs of rows 2 and above, im(3): " + design_help())
          ->check(CLI::Range(0, 1))
          ->capture_default_str();
  c->add_option("--list-outputs", o->list_outputs,
                "Which model outputs the report lists, im(8): 1 all variables "
                "of the last row, 2 the best "
                "on the examination points, 3 the best on the training and "
                "checking points, 4 the best "
                "by the criterion (default: 1; 4 beyond " +
                    std::to_string(kerun2::max_points) + " points or " +
                    std::to_string(kerun2::max_x_values) + " values)")
      ->check(CLI::Range(1, 4));
  c->add_option("--list-models", o->list_models,
                "Which descriptions the report's table of models lists, im(9): "
                "0 all, 1 those of the best "
                "model, 2 none")
      ->check(CLI::Range(0, 2))
      ->capture_default_str();
  add_table_format_options(*c, o->format, "The separator",
                           "Numbers have a decimal comma (default: the mark "
                           "the numbers of the table use)");
  c->add_flag("--strict", o->strict,
              "A missing value is an error, not a dropped row");
  c->add_option(
      "--dir", o->dir,
      "The run directory (default: the table's name without extension)");
  c->add_flag("--force", o->force, "Replace an existing run directory whole");
  c->add_option("--wait", o->wait,
                "With --force: how long to wait for the commands reading the "
                "old run (gmdh report, predict) before giving up")
      ->type_name("SECONDS")
      ->check(
          [](const std::string& text) -> std::string {
            char* end = nullptr;
            const double s = std::strtod(text.c_str(), &end);
            return end != text.c_str() && *end == '\0' && s >= 0 && s <= 1e6
                       ? ""
                       : "\"" + text +
                             "\" is not a number of seconds (0 to 1000000)";
          },
          "")
      ->capture_default_str();
  auto* tune = c->add_flag("--tune", o->tune,
                           "Choose --design, --criterion, --terms and --order, "
                           "and the algorithm with its --basis and --ridge, "
                           "by the data: every set of the "
                           "grid is scored by K-fold cross-validation over the "
                           "training and checking points "
                           "(the examination points take no part); of the sets "
                           "within one standard error of the best (a mean "
                           "error at most the best's plus the standard "
                           "deviation of its fold errors, over K - 1, divided "
                           "by the square root of K) the defaults are fitted "
                           "when among them, else the simplest: one "
                           "polynomial (the smaller basis: linear, "
                           "interactions, quadratic; full, combi, multi; the "
                           "lower order; the larger ridge) before rows of "
                           "pairs, of which "
                           "fewest terms, "
                           "then the lowest order, then design 0, then the "
                           "lowest criterion; the summary and model.json show "
                           "the scores, by error");
  tune->excludes(terms)->excludes(criterion)->excludes(order)->excludes(design);
  c->add_option("--tune-grid", o->tune_grid,
                std::string{"The grid of --tune: entries NAME=VALUES (NAME "
                            "design, criterion, terms, order, algorithm or "
                            "ridge; VALUES such as 1,3 or 1-4, any the option "
                            "takes: mia,combi,multi,full, ridge terms such as "
                            "0,0.1); an option not named keeps its values "
                            "of the whole grid, but without algorithm or "
                            "ridge the grid is the rows of pairs' alone: \""} +
                    full_grid_words + "\"")
      ->needs(tune);
  c->add_option("--folds", o->folds,
                "K, the folds of the cross-validation of --tune")
      ->capture_default_str()
      ->needs(tune);
  c->add_option("--threads", o->threads,
                "Threads, 1 to " + std::to_string(max_threads) +
                    " (default: the processors gmdh may run on): for the pairs "
                    "of each selection row, and with "
                    "--tune the engine runs at once; the results are the same "
                    "for every count")
      ->type_name("N");
  c->add_flag("--list-data", o->list_data,
              "The report ftn6 lists the deck's values beyond " +
                  std::to_string(kerun2::max_points) + " points or " +
                  std::to_string(kerun2::max_x_values) +
                  " values too (by default there it names the columns only)");
  auto* lags =
      c->add_option(
           "--lags", o->lags,
           "The table is a series: N (lags 1..N of the output and of "
           "every argument), lags such as 1-3,12, lags per column such "
           "as flow:1-3;rain:0-2 (rain:0 is rain itself), or auto (chosen "
           "by rolling origin among 1..k and, with a period P, 1..k with P "
           "and with P and P+1, every lag at most a bound: twice the "
           "period, else " +
               std::to_string(series::default_auto_bound) +
               "; auto:K states it; each for the output itself, its first "
               "difference and, when the lags hold P, its seasonal "
               "difference); see below")
          ->type_name("LAGS");
  c->add_option("--period", o->period,
                "The season of a series with --lags: 12 monthly, 4 quarterly "
                "(default: from the clock's spacing, else none)")
      ->check(CLI::Range(1, 100000))
      ->type_name("P")
      ->needs(lags);
  for (CLI::Option* x : add_flat_options(*c, o->flat)) tune->excludes(x);
  add_refit_option(*c, o->flat);
  act.run = [o, criterion](command_input&) {
    o->flat.criterion_given = criterion->count() > 0;
    return do_fit(*o);
  };
}

}  // namespace gmdh
