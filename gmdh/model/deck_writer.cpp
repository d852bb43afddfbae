#include "deck_writer.h"

#include <system_error>
#include <utility>

namespace gmdh {

deck_writer::deck_writer(const staged_run& run, std::string ftn2,
                         bool background)
    : run_{run}, ftn2_{std::move(ftn2)} {
  if (background) {
    try {
      thread_ = std::thread{[this] { write(); }};
      return;
    } catch (const std::system_error&) {
      // no thread to spare: written here
    }
  }
  write();
  if (failed_) std::rethrow_exception(failed_);
}

deck_writer::~deck_writer() {
  if (thread_.joinable()) thread_.join();
}

void deck_writer::write() noexcept {
  try {
    run_.write("ftn2", ftn2_);
  } catch (...) {
    failed_ = std::current_exception();
  }
  release();
}

void deck_writer::release() {
  const std::lock_guard<std::mutex> hold{mutex_};
  if (--users_ == 0) std::string{}.swap(ftn2_);
}

void deck_writer::deck_read() {
  {
    const std::lock_guard<std::mutex> hold{mutex_};
    if (read_) return;
    read_ = true;
  }
  // The writing is waited for here, so that the bytes are freed before the
  // engine goes on to take its tables: the run's peak stays where it was.
  if (thread_.joinable()) thread_.join();
  release();
}

void deck_writer::finish() {
  if (thread_.joinable()) thread_.join();
  if (failed_) std::rethrow_exception(failed_);
}

}  // namespace gmdh
