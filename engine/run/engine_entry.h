// The engine as a library: one run of a deck, on the files of a directory or
// in memory, and the evaluation of a run's model at a new point.
//
// The evaluation is model_output.h's (included here).  Neither entry writes to
// standard output (the stop line is kerun2's own). A deck that allows no model
// is a normal end: the result says so (run_status::no_model).  Fatal errors are
// thrown as kerun2 reports them: fatal_error (engine_error.h, with its exit
// status) and dosfile::io_error (exit status 1); the files or strings then hold
// what was written so far.
#ifndef ENGINE_RUN_ENGINE_ENTRY_H
#define ENGINE_RUN_ENGINE_ENTRY_H

#include <functional>
#include <string>
#include <string_view>

#include "deck_value.h"
#include "engine_files.h"
#include "model_output.h"
#include "run_result.h"
#include "shared_data.h"

namespace kerun2 {

// Runs the deck dir/ftn2 and writes dir/ftn6 and dir/ftn3, which must not
// exist yet (names matched ignoring letter case, as kerun2 does).  The
// current directory is neither used nor changed.  The deck's counts are
// held to options.limits (by default the package's own) and the pairs of a
// row spread over options.threads workers; the files are the same for every
// thread count.
run_result run_deck_in(const std::string& dir, const run_options& options = {});

// Runs the deck bytes `deck` (the content of an ftn2) and appends the bytes
// of ftn6 and ftn3 to `ftn6` and `ftn3`, exactly as they would be written
// to the files.
run_result run_deck_bytes(std::string_view deck, std::string& ftn6,
                          std::string& ftn3, const run_options& options = {});

// Runs the deck bytes `deck`, handed over: they are freed once the deck is
// read.  The bytes of ftn6 and ftn3 go to the two sinks (engine_files.h) in
// pieces as the run writes them, exactly as they would be written to the
// files; only some tens of kilobytes of each are held at a time.  After a
// fatal error the sinks have had what was written so far; an exception a
// sink throws ends the run.
run_result run_deck_streamed(std::string deck, byte_sink& ftn6, byte_sink& ftn3,
                             const run_options& options = {});

// As run_deck_streamed, on deck bytes the caller keeps until the deck is
// read (another thread may write them to a file meanwhile): `deck_read` is
// called then, if the run gets that far.
run_result run_deck_streamed(std::string_view deck,
                             const std::function<void()>& deck_read,
                             byte_sink& ftn6, byte_sink& ftn3,
                             const run_options& options = {});

// Runs the deck value `deck` (as the deck builder would write it to ftn2)
// and appends the bytes of ftn6 and ftn3 as run_deck_bytes does.
run_result run_deck(const deckbuild::deck& deck, std::string& ftn6,
                    std::string& ftn3, const run_options& options = {});

}  // namespace kerun2

#endif
