// The model search on the largest decks the tables hold: every selection row
// of a whole run, until the stop test ends it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "fit_sums.h"
#include "isa.h"
#include "pair_lanes.h"
#include "point_tables.h"
#include "run_sequence.h"
#include "selection.h"
#include "shared_data.h"

namespace {

class null_output : public kerun2::line_output {
 public:
  void put(std::string_view) override {}
  void end_line() override {}
};

// A deck of n points and mp1 variables, normalised: arguments spread over
// [0, 1] by a fixed generator; the output a second-degree law in the first
// two arguments with a weak third and some noise, so the search runs several
// rows.
struct search_deck {
  kerun2::point_tables start;

  search_deck(int n, int mp1, int l, int criterion) {
    start.size(n, mp1, l);
    kerun2::shared_data& d = *start;
    d.n = n;
    d.mp1 = mp1;
    d.m = mp1 - 1;
    d.l = l;
    d.na = (n * 4) / 10;
    d.nb = (n * 4) / 10;
    d.im[1] = 1;
    d.im[6] = criterion;
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&seed] {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      return static_cast<double>(seed >> 11) / 9007199254740992.0;
    };
    const kerun2::mat1<double> x = d.x_view();
    for (int p = 1; p <= n; ++p) {
      for (int k = 1; k < mp1; ++k) {
        x(p, k) = next();
      }
      const double a = x(p, 1);
      const double b = x(p, 2 % (mp1 - 1) + 1);
      const double c = x(p, 3 % (mp1 - 1) + 1);
      x(p, mp1) = 0.3 + 0.8 * a - 0.5 * a * a + 0.6 * b * a + 0.2 * c +
                  0.05 * (next() - 0.5);
    }
    null_output none;
    kerun2::prepare_rows(d, none);
  }
};

void run_search(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int mp1 = static_cast<int>(state.range(1));
  const int l = static_cast<int>(state.range(2));
  const int criterion = static_cast<int>(state.range(3));
  const search_deck deck{n, mp1, l, criterion};
  std::unique_ptr<kerun2::point_tables> d;
  null_output none;
  std::int64_t rows = 0;
  std::int64_t pairs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    d = std::make_unique<kerun2::point_tables>(deck.start);
    state.ResumeTiming();
    const int r = kerun2::selection_rows(**d, none);
    benchmark::DoNotOptimize((*d)->best_so_far);
    rows += r;
    pairs += static_cast<std::int64_t>(r) * (mp1 - 1) * (mp1 - 1);
  }
  state.counters["rows/run"] = benchmark::Counter(
      static_cast<double>(rows), benchmark::Counter::kAvgIterations);
  state.counters["s/row"] = benchmark::Counter(
      static_cast<double>(rows),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["s/pair"] = benchmark::Counter(
      static_cast<double>(pairs),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The path the engine takes on this processor.
void search(benchmark::State& state) { run_search(state); }

// The same with the path given: 0 the scalar procedures (on the plain
// sums), 1 the portable lanes, 2 the SSE2 lanes, 3 the AVX2 lanes.
void search_path(benchmark::State& state) {
  const bool saved_lanes = kerun2::pair_lanes_enabled();
  const kerun2::isa saved_set = kerun2::active_isa();
  const int path = static_cast<int>(state.range(4));
  kerun2::pair_lanes_enable(path != 0);
  kerun2::set_active_isa(path == 0 ? kerun2::isa::portable
                                   : kerun2::every_isa[path - 1]);
  run_search(state);
  kerun2::pair_lanes_enable(saved_lanes);
  kerun2::set_active_isa(saved_set);
}

// N, m+1, L, criterion: the two largest deck shapes with every criterion.
BENCHMARK(search)
    ->Args({46, 64, 6, 8})
    ->Args({46, 64, 6, 1})
    ->Args({200, 15, 6, 8})
    ->Args({200, 15, 6, 1})
    ->Args({46, 64, 6, 2})
    ->Args({46, 64, 6, 3})
    ->Args({46, 64, 6, 4})
    ->Args({46, 64, 6, 5})
    ->Args({46, 64, 6, 6})
    ->Args({46, 64, 6, 7})
    ->Args({46, 64, 3, 8})
    ->Unit(benchmark::kMillisecond);

// N, m+1, L, criterion, path.
BENCHMARK(search_path)
    ->Args({46, 64, 6, 8, 0})
    ->Args({46, 64, 6, 8, 1})
    ->Args({46, 64, 6, 8, 2})
    ->Args({46, 64, 6, 8, 3})
    ->Args({46, 21, 6, 8, 0})
    ->Args({46, 21, 6, 8, 3})
    ->Args({200, 15, 6, 8, 0})
    ->Args({200, 15, 6, 8, 3})
    ->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The sums of one fit alone: 23 points of seven terms, as for N = 46.
template <void (*Sums)(int, const double*, int, int, double*)>
void fit_sums(benchmark::State& state) {
  double design[7 * 46];
  for (int k = 0; k < 7 * 46; ++k) {
    design[k] = 0.001 * k + 0.5;
  }
  double acc[28];
  for (auto _ : state) {
    Sums(7, design, 1, 23, acc);
    benchmark::DoNotOptimize(acc);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(fit_sums<kerun2::form_sums_plain>);
BENCHMARK(fit_sums<kerun2::form_sums_sse2>);
BENCHMARK(fit_sums<kerun2::form_sums_avx2>);

}  // namespace

BENCHMARK_MAIN();
