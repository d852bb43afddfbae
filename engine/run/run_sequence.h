// The engine's run sequence: from the deck to the end message.
#ifndef ENGINE_RUN_RUN_SEQUENCE_H
#define ENGINE_RUN_RUN_SEQUENCE_H

#include "engine_files.h"
#include "field_notation.h"
#include "point_tables.h"
#include "run_result.h"
#include "selection.h"
#include "shared_data.h"

namespace kerun2 {

// Runs the engine through `files` with the tables of `tables` (all zero at
// the start, not sized yet), up to and including the end message, and
// closes units 3 and 6.  The counts of the deck are held to options.limits.
// Returns 0, or exit_no_model when the deck allowed no model.  When `result`
// is given it receives what the run found.  Fatal errors throw fatal_error
// or dosfile::io_error.  Writes nothing to standard output.
int run_sequence(point_tables& tables, const run_options& options,
                 engine_units& files, run_result* result = nullptr);

// Steps 3 to 5, between the normalisation and the first row: the point
// order, the two empty lines after it (order_points: x, work_data and
// point_order), and the initial values of the rows (start_rows: syy_check,
// new_vars, syy_train, m, go_on, best_so_far).
void prepare_rows(shared_data& d, line_output& report);
void order_points(shared_data& d, line_output& report);
void start_rows(shared_data& d);

// The selection rows (step 6), with the tolerance, the ridge term and the
// stop margin of `rules`.  Returns r, the row at which the loop was left;
// `cause`, when given, tells why.
int selection_rows(shared_data& d, line_output& report,
                   row_stop_cause* cause = nullptr,
                   const engine_rules& rules = {});

// "Stop - Program terminated." CR LF on standard output; a failed write is a
// fatal output error.
void write_stop_line();

}  // namespace kerun2

#endif
