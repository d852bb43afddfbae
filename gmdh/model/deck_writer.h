// The deck's files of a run written while the engine runs the deck: ftn2,
// then the parameter file and the column files, in that order, on a thread
// of their own (on the calling thread, before the engine, for one thread).
// The bytes of ftn2 are kept until both their writing and the engine's
// reading are done; ftn2 goes first so that they are freed early.
#ifndef GMDH_MODEL_DECK_WRITER_H
#define GMDH_MODEL_DECK_WRITER_H

#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "run_dir.h"

namespace gmdh {

class deck_writer {
 public:
  // files: each file's name and bytes, ftn2's first; `background` starts
  // the writing on a thread of its own, else it is done here (a failure
  // then thrown here, nothing of the engine run).
  deck_writer(const staged_run& run,
              std::vector<std::pair<std::string, std::string>> files,
              bool background);
  deck_writer(const deck_writer&) = delete;
  deck_writer& operator=(const deck_writer&) = delete;
  ~deck_writer();

  // ftn2's bytes, for the engine, until deck_read().
  std::string_view deck() const { return files_.front().second; }
  // The engine no longer reads the deck (called again: nothing more).
  void deck_read();
  // Waits for the files; throws the first file's failure (input_error),
  // in their order.
  void finish();

 private:
  void write_all() noexcept;
  // One of the two users of ftn2's bytes is done: the last frees them.
  void release();

  const staged_run& run_;
  std::vector<std::pair<std::string, std::string>> files_;
  std::mutex mutex_;
  int users_ = 2;  // the writing and the engine's reading
  bool read_ = false;
  std::exception_ptr failed_;
  std::thread thread_;
};

}  // namespace gmdh

#endif
