// The run batch "tovri.bat": its steps, its lines and the writing of it.
#ifndef LAUNCHER_RUN_BATCH_H
#define LAUNCHER_RUN_BATCH_H

#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

inline constexpr std::string_view batch_file = "tovri.bat";
inline constexpr std::string_view batch_command = "tovri";
inline constexpr std::string_view sheet_template = "tovrin.cll";

// What the batch is made from: the work sheet file name W (CP866 bytes) and
// whether that file existed when the batch was written.
struct run_batch {
  std::string work_sheet;
  bool sheet_exists{false};
};

// The lines of a batch, in order.  copy_template appears only when the work
// sheet does not exist yet.
enum class batch_step {
  echo_off,       // "@ECHO OFF" + 15 blanks
  delete_csv,     // "del *.csv" + 15 blanks
  copy_template,  // "copy tovrin.cll " + W
  call_sc4,       // "call sc4 " + W
  empty_command,  // 24 blanks
};

// The work sheet file name: the tag exactly as typed, then ".cal".
std::string work_sheet_name(std::string_view tag);

std::vector<batch_step> batch_steps(const run_batch& batch);

// The text of one line, without its line end.
std::string batch_line(const run_batch& batch, batch_step step);

// Creates "tovri.bat" (or replaces an existing case variant of it) and
// writes the lines with CR LF ends.  Throws dosfile::io_error on failure.
void write_batch(const run_batch& batch);

}  // namespace tovrin

#endif
