// The input deck "ftn2" and the parameter report that opens "ftn6".
#ifndef ENGINE_RUN_READ_DECK_H
#define ENGINE_RUN_READ_DECK_H

#include <vector>

#include "engine_files.h"
#include "point_tables.h"
#include "run_result.h"
#include "shared_data.h"

namespace kerun2 {

// read_deck: opens the engine's files, reads the whole deck, drops the
// variables that are constant over points 1..NA+NB, and writes the parameter
// report, the data listing and the index array table.  Fills the counts,
// x (kept variables only), im, title, var_names, m (the deck's m+1 minus 1,
// before exclusions), deck_error and deck_error_cause of the tables' shared
// data, after sizing the tables from line 1's counts.
//   options    [in]  the counts the run accepts (limits) and whether the
//                    data listing leaves the values out beyond the
//                    package's tables
//   columns    [out] when given: every deck column, kept or dropped, with
//                    its name and its values as read
// Throws fatal_error on unreadable input, counts beyond the limits, or a
// criterion im(7) outside 1..8; std::bad_alloc when the tables do not fit
// in memory.
void read_deck(point_tables& tables, const run_options& options,
               engine_units& files,
               std::vector<deck_variable>* columns = nullptr);

}  // namespace kerun2

#endif
