// The engine as a library: the in-memory and the directory entry against the
// program cases, the run result against the report, and the model evaluated
// from the result alone against the engine's own listing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "cp866.h"
#include "dos_file.h"
#include "engine_entry.h"
#include "engine_error.h"
#include "engine_files.h"
#include "field_notation.h"
#include "isa.h"
#include "model_block.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using kerun2::run_result;
using kerun2::run_status;

std::string slurp(const fs::path& p) {
  std::ifstream in{p, std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, {}};
}

struct program_case {
  std::string name;
  std::string deck;
  std::string ftn6;
  std::string ftn3;
  int status{0};
};

std::vector<program_case> program_cases() {
  std::vector<program_case> cases;
  for (const auto& e : fs::directory_iterator{CASES_DIR}) {
    const fs::path deck = e.path() / "input" / "ftn2";
    if (!fs::exists(deck)) {
      continue;
    }
    program_case c;
    c.name = e.path().filename().string();
    c.deck = slurp(deck);
    c.ftn6 = slurp(e.path() / "expected" / "ftn6");
    c.ftn3 = slurp(e.path() / "expected" / "ftn3");
    if (fs::exists(e.path() / "expected.status")) {
      c.status = std::stoi(slurp(e.path() / "expected.status"));
    }
    cases.push_back(c);
  }
  std::sort(cases.begin(), cases.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return cases;
}

struct memory_run {
  int status{-1};
  std::string message;
  std::string ftn6;
  std::string ftn3;
  run_result result;
};

memory_run run_in_memory(const std::string& deck) {
  memory_run m;
  try {
    m.result = kerun2::run_deck_bytes(deck, m.ftn6, m.ftn3);
    m.status = m.result.status == run_status::model ? 0 : kerun2::exit_no_model;
  } catch (const kerun2::fatal_error& e) {
    m.status = e.status();
    m.message = e.what();
  } catch (const dosfile::io_error& e) {
    m.status = kerun2::exit_io_error;
    m.message = e.what();
  }
  return m;
}

// The deck with L (line 1, columns 21-25) and im(3) (the last line, the
// index line, columns 5-6) replaced.
std::string with_options(std::string deck, int l, int im3) {
  const std::string l_field = "    " + std::to_string(l);
  deck.replace(20, 5, l_field.substr(l_field.size() - 5));
  std::size_t end = deck.size();
  while (end > 0 && (deck[end - 1] == '\n' || deck[end - 1] == '\r')) {
    --end;
  }
  const std::size_t start = deck.rfind('\n', end - 1) + 1;
  deck.replace(start + 4, 2, " " + std::to_string(im3));
  return deck;
}

// The deck values of point p (0-based), every deck column.
std::vector<double> point_values(const run_result& r, int p) {
  std::vector<double> v;
  for (const auto& c : r.deck_columns) {
    v.push_back(c.values[static_cast<std::size_t>(p)]);
  }
  return v;
}

// The listing block of variable i as the model listing writes it.
std::string listing_block(int i, const std::vector<double>& values) {
  static const kerun2::line_description block{"(3X,'I=',I3,/,(1X,10G12.5))"};
  kerun2::string_output out;
  kerun2::write_statement(out, block, i, std::span<const double>{values});
  return out.text;
}

bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same_value(double a, double b) {
  return same_bits(a, b) || (std::isnan(a) && std::isnan(b));
}

}  // namespace

// The in-memory run writes what the program writes, byte for byte, and ends
// with the program's status.
TEST(EngineEntry, memory_run_gives_the_program_cases_bytes) {
  const auto cases = program_cases();
  ASSERT_GE(cases.size(), 20u);
  for (const auto& c : cases) {
    const memory_run m = run_in_memory(c.deck);
    EXPECT_EQ(m.status, c.status) << c.name << ": " << m.message;
    EXPECT_EQ(m.ftn6, c.ftn6) << c.name;
    EXPECT_EQ(m.ftn3, c.ftn3) << c.name;
  }
}

// Bytes a sink was given, piece by piece.
struct pieces_sink : kerun2::byte_sink {
  void write(std::string_view bytes) override { pieces.emplace_back(bytes); }
  std::string joined() const {
    std::string all;
    for (const std::string& p : pieces) {
      all += p;
    }
    return all;
  }
  std::vector<std::string> pieces;
};

// The streamed run, its deck handed over, gives the sinks what the program
// writes, fatal ends included.
TEST(EngineEntry, streamed_run_gives_the_program_cases_bytes) {
  for (const auto& c : program_cases()) {
    pieces_sink ftn6;
    pieces_sink ftn3;
    int status = -1;
    try {
      const run_result r = kerun2::run_deck_streamed(c.deck, ftn6, ftn3);
      status = r.status == run_status::model ? 0 : kerun2::exit_no_model;
    } catch (const kerun2::fatal_error& e) {
      status = e.status();
    } catch (const dosfile::io_error&) {
      status = kerun2::exit_io_error;
    }
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(ftn6.joined(), c.ftn6) << c.name;
    EXPECT_EQ(ftn3.joined(), c.ftn3) << c.name;
  }
}

// The directory entry: files of another directory, names matched ignoring
// case, nothing on standard output, the current directory untouched.
TEST(EngineEntry, directory_run_writes_the_files_there_and_nothing_else) {
  const auto cases = program_cases();
  const auto it = std::find_if(cases.begin(), cases.end(), [](const auto& c) {
    return c.name == "const_middle_n25";
  });
  ASSERT_NE(it, cases.end());
  testing_support::scratch_dir dir;
  dir.write("FTN2", it->deck);
  const fs::path here = fs::current_path();
  testing::internal::CaptureStdout();
  const run_result r = kerun2::run_deck_in(dir.path());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(fs::current_path(), here);
  EXPECT_EQ(r.status, run_status::model);
  EXPECT_EQ(dir.read("ftn6"), it->ftn6);
  EXPECT_EQ(dir.read("ftn3"), it->ftn3);

  // A second run finds its output files there (as FTN6 would be too).
  try {
    kerun2::run_deck_in(dir.path());
    ADD_FAILURE() << "second run into the same files";
  } catch (const dosfile::io_error& e) {
    EXPECT_STREQ(e.what(), "ftn3: file exists (ftn3)");
  }
  testing_support::scratch_dir empty;
  try {
    kerun2::run_deck_in(empty.path());
    ADD_FAILURE() << "run without a deck";
  } catch (const dosfile::io_error& e) {
    EXPECT_STREQ(e.what(), "ftn2: no such file or directory");
  }
}

// What the result says about the deck and the preparation, on the deck with
// a constant third column of five.
TEST(EngineEntry, result_describes_the_deck_and_its_preparation) {
  const auto cases = program_cases();
  const auto it = std::find_if(cases.begin(), cases.end(), [](const auto& c) {
    return c.name == "const_middle_n25";
  });
  ASSERT_NE(it, cases.end());
  const memory_run m = run_in_memory(it->deck);
  const run_result& r = m.result;
  ASSERT_EQ(r.status, run_status::model);
  EXPECT_EQ(r.deck_mp1, 5);
  EXPECT_EQ(r.kept_mp1, 4);
  EXPECT_EQ(r.n, 25);
  EXPECT_EQ(r.kept_columns, (std::vector<int>{1, 2, 4, 5}));
  EXPECT_EQ(r.dropped_columns, (std::vector<int>{3}));
  ASSERT_EQ(r.deck_columns.size(), 5u);
  EXPECT_EQ(r.deck_columns[2].kept_index, 0);
  EXPECT_EQ(r.deck_columns[3].kept_index, 3);
  EXPECT_EQ(r.title.size(), 55u);
  EXPECT_EQ(r.deck_columns[0].name.size(), 20u);

  // The range table of the report, from the result's values.
  static const kerun2::line_description range_line{"(2(4X,G13.6),5A4)"};
  for (int k = 1; k <= r.kept_mp1; ++k) {
    const auto& range = r.ranges[static_cast<std::size_t>(k - 1)];
    const auto& column = r.deck_columns[static_cast<std::size_t>(
        r.kept_columns[static_cast<std::size_t>(k - 1)] - 1)];
    kerun2::string_output line;
    kerun2::write_statement(line, range_line, range.maximum, range.minimum,
                            kerun2::text_pieces{column.name, 4});
    EXPECT_NE(m.ftn6.find(line.text), std::string::npos) << k;
    EXPECT_EQ(range.range, range.maximum - range.minimum);
  }

  // point_order is a permutation; the samples have NA, NB and NC points,
  // each deck point in the sample of its working position.
  std::vector<int> sorted = r.point_order;
  std::sort(sorted.begin(), sorted.end());
  for (int p = 1; p <= r.n; ++p) {
    EXPECT_EQ(sorted[static_cast<std::size_t>(p - 1)], p);
  }
  const auto count = [&](kerun2::sample_kind s) {
    return std::count(r.sample.begin(), r.sample.end(), s);
  };
  EXPECT_EQ(count(kerun2::sample_kind::training), r.na);
  EXPECT_EQ(count(kerun2::sample_kind::checking), r.nb);
  EXPECT_EQ(count(kerun2::sample_kind::examination), r.n - r.na - r.nb);
  EXPECT_EQ(r.sample[static_cast<std::size_t>(r.point_order[0] - 1)],
            kerun2::sample_kind::training);
}

// The rows: R kept of those that ran, the stop reason, and every listed
// model line of the table of models from the result's printed values.
TEST(EngineEntry, result_rows_match_the_table_of_models) {
  static const kerun2::line_description model_line{"(2I4,8G14.5)"};
  static const kerun2::line_description row_line{
      dosfile::to_cp866("(' РЯД',I3)")};
  int seen_stop[4] = {0, 0, 0, 0};
  for (const auto& c : program_cases()) {
    const memory_run m = run_in_memory(c.deck);
    if (m.status != 0) {
      continue;
    }
    const run_result& r = m.result;
    ASSERT_EQ(r.kept_rows + 1, static_cast<int>(r.rows.size())) << c.name;
    ++seen_stop[static_cast<int>(r.stop)];
    // " РЯД" r for every kept row, none for the row that stopped.
    for (int row = 1; row <= r.kept_rows + 1; ++row) {
      kerun2::string_output line;
      kerun2::write_statement(line, row_line, row);
      EXPECT_EQ(m.ftn6.find(line.text) != std::string::npos, row <= r.kept_rows)
          << c.name << " row " << row;
    }
    for (int row = 1; row <= r.kept_rows; ++row) {
      const auto& vars = r.rows[static_cast<std::size_t>(row - 1)].variables;
      ASSERT_EQ(static_cast<int>(vars.size()), r.kept_mp1 - 1) << c.name;
      for (std::size_t i = 0; i < vars.size(); ++i) {
        const auto& v = vars[i];
        EXPECT_EQ(static_cast<int>(v.fitted.size()), r.l + 1);
        if (r.im[8] > 0) {
          continue;  // im(9) <= 0 lists every description
        }
        std::vector<double> printed{v.printed.begin(), v.printed.end()};
        printed.push_back(v.rms_error);
        kerun2::string_output line;
        kerun2::write_statement(line, model_line, static_cast<int>(i) + 1,
                                v.partner, std::span<const double>{printed},
                                v.criterion);
        EXPECT_NE(m.ftn6.find(line.text), std::string::npos)
            << c.name << " row " << row << " variable " << i + 1;
      }
    }
    if (r.kept_rows >= 1) {
      // The final model: the best criterion of the last kept row, first on
      // ties.
      const auto& vars =
          r.rows[static_cast<std::size_t>(r.kept_rows - 1)].variables;
      int best = 1;
      for (std::size_t i = 0; i < vars.size(); ++i) {
        if (vars[i].criterion >
            vars[static_cast<std::size_t>(best - 1)].criterion) {
          best = static_cast<int>(i) + 1;
        }
      }
      EXPECT_EQ(r.model_variable, best) << c.name;
      EXPECT_EQ(r.model_values,
                r.last_row_outputs[static_cast<std::size_t>(best - 1)]);
    }
  }
  EXPECT_GT(seen_stop[static_cast<int>(kerun2::stop_reason::margin)], 0);
  EXPECT_GT(seen_stop[static_cast<int>(kerun2::stop_reason::row_limit)], 0);
  EXPECT_GT(seen_stop[static_cast<int>(kerun2::stop_reason::overflow)], 0);
}

// Calls use(label, l, im3, run) for every case deck that builds a model,
// run in memory with L = 3..6 and each design option im(3) = 0, 1, 2.
template <class Use>
void each_option_run(const Use& use) {
  for (const auto& c : program_cases()) {
    if (c.status != 0) {
      continue;
    }
    for (int l = 3; l <= 6; ++l) {
      for (int im3 = 0; im3 <= 2; ++im3) {
        const std::string label =
            c.name + " L=" + std::to_string(l) + " im3=" + std::to_string(im3);
        use(label, l, im3, run_in_memory(with_options(c.deck, l, im3)));
      }
    }
  }
}

// model_output from the result alone gives, at every deck point, the value
// that the engine computed there, bit for bit, and the model listing's
// digits: on every case deck that builds a model, with L = 3..6 and each
// design option im(3) = 0, 1, 2.
TEST(EngineEntry, model_output_reproduces_the_listing_at_every_deck_point) {
  int runs = 0;
  int overflows = 0;
  each_option_run([&](const std::string& label, int l, int im3,
                      const memory_run& m) {
    if (m.status != 0) {
      // An overflow that a changed option brings, counted; nothing else.
      EXPECT_EQ(m.status, 3) << label;
      ++overflows;
      return;
    }
    const run_result& r = m.result;
    ASSERT_EQ(r.l, l) << label;
    ASSERT_EQ(r.im[2], im3) << label;
    ++runs;
    const int variables = r.kept_mp1 - 1;
    for (int i = 1; i <= variables; ++i) {
      std::vector<double> replayed;
      for (int p = 0; p < r.n; ++p) {
        replayed.push_back(kerun2::model_output(r, point_values(r, p), i));
        ASSERT_TRUE(same_bits(
            replayed.back(), r.last_row_outputs[static_cast<std::size_t>(i - 1)]
                                               [static_cast<std::size_t>(p)]))
            << label << " variable " << i << " point " << p + 1;
      }
      // The block the listing writes for the variables it lists.
      const int mode = r.im[7];
      const bool listed =
          (mode == 2 || mode == 3 || mode == 4) ? i == r.best_var : true;
      if (listed) {
        EXPECT_NE(m.ftn6.find(listing_block(i, replayed)), std::string::npos)
            << label << " variable " << i;
      }
    }
    if (r.model_variable != 0) {
      EXPECT_TRUE(same_bits(kerun2::model_output(r, point_values(r, 0)),
                            r.model_values[0]))
          << label;
    }
  });
  EXPECT_GT(runs, 100);
  EXPECT_LT(overflows, runs / 10);
}

// No model, no values: model_output says so instead of guessing.
TEST(EngineEntry, model_output_without_a_model_is_nan) {
  run_result none;
  const double values[3] = {1.0, 2.0, 3.0};
  EXPECT_TRUE(std::isnan(kerun2::model_output(none, values)));
  for (const auto& c : program_cases()) {
    if (c.status != 0) {
      continue;
    }
    const memory_run m = run_in_memory(c.deck);
    const run_result& r = m.result;
    // Too few values for the deck's arguments.
    const std::vector<double> short_point(
        static_cast<std::size_t>(r.deck_mp1 - 2), 0.5);
    EXPECT_TRUE(std::isnan(kerun2::model_output(r, short_point, 1))) << c.name;
    break;
  }
}

// The deck's points, then `count` points of random values: in the
// ranges, up to one span and up to two spans outside them, and doubles of
// random bits (NaN, infinities and subnormals among them), in turn.
static std::vector<std::vector<double>> deck_and_random_points(
    const run_result& r, std::size_t count, std::mt19937_64& random) {
  std::vector<std::vector<double>> points;
  for (int p = 0; p < r.n; ++p) {
    points.push_back(point_values(r, p));
  }
  for (std::size_t k = 0; k < count; ++k) {
    std::vector<double> point = point_values(r, 0);
    const double outside = static_cast<double>(k % 4);
    for (std::size_t col = 0; col < point.size(); ++col) {
      const auto& values = r.deck_columns[col].values;
      const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
      const double span = *hi - *lo + 1.0;
      if (k % 4 == 3) {
        const std::uint64_t bits = random();
        std::memcpy(&point[col], &bits, sizeof bits);
      } else {
        point[col] = std::uniform_real_distribution<double>{
            *lo - span * outside, *hi + span * outside}(random);
      }
    }
    points.push_back(point);
  }
  return points;
}

// Calls use(label, r, variable, points) for every variable 0..m of every
// run of each_option_run that builds a model, under each instruction set
// (units two and four at a time), the points those of
// deck_and_random_points(r, count) from the seed.
template <class Use>
void each_variable_at_random_points(std::uint64_t seed, std::size_t count,
                                    const Use& use) {
  std::mt19937_64 random{seed};
  int runs = 0;
  each_option_run([&](const std::string& label, int, int, const memory_run& m) {
    if (m.status != 0) {
      return;
    }
    const run_result& r = m.result;
    ++runs;
    const std::vector<std::vector<double>> points =
        deck_and_random_points(r, count, random);
    for (const kerun2::isa set : kerun2::every_isa) {
      if (!kerun2::isa_available(set)) {
        continue;
      }
      kerun2::set_active_isa(set);
      for (int i = 0; i <= r.kept_mp1 - 1; ++i) {
        use(label + " " + kerun2::isa_name(set) + " variable " +
                std::to_string(i),
            r, i, points);
      }
    }
    kerun2::set_active_isa(kerun2::best_isa());
  });
  EXPECT_GT(runs, 100);
}

// A compiled plan gives model_output's value bit for bit (any NaN for a
// NaN: which operand's payload an addition keeps is the compiler's choice),
// for every variable
// of the last kept row: at the deck points and at random points in and far
// outside the ranges, and at doubles of random bits (NaN, infinities and
// subnormals among them), on every case deck with L = 3..6 and im(3) =
// 0, 1, 2.
TEST(EngineEntry, model_plan_gives_model_output_bit_for_bit) {
  each_variable_at_random_points(
      20240611, 200,
      [](const std::string& label, const run_result& r, int i,
         const std::vector<std::vector<double>>& points) {
        const kerun2::model_plan plan{r, i};
        ASSERT_EQ(plan.usable(), i != 0 || r.model_variable != 0) << label;
        for (std::size_t p = 0; p < points.size(); ++p) {
          ASSERT_TRUE(same_value(plan(points[p]),
                                 kerun2::model_output(r, points[p], i)))
              << label << " point " << p;
        }
      });
}

// A plan evaluated a block of points at a time gives, at every point, the
// plan's value at that point bit for bit (any NaN for a NaN), for every
// variable of the last kept row, at the deck points and at random points in
// and far outside the ranges and doubles of random bits, the points taken
// in blocks of every size from 1 to the whole block (the lanes' tails), on
// every case deck with L = 3..6 and im(3) = 0, 1, 2, under each
// instruction set.
TEST(EngineEntry, model_block_gives_the_plans_values_bit_for_bit) {
  constexpr std::size_t whole = kerun2::model_block::points;
  each_variable_at_random_points(
      20270105, 3 * whole,
      [](const std::string& label, const run_result& r, int i,
         const std::vector<std::vector<double>>& points) {
        const kerun2::model_plan plan{r, i};
        const kerun2::model_block block{plan};
        ASSERT_EQ(block.usable(), plan.usable()) << label;
        const auto columns = block.columns();
        std::vector<std::vector<double>> values(columns.size(),
                                                std::vector<double>(whole));
        std::vector<const double*> given;
        for (const auto& v : values) {
          given.push_back(v.data());
        }
        std::vector<double> work(block.room());
        std::vector<double> out(whole);
        // Blocks of 1, 2, 3, ... points, then whole ones, to the end.
        std::size_t size = 0;
        for (std::size_t first = 0; first < points.size(); first += size) {
          size =
              std::min(size < whole ? size + 1 : whole, points.size() - first);
          for (std::size_t p = 0; p < size; ++p) {
            for (std::size_t k = 0; k < columns.size(); ++k) {
              values[k][p] = points[first + p][columns[k]];
            }
          }
          block.evaluate(size, given.data(), work.data(), out.data());
          for (std::size_t p = 0; p < size; ++p) {
            ASSERT_TRUE(same_value(out[p], plan(points[first + p])))
                << label << " point " << first + p << " of a block of " << size;
          }
        }
      });
}

// A result that does not hold together gives NaN from the plan exactly where
// model_output gives it, in a row or a variable the model does not use too.
TEST(EngineEntry, model_plan_refuses_what_model_output_refuses) {
  const auto cases = program_cases();
  const auto found = std::find_if(cases.begin(), cases.end(), [](auto& c) {
    return c.name == "limits_n200_m15";
  });
  ASSERT_NE(found, cases.end());
  const run_result good = run_in_memory(found->deck).result;
  ASSERT_TRUE(good.has_model());
  ASSERT_GT(good.kept_rows, 1);
  const std::vector<double> point = point_values(good, 0);
  ASSERT_FALSE(std::isnan(kerun2::model_plan{good}(point)));
  // A variable of the first row other than the model's that has a partner.
  int unused = 0;
  for (int i = 1; i < good.kept_mp1; ++i) {
    if (i != good.model_variable && good.rows[0].variables[i - 1].partner) {
      unused = i;
    }
  }
  ASSERT_NE(unused, 0);
  const auto first = [&](run_result& r) -> kerun2::row_description& {
    return r.rows[0].variables[static_cast<std::size_t>(unused - 1)];
  };
  const std::vector<std::pair<std::string, std::function<void(run_result&)>>>
      damages = {
          {"no model", [](run_result& r) { r.status = run_status::no_model; }},
          {"partner beyond m",
           [&](run_result& r) { first(r).partner = r.kept_mp1; }},
          {"negative partner", [&](run_result& r) { first(r).partner = -1; }},
          {"too few coefficients",
           [&](run_result& r) { first(r).fitted.resize(1); }},
          {"a row short of a variable",
           [](run_result& r) { r.rows[0].variables.pop_back(); }},
          {"a kept column 0", [](run_result& r) { r.kept_columns[0] = 0; }},
          {"rows missing", [](run_result& r) { r.rows.resize(1); }},
          {"L beyond 6", [](run_result& r) { r.l = 7; }},
          {"ranges missing", [](run_result& r) { r.ranges.pop_back(); }},
      };
  for (const auto& [what, damage] : damages) {
    run_result r = good;
    damage(r);
    const kerun2::model_plan plan{r};
    EXPECT_TRUE(std::isnan(kerun2::model_output(r, point))) << what;
    EXPECT_TRUE(std::isnan(plan(point))) << what;
    EXPECT_FALSE(plan.usable()) << what;
  }
  // A kept column past the point's values: NaN there, a value with them.
  run_result far = good;
  far.kept_columns[0] = far.deck_mp1 + 3;
  const kerun2::model_plan far_plan{far};
  EXPECT_TRUE(std::isnan(kerun2::model_output(far, point)));
  EXPECT_TRUE(std::isnan(far_plan(point)));
  std::vector<double> longer = point;
  longer.resize(static_cast<std::size_t>(far.deck_mp1 + 3), 0.25);
  EXPECT_TRUE(same_bits(far_plan(longer), kerun2::model_output(far, longer)));
  EXPECT_FALSE(std::isnan(far_plan(longer)));
  // Too few values; a variable past m; no result at all.
  const std::vector<double> short_point(point.begin(), point.end() - 2);
  EXPECT_TRUE(std::isnan(kerun2::model_plan{good}(short_point)));
  EXPECT_FALSE(kerun2::model_plan(good, good.kept_mp1).usable());
  EXPECT_TRUE(std::isnan(kerun2::model_plan{}(point)));
}

// The deck in memory is cut into lines exactly as the file reader cuts the
// same bytes: line ends, a CR before LF or before 0x1A, the 0x1A end, a
// last line without LF, and lines longer than the 1024 bytes kept.
TEST(EngineEntry, memory_lines_are_the_file_readers_lines) {
  const std::string long_line(1030, 'x');
  const std::vector<std::string> texts = {
      "",
      "a\r\nb\n",
      "a\nb",
      "a\r",
      "\n\n\r\n",
      "a\r\x1A\r\nb\n",
      "\x1A",
      "ab\x1A"
      "cd\n",
      "\r\r\n",
      long_line + "\r\n" + "y\n",
      std::string(1023, 'x') + "\r\n",
      std::string(1024, 'x') + "\r\n",
  };
  for (std::size_t k = 0; k < texts.size(); ++k) {
    testing_support::scratch_dir dir;
    dir.write("ftn2", texts[k]);
    dosfile::text_reader file{1024};
    file.open_existing("ftn2", dir.path());
    kerun2::memory_input memory{texts[k], "ftn2"};
    std::string from_file;
    std::string from_memory;
    for (;;) {
      const bool more_file = file.next_line(from_file);
      const bool more_memory = memory.next_line(from_memory);
      ASSERT_EQ(more_memory, more_file) << "text " << k;
      if (!more_file) {
        break;
      }
      EXPECT_EQ(from_memory, from_file) << "text " << k;
      EXPECT_EQ(memory.line_number(), file.line_number()) << "text " << k;
    }
  }
}
