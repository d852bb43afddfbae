/*
 * Gathers the run's report bytes into pieces and passes them through a bounded queue to a writer
 * thread, which puts them to the inner units' unit 6. One mutex and one condition variable serve
 * both directions. A writer's exception is stored and rethrown once, on the run's thread.
 */
#include "background_report.h"

#include <exception>
#include <utility>

namespace kerun2 {

background_report::~background_report() { finish(); }

void background_report::open() {
  inner_.open();
  report_.held.reserve(piece);
  try {
    writer_ = std::thread{[this] { write_pieces(); }};
  } catch (const std::exception&) {
    direct_ = true;
  }
}

void background_report::queued_output::put(std::string_view bytes) {
  held.append(bytes);
  if (held.size() >= piece) owner_.hand_over();
}

void background_report::hand_over() {
  if (direct_) {
    if (report_.held.empty()) return;
    try {
      inner_.ftn6().put(report_.held);
    } catch (...) {
      report_.held.clear();  // as the writer drops what waits
      throw;
    }
    report_.held.clear();
    return;
  }
  std::unique_lock lock{mutex_};
  // Holds the run back while 64 pieces wait, which bounds the memory used. A failure must also end
  // the wait, because a stopped writer takes no more pieces.
  changed_.wait(lock,
                [&] { return failed_ || waiting_.size() < most_waiting; });
  if (failed_) {
    report_.held.clear();
    if (!raised_) {
      raised_ = true;
      std::rethrow_exception(failure_);
    }
    return;
  }
  if (report_.held.empty()) return;
  waiting_.push_back(std::move(report_.held));
  report_.held = std::string{};
  report_.held.reserve(piece);
  changed_.notify_all();
}

void background_report::write_pieces() {
  std::unique_lock lock{mutex_};
  for (;;) {
    changed_.wait(lock, [&] { return done_ || !waiting_.empty(); });
    // Waking with nothing queued means done_ is set, so pieces still waiting are written before
    // the thread ends.
    if (waiting_.empty()) return;
    std::string next = std::move(waiting_.front());
    waiting_.pop_front();
    // The write happens outside the lock so that the run can queue further pieces meanwhile.
    lock.unlock();
    try {
      inner_.ftn6().put(next);
    } catch (...) {
      lock.lock();
      failed_ = true;
      failure_ = std::current_exception();
      waiting_.clear();
      changed_.notify_all();
      return;
    }
    lock.lock();
    changed_.notify_all();
  }
}

void background_report::finish() noexcept {
  // After a join, or when no thread started, this returns at once, so the destructor may follow
  // close().
  if (!writer_.joinable()) return;
  {
    std::lock_guard lock{mutex_};
    done_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

void background_report::close() {
  if (direct_) {
    hand_over();
  } else if (writer_.joinable()) {
    hand_over();
    finish();
    // finish() has joined the writer, so failed_ and failure_ can be read without the lock.
    if (failed_ && !raised_) {
      raised_ = true;
      std::rethrow_exception(failure_);
    }
  }
  inner_.close();
}

void background_report::close_quietly() noexcept {
  if (direct_ || writer_.joinable()) {
    try {
      hand_over();
    } catch (...) {
      // the way out after a fatal error: what was written stays
    }
    finish();
  }
  inner_.close_quietly();
}

}  // namespace kerun2
