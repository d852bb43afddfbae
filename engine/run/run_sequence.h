// The engine's run sequence: from the deck to the end message.
#ifndef ENGINE_RUN_RUN_SEQUENCE_H
#define ENGINE_RUN_RUN_SEQUENCE_H

#include "engine_files.h"
#include "field_notation.h"
#include "shared_data.h"

namespace kerun2 {

// Runs the engine on the files of the current directory with the tables of
// `d` (all zero at the start).  Returns the exit status after the stop line:
// 0, or exit_no_model when the deck allowed no model.  Fatal errors throw
// fatal_error or dosfile::io_error.
int run_sequence(shared_data& d, engine_files& files);

// The selection rows (step 6): leaves r at the row where the loop ended.
void selection_rows(shared_data& d, line_output& report, int& r);

// "Stop - Program terminated." CR LF on standard output; a failed write is a
// fatal output error.
void write_stop_line();

}  // namespace kerun2

#endif
