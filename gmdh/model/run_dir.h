// A run directory built whole beside its final place and published by one
// rename, so that a failure publishes nothing and --force replaces an
// existing run whole (no file of the old run survives).
#pragma once

#include <string>
#include <string_view>

namespace gmdh {

class staged_run {
 public:
  // Checks that `target` may be written (refused when it exists and `force`
  // is not set: then nothing is touched; refused with `force` too when the
  // existing directory is not a run, holds the current directory or holds
  // the file `keep`) and creates the temporary directory beside it.  Throws
  // input_error.
  staged_run(std::string target, bool force, const std::string& keep = {});
  // Removes the temporary directory unless it was published.
  ~staged_run();
  staged_run(const staged_run&) = delete;
  staged_run& operator=(const staged_run&) = delete;

  const std::string& dir() const { return temp_; }      // where to write now
  const std::string& target() const { return target_; }
  // Writes one file of the run (bytes as given).  Throws input_error.
  void write(std::string_view name, std::string_view bytes) const;
  // Renames the temporary directory into place (replacing an existing run
  // when forced).  Throws input_error; the old run is then untouched.
  void publish();

 private:
  std::string target_;
  std::string temp_;
  bool force_;
  bool published_ = false;
};

// Removes a directory tree; false on failure (quietly).
bool remove_tree(const std::string& dir);

}  // namespace gmdh
