// Which rows of a table train, check and examine a fit, and in what order
// the deck holds them.
//
// The engine takes the first NA + NB deck points for training and checking
// and the rest for examination.  A table sorted by some column would then be
// examined only on its last, extreme rows; so by default the rows are
// shuffled with a seeded generator of our own (the same order on every
// machine and compiler) before the deck is written.  `holdout_last` keeps
// the table's order, for time series whose last points are the ones to
// forecast.
#ifndef GMDH_MODEL_SAMPLES_H
#define GMDH_MODEL_SAMPLES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gmdh {

inline constexpr std::uint64_t default_seed = 1;

struct sample_request {
  std::optional<int> train,
      check;                  // NA, NB as given (default: see choose_samples)
  bool holdout_last = false;  // the table's order: the last rows examine
  std::uint64_t seed = default_seed;
};

struct sample_plan {
  std::vector<std::size_t>
      order;           // deck point p holds row order[p] of the rows given
  int na = 0, nb = 0;  // training, checking points; the rest examination
};

// The plan for `rows` rows.  Defaults: NA = N/2 rounded up, NB = N/3 rounded
// down (at least 1); --train alone keeps NB = N/3 within what is left,
// --check alone makes NA = N/2 within what is left.  Throws input_error
// naming the option for counts that do not fit (`file` names the table).
sample_plan choose_samples(std::size_t rows, const sample_request& request,
                           const std::string& file);

// splitmix64: a small generator that gives the same numbers everywhere.
struct splitmix64 {
  std::uint64_t s;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, bound), bound >= 1: draws below the largest multiple of
  // bound are kept, so no value is favoured.
  std::uint64_t below(std::uint64_t bound) {
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    for (;;) {
      const std::uint64_t x = next();
      if (x < limit) return x % bound;
    }
  }
};

// The permutation of 0..n-1 that `seed` gives (Fisher-Yates on splitmix64,
// unbiased bounded draws): identical bytes everywhere.
std::vector<std::size_t> shuffled(std::size_t n, std::uint64_t seed);

}  // namespace gmdh

#endif
