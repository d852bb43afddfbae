// One combi run over every subset of 20 linear terms (1,000 training, 500
// checking points), for a whole-process instruction count under callgrind
// and a wall time:  combi_measure [THREADS]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "combi_table.h"

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : 1;
  const gmdh::search_sample t = combi_bench::table();
  const gmdh::basis b = gmdh::make_basis(20, gmdh::basis_kind::linear);
  gmdh::search_options o;
  o.threads = threads;
  const auto start = std::chrono::steady_clock::now();
  const gmdh::search_result r = gmdh::combi_search(t, b, o);
  const double s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  std::printf("subsets %lld singular %lld threads %d seconds %.4f best",
              static_cast<long long>(r.scored),
              static_cast<long long>(r.singular), threads, s);
  for (const int k : r.best.terms) std::printf(" %s", b.name(k).c_str());
  std::printf(" criterion %.6g\n", r.best.criterion);
}
