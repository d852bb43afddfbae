// Seeded normal numbers for the tests' tables: splitmix64 and the
// Box-Muller transform, the same numbers on every machine.
#ifndef TESTS_SUPPORT_NORMAL_SOURCE_H
#define TESTS_SUPPORT_NORMAL_SOURCE_H

#include <cmath>
#include <cstdint>

namespace testing_support {

struct normal_source {
  std::uint64_t state;
  double uniform() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) * 0x1.0p-53;
  }
  double normal() {
    const double r = std::sqrt(-2.0 * std::log(uniform()));
    return r * std::cos(6.283185307179586 * uniform());
  }
};

}  // namespace testing_support

#endif
