// Google Benchmark of combi: every subset of 20 linear terms on 1,000
// training and 500 checking points, on 1 and on 8 threads.
#include <benchmark/benchmark.h>

#include "combi_table.h"

namespace {

void combi_20_terms(benchmark::State& state) {
  // Built before the timed loop, so its cost stays out of the result; the generator's fixed seed
  // gives every run the same points.
  const gmdh::search_sample t = combi_bench::table();
  const gmdh::basis b = gmdh::make_basis(20, gmdh::basis_kind::linear);
  gmdh::search_options o;
  o.threads = static_cast<int>(state.range(0));
  // Overwritten by each iteration, not summed: the item total multiplies it by the iteration
  // count, so a running sum would count runs twice.
  std::int64_t scored = 0;
  for (auto _ : state) {
    const gmdh::search_result r = gmdh::combi_search(t, b, o);
    scored = r.scored;
    benchmark::DoNotOptimize(r.best.criterion);
  }
  state.counters["subsets"] = static_cast<double>(scored);
  state.SetItemsProcessed(state.iterations() * scored);
}
// Rates and iteration counts go by wall time, because the default, the main thread's CPU time,
// leaves out work done on other threads.
BENCHMARK(combi_20_terms)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void multi_quadratic_20(benchmark::State& state) {
  // These sizes equal the defaults, so both benchmarks search identical data.
  const gmdh::search_sample t = combi_bench::table(20, 1000, 500);
  const gmdh::basis b = gmdh::make_basis(20, gmdh::basis_kind::quadratic);
  gmdh::search_options o;
  o.threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const gmdh::search_result r = gmdh::multi_search(t, b, o);
    benchmark::DoNotOptimize(r.best.criterion);
  }
}
BENCHMARK(multi_quadratic_20)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
