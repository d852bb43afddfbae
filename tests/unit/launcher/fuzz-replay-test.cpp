// Replays the corpus of the tovrin fuzz target: every file of it runs
// through the target once, in a scratch directory (the target traps on a
// wrong verdict, editor state or batch).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size);

TEST(TovrinFuzzReplay, every_corpus_file_runs_clean) {
  scratch_dir dir;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator{CORPUS_DIR}) {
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
  // Nothing is left behind by an input.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
