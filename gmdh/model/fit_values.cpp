// A fit from values in memory: the steps of `gmdh fit` after the table is
// read (samples, deck order, tuning, the deck's rendering, the engine, the
// model), each by the same library call, so that the deck's bytes and thus
// the model are the same as gmdh fit's for a table of the same values.
#include "fit_values.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <set>

#include "categories.h"
#include "cp866.h"
#include "deck_files.h"
#include "deck_lines.h"
#include "deck_units.h"
#include "deck_value.h"
#include "dos_file.h"
#include "engine_entry.h"
#include "engine_error.h"
#include "equations.h"
#include "fit_values_flat.h"
#include "fit_values_series.h"
#include "model_block.h"
#include "model_categories.h"
#include "point_tables.h"
#include "points_file.h"
#include "render6.h"
#include "run_dir.h"
#include "table.h"
#include "tune.h"
#include "workers.h"

namespace gmdh {
namespace {

void check_range(const char* name, int v, int low, int high) {
  if (v < low || v > high)
    throw input_error{std::string{name} + ": Value " + std::to_string(v) +
                      " not in range " + std::to_string(low) + " to " +
                      std::to_string(high)};
}

// The title as gmdh fit takes --title.
std::string deck_title(const std::string& given) {
  return given_title(given, "title");
}

// A column in six-character fields, as the deck holds it.
column_scale rendered_column(const std::vector<double>& values,
                             const std::string& file, const std::string& name) {
  column_scale cs = scale_column(values);
  if (cs.text.size() != values.size())
    throw input_error{file + ", column \"" + name +
                      "\": the values cannot be written in 6 characters"};
  return cs;
}

// Deck values (a value's six-character field as the engine reads it) kept
// by the bits of the value, a slot for each value's hash; a slot holding a
// value's bits holds its deck value.  Empty slots hold a NaN's bits, and no
// NaN is ever looked up.
struct deck_value_slot {
  std::uint64_t bits = 0x7ff8'dead'0000'0001ull;
  double deck = 0;
};

// One argument the final model uses, with its deck values found so far.
struct used_argument {
  std::size_t deck_index;
  int scale;
  double minimum, maximum;
  std::vector<deck_value_slot> slots;
  int shift;  // 64 - log2(slots)
};

// The slot of a value's bits among 2^(64 - shift).
inline std::size_t slot_of(std::uint64_t bits, int shift) {
  return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> shift);
}

// Throws input_error for the first value of rows [first, end), in row order
// then argument order, that is not finite or beyond its column's scale.
void refuse_first(const model& m, const std::string& file, const double* x,
                  std::size_t cols, std::size_t first, std::size_t end,
                  const std::vector<used_argument>& args) {
  for (std::size_t r = first; r < end; ++r)
    for (const used_argument& a : args) {
      const double value = x[r * cols + a.deck_index];
      const std::string where =
          file + " row " + std::to_string(r) + ", column \"" +
          column_name(m, static_cast<int>(a.deck_index) + 1) + "\"";
      if (std::isnan(value))
        throw input_error{where + ": a missing value (NaN)"};
      if (std::isinf(value))
        throw input_error{where + ": \"" + (value > 0 ? "inf" : "-inf") +
                          "\" is not a number"};
      if (!std::isfinite(to_deck_units(value, a.scale)))
        throw input_error{
            where + ": beyond the range of numbers at the column's scale"};
    }
}

// The deck value of a finite value not found in its slot, kept there; NaN
// when the value is beyond the column's scale.
[[gnu::noinline]] double find_deck_value(const used_argument& a,
                                         deck_value_slot& s, double value) {
  const double d = to_deck_units(value, a.scale);
  if (!std::isfinite(d)) return std::numeric_limits<double>::quiet_NaN();
  s.bits = std::bit_cast<std::uint64_t>(value);
  s.deck = render6_field(d).value;
  return s.deck;
}

// The deck values of n values of an argument (in[p * stride]) into
// column[p]; returns the place of the first value that is not finite or
// beyond the column's scale, or n.
[[gnu::noinline]] std::size_t argument_values(used_argument& a,
                                              const double* in,
                                              std::size_t stride, std::size_t n,
                                              double* column) {
  constexpr std::uint64_t exponent = 0x7ff0'0000'0000'0000ull;
  deck_value_slot* const slots = a.slots.data();
  const int shift = a.shift;
  double* const end = column + n;
  for (double* to = column; to != end; ++to, in += stride) {
    std::uint64_t bits;  // the value's bits, read as such
    std::memcpy(&bits, in, sizeof bits);
    deck_value_slot& s = slots[slot_of(bits, shift)];
    if (s.bits == bits) [[likely]] {
      *to = s.deck;
      continue;
    }
    const std::size_t p = static_cast<std::size_t>(to - column);
    if ((bits & exponent) == exponent) return p;
    const double d = find_deck_value(a, s, std::bit_cast<double>(bits));
    if (std::isnan(d)) return p;
    *to = d;
  }
  return n;
}

// What a worker holds for predict_rows: its arguments with their deck
// values found so far, a block of each argument's deck values, and the
// block's columns as the model takes them.
struct predict_scratch {
  std::vector<used_argument> args;
  std::vector<double> values;  // model_block::points per argument
  std::vector<const double*> columns;
  std::vector<double> work;
  bool ready = false;
};

// The model's arguments taken from `args` (a column the model reads that is
// not among them holds its standing deck value throughout).
void prepare_scratch(const model& m, const kerun2::model_block& block,
                     predict_scratch& w) {
  constexpr std::size_t points = kerun2::model_block::points;
  const std::vector<double> standing = standing_deck_values(m);
  const auto columns = block.columns();
  w.values.assign((w.args.size() + columns.size()) * points, 0.0);
  for (std::size_t k = 0; k < columns.size(); ++k) {
    std::size_t j = 0;
    while (j < w.args.size() && w.args[j].deck_index != columns[k]) ++j;
    if (j == w.args.size()) {
      j = w.args.size() + k;
      std::fill_n(w.values.begin() + static_cast<std::ptrdiff_t>(j * points),
                  points, standing.at(columns[k]));
    }
    w.columns.push_back(w.values.data() + j * points);
  }
  w.work.resize(block.room());
  w.ready = true;
}

// The model at rows [first, end), as predict_values describes, a block of
// rows at a time: each argument's deck values for the block's rows, then
// the model at all of them.
void predict_rows(const model& m, const std::string& file, const double* x,
                  std::size_t cols, std::size_t first, std::size_t end,
                  const kerun2::model_block& block, predict_scratch& w,
                  int out_scale, double* out, bool* outside) {
  constexpr std::size_t points = kerun2::model_block::points;
  for (std::size_t b = first; b < end; b += points) {
    const std::size_t n = std::min(points, end - b);
    // The rows of the block after the next asked for (a first argument's
    // line each), so that memory is read while this block is computed.
    if (const std::size_t from = b + 2 * points;
        !w.args.empty() && from < end) {
      const double* in = x + from * cols + w.args.front().deck_index;
      for (std::size_t r = from; r < std::min(end, from + points);
           ++r, in += cols)
        __builtin_prefetch(in);
    }
    double* column = w.values.data();
    for (used_argument& a : w.args) {
      const std::size_t bad =
          argument_values(a, x + b * cols + a.deck_index, cols, n, column);
      if (bad < n) refuse_first(m, file, x, cols, b, b + bad + 1, w.args);
      column += points;
    }
    if (outside) {
      for (std::size_t p = 0; p < n; ++p) {
        bool off = false;
        const double* d = w.values.data() + p;
        for (const used_argument& a : w.args) {
          off |= (*d < a.minimum) | (*d > a.maximum);
          d += points;
        }
        outside[b + p] = off;
      }
    }
    block.evaluate(n, w.columns.data(), w.work.data(), out + b);
    // to_user_units's product or quotient, its power of ten found once.
    if (out_scale > 0) {
      const double ten = to_user_units(1.0, out_scale);
      for (std::size_t p = 0; p < n; ++p) out[b + p] = out[b + p] * ten;
    } else if (out_scale < 0) {
      const double ten = to_user_units(1.0, -out_scale);
      for (std::size_t p = 0; p < n; ++p) out[b + p] = out[b + p] / ten;
    }
  }
}

// The engine's report and records, kept in memory.
struct string_sink : kerun2::byte_sink {
  explicit string_sink(std::string& s) : bytes{s} {}
  void write(std::string_view b) override { bytes.append(b); }
  std::string& bytes;
};

}  // namespace

void check_fit_settings(const fit_settings& s) {
  check_range("terms", s.terms, 3, 6);
  check_range("criterion", s.criterion, 0, 8);
  check_range("order", s.order, 0, 3);
  check_range("design", s.design, 0, 1);
  if (s.list_outputs) check_range("list_outputs", *s.list_outputs, 1, 4);
  check_range("list_models", s.list_models, 0, 2);
  if (s.holdout != "random" && s.holdout != "last")
    throw input_error{"holdout: " + s.holdout + " not in {random,last}"};
  if (s.tune_grid && !s.tune) throw input_error{"tune_grid requires tune=True"};
  if (s.tune_grid) parse_tune_grid(*s.tune_grid);
  if (s.title) deck_title(*s.title);
  check_flat_settings(s);
}

fitted_run fit_values(value_columns&& v, const fit_settings& given) {
  fit_settings o = given;
  check_fit_settings(o);
  const std::optional<series_fit> series = lag_values(v, o);
  text_columns texts;
  if (!v.texts.empty() || !o.categorical.empty() || !o.numeric.empty())
    texts = expand_value_texts(v.file, v.names, v.columns, v.texts,
                               {o.categorical, o.numeric});
  const std::size_t mp1u = v.columns.size();
  const std::size_t rows = mp1u ? v.columns[0].size() : 0;
  check_finite_values(v);
  try {
    // One argument is combi's (or multi's), never the engine's.
    check_engine_limits(v.file, rows,
                        mp1u == 2 && flat_algorithm_for(o.flat, 1) ? 3 : mp1u);
  } catch (const input_error& e) {
    throw input_error{e.what() + indicator_count_note(texts)};
  }
  fitted_run out;
  table t;
  t.file = v.file;
  t.names = v.names;
  std::vector<int> cols;
  for (std::size_t k = 0; k < mp1u; ++k) cols.push_back(static_cast<int>(k));
  std::vector<int> cut_cols;
  table deck_t = t;  // the indicators' names as the deck takes them
  for (std::size_t k = 0; k < texts.columns.size() && k < mp1u; ++k)
    if (static_cast<std::size_t>(texts.columns[k]) >= texts.own_columns)
      deck_t.names[k] = deck_safe_name(t.names[k]);
  const std::vector<std::string> names = deck_names(deck_t, cols, cut_cols);
  std::vector<bool> cut(mp1u, false);
  for (int c : cut_cols) {
    cut[static_cast<std::size_t>(c)] = true;
    out.warnings.push_back(
        where_column(t, static_cast<std::size_t>(c)) +
        ": the name is cut to 20 characters in the deck: \"" +
        dosfile::cp866_to_utf8(names[c]) + "\"");
  }
  const int mp1 = static_cast<int>(mp1u);
  const int n = static_cast<int>(rows);
  // The options of combi and multi checked before the tuning's work.
  if (!o.tune) flat_request_for(o.flat, mp1 - 1, o.criterion, o.threads);

  sample_request sq;
  sq.train = o.train;
  sq.check = o.check;
  sq.holdout_last = o.holdout == "last";
  sq.seed = o.seed;
  const sample_plan plan = choose_samples(rows, sq, v.file);
  std::vector<std::vector<double>> values = std::move(v.columns);
  {
    std::vector<double> by_row(rows);
    for (auto& c : values) {
      std::copy(c.begin(), c.end(), by_row.begin());
      for (std::size_t p = 0; p < plan.order.size(); ++p)
        c[p] = by_row[plan.order[p]];
      c.resize(plan.order.size());
    }
  }
  std::optional<tuning> tuned;
  if (series && series->tuned) {
    tuned = series->tuned;  // lags auto
  } else if (o.tune) {
    tune_request req;
    if (o.tune_grid) req.grid = parse_tune_grid(*o.tune_grid);
    req.folds = o.folds;
    req.seed = o.seed;
    req.threads = o.threads;
    req.flat = true;
    tune_input in;
    for (const auto& c : values)
      in.values.emplace_back(c.begin(), c.begin() + plan.na + plan.nb);
    in.deck_names = names;
    in.na = plan.na;
    in.nb = plan.nb;
    in.refit = o.flat.refit != "no";
    if (series) series_tune_input(in, *series, o.folds);
    tuned = tune_options(in, req);
    take_tuned_set(o, tuned->sets[static_cast<std::size_t>(tuned->chosen)]);
    take_tuned_algorithm(o.flat,
                         tuned->sets[static_cast<std::size_t>(tuned->chosen)]);
  }
  const std::optional<flat_request> flat =
      fit_flat_request(o.flat, mp1 - 1, o.criterion, o.threads);
  if (!flat && plan.na < o.terms)
    out.warnings.push_back(std::to_string(plan.na) + " training points for " +
                           std::to_string(o.terms) +
                           " terms: the fits are underdetermined");

  out.deck = deck_head(o, n, mp1, plan.na, plan.nb,
                       deck_title(o.title ? *o.title : v.file));
  const deckbuild::deck& deck = out.deck;  // and the columns' names below
  std::string ftn2 = deckbuild::parameter_line(deck) + "\r\n";
  std::vector<column_scale> scales;
  for (std::size_t k = 0; k < mp1u; ++k) {
    column_scale cs = rendered_column(values[k], v.file, v.names[k]);
    bool varies = false;
    for (int p = 1; p < plan.na + plan.nb && !varies; ++p)
      varies = std::fabs(cs.deck[p] - cs.deck[p - 1]) >= 0x1p-126;
    if (!varies)
      out.warnings.push_back(
          where_column(t, k) +
          ": constant over the training and checking points (as the deck "
          "holds it); " +
          (k + 1 == mp1u ? "no model can be built" : "the engine drops it"));
    deckbuild::deck_column column{names[k], std::move(cs.text)};
    deckbuild::append_column_bytes(ftn2, column);
    out.deck.columns.push_back({std::move(column.name), {}});
    scales.push_back({cs.power, {}, {}, cs.max_change});
  }
  ftn2 += deckbuild::index_line(deck.index) + "\r\n";

  out.files.emplace_back(
      std::string{deckbuild::parameter_file},
      crlf_lines({deck.counts[0], deck.counts[1], deck.counts[2],
                  deck.counts[3], deck.counts[4], deck.title}));
  // The deck's bytes are handed over to the engine and freed once read:
  // run_files makes them again from the model's values.
  std::string ftn6, ftn3;
  string_sink ftn6_sink{ftn6}, ftn3_sink{ftn3};
  kerun2::run_result result;
  std::optional<flat_model> flat_fitted;
  if (flat) {
    // combi and multi: no engine run, no ftn6 or ftn3, as gmdh fit.
    std::vector<int> powers;
    for (const column_scale& c : scales) powers.push_back(c.power);
    flat_run fr = run_flat(values, names, powers, deck, o.terms, plan.na,
                           plan.nb, o.order, *flat);
    result = std::move(fr.result);
    flat_fitted = std::move(fr.model);
  }
  try {
    if (!flat)
      result = kerun2::run_deck_streamed(std::move(ftn2), ftn6_sink, ftn3_sink,
                                         values_engine_options(o));
  } catch (const kerun2::fatal_error& e) {
    if (e.status() == kerun2::exit_fp_overflow)
      throw input_error{
          std::string{"the engine stopped on a single-precision overflow ("} +
          e.what() + "); no model"};
    throw input_error{std::string{"engine: "} + e.what()};
  } catch (const std::bad_alloc&) {
    const double megabytes =
        static_cast<double>(kerun2::point_tables::doubles_for(n, mp1)) *
        sizeof(double) / (1 << 20);
    throw input_error{v.file + ": " + std::to_string(n) + " points of " +
                      std::to_string(mp1) +
                      " columns: not enough memory for the engine's tables (" +
                      std::to_string(std::lround(megabytes)) +
                      " MB of doubles and as much again; at most " +
                      std::to_string(max_fit_points) + " points of " +
                      std::to_string(max_fit_variables) +
                      " columns are taken)"};
  }
  if (!flat) {
    out.files.emplace_back("ftn6", std::move(ftn6));
    out.files.emplace_back("ftn3", std::move(ftn3));
  }

  model& md = out.md;
  md.table_file = v.file;
  md.table_columns = texts.names.empty() ? v.names : texts.names;
  for (std::size_t k = 0; k < mp1u; ++k)
    md.columns.push_back(
        {v.names[k],
         texts.columns.empty() ? static_cast<int>(k) : texts.columns[k],
         scales[k].power, scales[k].max_change, cut[k], std::move(values[k])});
  take_categories(md, texts);
  // The spreadsheet row of each point: the header is row 1.
  for (std::size_t p : plan.order)
    md.point_rows.push_back(static_cast<long>(p) + 2);
  md.output_by_default = false;
  md.holdout = o.holdout;
  md.seed = o.seed;
  md.run = std::move(result);
  md.tuning = tuned;
  if (series) mark_series_values(md, *series, o.folds);
  if (flat_fitted) {
    md.flat = std::move(flat_fitted);
    set_flat_model_values(md);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> run_files(
    const fitted_run& run) {
  if (run.deck.counts[0].empty()) return run.files;  // read from files
  const model& md = run.md;
  const std::size_t mp1u = md.columns.size();
  std::vector<std::pair<std::string, std::string>> out;
  out.push_back(run.files.at(0));  // the parameter file
  std::string ftn2 = deckbuild::parameter_line(run.deck) + "\r\n";
  for (std::size_t k = 0; k < mp1u; ++k) {
    column_scale cs = rendered_column(md.columns[k].table_values, md.table_file,
                                      md.columns[k].name);
    const deckbuild::deck_column column{run.deck.columns[k].name,
                                        std::move(cs.text)};
    out.emplace_back(k + 1 == mp1u ? std::string{deckbuild::output_column_file}
                                   : kv_name(static_cast<int>(k + 1)),
                     column_file_text(column, cs.power));
    deckbuild::append_column_bytes(ftn2, column);
  }
  ftn2 += deckbuild::index_line(run.deck.index) + "\r\n";
  out.emplace_back("ftn2", std::move(ftn2));
  for (std::size_t f = 1; f < run.files.size(); ++f)
    out.push_back(run.files[f]);  // ftn6, ftn3
  model_texts texts = model_file_texts(md);
  out.emplace_back(std::string{points_file}, std::move(texts.points));
  out.emplace_back("model.json", std::move(texts.json));
  return out;
}

void save_run(const fitted_run& run, const std::string& dir, bool force) {
  staged_run staged{dir, force};
  for (const auto& [name, bytes] : run_files(run)) staged.write(name, bytes);
  staged.publish();
}

fitted_run run_from_files(
    std::vector<std::pair<std::string, std::string>> files,
    const std::string& shown) {
  fitted_run out;
  const std::string* json = nullptr;
  for (const auto& [name, bytes] : files)
    if (name == "model.json") json = &bytes;
  if (!json) throw input_error{shown + ": no model.json"};
  model_companions c;
  c.files = [&](std::string_view name) -> std::optional<companion_file> {
    for (const auto& [have, bytes] : files)
      if (have == name) return companion_file{bytes, shown + "/" + have};
    return std::nullopt;
  };
  out.md = parse_model_json(*json, shown + "/model.json", c);
  out.files = std::move(files);
  return out;
}

fitted_run load_run_files(const std::string& dir) {
  const open_run run{dir};
  if (!run.has("model.json"))
    throw input_error{dir +
                      ": no model.json (a run directory of gmdh fit holds "
                      "one)"};
  const model md = parse_model_json(run.read("model.json"), dir + "/model.json",
                                    run_companions(run));
  std::vector<std::string> wanted{std::string{deckbuild::parameter_file}};
  for (int k = 1; k < md.run.deck_mp1; ++k) wanted.push_back(kv_name(k));
  wanted.push_back(std::string{deckbuild::output_column_file});
  for (const char* name : {"ftn2", "ftn6", "ftn3"}) wanted.emplace_back(name);
  if (run.has(std::string{points_file})) wanted.emplace_back(points_file);
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& w : wanted) {
    const std::string found = run.find(w);
    if (!found.empty()) files.emplace_back(found, run.read(found));
  }
  files.emplace_back("model.json", run.read("model.json"));
  fitted_run out;
  out.md = md;
  out.files = std::move(files);
  return out;
}

namespace {

// predict_values for the rows of pairs' model.
void predict_pairs(const model& m, const double* x, std::size_t rows,
                   std::size_t cols, const std::string& file, double* out,
                   bool* outside, int threads) {
  const kerun2::run_result& run = m.run;
  if (!run.has_model())
    throw input_error{"the run holds no model: " +
                      (run.status != kerun2::run_status::model
                           ? run.no_model_cause
                           : std::string{"no selection row was kept"})};
  if (cols + 1 != static_cast<std::size_t>(run.deck_mp1))
    throw input_error{file + ": " + std::to_string(cols) +
                      " columns; the model was fitted on " +
                      std::to_string(run.deck_mp1 - 1) + " arguments"};
  // The rows in pieces, spread over the workers; each worker has its own
  // standing deck values and its own deck values found so far.
  constexpr std::size_t piece = 16384;
  const std::size_t pieces = (rows + piece - 1) / piece;
  threads = static_cast<int>(
      std::clamp<std::size_t>(pieces, 1, static_cast<std::size_t>(threads)));
  // The arguments the final model uses, as gmdh predict finds them, each
  // with room for the deck values of its distinct values (a table's
  // readings repeat: a value found again costs a look-up instead of its
  // six-character rendering).
  const std::set<int> kept = used_kept_variables(m);
  const int log2_slots = std::clamp(
      static_cast<int>(std::bit_width(std::min(rows, piece * 2))), 4, 15);
  const auto arguments = [&] {
    std::vector<used_argument> args;
    for (int k : kept) {
      const int c = kept_column(m, k);
      const auto& rg = run.ranges[static_cast<std::size_t>(k - 1)];
      args.push_back(
          {static_cast<std::size_t>(c - 1), deck_column_scale(m, c), rg.minimum,
           rg.maximum,
           std::vector<deck_value_slot>(std::size_t{1} << log2_slots),
           64 - log2_slots});
    }
    return args;
  };
  const int out_scale = deck_column_scale(m, run.deck_mp1);
  const kerun2::model_block block{kerun2::model_plan{run}};
  std::vector<predict_scratch> workers(static_cast<std::size_t>(threads));
  kerun2::for_each_item_in_order(
      threads, static_cast<int>(pieces), [&](int k, int worker) {
        predict_scratch& w = workers[static_cast<std::size_t>(worker)];
        if (!w.ready) {
          w.args = arguments();
          prepare_scratch(m, block, w);
        }
        const std::size_t first = static_cast<std::size_t>(k) * piece;
        predict_rows(m, file, x, cols, first, std::min(rows, first + piece),
                     block, w, out_scale, out, outside);
      });
}

}  // namespace

void predict_values(const model& m, const double* x, std::size_t rows,
                    std::size_t cols, const std::string& file, double* out,
                    bool* outside, int threads) {
  if (m.flat)
    predict_flat_values(m, x, rows, cols, file, out, outside);
  else
    predict_pairs(m, x, rows, cols, file, out, outside, threads);
  // A model of a series' difference y[t] - y[t-D]: y[t-D] added back.
  const std::ptrdiff_t level = m.series ? difference_term(*m.series) : -1;
  if (level >= 0)
    for (std::size_t r = 0; r < rows; ++r)
      out[r] += x[r * cols + static_cast<std::size_t>(level)];
}

std::string equations_text(const model& m) {
  if (m.flat) return flat_equation_lines(m);
  std::string out;
  for (const auto& e : model_equations(m, false))
    out += equation_text(m, e) + "\n";
  if (m.run.l == 3)
    out +=
        "# composed: the same model as a linear function of the arguments\n" +
        composed_text(m, composed_linear(m)) + "\n";
  return out;
}

}  // namespace gmdh
