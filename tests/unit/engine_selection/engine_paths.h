// The ways a test runs the pairs of a selection row: the scalar procedures
// with the plain sums (the reference), or the lanes of each instruction set,
// and a guard that restores the engine's choice afterwards.
#ifndef TESTS_UNIT_ENGINE_SELECTION_ENGINE_PATHS_H
#define TESTS_UNIT_ENGINE_SELECTION_ENGINE_PATHS_H

#include "isa.h"
#include "pair_lanes.h"

namespace engine_paths {

struct path {
  const char* name;
  bool lanes;
  kerun2::isa set;
};

inline constexpr path scalar{"scalar", false, kerun2::isa::portable};
inline constexpr path lanes[] = {{"portable", true, kerun2::isa::portable},
                                 {"sse2", true, kerun2::isa::sse2},
                                 {"avx2", true, kerun2::isa::avx2}};

inline void use(const path& p) {
  kerun2::pair_lanes_enable(p.lanes);
  kerun2::set_active_isa(p.set);
}

struct guard {
  bool lanes = kerun2::pair_lanes_enabled();
  kerun2::isa set = kerun2::active_isa();
  ~guard() {
    kerun2::pair_lanes_enable(lanes);
    kerun2::set_active_isa(set);
  }
};

}  // namespace engine_paths

#endif
