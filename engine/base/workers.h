// A few threads taking the items of one step in turn.
#ifndef ENGINE_BASE_WORKERS_H
#define ENGINE_BASE_WORKERS_H

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kerun2 {

namespace detail {

// Threads kept from one step to the next: starting and ending threads at
// every step of a large run costs more than some steps themselves, and each
// end makes every core drop its address translations.
class worker_pool {
 public:
  // Runs task(context, t) on t = 1..extra of the pool's threads (fewer when
  // no more can be started) and own(context) on the calling thread, and
  // returns when all are done.  False, with nothing run, when the pool is
  // in use already: by a step on another thread, or around this one.
  bool run(int extra, void (*task)(const void*, int), void (*own)(const void*),
           const void* context);

  static worker_pool& shared();

 private:
  void serve(int t, unsigned long seen);

  std::mutex mutex_;
  std::condition_variable started_;
  std::condition_variable finished_;
  int threads_ = 0;
  // A thread could not be started (too many threads or processes, or no
  // memory for its stack): the pool stays as it is, without trying again
  // at every step.
  bool full_ = false;
  bool busy_ = false;
  unsigned long generation_ = 0;
  void (*task_)(const void*, int) = nullptr;
  const void* context_ = nullptr;
  int extra_ = 0;
  int pending_ = 0;
};

// Notes that a step asked for `threads` threads (see most_threads_asked).
void note_threads_asked(int threads);

}  // namespace detail

// The most threads, the calling one included, that one step of this
// process has asked for so far (1 before any): for a message on memory
// run out, since every thread holds memory of its own.
int most_threads_asked();

// Calls work(k, worker) once for every item k = 0..items-1, spread over up to
// `threads` threads, the calling thread (worker 0) among them; worker is
// 0..threads-1, for scratch space of its own.  Returns when every item is
// done.  A thread that cannot be started leaves its share to the others,
// down to the calling thread alone: never a failure of the step; the first
// exception an item throws is thrown here after all have stopped. Which thread
// takes which item varies: the items must not depend on one another.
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
  if (extra > 0) {
    detail::note_threads_asked(extra + 1);
  }
  using take_type = decltype(take);
  if (extra > 0 &&
      detail::worker_pool::shared().run(
          extra,
          [](const void* c, int t) { (*static_cast<const take_type*>(c))(t); },
          [](const void* c) { (*static_cast<const take_type*>(c))(0); },
          &take)) {
    if (failed) {
      std::rethrow_exception(failed);
    }
    return;
  }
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

// Makes the pieces k = 0..pieces-1 of a result too large to hold whole and
// hands each on in order: make(k, slot) makes piece k, on any of up to
// `threads` threads, into scratch slot `slot` (0 .. 2 * batch - 1);
// hand_on(k, slot) then takes it, the pieces in order, one at a time.  The
// pieces are made `batch` at a time, the hand-on of one batch beside the
// making of the next, so that a slot is made again only once its piece was
// handed on.  The failure thrown is the one a loop of make(k), hand_on(k)
// over k in order meets first; pieces made after it are not handed on.
template <class Make, class HandOn>
void for_each_piece_in_order(int threads, int pieces, int batch,
                             const Make& make, const HandOn& hand_on) {
  if (batch < 1) {
    batch = 1;
  }
  const int slots = 2 * batch;
  std::vector<std::exception_ptr> failed(static_cast<std::size_t>(slots));
  for (int first = 0;; first += batch) {
    const int made = pieces - first < batch ? pieces - first : batch;
    const int before = first - batch;  // the batch handed on beside these
    if (made <= 0 && before < 0) {
      return;
    }
    const int hand = before >= 0 ? 1 : 0;
    for_each_item(threads, (made > 0 ? made : 0) + hand, [&](int item, int) {
      if (item < hand) {
        for (int k = before; k < first && k < pieces; ++k) {
          const std::exception_ptr e =
              std::move(failed[static_cast<std::size_t>(k % slots)]);
          if (e) {
            std::rethrow_exception(e);
          }
          hand_on(k, k % slots);
        }
        return;
      }
      const int k = first + item - hand;
      try {
        make(k, k % slots);
      } catch (...) {
        failed[static_cast<std::size_t>(k % slots)] = std::current_exception();
      }
    });
    if (made <= 0) {
      return;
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
