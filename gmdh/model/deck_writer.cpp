#include "deck_writer.h"

namespace gmdh {

deck_writer::deck_writer(const staged_run& run,
                         std::vector<std::pair<std::string, std::string>> files,
                         bool background)
    : run_{run}, files_{std::move(files)} {
  if (background) {
    try {
      thread_ = std::thread{[this] { write_all(); }};
      return;
    } catch (const std::system_error&) {
      // no thread to spare: written here
    }
  }
  write_all();
  if (failed_) std::rethrow_exception(failed_);
}

deck_writer::~deck_writer() {
  if (thread_.joinable()) thread_.join();
}

void deck_writer::write_all() noexcept {
  bool released = false;
  try {
    for (auto& [name, bytes] : files_) {
      run_.write(name, bytes);
      if (&bytes != &files_.front().second) {
        std::string{}.swap(bytes);
      } else {
        release();
        released = true;
      }
    }
  } catch (...) {
    failed_ = std::current_exception();
  }
  if (!released) release();
}

void deck_writer::release() {
  const std::lock_guard<std::mutex> hold{mutex_};
  if (--users_ == 0) std::string{}.swap(files_.front().second);
}

void deck_writer::deck_read() {
  {
    const std::lock_guard<std::mutex> hold{mutex_};
    if (read_) return;
    read_ = true;
  }
  release();
}

void deck_writer::finish() {
  if (thread_.joinable()) thread_.join();
  if (failed_) std::rethrow_exception(failed_);
}

}  // namespace gmdh
