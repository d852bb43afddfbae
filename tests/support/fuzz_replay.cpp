// Replays the corpus of a fuzz target in an ordinary test build: every file
// of CORPUS_DIR runs through the target once, in a fresh current directory
// (a target traps on a wrong result; the sanitizer build checks memory).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "run_program.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size);

TEST(FuzzReplay, every_corpus_file_runs_clean) {
  testing_support::scratch_dir dir;
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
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
  std::filesystem::current_path(old);
  EXPECT_GT(files, 0);
}
