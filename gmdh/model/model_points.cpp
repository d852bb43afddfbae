/*
 * Moves a model's per-point lists into the blocks of the points file and back, and refills the
 * deck's values from ftn2. On writing, a column whose table values can be recomputed bit for bit
 * from the deck gets no block, just the place "deck". On reading, the counts, sample sizes, status
 * and columns must already stand in the model, because the blocks are checked against them.
 * Columns placed "deck" are restored last, once read_deck_values has filled the deck columns.
 */
#include "model_points.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "deck_units.h"
#include "engine_error.h"
#include "engine_files.h"
#include "field_statements.h"
#include "line_description.h"
#include "shared_data.h"
#include "table.h"

namespace gmdh {
namespace {

// The integers of a list as the file holds them.
template <class List>
std::vector<long long> wide(const List& v) {
  // The sources are lists of int or long, whose widths differ between platforms; the file holds
  // one eight-byte integer type.
  return {v.begin(), v.end()};
}

// Blocks in the file's order: the eight-byte blocks first, the bytes of the
// row names last, so that every value lies on its own boundary.
struct model_blocks {
  // `list` points into these vectors, into `names` and into the model, so they must be completely
  // filled before a block is added and must outlive its use. A copy of the struct would still
  // point into the original.
  std::vector<long long> point_order, point_rows, dropped_rows, fold_of_point,
      name_ends;
  std::string names;
  std::vector<points_block> list;

  explicit model_blocks(const model& m) {
    const kerun2::run_result& r = m.run;
    point_order = wide(r.point_order);
    point_rows = wide(m.point_rows);
    dropped_rows = wide(m.dropped_rows);
    if (m.tuning) fold_of_point = wide(m.tuning->fold_of_point);
    for (const auto& s : m.point_names) {
      // Names are joined without separators and each end is a running byte count: "ab" and "c"
      // give "abc" with ends 2 and 3.
      names += s;
      name_ends.push_back(static_cast<long long>(names.size()));
    }
    const auto add = [&](std::string name, block_kind kind, std::size_t count,
                         const void* data) {
      // An empty list gets no block, so on reading a missing block stands for an empty list.
      if (count > 0) list.push_back({std::move(name), kind, count, data});
    };
    const auto add_integers = [&](std::string name,
                                  const std::vector<long long>& v) {
      add(std::move(name), block_kind::integer, v.size(), v.data());
    };
    add("model_values", block_kind::real, r.model_values.size(),
        r.model_values.data());
    add_integers("point_order", point_order);
    add_integers("point_rows", point_rows);
    add_integers("dropped_rows", dropped_rows);
    add_integers("fold_of_point", fold_of_point);
    for (int k = 1; k <= static_cast<int>(m.columns.size()); ++k)
      if (std::string_view{table_values_place(m, k)} == "points") {
        const auto& v = m.columns[static_cast<std::size_t>(k - 1)].table_values;
        add(table_values_block(k), block_kind::real, v.size(), v.data());
      }
    add_integers("row_name_ends", name_ends);
    add("row_names", block_kind::byte, names.size(), names.data());
  }
};

}  // namespace

// Two digits at least, so column 3 gives "table_values_03" and column 12 "table_values_12".
std::string table_values_block(int deck_column) {
  std::string name = "table_values_";
  if (deck_column < 10) name += '0';
  return name + std::to_string(deck_column);
}

// Tells where column k's table values are kept: "none" when it has none, "deck" when scaling the
// deck's values reproduces them exactly, else "points". The writer's choice of blocks and the
// check on reading both rest on these words.
const char* table_values_place(const model& m, int k) {
  if (k < 1 || k > static_cast<int>(m.columns.size())) return "none";
  const model_column& c = m.columns[static_cast<std::size_t>(k - 1)];
  if (c.table_values.empty()) return "none";
  if (k <= static_cast<int>(m.run.deck_columns.size())) {
    const auto& d = m.run.deck_columns[static_cast<std::size_t>(k - 1)].values;
    bool same = d.size() == c.table_values.size();
    for (std::size_t p = 0; same && p < d.size(); ++p) {
      const double u = to_user_units(d[p], c.scale);
      // Compares bits, not numbers, so 0.0 and -0.0 count as different and leaving the block out
      // loses nothing. The conversion must stay the one take_deck_table_values uses.
      same = std::memcmp(&u, &c.table_values[p], sizeof u) == 0;
    }
    if (same) return "deck";
  }
  return "points";
}

// `counts`, when given, receives the name and length of each block written, the form in which
// take_model_points expects them back as `stated`.
points_stamp write_model_points(
    const model& m, const std::function<void(std::string_view)>& put,
    std::map<std::string, std::size_t>* counts) {
  const model_blocks b{m};
  if (counts != nullptr) {
    counts->clear();
    for (const auto& x : b.list) (*counts)[x.name] = x.count;
  }
  return write_points(b.list, put);
}

// First the file's blocks and the stated counts are matched in both directions, then each block is
// checked for type, length and range as it is copied. A throw midway leaves the model partly
// filled.
void take_model_points(model& m, const points_view& file,
                       const std::map<std::string, std::size_t>& stated,
                       const std::vector<std::string>& places,
                       const std::string& json_file) {
  const auto bad = [&](const std::string& what) {
    throw input_error{file.shown() + ": " + what};
  };
  const auto disagree = [&](const std::string& what) {
    throw input_error{json_file + ": \"points\": " + what + " (" +
                      file.shown() +
                      "; one of the two is damaged, or they are of different "
                      "runs)"};
  };
  kerun2::run_result& r = m.run;
  // The header against model.json: the same blocks of the same counts.
  for (const auto& b : file.blocks()) {
    const auto s = stated.find(b.name);
    if (s == stated.end())
      disagree("no block \"" + b.name + "\", which the points file holds");
    if (s->second != b.count)
      disagree("block \"" + b.name + "\" of " + std::to_string(s->second) +
               " values, where the points file holds " +
               std::to_string(b.count));
  }
  for (const auto& [name, count] : stated)
    if (file.find(name) == nullptr)
      disagree("block \"" + name + "\", which the points file lacks");

  const auto n = static_cast<std::size_t>(r.n);
  const auto block = [&](const char* name, block_kind kind,
                         std::size_t want) -> const points_view::block* {
    // A block that is absent gives nullptr and is no fault here; callers that need it check for
    // that themselves. A `want` of 0 accepts any length.
    const points_view::block* b = file.find(name);
    if (b == nullptr) return nullptr;
    if (b->kind != kind)
      bad(std::string{"block \""} + name + "\": values of another type");
    if (want != 0 && b->count != want)
      disagree(std::string{"block \""} + name + "\" of " +
               std::to_string(b->count) + " values, where the counts make " +
               std::to_string(want));
    return b;
  };
  // Integers within lo..hi into `out`.
  const auto integers = [&](const char* name, std::size_t want, long long lo,
                            long long hi, auto& out) {
    const points_view::block* b = block(name, block_kind::integer, want);
    if (b == nullptr) return;
    out.clear();
    for (const long long v : file.integers(*b)) {
      // The range is tested on the wide value, before the cast to the narrower element type could
      // change it.
      if (v < lo || v > hi)
        bad(std::string{"block \""} + name + "\": " + std::to_string(v) +
            " is not within " + std::to_string(lo) + ".." + std::to_string(hi));
      out.push_back(static_cast<std::remove_reference_t<decltype(out[0])>>(v));
    }
  };
  const bool ran = r.status == kerun2::run_status::model;
  if (ran && file.find("point_order") == nullptr)
    disagree("no block \"point_order\" (a run with a model has one)");
  integers("point_order", n, 1, r.n, r.point_order);
  {
    // With n values, all within 1..n and none twice, the order is a permutation, so each point
    // gets exactly one sample below.
    std::vector<bool> seen(n + 1, false);
    for (const int p : r.point_order) {
      if (seen[static_cast<std::size_t>(p)])
        bad("block \"point_order\": point " + std::to_string(p) + " twice");
      seen[static_cast<std::size_t>(p)] = true;
    }
  }
  // The samples follow from the point order, as the engine deals them.
  r.sample.clear();
  if (!r.point_order.empty()) {
    r.sample.assign(n, kerun2::sample_kind::examination);
    for (int q = 1; q <= r.n; ++q) {
      // q is the place in the order and p the point's 0-based index in the deck. With na = 6, nb =
      // 3 and n = 10, places 1 to 6 are training, 7 to 9 checking and 10 examination.
      const auto p = static_cast<std::size_t>(r.point_order[q - 1] - 1);
      r.sample[p] = q <= r.na          ? kerun2::sample_kind::training
                    : q <= r.na + r.nb ? kerun2::sample_kind::checking
                                       : kerun2::sample_kind::examination;
    }
  }
  constexpr long long max_row = static_cast<long long>(max_cells) + 1;
  integers("point_rows", n, 1, max_row, m.point_rows);
  // The model has no count of its own for dropped rows, so 0 leaves the length to the comparison
  // with `stated`.
  integers("dropped_rows", 0, 1, max_row, m.dropped_rows);
  // Folds cover the training and checking points, hence na + nb values rather than n.
  if (m.tuning && !m.series)
    integers("fold_of_point",
             static_cast<std::size_t>(r.na) + static_cast<std::size_t>(r.nb), 1,
             m.tuning->folds, m.tuning->fold_of_point);
  else if (file.find("fold_of_point") != nullptr)
    disagree(
        "block \"fold_of_point\" in a run that was not tuned or is a series");
  if (const auto* b = block("model_values", block_kind::real, n))
    r.model_values = file.reals(*b);
  m.point_names.clear();
  if (const auto* ends = block("row_name_ends", block_kind::integer, n)) {
    const points_view::block* text = block("row_names", block_kind::byte, 0);
    // When all row names are empty the writer makes ends but no "row_names" block, so missing text
    // is read as empty.
    const std::string_view all =
        text != nullptr ? file.bytes(*text) : std::string_view{};
    long long at = 0;
    for (const long long e : file.integers(*ends)) {
      // Ends may repeat but not fall: over "abcde", the ends 2, 2, 5 give "ab", an empty name and
      // "cde".
      if (e < at || e > static_cast<long long>(all.size()))
        bad("block \"row_name_ends\": " + std::to_string(e) +
            " is not an end of a name in \"row_names\"");
      m.point_names.emplace_back(all.substr(static_cast<std::size_t>(at),
                                            static_cast<std::size_t>(e - at)));
      at = e;
    }
    if (at != static_cast<long long>(all.size()))
      bad("block \"row_names\" holds bytes past the last name");
  } else if (file.find("row_names") != nullptr) {
    disagree("block \"row_names\" without \"row_name_ends\"");
  }
  for (std::size_t k = 0; k < m.columns.size() && k < places.size(); ++k) {
    const std::string name = table_values_block(static_cast<int>(k + 1));
    const points_view::block* b = block(name.c_str(), block_kind::real, n);
    // The block must be there exactly when model.json places the column's values in "points";
    // either mismatch is refused.
    if ((b != nullptr) != (places[k] == "points"))
      disagree("block \"" + name + "\" " +
               (b != nullptr ? "where \"table_values\" is not \"points\""
                             : "missing where \"table_values\" is \"points\""));
    if (b != nullptr) {
      m.columns[k].table_values = file.reals(*b);
      for (const double v : m.columns[k].table_values)
        if (!std::isfinite(v))
          bad("block \"" + name + "\": a value that is not finite");
    }
  }
}

// Fills the values of r.deck_columns from the deck text. The columns with their names, deck_mp1
// and n must already be set, as they decide how much is read and what it is compared with.
void read_deck_values(model& m, std::string_view ftn2, const std::string& shown,
                      const std::string& json_file) {
  kerun2::run_result& r = m.run;
  // Fortran formats of the deck's lines: five integers of width 5, ten numbers of width 6 to a
  // line, and a name in five pieces of four characters.
  static const kerun2::line_description head{"(5I5)"};
  static const kerun2::line_description values{"(10G6.0)"};
  static const kerun2::line_description name{"(5A4)"};
  kerun2::memory_input in{ftn2, shown};
  const auto differs = [&](const std::string& what) {
    throw input_error{json_file + ": not the model of the deck " + shown +
                      " (" + what + ")"};
  };
  try {
    int counts[5] = {};
    {
      kerun2::input_statement s{in, head};
      for (int& c : counts) s.get(c);
      s.finish();
    }
    // Checked before any column is read, since a different n would shift every later line. The
    // other three counts are read but not compared.
    if (counts[0] != r.deck_mp1 || counts[1] != r.n)
      differs("its counts are " + std::to_string(counts[0]) + " columns of " +
              std::to_string(counts[1]) + " points, where \"counts\" are " +
              std::to_string(r.deck_mp1) + " of " + std::to_string(r.n));
    for (auto& dc : r.deck_columns) {
      dc.values.resize(static_cast<std::size_t>(r.n));
      {
        kerun2::input_statement s{in, values};
        for (double& v : dc.values) s.get(v);
        s.finish();
      }
      char text[kerun2::name_length];
      {
        kerun2::input_statement s{in, name};
        // The pieces land at offsets 0, 4, 8, 12 and 16, and the comparison below covers the whole
        // field, trailing blanks included.
        for (int piece = 0; piece < 5; ++piece) s.get(text + 4 * piece, 4);
        s.finish();
      }
      if (std::string_view{text, sizeof text} != dc.name)
        differs("line " + std::to_string(in.line_number()) +
                " names a column otherwise than \"deck_name\"");
    }
  } catch (const kerun2::fatal_error& e) {
    // The engine's read errors are turned into the input_error that callers of the model code
    // expect, with the message kept.
    throw input_error{std::string{e.what()}};
  }
  for (const auto& dc : r.deck_columns)
    for (const double v : dc.values)
      if (!std::isfinite(v))
        throw input_error{shown + ": a value that is not finite"};
}

// Must run after read_deck_values, whose numbers it copies and scales: a deck value of 1.5 with
// scale 2 becomes 150. Columns with another place keep what they have.
void take_deck_table_values(model& m, const std::vector<std::string>& places) {
  const kerun2::run_result& r = m.run;
  for (std::size_t k = 0; k < r.deck_columns.size(); ++k)
    if (k < places.size() && k < m.columns.size() && places[k] == "deck") {
      model_column& c = m.columns[k];
      c.table_values = r.deck_columns[k].values;
      for (double& v : c.table_values) v = to_user_units(v, c.scale);
    }
}

}  // namespace gmdh
