#include "model_block_lanes.h"

#include "model_block_lanes_impl.h"

namespace kerun2 {

namespace {
typedef double pair __attribute__((vector_size(16)));
}  // namespace

void block_lanes_pairs(const block_call& c) { block_lanes::run<pair, 2>(c); }

#if !defined(__x86_64__)
typedef double quad __attribute__((vector_size(32)));
// Elsewhere the compiler's vectors of four.
void block_lanes_quads(const block_call& c) { block_lanes::run<quad, 4>(c); }
#endif

}  // namespace kerun2
