// kerun2's whole process behaviour as a function: the run of ./ftn2, the
// stop line, the message on standard error and the exit status.
#ifndef ENGINE_RUN_ENGINE_MAIN_H
#define ENGINE_RUN_ENGINE_MAIN_H

#include "shared_data.h"

namespace kerun2 {

// Runs the deck of the current directory with `options` as kerun2 does and
// returns the exit status.
int engine_main(const run_options& options);

}  // namespace kerun2

#endif
