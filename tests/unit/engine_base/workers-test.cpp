// The workers of a step: every item once, on the threads kept from step to
// step, whatever the thread counts of the steps before; the first failure
// thrown once all have stopped; a step inside a step, or on another thread
// at the same time, run on threads of its own.
#include "workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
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

TEST(Workers, steps_inside_steps_and_side_by_side_all_finish) {
  std::atomic<int> inner{0};
  for_each_item(4, 8, [&](int, int) {
    for_each_item(3, 10, [&](int, int) { inner.fetch_add(1); });
  });
  EXPECT_EQ(inner.load(), 80);

  std::vector<std::thread> sides;
  for (int s = 0; s < 3; ++s)
    sides.emplace_back([] {
      for (int step = 0; step < 200; ++step) one_step(5, 40);
    });
  for (std::thread& t : sides) t.join();
}

}  // namespace
}  // namespace kerun2
