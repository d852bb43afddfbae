// Replays the corpus of the deckbuild fuzz target: every file of it runs
// through the target once (it traps on a malformed deck).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size);

TEST(DeckbuildFuzzReplay, every_corpus_file_runs_clean) {
  int files = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator{CORPUS_DIR}) {
    if (!entry.is_regular_file()) {
      continue;
    }
    std::ifstream in{entry.path(), std::ios::binary};
    const std::string bytes{std::istreambuf_iterator<char>{in}, {}};
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                           bytes.size());
    ++files;
  }
  EXPECT_GT(files, 0);
}
