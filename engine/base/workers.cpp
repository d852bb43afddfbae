/*
 * Runs one step at a time on detached threads that sleep between steps. The caller publishes task,
 * context and a new generation under the mutex; threads woken by the change work unlocked, then
 * count pending_ down to let the caller return. A separate atomic keeps the largest thread count
 * asked for.
 */
#include "workers.h"

namespace kerun2 {

namespace {

std::atomic<int>& threads_asked() {
  static std::atomic<int> most{1};
  return most;
}

}  // namespace

namespace detail {

bool worker_pool::run(int extra, void (*task)(const void*, int),
                      void (*own)(const void*), const void* context) {
  std::unique_lock<std::mutex> lock{mutex_};
  if (busy_) {
    return false;
  }
  busy_ = true;
  while (threads_ < extra && !full_) {
    try {
      // A new thread has not seen this step's generation yet.
      std::thread{[this, t = threads_ + 1, seen = generation_] {
        serve(t, seen);
      }}.detach();
      ++threads_;
    } catch (const std::exception&) {
      // fewer threads: those there and this one take every item
      full_ = true;
    }
  }
  task_ = task;
  context_ = context;
  extra_ = extra < threads_ ? extra : threads_;
  pending_ = extra_;
  ++generation_;
  lock.unlock();
  started_.notify_all();
  own(context);
  lock.lock();
  finished_.wait(lock, [&] { return pending_ == 0; });
  busy_ = false;
  return true;
}

worker_pool& worker_pool::shared() {
  // Detached threads may still be waiting on its mutex and conditions at process exit, so it is
  // never destroyed.
  static worker_pool* const pool = new worker_pool;  // kept to the end
  return *pool;
}

void worker_pool::serve(int t, unsigned long seen) {
  std::unique_lock<std::mutex> lock{mutex_};
  for (;;) {
    started_.wait(lock, [&] { return generation_ != seen; });
    seen = generation_;
    // With 5 threads and extra_ 2, threads 3 to 5 sit the step out; pending_ starts at 2 and does
    // not count them.
    if (t > extra_) {
      continue;
    }
    const auto task = task_;
    const void* const context = context_;
    lock.unlock();
    task(context, t);
    lock.lock();
    if (--pending_ == 0) {
      finished_.notify_all();
    }
  }
}

void note_threads_asked(int threads) {
  std::atomic<int>& most = threads_asked();
  int seen = most.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once another thread has stored as much.
  while (threads > seen && !most.compare_exchange_weak(
                               seen, threads, std::memory_order_relaxed)) {
  }
}

}  // namespace detail

int most_threads_asked() {
  return threads_asked().load(std::memory_order_relaxed);
}

}  // namespace kerun2
