// block_lanes_quads.  This file alone of model_block's is built with -mavx2
// (never with FMA); it is called only after a CPU check.
#include "model_block_lanes.h"
#include "model_block_lanes_impl.h"

namespace kerun2 {

namespace {
typedef double quad __attribute__((vector_size(32)));
}  // namespace

void block_lanes_quads(const block_call& c) { block_lanes::run<quad, 4>(c); }

}  // namespace kerun2
