#include "run_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <utility>

#include "deck_lines.h"
#include "table.h"
#include "temporaries.h"

namespace gmdh {
namespace {

std::string cause(int err) { return dosfile::cause_text(err); }

std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool run_entry(const std::string& name);

// The temporary file of a command writing one of a run's files (".NAME."
// and six letters or digits), as a report being written leaves it.
bool run_temporary(const std::string& name) {
  if (name.size() < 9 || name[0] != '.' || name[name.size() - 7] != '.')
    return false;
  for (std::size_t k = name.size() - 6; k < name.size(); ++k)
    if (!((name[k] >= '0' && name[k] <= '9') ||
          (name[k] >= 'a' && name[k] <= 'z')))
      return false;
  const std::string inner = name.substr(1, name.size() - 8);
  return inner.empty() || inner[0] != '.' ? run_entry(inner) : false;
}

// True when `name` is one a run directory holds: the package's names in
// any letter case, the workbench's own exactly, and their temporaries.
bool run_entry(const std::string& name) {
  if (!name.empty() && name[0] == '.') return run_temporary(name);
  if (name == "model.json" || name == "report.html") return true;
  for (const std::string_view fixed :
       {std::string_view{"ftn2"}, std::string_view{"ftn6"},
        std::string_view{"ftn3"}, deckbuild::parameter_file,
        deckbuild::output_column_file})
    if (dosfile::same_name(name, fixed)) return true;
  for (int n = 1; n <= 99; ++n)
    if (dosfile::same_name(
            name, deckbuild::trim_blanks(deckbuild::column_file_name(n))))
      return true;
  return false;
}

// The first entry (in byte order) of the directory open as `fd` that no run
// holds; "" when it is a run (an empty directory is one).
std::string first_foreign_entry(int fd, const std::string& shown) {
  const int copy = ::dup(fd);
  DIR* d = copy < 0 ? nullptr : ::fdopendir(copy);
  if (d == nullptr) {
    if (copy >= 0) ::close(copy);
    throw input_error{shown + ": cannot be read: " + cause(errno)};
  }
  std::string first;
  while (const dirent* e = ::readdir(d)) {
    const std::string name{e->d_name};
    if (name == "." || name == ".." || run_entry(name)) continue;
    if (first.empty() || name < first) first = name;
  }
  ::closedir(d);
  return first;
}

// What stands at `base` of the directory open as `parent_fd`, refused
// unless it is a run: "" when nothing stands there, else the text of the
// refusal when `force` is not given.  Throws input_error for a link, a
// file, or a directory that is not a run.
std::string existing_run(int parent_fd, const std::string& base,
                         const std::string& shown) {
  struct stat st {};
  if (::fstatat(parent_fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    throw input_error{shown + ": cannot be examined: " + cause(errno)};
  }
  if (S_ISLNK(st.st_mode))
    throw input_error{shown +
                      ": a symbolic link, not a run directory; not replaced "
                      "(give the directory itself)"};
  if (!S_ISDIR(st.st_mode))
    throw input_error{shown + ": exists and is not a directory; not replaced"};
  const int fd = ::openat(parent_fd, base.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw input_error{shown + ": cannot be read: " + cause(errno)};
  std::string foreign;
  try {
    foreign = first_foreign_entry(fd, shown);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  if (!foreign.empty())
    throw input_error{shown + ": not a run directory (it holds \"" + foreign +
                      "\", which no run holds); --force replaces only a run"};
  return shown + ": a run directory of that name exists (--force replaces it)";
}

// --force removes the old directory with everything in it: refused for the
// current directory or one above it, and for a directory that holds `keep`
// (the table being fitted).
void refuse_replacing(const std::string& target, const std::string& keep) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path dir = fs::weakly_canonical(target, ec);
  if (ec) throw input_error{target + ": cannot be examined: " + ec.message()};
  const auto inside = [&](const fs::path& p) {
    const auto [d, q] =
        std::mismatch(dir.begin(), dir.end(), p.begin(), p.end());
    return d == dir.end();
  };
  const fs::path here = fs::weakly_canonical(fs::current_path(ec), ec);
  if (!ec && inside(here))
    throw input_error{
        target +
        ": is the current directory or holds it; --force does not replace it"};
  if (!keep.empty()) {
    const fs::path table = fs::weakly_canonical(keep, ec);
    if (!ec && inside(table))
      throw input_error{target + ": holds the table " + keep +
                        "; --force would remove it (give another --dir)"};
  }
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when entry `name` of `dir_fd` is the file open as `fd`.
bool names_fd(int dir_fd, const char* name, int fd) {
  struct stat there {
  }, mine{};
  return ::fstatat(dir_fd, name, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &mine) == 0 && same_file(there, mine);
}

// Opens the directory just made as `name` of `parent_fd`, never anything
// another process renamed into its place: a directory of this user, mode
// 0700 and empty.  Something else there is given a moment to go away.
int open_made(int parent_fd, const std::string& name) {
  for (int wait = 0; wait < 200; ++wait) {
    const int fd = ::openat(parent_fd, name.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
        (st.st_mode & 07777) == 0700 && st.st_nlink == 2)
      return fd;
    if (fd >= 0) ::close(fd);
    ::usleep(1000);
  }
  errno = ENOTDIR;
  return -1;
}

// The start of the staging directory names of `base`, before the process id.
std::string staging_prefix(const std::string& base) {
  std::string prefix{"."};
  prefix.append(base, 0, 200);
  prefix += ".tmp";
  return prefix;
}

constexpr const char* staged_name = "run";

}  // namespace

bool remove_tree(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return !ec;
}

staged_run::staged_run(std::string target, bool force, const std::string& keep)
    : target_{std::move(target)}, force_{force} {
  while (target_.size() > 1 && target_.back() == '/') target_.pop_back();
  if (target_.empty()) throw input_error{"the run directory has no name"};
  const std::filesystem::path tp{target_};
  base_ = tp.filename().string();
  const std::string parent =
      tp.parent_path().empty() ? "." : tp.parent_path().string();
  parent_fd_ = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd_ < 0)
    throw input_error{parent +
                      ": cannot create a directory there: " + cause(errno)};
  try {
    struct stat st {};
    if (::lstat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && force_)
      refuse_replacing(target_, keep);
    if (base_ == "." || base_ == ".." || base_ == "/")
      throw input_error{target_ + ": not a name for a run directory"};
    const std::string refusal = existing_run(parent_fd_, base_, target_);
    if (!refusal.empty() && !force_) throw input_error{refusal};

    remove_leftovers();
    std::random_device rd;
    for (int attempt = 0; attempt < 100 && outer_fd_ < 0; ++attempt) {
      const std::string name = staging_prefix(base_) +
                               std::to_string(::getpid()) + "." +
                               std::to_string(rd() % 1000000);
      // No interrupt between the directory and its entry.
      const dosfile::held_signals hold;
      if (::mkdirat(parent_fd_, name.c_str(), 0700) != 0) {
        if (errno == EEXIST) continue;
        throw input_error{parent +
                          ": cannot create a directory there: " + cause(errno)};
      }
      outer_ = name;
      live_ = dosfile::remember(parent_fd_, outer_.c_str(), true);
      outer_fd_ = open_made(parent_fd_, name);
      if (outer_fd_ < 0)
        throw input_error{parent + "/" + name +
                          ": cannot be opened: " + cause(errno)};
    }
    if (outer_fd_ < 0)
      throw input_error{parent + ": cannot create a temporary directory there"};
    const dosfile::held_signals hold;  // inside the registered directory
    if (::mkdirat(outer_fd_, staged_name, 0777) != 0 ||
        (stage_fd_ =
             ::openat(outer_fd_, staged_name,
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) < 0)
      throw input_error{parent +
                        ": cannot create a directory there: " + cause(errno)};
    struct stat mine {};
    ::fstat(stage_fd_, &mine);
    stage_dev_ = mine.st_dev;
    stage_ino_ = mine.st_ino;
  } catch (...) {
    release();
    throw;
  }
}

void staged_run::remove_leftovers() {
  const std::string prefix = staging_prefix(base_);
  const int copy = ::dup(parent_fd_);
  DIR* d = copy < 0 ? nullptr : ::fdopendir(copy);
  if (d == nullptr) {
    if (copy >= 0) ::close(copy);
    return;
  }
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d)) {
    const std::string name{e->d_name};
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    const auto dot = rest.find('.');
    if (dot == 0 || dot == std::string::npos ||
        rest.find_first_not_of("0123456789") != dot)
      continue;
    if (rest.size() - dot - 1 == 0 ||
        rest.find_first_not_of("0123456789", dot + 1) != std::string::npos)
      continue;
    if (dot > 9) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(rest.substr(0, dot)));
    struct stat st {};
    if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH)
      continue;  // its process still runs
    if (::fstatat(parent_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    stale.push_back(name);
  }
  ::closedir(d);
  const std::string parent =
      std::filesystem::path{target_}.parent_path().string();
  for (const auto& name : stale) {
    const std::string shown = parent.empty() ? name : parent + "/" + name;
    const std::string pid = name.substr(
        prefix.size(), name.find('.', prefix.size()) - prefix.size());
    if (dosfile::remove_tree_at(parent_fd_, name.c_str()))
      notes_.push_back("removed " + shown +
                       ", left by an interrupted fit (process " + pid +
                       " no longer runs)");
  }
}

staged_run::~staged_run() { release(); }

void staged_run::release() noexcept {
  if (outer_fd_ >= 0) {
    if (!published_) dosfile::remove_tree_at(outer_fd_, staged_name);
    // The private directory goes only while its name is the one made here
    // (another process may have renamed something into its place: then it
    // is given a moment to put it back, and otherwise left).
    for (int wait = 0; wait < 200; ++wait) {
      if (names_fd(parent_fd_, outer_.c_str(), outer_fd_) &&
          (::unlinkat(parent_fd_, outer_.c_str(), AT_REMOVEDIR) == 0 ||
           errno == ENOENT))
        break;
      ::usleep(1000);
    }
  }
  dosfile::forget(live_);
  live_ = -1;
  for (int* fd : {&stage_fd_, &outer_fd_, &parent_fd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

staged_file::staged_file(int dir_fd, std::string name, std::string shown)
    : dir_fd_{dir_fd}, name_{std::move(name)}, shown_{std::move(shown)} {
  // Made on any thread: never after an interrupt's cleanup of the stage.
  const dosfile::held_signals hold;
  fd_ = ::openat(dir_fd_, name_.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd_ < 0) fail(errno);
  unfinished_ = true;
}

staged_file::staged_file(staged_file&& other) noexcept
    : dir_fd_{other.dir_fd_},
      fd_{other.fd_},
      unfinished_{other.unfinished_},
      name_{std::move(other.name_)},
      shown_{std::move(other.shown_)},
      buffer_{std::move(other.buffer_)},
      used_{other.used_} {
  other.fd_ = -1;
  other.unfinished_ = false;
}

staged_file::~staged_file() { drop(); }

void staged_file::fail(int err) {
  drop();
  throw input_error{shown_ + ": cannot be written: " + cause(err) +
                    " (nothing published)"};
}

void staged_file::drop() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (unfinished_) ::unlinkat(dir_fd_, name_.c_str(), 0);
  unfinished_ = false;
}

void staged_file::write_out(std::string_view bytes) {
  if (fd_ < 0) fail(EBADF);
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) fail(put < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

void staged_file::write_buffer() {
  const std::size_t held = used_;
  used_ = 0;
  write_out({buffer_.get(), held});
}

void staged_file::put(std::string_view bytes) {
  if (fd_ < 0) fail(EBADF);
  if (bytes.size() > buffer_size - used_ && used_ > 0) write_buffer();
  // A piece of half the buffer or more goes straight to the file.
  if (used_ == 0 && bytes.size() >= buffer_size / 2) return write_out(bytes);
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(buffer_size);
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void staged_file::finish() {
  if (used_ > 0) write_buffer();
  if (fd_ < 0) fail(EBADF);
  buffer_.reset();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) fail(errno);
  unfinished_ = false;
}

staged_file staged_run::open(std::string_view name) const {
  std::string n{name};
  return staged_file{stage_fd_, n, target_ + "/" + n};
}

void staged_run::write(std::string_view name, std::string_view bytes) const {
  staged_file f = open(name);
  f.write_out(bytes);
  f.finish();
}

void staged_run::publish() {
  // The one durability point of the run: every staged file at once.
  if (::syncfs(stage_fd_) != 0)
    throw input_error{target_ +
                      ": the run cannot be made durable: " + cause(errno)};
  bool done = false;
  for (int attempt = 0; attempt < 50 && !done; ++attempt) publish_once(done);
  if (!done)
    throw input_error{
        target_ + ": kept changing while it was replaced; nothing published"};
  ::fsync(parent_fd_);
}

void staged_run::publish_once(bool& done) {
  // The staged run is checked and renamed under held signals: an
  // interrupt's cleanup, which removes the private directory with what it
  // holds, comes before (this then waits for the end of the process) or
  // after, never between the check and the rename nor during the rename.
  std::optional<dosfile::held_signals> hold;
  hold.emplace();
  struct stat st {};
  if (::fstatat(outer_fd_, staged_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      st.st_dev != stage_dev_ || st.st_ino != stage_ino_)
    throw input_error{
        target_ +
        ": the staged run was replaced by another process; nothing published"};
  const std::string refusal = existing_run(parent_fd_, base_, target_);
  if (refusal.empty()) {
    // Never over an existing name, even one that appeared since the check.
    if (::renameat2(outer_fd_, staged_name, parent_fd_, base_.c_str(),
                    RENAME_NOREPLACE) == 0) {
      published_ = done = true;
      return;
    }
    if (errno == EEXIST || errno == ENOTEMPTY) return;  // look at what appeared
    throw input_error{target_ + ": cannot be created: " + cause(errno)};
  }
  if (!force_) throw input_error{refusal};
  // --force: wait for the commands that hold the old run, swap the new run
  // with it in one step, then remove the old one (now in the private
  // directory).  Not held while it waits for the lock.
  hold.reset();
  const int old_fd = ::openat(parent_fd_, base_.c_str(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (old_fd < 0) return;  // gone meanwhile: look again
  ::flock(old_fd, LOCK_EX);
  if (!names_fd(parent_fd_, base_.c_str(), old_fd)) {
    ::close(old_fd);
    return;
  }
  hold.emplace();
  if (::renameat2(outer_fd_, staged_name, parent_fd_, base_.c_str(),
                  RENAME_EXCHANGE) != 0) {
    const int err = errno;
    hold.reset();
    ::close(old_fd);
    if (err == ENOENT) return;
    throw input_error{target_ + ": cannot be replaced: " + cause(err)};
  }
  published_ = done = true;
  hold.reset();
  const bool removed = dosfile::remove_tree_at(outer_fd_, staged_name);
  ::close(old_fd);
  if (!removed)
    throw input_error{"the new run is in " + target_ +
                      ", but the old one could not be removed from " +
                      std::filesystem::path{target_}.parent_path().string() +
                      "/" + outer_};
}

open_run::open_run(std::string path) : path_{std::move(path)} {
  while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
  // A forced fit waits while the run is read and its page written; one that
  // replaced the run while this waited for it sends this to the new run.
  for (int attempt = 0;; ++attempt) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
      const int err = errno;
      if (err == ENOTDIR)
        throw input_error{path_ +
                          ": not a run directory (a file, not a directory)"};
      if (err == ENOENT) throw input_error{path_ + ": no such run directory"};
      throw input_error{path_ + ": cannot be opened: " + cause(err)};
    }
    ::flock(fd_, LOCK_SH);
    struct stat st {};
    ::fstat(fd_, &st);
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    if (still_named() || attempt == 20) break;
    ::close(fd_);
  }
  access_ = proc_path(fd_);
  struct stat seen {};
  if (::stat(access_.c_str(), &seen) != 0 || seen.st_dev != dev_ ||
      seen.st_ino != ino_)
    access_ = path_;  // without /proc: by its name
}

open_run::~open_run() {
  if (fd_ >= 0) ::close(fd_);
}

std::string open_run::find(std::string_view name) const {
  return dosfile::find_name(name, access_);
}

bool open_run::has(const std::string& name) const {
  struct stat st {};
  return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
         errno != ENOENT;
}

std::string open_run::read(const std::string& name) const {
  return read_whole_file(name, fd_, path_ + "/" + name, max_run_file_bytes);
}

bool open_run::still_named() const {
  struct stat st {};
  return ::stat(path_.c_str(), &st) == 0 && st.st_dev == dev_ &&
         st.st_ino == ino_;
}

}  // namespace gmdh
