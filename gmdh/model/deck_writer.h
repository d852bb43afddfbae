// The deck ftn2 of a run written to its file while the engine reads it, on
// a thread of its own (on the calling thread, before the engine, for one
// thread).  Its bytes are kept until both the writing and the engine's
// reading are done; the engine, done reading, waits for the writing.
#ifndef GMDH_MODEL_DECK_WRITER_H
#define GMDH_MODEL_DECK_WRITER_H

#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "run_dir.h"

namespace gmdh {

class deck_writer {
 public:
  // `background` starts the writing on a thread of its own, else it is
  // done here (a failure then thrown here, before the engine runs).
  deck_writer(const staged_run& run, std::string ftn2, bool background);
  deck_writer(const deck_writer&) = delete;
  deck_writer& operator=(const deck_writer&) = delete;
  ~deck_writer();

  // The deck's bytes, for the engine, until deck_read().
  std::string_view deck() const { return ftn2_; }
  // The engine no longer reads the deck: waits for the writing, then frees
  // the bytes (called again: nothing more).
  void deck_read();
  // Waits for the file; throws its failure (input_error).
  void finish();

 private:
  void write() noexcept;
  // One of the two users of the bytes is done: the last frees them.
  void release();

  const staged_run& run_;
  std::string ftn2_;
  std::mutex mutex_;
  int users_ = 2;  // the writing and the engine's reading
  bool read_ = false;
  std::exception_ptr failed_;
  std::thread thread_;
};

}  // namespace gmdh

#endif
