// The input deck "ftn2" and the parameter report that opens "ftn6".
#ifndef ENGINE_RUN_READ_DECK_H
#define ENGINE_RUN_READ_DECK_H

#include <vector>

#include "engine_files.h"
#include "run_result.h"
#include "shared_data.h"

namespace kerun2 {

// read_deck: opens the engine's files, reads the whole deck, drops the
// variables that are constant over points 1..NA+NB, and writes the parameter
// report, the data listing and the index array table.
//   mp1        [out] m+1: first as read, then the number of kept variables
//   n, na, nb, l [out] N, NA, NB, L
//   x          [out] N x (m+1), variable by variable, kept variables only
//   im         [out] the ten option integers
//   title      [out] 55 characters
//   var_names  [out] names of the kept variables
//   m          [out] the deck's m+1 minus 1, before exclusions
//   deck_error [out] 1 when no model can be built
//   deck_error_cause [out] why, for the message on standard error
//   columns    [out] when given: every deck column, kept or dropped, with
//                    its name and its values as read
// Throws fatal_error on unreadable input, counts beyond the tables' room, or
// a criterion im(7) outside 1..8.
void read_deck(int& mp1, int& n, int& na, int& nb, int& l, double* x, int* im,
               char* title, char (*var_names)[name_length], int& m,
               int& deck_error, const char*& deck_error_cause,
               engine_units& files,
               std::vector<deck_variable>* columns = nullptr);

}  // namespace kerun2

#endif
