// Run directories: one built whole beside its final place and published by
// one rename, so that a failure publishes nothing and --force replaces an
// existing run whole (no file of the old run survives); and one held open
// while a command reads it and writes its page into it.
//
// A run is recognised strictly: a directory whose every entry is a regular
// file of a name a run holds (the deck builder's column files, ftn2, ftn6,
// ftn3 in any letter case, model.json, points.npy and report.html) and
// nothing else.
// An old run is examined, locked, replaced and removed through one
// descriptor, so that nothing another process renames into its place meanwhile
// is removed.
#ifndef GMDH_MODEL_RUN_DIR_H
#define GMDH_MODEL_RUN_DIR_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos_file.h"

namespace gmdh {

class staged_run;

// How long a command waits by default for another that holds a run's lock.
inline constexpr double default_lock_wait = 60;

// One new file of a staged run written in pieces, so that a large file is
// never held whole.  put() gathers small pieces into a buffer of a few
// hundred KB and writes pieces of half of it or more straight through; finish()
// writes what is left and closes the file.  A file not finished (a failed
// write, an exception on the way) is removed from the staged run when this
// goes, so the run holds only whole files.  Like staged_run::write, nothing is
// made durable here: publish() does that for the whole run.  The file must not
// outlive the staged_run it came from.
class staged_file {
 public:
  staged_file(staged_file&& other) noexcept;
  staged_file& operator=(staged_file&&) = delete;
  ~staged_file();

  // Throws input_error ("DIR/NAME: cannot be written: CAUSE (nothing
  // published)").
  void put(std::string_view bytes);
  void finish();

 private:
  friend class staged_run;
  staged_file(int dir_fd, std::string name, std::string shown);
  [[noreturn]] void fail(int err);
  void write_out(std::string_view bytes);
  void write_buffer();
  void drop() noexcept;

  static constexpr std::size_t buffer_size = 256 * 1024;
  int dir_fd_;
  int fd_ = -1;
  bool unfinished_ = false;  // the file stands in the run, not yet whole
  std::string name_;         // the file's name in the staged run
  std::string shown_;        // the name errors give: the run's target / name
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

class staged_run {
 public:
  // Checks that `target` may be written (refused when it exists and `force`
  // is not set: then nothing is touched; refused with `force` too when the
  // existing directory is not a run, holds the current directory or holds
  // the file `keep`) and creates the staging directory beside it.  A
  // staging directory left there by a process that no longer exists is
  // removed first, with a note, when it holds only what a fit leaves (one
  // that holds anything else is left, and a note names it).  Throws
  // input_error.
  staged_run(std::string target, bool force, const std::string& keep = {});
  // Removes the staging directory unless it was published.
  ~staged_run();
  staged_run(const staged_run&) = delete;
  staged_run& operator=(const staged_run&) = delete;

  const std::string& target() const { return target_; }
  // What was done on the way that the user should hear of.
  const std::vector<std::string>& notes() const { return notes_; }
  // How long publish() waits for the commands reading the old run (default
  // default_lock_wait seconds).
  void set_lock_wait(double seconds) { wait_ = seconds; }
  // The threads that may remove the old run's files at once (--force).
  void set_threads(int threads) { threads_ = threads; }
  // Writes one new file of the run (bytes as given).  Throws input_error.
  void write(std::string_view name, std::string_view bytes) const;
  // Creates one new file of the run to be written in pieces.  Throws
  // input_error as write() does.
  staged_file open(std::string_view name) const;
  // Makes the staged files durable together and renames the staging
  // directory into place (replacing an existing run when forced).  Throws
  // input_error; the old run is then untouched.
  void publish();

 private:
  void remove_leftovers();
  void release() noexcept;
  void publish_once(bool& done);
  void replace(int old_fd, bool& done);
  bool staged_at(int dir_fd, const char* name) const;
  const struct stat* read_table() const {
    return table_known_ ? &table_ : nullptr;
  }

  std::string target_;
  std::string keep_;      // the table, which --force never removes
  struct stat table_ {};  // the file it named when this was made
  bool table_known_ = false;
  std::string base_;    // the target's last name
  std::string outer_;   // name of the private directory beside the target
  int parent_fd_ = -1;  // the directory that holds the target
  int outer_fd_ = -1;   // the private directory (mode 0700)
  int stage_fd_ = -1;   // the staged run inside it, named "run"
  dev_t stage_dev_ = 0;
  ino_t stage_ino_ = 0;
  int live_ = -1;
  bool force_;
  double wait_ = default_lock_wait;
  int threads_ = 1;
  bool published_ = false;
  std::vector<std::string> notes_;
  dosfile::deferred_sync defer_;
};

// A run directory held open: every file is read relative to it, and a page
// written into it goes into this directory even when the name is given to
// another one meanwhile.  While it is held, `gmdh fit --force` waits before
// it replaces the directory.
class open_run {
 public:
  // Waits at most `wait` seconds for a command that replaces the run (saying
  // so after a second).  Throws input_error: no such run directory, not a
  // directory, or held too long.
  explicit open_run(std::string path, double wait = default_lock_wait);
  ~open_run();
  open_run(const open_run&) = delete;
  open_run& operator=(const open_run&) = delete;

  const std::string& path() const { return path_; }
  // The directory by a name that stays its own.
  const std::string& access() const { return access_; }
  // The entry of the run named `name` ignoring letter case (the package's
  // fixed names), or "".
  std::string find(std::string_view name) const;
  // True when the run has an entry of exactly this name (of any kind).
  bool has(const std::string& name) const;
  // The whole file `name` (an entry as find gave it), bounded.  Throws
  // input_error naming path()/name and the cause.
  std::string read(const std::string& name) const;
  // True when path() still names this directory.
  bool still_named() const;

 private:
  std::string path_;
  std::string access_;
  int fd_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

// Removes a directory tree; false on failure (quietly).
bool remove_tree(const std::string& dir);

}  // namespace gmdh

#endif  // GMDH_MODEL_RUN_DIR_H
