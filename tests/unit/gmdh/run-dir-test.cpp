// A staged run's files written in pieces: the published bytes are the pieces
// in order, however they fall on the buffer; a failed write publishes nothing
// and names the file; a file left unfinished is not in the run.  A run held
// by a command that replaces it is waited for, saying so, within a bound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run_dir.h"
#include "run_program.h"
#include "table.h"

namespace {

using testing_support::scratch_dir;
namespace fs = std::filesystem;

// Pieces of the given sizes, each of its own bytes, so that a piece out of
// place or doubled shows.
std::vector<std::string> pieces_of(const std::vector<std::size_t>& sizes) {
  std::vector<std::string> pieces;
  unsigned char c = 'a';
  for (std::size_t n : sizes) {
    std::string p(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
      p[i] = static_cast<char>(c + i % 7 + (i / 1000) % 3);
    c = static_cast<unsigned char>(c == 'z' ? 'a' : c + 1);
    pieces.push_back(std::move(p));
  }
  return pieces;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string all;
  for (const auto& p : pieces) all += p;
  return all;
}

constexpr std::size_t kb = 1024;

const std::vector<std::vector<std::size_t>> shapes = {
    {},                                      // an empty file
    {5},                                     // one small piece
    std::vector<std::size_t>(5000, 97),      // many small ones past the buffer
    {3 * 1000 * kb},                         // one larger than the buffer
    {100, 256 * kb, 7, 256 * kb - 1, 1, 3},  // the buffer's size either side
    {200 * kb, 100 * kb, 600 * kb, 0, 50 * kb, 256 * kb - 50 * kb, 9},
};

TEST(staged_file, publishes_its_pieces_in_order) {
  for (const auto& sizes : shapes) {
    SCOPED_TRACE(sizes.size());
    scratch_dir work;
    const auto pieces = pieces_of(sizes);
    {
      gmdh::staged_run run{work.path() + "/run", false};
      gmdh::staged_file f = run.open("model.json");
      for (const auto& p : pieces) f.put(p);
      f.finish();
      run.write("ftn2", "deck\r\n");
      run.publish();
    }
    EXPECT_TRUE(work.read("run/model.json") == joined(pieces));
    EXPECT_EQ(work.read("run/ftn2"), "deck\r\n");
  }
}

TEST(staged_file, left_unfinished_is_not_in_the_run) {
  scratch_dir work;
  {
    gmdh::staged_run run{work.path() + "/run", false};
    {
      gmdh::staged_file f = run.open("model.json");
      f.put("{\n  \"best_var\": 4,");
    }
    run.write("ftn2", "deck\r\n");
    run.publish();
  }
  EXPECT_FALSE(work.exists("run/model.json"));
  EXPECT_EQ(work.read("run/ftn2"), "deck\r\n");
}

// What a fit under a file-size limit says, and what it leaves.
std::string written_under(const scratch_dir& work, long limit,
                          const std::vector<std::string>& pieces) {
  return testing_support::in_child_with_file_limit(limit, [&]() -> std::string {
    try {
      gmdh::staged_run run{work.path() + "/run", false};
      gmdh::staged_file f = run.open("model.json");
      for (const auto& p : pieces) f.put(p);
      f.finish();
      run.publish();
      return "published";
    } catch (const gmdh::input_error& e) {
      return e.what();
    }
  });
}

TEST(staged_file, a_failed_write_names_the_file_and_publishes_nothing) {
  const auto pieces = pieces_of(std::vector<std::size_t>(400, 3 * kb));
  const long whole = static_cast<long>(joined(pieces).size());
  for (const long limit : {0L, 1000L, 256L * 1024 + 5, whole / 2, whole - 1}) {
    SCOPED_TRACE(limit);
    scratch_dir work;
    EXPECT_EQ(written_under(work, limit, pieces),
              work.path() +
                  "/run/model.json: cannot be written: file too large "
                  "(nothing published)");
    EXPECT_TRUE(fs::is_empty(work.path()));
  }
  scratch_dir work;
  EXPECT_EQ(written_under(work, whole, pieces), "published");
  EXPECT_TRUE(work.read("run/model.json") == joined(pieces));
}

// The lock a forced fit holds while it replaces the run (here this test's
// own, on another open of the directory): a reader waits for it, says so
// after a second, and gives up after its bound.
TEST(open_run, waits_for_a_run_being_replaced_within_a_bound) {
  scratch_dir work;
  fs::create_directory(work.path() + "/run");
  work.write("run/ftn6", "report\r\n");
  const std::string run = work.path() + "/run";
  const int held = ::open(run.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const std::string waiting =
      "gmdh: " + run +
      ": waiting for another command that replaces the run (held by a "
      "lock)...\n";
  // The bound of this test: a wait without one ends here, opened.
  std::atomic<bool> given_up{false};
  std::thread watchdog{[&] {
    for (int k = 0; k < 3000 && !given_up; ++k) {
      const timespec t{0, 10000000};
      ::nanosleep(&t, nullptr);
    }
    if (!given_up) ::flock(held, LOCK_UN);
  }};
  testing::internal::CaptureStderr();
  try {
    const gmdh::open_run r{run, 1.5};
    ADD_FAILURE() << "opened while held";
  } catch (const gmdh::input_error& e) {
    EXPECT_EQ(std::string{e.what()},
              run +
                  ": another command still replaces the run after 1.5 "
                  "seconds (it holds a lock on it); run this again later");
  }
  given_up = true;
  watchdog.join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), waiting);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  // Given back meanwhile: the run is opened and read.
  std::thread release{[held] {
    const timespec t{1, 300000000};
    ::nanosleep(&t, nullptr);
    ::flock(held, LOCK_UN);
  }};
  testing::internal::CaptureStderr();
  try {
    const gmdh::open_run r{run, 60};
    EXPECT_EQ(r.read("ftn6"), "report\r\n");
  } catch (const gmdh::input_error& e) {
    ADD_FAILURE() << e.what();
  }
  release.join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), waiting);
  ::close(held);
}

}  // namespace
