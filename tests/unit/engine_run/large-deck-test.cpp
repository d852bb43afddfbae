// Decks beyond the package's tables: accepted with the deck fields' limits
// (and turned away with the package's, naming its bound), and the same bytes
// and the same bits of every number for every thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine_entry.h"
#include "engine_error.h"
#include "model_output.h"
#include "pair_lanes.h"

namespace {

using kerun2::run_options;

// A deck of n points and mp1 variables from a fixed generator: arguments in
// [0, 10) with three decimals, the output a second-degree law of three of
// them with some noise.
std::string make_deck(int mp1, int n, int na, int nb, int design,
                      int criterion) {
  char line[128];
  std::snprintf(line, sizeof line, "%5d%5d%5d%5d%5d%-55s\r\n", mp1, n, na, nb,
                6, "large deck");
  std::string deck = line;
  std::uint64_t seed = 0x2545F4914F6CDD1Dull;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(seed >> 11) / 9007199254740992.0;
  };
  std::vector<double> a(static_cast<std::size_t>(n));
  std::vector<double> b(a.size());
  std::vector<double> c(a.size());
  for (int k = 1; k <= mp1; ++k) {
    for (int p = 0; p < n; ++p) {
      double v = 0.0;
      if (k < mp1) {
        v = std::floor(next() * 10000.0) / 1000.0;
        if (k <= 3) {
          (k == 1 ? a : k == 2 ? b : c)[static_cast<std::size_t>(p)] = v;
        }
      } else {
        const auto q = static_cast<std::size_t>(p);
        v = 1.0 + 0.3 * a[q] - 0.02 * a[q] * b[q] + 0.05 * c[q] * c[q] +
            0.2 * (next() - 0.5);
      }
      std::snprintf(line, sizeof line, "%6.3f", v);
      deck += line;
      if (p % 10 == 9 || p == n - 1) {
        deck += "\r\n";
      }
    }
    std::snprintf(line, sizeof line, "X%-19d\r\n", k);
    deck += line;
  }
  std::snprintf(line, sizeof line, " 0 1%2d 0 0 0%2d 1 0 0\r\n", design,
                criterion);
  return deck + line;
}

// Every number of a run's result as it is held: the doubles by their bit
// patterns, so that a difference the printed digits round away shows.
std::string result_bits(const kerun2::run_result& r) {
  std::string text;
  const auto add = [&text](double v) {
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    char hex[24];
    std::snprintf(hex, sizeof hex, "%016llx ",
                  static_cast<unsigned long long>(b));
    text += hex;
  };
  const auto add_int = [&text](long long v) {
    text += std::to_string(v) + " ";
  };
  add_int(static_cast<int>(r.status));
  add_int(r.kept_mp1);
  add_int(r.kept_rows);
  add_int(static_cast<int>(r.stop));
  add_int(r.stop_best_var);
  add_int(r.best_var);
  add_int(r.model_variable);
  text += "\nranges ";
  for (const kerun2::variable_range& v : r.ranges) {
    add(v.maximum);
    add(v.minimum);
    add(v.range);
  }
  text += "\norder ";
  for (const int q : r.point_order) add_int(q);
  for (const kerun2::selection_row& row : r.rows) {
    text += "\nrow ";
    add(row.best_criterion);
    for (const kerun2::row_description& d : row.variables) {
      text += "\n  ";
      add_int(d.partner);
      for (const double c : d.fitted) add(c);
      for (const double c : d.printed) add(c);
      add(d.rms_error);
      add(d.criterion);
    }
  }
  for (const std::vector<double>& outputs : r.last_row_outputs) {
    text += "\noutputs ";
    for (const double v : outputs) add(v);
  }
  text += "\nmodel ";
  for (const double v : r.model_values) add(v);
  return text;
}

struct outcome {
  std::string ftn6;
  std::string ftn3;
  std::string fatal;
  std::string bits;  // result_bits of the run's result
};

outcome run(const std::string& deck, const run_options& options) {
  outcome o;
  try {
    o.bits = result_bits(kerun2::run_deck_bytes(deck, o.ftn6, o.ftn3, options));
  } catch (const kerun2::fatal_error& e) {
    o.fatal = e.what();
  }
  return o;
}

TEST(LargeDecks, EveryThreadCountWritesTheSameBytes) {
  // 2400 points, 31 arguments: rows large enough for the workers.
  for (const int design : {0, 1}) {
    for (const int criterion : {1, 8}) {
      const std::string deck =
          make_deck(32, 2400, 1000, 900, design, criterion);
      run_options options;
      options.limits = kerun2::deck_field_limits;
      options.threads = 1;
      const outcome one = run(deck, options);
      ASSERT_TRUE(one.fatal.empty()) << one.fatal;
      ASSERT_GT(one.ftn3.size(), 0u);
      ASSERT_GT(one.bits.size(), 0u);
      for (const int threads : {2, 7}) {
        options.threads = threads;
        const outcome more = run(deck, options);
        EXPECT_EQ(more.fatal, one.fatal) << threads;
        EXPECT_TRUE(more.ftn6 == one.ftn6)
            << threads << " threads, design " << design << " criterion "
            << criterion;
        EXPECT_TRUE(more.ftn3 == one.ftn3) << threads << " threads";
        // The numbers themselves, beyond the digits the files print.
        EXPECT_TRUE(more.bits == one.bits)
            << threads << " threads, design " << design << " criterion "
            << criterion;
      }
    }
  }
}

// A run's files and result, in memory.
struct memory_run {
  std::string ftn6;
  std::string ftn3;
  kerun2::run_result result;
};

memory_run run_in_memory(const std::string& deck, const run_options& options) {
  memory_run m;
  m.result = kerun2::run_deck_bytes(deck, m.ftn6, m.ftn3, options);
  return m;
}

// The lanes on this thread, on 4 workers, and the scalar procedures, each
// with `options` (one thread): each writes `ftn6`, and all the same bits.
void expect_every_path_writes(const std::string& deck, run_options options,
                              const std::string& ftn6) {
  const outcome lanes = run(deck, options);
  ASSERT_TRUE(lanes.fatal.empty()) << lanes.fatal;
  EXPECT_TRUE(lanes.ftn6 == ftn6);
  options.threads = 4;
  const outcome workers = run(deck, options);
  EXPECT_TRUE(workers.ftn6 == lanes.ftn6);
  EXPECT_TRUE(workers.bits == lanes.bits);
  kerun2::pair_lanes_enable(false);
  options.threads = 1;
  const outcome scalar = run(deck, options);
  kerun2::pair_lanes_enable(true);
  EXPECT_TRUE(scalar.ftn6 == lanes.ftn6);
  EXPECT_TRUE(scalar.bits == lanes.bits);
}

// Rules other than the package's, given through the options: every path of
// the rows (the scalar procedures, the lanes on this thread and on the
// workers) fits with the tolerance given and stops at the margin given, so
// they agree with each other and not with the defaults.
TEST(LargeDecks, EveryPathKeepsTheRulesGiven) {
  // 2400 points, 31 arguments: rows large enough for the workers;
  // criterion 1, a correlation (at most 1).
  const std::string deck = make_deck(32, 2400, 1000, 900, 0, 1);
  run_options options;
  options.limits = kerun2::deck_field_limits;
  const kerun2::run_result defaults = run_in_memory(deck, options).result;
  ASSERT_GT(defaults.rows.size(), 2u);
  ASSERT_GT(defaults.rows[0].best_criterion, 0.75);
  options.rules.tolerance = 0.5f;
  options.rules.stop_margin = 0.25f;
  const memory_run run_given = run_in_memory(deck, options);
  const kerun2::run_result& given = run_given.result;
  // Row 2 cannot better row 1's best by more than 0.25.
  EXPECT_EQ(given.rows.size(), 2u);
  EXPECT_EQ(given.kept_rows, 1);
  EXPECT_EQ(given.stop, kerun2::stop_reason::margin);
  EXPECT_EQ(given.rules.stop_margin, 0.25f);
  EXPECT_EQ(given.rules.tolerance, 0.5f);
  // The fits of row 1 with the tolerance given.
  EXPECT_FALSE(given.rows[0].best_criterion == defaults.rows[0].best_criterion);
  expect_every_path_writes(deck, options, run_given.ftn6);
}

// A ridge term given through the options: every path of the rows (the
// scalar procedures, the lanes on this thread and the refits on the
// workers) fits with it to the same bits; the result records it; the pairs
// that keep their partner have smaller coefficients of their terms than
// without it; and the model evaluated from the result alone gives the
// engine's outputs at every deck point, bit for bit.
TEST(LargeDecks, EveryPathFitsWithTheRidgeGiven) {
  const std::string deck = make_deck(32, 2400, 1000, 900, 0, 1);
  run_options options;
  options.limits = kerun2::deck_field_limits;
  const memory_run run_defaults = run_in_memory(deck, options);
  const kerun2::run_result& defaults = run_defaults.result;
  options.rules.ridge = 0.75f;
  const memory_run run_given = run_in_memory(deck, options);
  const kerun2::run_result& given = run_given.result;
  EXPECT_EQ(given.rules.ridge, 0.75f);
  EXPECT_EQ(defaults.rules.ridge, 0.0f);
  ASSERT_TRUE(given.has_model());
  ASSERT_FALSE(given.rows[0].variables.empty());
  int same_partner = 0;
  for (std::size_t i = 0; i < given.rows[0].variables.size(); ++i) {
    const kerun2::row_description& a = defaults.rows[0].variables[i];
    const kerun2::row_description& b = given.rows[0].variables[i];
    if (a.partner == 0 || a.partner != b.partner) {
      continue;
    }
    ++same_partner;
    double plain = 0.0;
    double ridged = 0.0;
    for (int k = 1; k < given.l; ++k) {
      plain += a.fitted[static_cast<std::size_t>(k)] *
               a.fitted[static_cast<std::size_t>(k)];
      ridged += b.fitted[static_cast<std::size_t>(k)] *
                b.fitted[static_cast<std::size_t>(k)];
    }
    EXPECT_LT(ridged, plain) << "variable " << i + 1;
  }
  EXPECT_GT(same_partner, 0);
  const std::size_t columns = static_cast<std::size_t>(given.deck_mp1 - 1);
  std::vector<double> values(columns);
  for (int p = 0; p < given.n; ++p) {
    for (std::size_t k = 0; k < columns; ++k) {
      values[k] = given.deck_columns[k].values[static_cast<std::size_t>(p)];
    }
    const double replayed = kerun2::model_output(given, values);
    const double held = given.model_values[static_cast<std::size_t>(p)];
    ASSERT_EQ(std::memcmp(&replayed, &held, sizeof held), 0) << "point " << p;
  }
  EXPECT_FALSE(run_given.ftn6 == run_defaults.ftn6);
  expect_every_path_writes(deck, options, run_given.ftn6);
}

// The deck's lines, split at the line ends.
std::vector<std::string> deck_lines(const std::string& deck) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < deck.size();) {
    const std::size_t end = deck.find("\r\n", at);
    lines.push_back(deck.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines, std::size_t count) {
  std::string deck;
  for (std::size_t k = 0; k < count && k < lines.size(); ++k) {
    deck += lines[k] + "\r\n";
  }
  return deck;
}

TEST(LargeDecks, TheFirstBadLineOfAColumnIsReportedForEveryThreadCount) {
  // 2400 points: 240 value lines a column, then its name; column k's value
  // line j is deck line 1 + 241 (k - 1) + j.  Workers read a column's lines
  // a hundred at a time: faults placed in its second and third hundred.
  const std::vector<std::string> lines =
      deck_lines(make_deck(32, 2400, 1000, 900, 0, 8));
  const auto line_of = [](int k, int j) { return 1 + 241 * (k - 1) + j; };
  struct fault {
    int column;
    int line;
    int field;  // 1..10; 0 cuts the deck after this line instead
  };
  struct deck_case {
    const char* what;
    std::vector<fault> faults;
    std::string message;
  };
  const std::vector<deck_case> cases = {
      {"one bad field in the last chunk",
       {{3, 215, 4}},
       "ftn2 line 698, columns 19-24 \"12A   \": not a number"},
      {"bad fields in two chunks: the earlier line",
       {{3, 215, 2}, {3, 150, 7}},
       "ftn2 line 633, columns 37-42 \"12A   \": not a number"},
      {"bad fields in two columns: the earlier column",
       {{4, 5, 1}, {3, 240, 10}},
       "ftn2 line 723, columns 55-60 \"12A   \": not a number"},
      {"the deck ends within a chunk",
       {{5, 150, 0}},
       "ftn2 line 1116: end of file"},
      {"the deck ends where a chunk starts",
       {{5, 200, 0}},
       "ftn2 line 1166: end of file"},
  };
  for (const deck_case& c : cases) {
    std::vector<std::string> edited = lines;
    std::size_t count = edited.size();
    for (const fault& f : c.faults) {
      const auto at = static_cast<std::size_t>(line_of(f.column, f.line) - 1);
      if (f.field == 0) {
        count = at + 1;
      } else {
        edited[at].replace(static_cast<std::size_t>(6 * (f.field - 1)), 6,
                           "12A   ");
      }
    }
    const std::string deck = joined(edited, count);
    run_options options;
    options.limits = kerun2::deck_field_limits;
    options.threads = 1;
    const outcome one = run(deck, options);
    EXPECT_EQ(one.fatal, c.message) << c.what;
    options.threads = 7;
    const outcome seven = run(deck, options);
    EXPECT_EQ(seven.fatal, c.message) << c.what;
    EXPECT_TRUE(seven.ftn6 == one.ftn6) << c.what;
    EXPECT_TRUE(seven.ftn3 == one.ftn3) << c.what;
  }
}

// Bytes a sink was given, piece by piece; with `fail_at`, the write of that
// piece (1-based) throws instead.
struct pieces_sink : kerun2::byte_sink {
  explicit pieces_sink(std::size_t fail = 0) : fail_at{fail} {}
  void write(std::string_view bytes) override {
    if (pieces.size() + 1 == fail_at) {
      throw std::runtime_error{"sink full"};
    }
    pieces.emplace_back(bytes);
  }
  std::string joined() const {
    std::string all;
    for (const std::string& p : pieces) {
      all += p;
    }
    return all;
  }
  std::size_t fail_at;
  std::vector<std::string> pieces;
};

TEST(LargeDecks, AStreamedRunHandsOnItsFilesInPieces) {
  const std::string deck = make_deck(32, 2400, 1000, 900, 0, 8);
  // The same deck with a bad field in column 3's value line 215 (deck line
  // 698): the run ends there, the listing of two columns written.
  std::string bad = deck;
  const std::size_t line_698 = [&] {
    std::size_t at = 0;
    for (int k = 1; k < 698; ++k) {
      at = bad.find("\r\n", at) + 2;
    }
    return at;
  }();
  bad.replace(line_698 + 18, 6, "12A   ");
  for (const std::string* d : {&deck, static_cast<const std::string*>(&bad)}) {
    for (const int threads : {1, 7}) {
      run_options options;
      options.limits = kerun2::deck_field_limits;
      options.threads = threads;
      const outcome whole = run(*d, options);
      pieces_sink ftn6;
      pieces_sink ftn3;
      std::string fatal;
      try {
        kerun2::run_deck_streamed(*d, ftn6, ftn3, options);
      } catch (const kerun2::fatal_error& e) {
        fatal = e.what();
      }
      EXPECT_EQ(fatal, whole.fatal);
      EXPECT_TRUE(ftn6.joined() == whole.ftn6) << threads;
      EXPECT_TRUE(ftn3.joined() == whole.ftn3) << threads;
      // Pieces of 64 KiB and the line that reached it (the report of the
      // bad deck stops before its first 64 KiB).
      EXPECT_GT(ftn6.pieces.size(), d == &deck ? 4u : 0u);
      for (const std::string& p : ftn6.pieces) {
        EXPECT_LE(p.size(), 65536u + 200u);
      }
    }
  }
  EXPECT_EQ(run(bad, {kerun2::deck_field_limits, 1, {}}).fatal,
            "ftn2 line 698, columns 19-24 \"12A   \": not a number");

  // A sink that fails ends the run with its exception, having taken the
  // pieces before.
  pieces_sink full{3};
  pieces_sink records;
  EXPECT_THROW(kerun2::run_deck_streamed(deck, full, records,
                                         {kerun2::deck_field_limits, 7, {}}),
               std::runtime_error);
  ASSERT_EQ(full.pieces.size(), 2u);
  EXPECT_EQ(full.joined(),
            run(deck, {kerun2::deck_field_limits, 1, {}})
                .ftn6.substr(0, full.pieces[0].size() + full.pieces[1].size()));
}

TEST(LargeDecks, TheLimitsInForceDecide) {
  // 201 points of 15 variables: beyond N <= 200 and N*(m+1) <= 3000.
  const std::string deck = make_deck(15, 201, 100, 80, 0, 8);
  const outcome fixed = run(deck, run_options{});
  EXPECT_NE(fixed.fatal.find("200"), std::string::npos) << fixed.fatal;
  run_options wide;
  wide.limits = kerun2::deck_field_limits;
  const outcome accepted = run(deck, wide);
  EXPECT_TRUE(accepted.fatal.empty()) << accepted.fatal;
  EXPECT_GT(accepted.ftn3.size(), 0u);
  // The deck fields' limit on the variables: 65 of them.
  const outcome too_many = run(make_deck(65, 300, 100, 100, 0, 8), wide);
  EXPECT_NE(too_many.fatal.find("64"), std::string::npos) << too_many.fatal;
}

}  // namespace
