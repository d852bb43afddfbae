// How many of the --threads a fit's own steps and its engine run take: on a
// small table starting threads and handing work between them costs more
// than the work itself, so it is done on the calling thread alone.  The
// results are the same for every count.
#ifndef GMDH_MODEL_FIT_WORKERS_H
#define GMDH_MODEL_FIT_WORKERS_H

#include <string>

namespace gmdh {

// Below this many values (points times used columns) a fit's steps after
// the table is read, and its engine run, take one thread.
inline constexpr long long small_fit_values = 8192;
// Below this many bytes of a table file its reading takes one thread.
inline constexpr long long small_table_bytes = 64 * 1024;

// `threads` for the steps after the table is read: 1 for n points of mp1
// used columns below small_fit_values.
int fit_workers(int threads, long long n, long long mp1);

// `threads` for reading the table file `path`: 1 for a regular file below
// small_table_bytes; as given for anything else (a pipe, a file that cannot
// be examined: its reading says what is wrong).
int reading_workers(int threads, const std::string& path);

}  // namespace gmdh

#endif
