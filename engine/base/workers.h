// A few threads taking the items of one step in turn.
#ifndef ENGINE_BASE_WORKERS_H
#define ENGINE_BASE_WORKERS_H

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kerun2 {

// Calls work(k, worker) once for every item k = 0..items-1, spread over up to
// `threads` threads, the calling thread (worker 0) among them; worker is
// 0..threads-1, for scratch space of its own.  Returns when every item is
// done.  A thread that cannot be started leaves its share to the others;
// the first exception an item throws is thrown here after all have stopped.
// Which thread takes which item varies: the items must not depend on one
// another.
template <class Work>
void for_each_item(int threads, int items, const Work& work) {
  std::atomic<int> next{0};
  std::exception_ptr failed;
  std::mutex failed_lock;
  const auto take = [&](int worker) {
    try {
      for (int k = next.fetch_add(1, std::memory_order_relaxed); k < items;
           k = next.fetch_add(1, std::memory_order_relaxed)) {
        work(k, worker);
      }
    } catch (...) {
      const std::lock_guard<std::mutex> hold{failed_lock};
      if (!failed) {
        failed = std::current_exception();
      }
      next.store(items, std::memory_order_relaxed);
    }
  };
  const int extra = (threads < items ? threads : items) - 1;
  std::vector<std::thread> started;
  try {
    started.reserve(static_cast<std::size_t>(extra > 0 ? extra : 0));
    for (int t = 1; t <= extra; ++t) {
      started.emplace_back(take, t);
    }
  } catch (const std::exception&) {
    // fewer threads: those running and this one take every item
  }
  take(0);
  for (std::thread& t : started) {
    t.join();
  }
  if (failed) {
    std::rethrow_exception(failed);
  }
}

// As for_each_item, but an item that throws stops only the items after it:
// the exception thrown here is that of the lowest item that threw, the one
// a loop over the items in order would have met first.  Items below it all
// run to their end.
template <class Work>
void for_each_item_in_order(int threads, int items, const Work& work) {
  std::vector<std::exception_ptr> failed(
      static_cast<std::size_t>(items > 0 ? items : 0));
  std::atomic<int> lowest{items};
  for_each_item(threads, items, [&](int k, int worker) {
    if (k > lowest.load(std::memory_order_relaxed)) {
      return;
    }
    try {
      work(k, worker);
    } catch (...) {
      failed[static_cast<std::size_t>(k)] = std::current_exception();
      int seen = lowest.load(std::memory_order_relaxed);
      while (k < seen && !lowest.compare_exchange_weak(
                             seen, k, std::memory_order_relaxed)) {
      }
    }
  });
  for (const std::exception_ptr& e : failed) {
    if (e) {
      std::rethrow_exception(e);
    }
  }
}

// Whether a step over every point and variable of a table of n points and
// mp1 variables repays the workers' start (some tens of microseconds).
inline bool worth_workers(long long n, long long mp1) {
  return n * mp1 >= 1000000;
}

// Calls work(first, last) for consecutive blocks of the positions 1..n,
// spread over up to `threads` threads: for steps where each position's
// result is its own.
template <class Work>
void for_each_block(int threads, int n, const Work& work) {
  constexpr int block = 4096;
  for_each_item(threads, (n + block - 1) / block, [&](int item, int) {
    const int first = item * block + 1;
    const int last = n - item * block < block ? n : (item + 1) * block;
    work(first, last);
  });
}

}  // namespace kerun2

#endif
