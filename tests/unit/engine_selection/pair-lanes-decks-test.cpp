// Whole runs with each path of the pair search: the decks of the program
// cases and of the engine's fuzz corpus, the report and the record file
// compared byte for byte with those of the scalar procedures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dos_file.h"
#include "engine_entry.h"
#include "engine_error.h"
#include "pair_lanes.h"

namespace {

using kerun2::pair_lane_path;

struct run_bytes {
  std::string ftn6;
  std::string ftn3;
  std::string outcome;  // status, or the fatal error and its message
};

run_bytes run_with(const std::string& deck, pair_lane_path path) {
  kerun2::pair_lanes_force(path);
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
  const pair_lane_path saved = kerun2::pair_lanes_path();
  int count = 0;
  for (const auto& file : decks()) {
    std::ifstream in{file, std::ios::binary};
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string deck = bytes.str();
    const run_bytes plain = run_with(deck, pair_lane_path::off);
    for (pair_lane_path path : {pair_lane_path::portable, pair_lane_path::sse2,
                                pair_lane_path::avx2}) {
      const run_bytes lanes = run_with(deck, path);
      EXPECT_EQ(plain.outcome, lanes.outcome) << file;
      EXPECT_EQ(plain.ftn6, lanes.ftn6) << file;
      EXPECT_EQ(plain.ftn3, lanes.ftn3) << file;
    }
    ++count;
  }
  kerun2::pair_lanes_force(saved);
  EXPECT_GT(count, 100);
}

}  // namespace
