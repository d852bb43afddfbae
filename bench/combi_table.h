// The table of the combi benchmark and measurement: 20 arguments (20
// linear terms, all 1,048,575 subsets), 1,000 training and 500 checking
// points, an output of a law in a few of them with noise.
#ifndef BENCH_COMBI_TABLE_H
#define BENCH_COMBI_TABLE_H

#include <cstdint>

#include "search.h"

namespace combi_bench {

inline gmdh::search_sample table(int arguments = 20, int training = 1000,
                                 int checking = 500) {
  std::uint64_t s = 12345;
  const auto next = [&s] {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  };
  const int n = training + checking;
  gmdh::search_sample t;
  t.arguments.assign(static_cast<std::size_t>(arguments),
                     std::vector<double>(static_cast<std::size_t>(n)));
  for (int p = 0; p < n; ++p) {
    double y = 1.0;
    for (int a = 0; a < arguments; ++a) {
      const double x = next() * 4.0 - 2.0;
      t.arguments[static_cast<std::size_t>(a)][static_cast<std::size_t>(p)] = x;
      if (a % 4 == 0) y += (a + 1) * 0.1 * x;
    }
    t.output.push_back(y + next() - 0.5);
    (p < training ? t.training : t.checking).push_back(p);
  }
  return t;
}

}  // namespace combi_bench

#endif
