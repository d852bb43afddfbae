#include "engine_entry.h"

#include <cstddef>
#include <memory>

#include "background_report.h"
#include "engine_files.h"
#include "isa.h"
#include "point_tables.h"
#include "run_sequence.h"
#include "shared_data.h"

namespace kerun2 {

namespace {

// One run through `units`, with tables of its own.  The instruction set is
// chosen first, so that a refused choice leaves nothing written.  A run on
// several threads writes its report from a thread of its own.
run_result run_with(engine_units& units, const run_options& options) {
  apply_isa_environment();
  point_tables tables;
  run_result result;
  background_report background{units};
  engine_units& files =
      options.threads > 1 ? static_cast<engine_units&>(background) : units;
  try {
    run_sequence(tables, options, files, &result);
  } catch (...) {
    files.close_quietly();
    throw;
  }
  return result;
}

}  // namespace

run_result run_deck_in(const std::string& dir, const run_options& options) {
  const auto files = std::make_unique<engine_files>(dir);
  return run_with(*files, options);
}

run_result run_deck_bytes(std::string_view deck, std::string& ftn6,
                          std::string& ftn3, const run_options& options) {
  memory_units units{deck, ftn6, ftn3};
  return run_with(units, options);
}

run_result run_deck_streamed(std::string deck, byte_sink& ftn6, byte_sink& ftn3,
                             const run_options& options) {
  sink_units units{std::move(deck), ftn6, ftn3};
  return run_with(units, options);
}

run_result run_deck_streamed(std::string_view deck,
                             const std::function<void()>& deck_read,
                             byte_sink& ftn6, byte_sink& ftn3,
                             const run_options& options) {
  sink_units units{deck, deck_read, ftn6, ftn3};
  return run_with(units, options);
}

run_result run_deck(const deckbuild::deck& deck, std::string& ftn6,
                    std::string& ftn3, const run_options& options) {
  return run_deck_bytes(deckbuild::deck_bytes(deck), ftn6, ftn3, options);
}

}  // namespace kerun2
