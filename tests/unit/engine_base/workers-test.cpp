// The workers of a step: every item once, on the threads kept from step to
// step, whatever the thread counts of the steps before; the first failure
// thrown once all have stopped; a step inside a step, or on another thread
// at the same time, run on threads of its own; all of it again where threads
// cannot be started.
#include "workers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kerun2 {
namespace {

// Runs one step and checks that every item ran once, on a worker in range.
void one_step(int threads, int items) {
  std::vector<std::atomic<int>> runs(static_cast<std::size_t>(items));
  std::atomic<bool> bad_worker{false};
  for_each_item(threads, items, [&](int k, int worker) {
    if (worker < 0 || worker >= threads) bad_worker = true;
    runs[static_cast<std::size_t>(k)].fetch_add(1);
  });
  EXPECT_FALSE(bad_worker);
  for (int k = 0; k < items; ++k)
    ASSERT_EQ(runs[static_cast<std::size_t>(k)].load(), 1)
        << "item " << k << " of " << items << ", " << threads << " threads";
}

TEST(Workers, every_item_once_whatever_the_steps_before) {
  // Thread counts up and down, so that kept threads sit out some steps.
  for (int round = 0; round < 3; ++round)
    for (const int threads : {1, 2, 7, 3, 9, 2, 16})
      for (const int items : {0, 1, 2, 5, 8, 9, 64, 1000}) {
        SCOPED_TRACE(threads);
        one_step(threads, items);
      }
}

TEST(Workers, the_first_failure_is_thrown_after_all_have_stopped) {
  for (int trial = 0; trial < 50; ++trial) {
    std::atomic<int> running{0};
    std::atomic<int> after_stop{0};
    try {
      for_each_item(6, 200, [&](int k, int) {
        running.fetch_add(1);
        if (k == 17) {
          running.fetch_sub(1);
          throw std::runtime_error{"item 17"};
        }
        std::this_thread::yield();
        running.fetch_sub(1);
      });
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "item 17");
      after_stop = running.load();
    }
    EXPECT_EQ(after_stop.load(), 0);
    one_step(6, 100);  // the threads serve the next step
  }
}

TEST(Workers, steps_inside_steps_all_finish) {
  std::atomic<int> inner{0};
  for_each_item(4, 8, [&](int, int) {
    for_each_item(3, 10, [&](int, int) { inner.fetch_add(1); });
  });
  EXPECT_EQ(inner.load(), 80);
}

TEST(Workers, steps_side_by_side_all_finish) {
  std::vector<std::thread> sides;
  for (int s = 0; s < 3; ++s)
    sides.emplace_back([] {
      for (int step = 0; step < 200; ++step) one_step(5, 40);
    });
  for (std::thread& t : sides) t.join();
}

// Pieces made into slots on several threads and handed on in order: every
// piece once, with its own slot's contents, the batches' edges included; a
// failure of make or of hand_on thrown as a loop over the pieces in order
// would meet it, nothing after it handed on.
TEST(Workers, pieces_are_handed_on_in_order_and_fail_as_in_a_loop) {
  struct failure_case {
    int threads, pieces, batch;
    int bad_make, bad_hand_on;  // the piece that throws; -1 none
  };
  const failure_case cases[] = {
      {1, 0, 4, -1, -1},  {1, 9, 4, -1, -1},  {3, 1, 4, -1, -1},
      {3, 8, 4, -1, -1},  {7, 9, 4, -1, -1},  {7, 100, 3, -1, -1},
      {5, 50, 1, -1, -1}, {7, 20, 4, 11, -1}, {7, 20, 4, 8, -1},
      {7, 20, 4, -1, 7},  {7, 20, 4, 9, 6},   {7, 20, 4, 5, 6},
      {1, 20, 4, 9, 6},   {15, 3, 8, 2, -1},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.pieces
                                    << " pieces, batch " << c.batch);
    const int stop = c.bad_make < 0 ? c.bad_hand_on
                     : c.bad_hand_on < 0 || c.bad_make < c.bad_hand_on
                         ? c.bad_make
                         : c.bad_hand_on;
    std::vector<int> slot(static_cast<std::size_t>(2 * c.batch), -1);
    std::vector<int> handed;
    std::string thrown;
    try {
      for_each_piece_in_order(
          c.threads, c.pieces, c.batch,
          [&](int k, int s) {
            if (k == c.bad_make) throw std::runtime_error{"make"};
            slot[static_cast<std::size_t>(s)] = k;
          },
          [&](int k, int s) {
            if (k == c.bad_hand_on) throw std::runtime_error{"hand_on"};
            handed.push_back(slot[static_cast<std::size_t>(s)] == k ? k : -k);
          });
    } catch (const std::runtime_error& e) {
      thrown = e.what();
    }
    EXPECT_EQ(thrown, stop < 0 ? "" : stop == c.bad_make ? "make" : "hand_on");
    const int last = stop < 0 ? c.pieces : stop;
    ASSERT_EQ(handed.size(), static_cast<std::size_t>(last));
    for (int k = 0; k < last; ++k) EXPECT_EQ(handed[k], k);
  }
}

// The tests above again in a process of their own where pthread_create
// fails once a few threads have started (tests/support/failing_threads.cpp):
// the steps run on the threads there are, down to the calling one alone,
// every item once, the failures as before.
TEST(Workers, threads_that_cannot_be_started_leave_the_steps_to_fewer) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_options =
      (asan != nullptr ? std::string{asan} + ":" : "") +
      "verify_asan_link_order=0";
  for (const int allowed : {0, 1, 3}) {
    SCOPED_TRACE(allowed);
    const std::string refusals = testing::TempDir() + "workers-refused-" +
                                 std::to_string(::getpid()) + "-" +
                                 std::to_string(allowed);
    std::remove(refusals.c_str());
    const std::vector<std::string> env{
        std::string{"LD_PRELOAD="} + FAILING_THREADS_PATH,
        "ASAN_OPTIONS=" + asan_options,
        "FAILING_THREADS_AFTER=" + std::to_string(allowed),
        "FAILING_THREADS_REPORT=" + refusals};
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
      const char* filter =
          "--gtest_filter=Workers.every_item_once_whatever_the_steps_before:"
          "Workers.the_first_failure_is_thrown_after_all_have_stopped:"
          "Workers.steps_inside_steps_all_finish:"
          "Workers.pieces_are_handed_on_in_order_and_fail_as_in_a_loop";
      ::execl("/proc/self/exe", "workers_test", filter, nullptr);
      ::_exit(127);
    }
    // Bounded: a step waiting for a thread that never started would hang.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds{60};
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the steps did not finish";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The limit was met: some start was refused.
    std::ifstream said{refusals};
    std::string line;
    EXPECT_TRUE(std::getline(said, line) && line == "refused");
    std::remove(refusals.c_str());
  }
}

}  // namespace
}  // namespace kerun2
