// The report of a run on several threads written on a thread of its own:
// the run hands it whole pieces and goes on computing while they reach
// their file or sink.  The bytes and their order are those the run wrote;
// a failure to write is raised on the run's thread at its next piece, or
// when the units close.  When no thread can be started for it (too many
// threads or processes, or no memory for one), the run's thread writes the
// same pieces itself.
#ifndef ENGINE_RUN_BACKGROUND_REPORT_H
#define ENGINE_RUN_BACKGROUND_REPORT_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "engine_files.h"

namespace kerun2 {

class background_report : public engine_units {
 public:
  explicit background_report(engine_units& inner)
      : inner_{inner}, report_{*this} {}
  ~background_report() override;
  background_report(const background_report&) = delete;
  background_report& operator=(const background_report&) = delete;

  void open() override;
  line_output& ftn3() override { return inner_.ftn3(); }
  line_output& ftn6() override { return report_; }
  line_input& ftn2() override { return inner_.ftn2(); }
  void close_deck() override { inner_.close_deck(); }
  void close() override;
  void close_quietly() noexcept override;

 private:
  class queued_output : public line_output {
   public:
    explicit queued_output(background_report& owner) : owner_{owner} {}
    void put(std::string_view bytes) override;
    void end_line() override { put("\r\n"); }
    std::string held;

   private:
    background_report& owner_;
  };

  // Hands the bytes held on to the writer; rethrows its failure.
  void hand_over();
  // Waits until the writer has written or dropped everything, then ends it.
  void finish() noexcept;
  void write_pieces();

  // Pieces as the sinks take them, so that a sink sees the same pieces.
  static constexpr std::size_t piece = std::size_t{1} << 16;
  static constexpr std::size_t most_waiting = 64;

  engine_units& inner_;
  queued_output report_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> waiting_;
  bool done_ = false;
  bool failed_ = false;  // the writer stopped on an exception
  bool raised_ = false;  // and the run has been told
  bool direct_ = false;  // no writer: the pieces go straight to inner_
  std::exception_ptr failure_;
  std::thread writer_;
};

}  // namespace kerun2

#endif
