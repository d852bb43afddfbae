// Whole runs with each path of the pair search: the decks of the program
// cases and of the engine's fuzz corpus, the report and the record file
// compared byte for byte with those of the scalar procedures on the plain
// sums.  The scalar procedures also run on the vector sums of each
// instruction set.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dos_file.h"
#include "engine_entry.h"
#include "engine_error.h"
#include "engine_paths.h"

namespace {

struct run_bytes {
  std::string ftn6;
  std::string ftn3;
  std::string outcome;  // status, or the fatal error and its message
};

run_bytes run_with(const std::string& deck, const engine_paths::path& path) {
  engine_paths::use(path);
  run_bytes out;
  try {
    const kerun2::run_result r =
        kerun2::run_deck_bytes(deck, out.ftn6, out.ftn3);
    out.outcome = "status " + std::to_string(static_cast<int>(r.status));
  } catch (const kerun2::fatal_error& e) {
    out.outcome = "fatal " + std::to_string(e.status()) + " " + e.what();
  } catch (const dosfile::io_error& e) {
    out.outcome = std::string{"io "} + e.what();
  }
  return out;
}

std::vector<std::filesystem::path> decks() {
  namespace fs = std::filesystem;
  std::vector<fs::path> found;
  for (const auto& c : fs::directory_iterator{CASES_DIR}) {
    const fs::path deck = c.path() / "input" / "ftn2";
    if (fs::is_regular_file(deck)) {
      found.push_back(deck);
    }
  }
  for (const auto& f : fs::directory_iterator{CORPUS_DIR}) {
    if (f.is_regular_file()) {
      found.push_back(f.path());
    }
  }
  return found;
}

TEST(PairLanesDecks, EveryPathWritesTheSameBytes) {
  engine_paths::guard guard;
  // The choice made here, not the environment's.
  ::unsetenv("KERUN2_ISA");
  int count = 0;
  for (const auto& file : decks()) {
    std::ifstream in{file, std::ios::binary};
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string deck = bytes.str();
    const run_bytes plain = run_with(deck, engine_paths::scalar);
    for (const engine_paths::path& lanes : engine_paths::lanes) {
      for (const bool use_lanes : {true, false}) {
        const run_bytes got =
            run_with(deck, {lanes.name, use_lanes, lanes.set});
        const std::string what = file.string() + " " + lanes.name +
                                 (use_lanes ? " lanes" : " scalar");
        EXPECT_EQ(plain.outcome, got.outcome) << what;
        EXPECT_EQ(plain.ftn6, got.ftn6) << what;
        EXPECT_EQ(plain.ftn3, got.ftn3) << what;
      }
    }
    ++count;
  }
  EXPECT_GT(count, 100);
}

}  // namespace
