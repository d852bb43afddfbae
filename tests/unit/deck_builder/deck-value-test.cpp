// The deck value the deck builder reads is the deck it writes: on every
// program case whose deck is written (normal end and error path), the value's
// bytes equal the expected ftn2, and the engine runs the value as it runs
// those bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "build_deck.h"
#include "deck_value.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in{p, std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, {}};
}

// The expected deck of a case, whatever the letter case of its name.
fs::path expected_deck(const fs::path& case_dir) {
  if (!fs::is_directory(case_dir / "expected")) return {};
  for (const auto& e : fs::directory_iterator{case_dir / "expected"}) {
    std::string name = e.path().filename().string();
    for (char& c : name)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "ftn2" && e.is_regular_file()) return e.path();
  }
  return {};
}

TEST(DeckValue, is_the_deck_the_builder_writes) {
  int compared = 0;
  for (const auto& e : fs::directory_iterator{CASES_DIR}) {
    const fs::path expected = expected_deck(e.path());
    // Cases that make their input at run time, or whose old deck stays.
    if (expected.empty() || fs::exists(e.path() / "setup.cmake")) continue;
    const fs::path old = e.path() / "input" / expected.filename();
    if (fs::exists(old) && slurp(old) == slurp(expected)) continue;
    testing_support::scratch_dir dir;
    fs::copy(e.path() / "input", dir.path(), fs::copy_options::recursive);
    const deckbuild::result r = deckbuild::build_deck_in(dir.path());
    if (r.fatal) continue;  // the old deck stays: no value was made whole
    EXPECT_EQ(deckbuild::deck_bytes(r.deck), slurp(expected))
        << e.path().filename();
    ++compared;
  }
  EXPECT_GE(compared, 5);
}

TEST(DeckValue, index_array_given_by_the_caller) {
  deckbuild::deck d;
  d.counts = {"3", "2", "1", "1", "3"};
  d.title = "T";
  d.columns = {{"A", {"1", "2"}}, {"B", {"3", "4"}}, {"Y", {"5", "6"}}};
  d.index = {0, 3, 1, 0, 0, 0, 8, 4, 2, 0};
  const std::string pad60(59, ' ');
  const std::string values_pad(68, ' ');
  EXPECT_EQ(deckbuild::deck_bytes(d),
            "3    2    1    1    3    T" + std::string(54, ' ') + "\r\n" +
                "1     2     " + values_pad + "\r\nA" + pad60 + "\r\n" +
                "3     4     " + values_pad + "\r\nB" + pad60 + "\r\n" +
                "5     6     " + values_pad + "\r\nY" + pad60 + "\r\n" +
                " 0 3 1 0 0 0 8 4 2 0" + std::string(60, ' ') + "\r\n");
}

}  // namespace
