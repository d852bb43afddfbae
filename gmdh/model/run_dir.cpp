#include "run_dir.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include "deck_lines.h"
#include "dir_entries.h"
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
  if (name == "model.json" || name == "points.npy" || name == "report.html")
    return true;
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

// True when entry `name` of `dir_fd` is the file `st` describes.
bool names_file(int dir_fd, const char* name, const struct stat& st) {
  struct stat there {};
  return ::fstatat(dir_fd, name, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(there, st);
}

// The names of the entries of the directory open as `fd` ("." and ".."
// left out), in byte order.  False when it cannot be read (errno set).  Read
// through `fd` itself, so that it works with no descriptor to spare.
bool entry_names(int fd, std::vector<std::string>& names) {
  names.clear();
  if (!dosfile::for_each_entry(
          fd, [&](const char* name) { names.emplace_back(name); }))
    return false;
  std::sort(names.begin(), names.end());
  return true;
}

std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "a device";
}

// Why the directory open as `fd` is not a run: the first of its entries (in
// byte order) that is not a regular file of a run's name, described as
// "\"NAME\", which no run holds" or "\"NAME\", a directory, where a run
// holds a file"; "" when it is a run (an empty directory is one).  Adds the
// regular files to `files` when given.  Nothing (errno set) when it cannot
// be read.
std::optional<std::string> first_foreign(int fd,
                                         std::vector<struct stat>* files) {
  std::vector<std::string> names;
  if (!entry_names(fd, names)) return std::nullopt;
  for (const auto& name : names) {
    if (!run_entry(name)) return "\"" + name + "\", which no run holds";
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      return std::nullopt;
    }
    if (!S_ISREG(st.st_mode))
      return "\"" + name + "\", " + kind_of(st.st_mode) +
             ", where a run holds a file";
    if (files != nullptr) files->push_back(st);
  }
  return std::string{};
}

// Thrown when the directory being checked was removed meanwhile (by
// another fit that replaced it): it is then looked for again.
struct removed_meanwhile {};

// As first_foreign; throws input_error when the directory cannot be read.
std::string foreign_entry(int fd, const std::string& shown,
                          std::vector<struct stat>* files = nullptr) {
  const auto foreign = first_foreign(fd, files);
  if (!foreign) {
    if (errno == ENOENT) throw removed_meanwhile{};
    throw input_error{shown + ": cannot be read: " + cause(errno)};
  }
  return *foreign;
}

// Opens what stands at `base` of the directory open as `parent_fd` as a
// directory, never through a link: -1 when nothing stands there.  Throws
// input_error for a link, a file, or a directory that cannot be opened.
int open_existing(int parent_fd, const std::string& base,
                  const std::string& shown) {
  for (int attempt = 0;; ++attempt) {
    const int fd = ::openat(parent_fd, base.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    const int err = errno;
    struct stat st {};
    if (::fstatat(parent_fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return -1;
      throw input_error{shown + ": cannot be examined: " + cause(errno)};
    }
    if (S_ISLNK(st.st_mode))
      throw input_error{shown +
                        ": a symbolic link, not a run directory; not replaced "
                        "(give the directory itself)"};
    if (!S_ISDIR(st.st_mode))
      throw input_error{shown +
                        ": exists and is not a directory; not replaced"};
    // A directory that appeared since the open is looked at again.
    if ((err != ENOENT && err != ENOTDIR && err != ELOOP) || attempt == 20)
      throw input_error{shown + ": cannot be read: " + cause(err)};
  }
}

// True when the directory open as `start` (a descriptor this takes over) or
// one above it is the directory `dir` describes.
bool chain_holds(int start, const struct stat& dir) {
  int fd = start;
  for (int depth = 0; depth < 4096 && fd >= 0; ++depth) {
    struct stat here {
    }, up_st{};
    if (::fstat(fd, &here) != 0) break;
    if (same_file(here, dir)) {
      ::close(fd);
      return true;
    }
    const int up = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = up;
    if (up < 0 || ::fstat(up, &up_st) != 0 || same_file(up_st, here)) break;
  }
  if (fd >= 0) ::close(fd);
  return false;
}

// Checks the existing directory open as `fd` (shown as `shown`), through
// that descriptor only: a run, and with `force` neither the current
// directory nor one above it, nor one that holds the table `keep` (where
// its name leads now, or the file `read_table` that it led to before).
// Returns the refusal to give when `force` is not set.  Throws input_error.
std::string check_existing(int fd, const std::string& shown,
                           const std::string& keep, bool force,
                           const struct stat* read_table = nullptr) {
  struct stat dir {};
  if (::fstat(fd, &dir) != 0)
    throw input_error{shown + ": cannot be examined: " + cause(errno)};
  std::vector<struct stat> files;
  std::string foreign;
  if (force) {
    if (chain_holds(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC), dir))
      throw input_error{shown +
                        ": is the current directory or holds it; --force does "
                        "not replace it"};
    foreign = foreign_entry(fd, shown, &files);
    if (!keep.empty()) {
      const std::filesystem::path table{keep};
      const std::string up =
          table.has_parent_path() ? table.parent_path().string() : ".";
      struct stat kept {};
      const bool held =
          chain_holds(::open(up.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC),
                      dir) ||
          std::any_of(files.begin(), files.end(), [&](const struct stat& f) {
            return (read_table != nullptr && same_file(f, *read_table)) ||
                   (::stat(keep.c_str(), &kept) == 0 && same_file(f, kept));
          });
      if (held)
        throw input_error{shown + ": holds the table " + keep +
                          "; --force would remove it (give another --dir)"};
    }
  } else {
    foreign = foreign_entry(fd, shown);
  }
  if (!foreign.empty())
    throw input_error{shown + ": not a run directory (it holds " + foreign +
                      "); --force replaces only a run"};
  return shown + ": a run directory of that name exists (--force replaces it)";
}

double seconds_now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Takes the lock `op` (LOCK_SH or LOCK_EX) on `fd`, waiting at most
// `seconds`; after a second of waiting says `waiting` on standard error.
// False when the time ran out.  Where locks are not supported this goes on
// without one.
bool lock_within(int fd, int op, double seconds, const std::string& waiting) {
  const double start = seconds_now();
  bool said = false;
  for (;;) {
    if (::flock(fd, op | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return true;
    const double waited = seconds_now() - start;
    if (waited >= seconds) return false;
    if (!said && waited >= 1) {
      std::fprintf(stderr, "gmdh: %s\n", waiting.c_str());
      said = true;
    }
    ::usleep(static_cast<useconds_t>(
        std::clamp((seconds - waited) * 1e6, 0.0, 10000.0) + 1));
  }
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return std::string{text} + (seconds == 1 ? " second" : " seconds");
}

// Removes the regular files of a run's names from the directory open as
// `fd` (a descriptor of a directory that was checked), never anything else;
// false when something is left.  With `threads` above 1 and a run of many
// MB (whose blocks take a while to free), the files are removed on up to
// that many threads at once.
bool remove_run_files(int fd, int threads = 1) {
  std::vector<std::string> names;
  if (!entry_names(fd, names)) return false;
  std::vector<std::string> files;
  bool all = true;
  off_t bytes = 0;
  for (auto& name : names) {
    struct stat st {};
    if (run_entry(name) &&
        ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode)) {
      files.push_back(std::move(name));
      bytes += st.st_size;
    } else {
      all = false;
    }
  }
  std::atomic<bool> left{false};
  std::atomic<std::size_t> next{0};
  const auto remove = [&] {
    for (std::size_t k = next++; k < files.size(); k = next++)
      if (::unlinkat(fd, files[k].c_str(), 0) != 0 && errno != ENOENT)
        left = true;
  };
  std::vector<std::thread> helpers;
  if (bytes >= off_t{2} << 20) {
    const auto extra = static_cast<std::size_t>(std::max(0, threads - 1));
    try {
      for (std::size_t t = 0; t < extra && t + 1 < files.size(); ++t)
        helpers.emplace_back(remove);
    } catch (const std::system_error&) {
      // fewer threads: this one removes what is left
    }
  }
  remove();
  for (std::thread& t : helpers) t.join();
  return all && !left;
}

// Opens the directory just made as `name` of `parent_fd`, never anything
// another process renamed into its place: a directory of this user, mode
// 0700 and empty.  Something else there is given a moment to go away; -1
// then with errno 0.  Any other failure: -1 with its errno.
int open_made(int parent_fd, const std::string& name) {
  for (int wait = 0; wait < 200; ++wait) {
    const int fd = ::openat(parent_fd, name.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT && errno != ENOTDIR && errno != ELOOP)
      return -1;
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
        (st.st_mode & 07777) == 0700 && st.st_nlink == 2)
      return fd;
    if (fd >= 0) ::close(fd);
    ::usleep(1000);
  }
  errno = 0;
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

// Removes the staging directory `name` of `parent_fd` that an interrupted fit
// left, when it is one a fit made: a directory of this user, mode 0700,
// holding at most the staged run, a directory holding only regular files of
// a run's names.  Everything is checked before anything is removed, and
// removed through the descriptors checked.  Returns "" when it is gone, else
// why it was left.
std::string remove_leftover(int parent_fd, const std::string& name) {
  const int fd = ::openat(parent_fd, name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOTDIR || errno == ELOOP
               ? "it is not a directory"
               : "it cannot be read: " + cause(errno);
  const auto left = [&](std::string why, int inner = -1) {
    if (inner >= 0) ::close(inner);
    ::close(fd);
    return why;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return left("it cannot be read: " + cause(errno));
  if (st.st_uid != ::geteuid()) return left("it belongs to another user");
  if ((st.st_mode & 07777) != 0700) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o",
                  static_cast<unsigned>(st.st_mode & 07777));
    return left(std::string{"its mode is "} + mode + ", not 0700");
  }
  std::vector<std::string> names;
  if (!entry_names(fd, names))
    return left("it cannot be read: " + cause(errno));
  for (const auto& n : names)
    if (n != staged_name)
      return left("it holds \"" + n + "\", which a fit does not leave");
  if (!names.empty()) {
    const int inner = ::openat(fd, staged_name,
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0)
      return left(errno == ENOTDIR || errno == ELOOP
                      ? "its \"run\" is not a directory"
                      : "its \"run\" cannot be read: " + cause(errno));
    struct stat in {};
    if (::fstat(inner, &in) != 0 || in.st_uid != ::geteuid())
      return left("its \"run\" belongs to another user", inner);
    std::string foreign;
    try {
      foreign = foreign_entry(inner, name + "/run");
    } catch (const input_error& e) {
      return left(std::string{"its \"run\" cannot be read ("} + e.what() + ")",
                  inner);
    }
    if (!foreign.empty()) return left("its \"run\" holds " + foreign, inner);
    if (!remove_run_files(inner) ||
        (names_fd(fd, staged_name, inner) &&
         ::unlinkat(fd, staged_name, AT_REMOVEDIR) != 0))
      return left("its \"run\" could not be removed whole: " + cause(errno),
                  inner);
    ::close(inner);
  }
  if (!names_fd(parent_fd, name.c_str(), fd) ||
      ::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0)
    return left("it could not be removed: " + cause(errno));
  ::close(fd);
  return {};
}

}  // namespace

bool remove_tree(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return !ec;
}

staged_run::staged_run(std::string target, bool force, const std::string& keep)
    : target_{std::move(target)}, keep_{keep}, force_{force} {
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
    const bool named =
        !base_.empty() && base_ != "." && base_ != ".." && base_ != "/";
    if (!named && !force_)
      throw input_error{target_ + ": not a name for a run directory"};
    if (!keep_.empty() && ::stat(keep_.c_str(), &table_) == 0)
      table_known_ = true;
    // Refused now rather than after the fit; publish() checks again.
    const int old_fd = open_existing(parent_fd_, base_, target_);
    if (old_fd >= 0) {
      std::string refusal;
      try {
        refusal = check_existing(old_fd, target_, keep_, force_, read_table());
      } catch (const removed_meanwhile&) {
        // Replaced by another fit: publish() looks again.
      } catch (...) {
        ::close(old_fd);
        throw;
      }
      ::close(old_fd);
      if (!force_ && !refusal.empty()) throw input_error{refusal};
    }
    if (!named) throw input_error{target_ + ": not a name for a run directory"};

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
      if (outer_fd_ < 0) {
        const int err = errno;
        if (err == 0)
          throw input_error{parent + "/" + name +
                            ": cannot be opened: another process put something "
                            "else in its place"};
        // Not opened (out of descriptors, say): the directory just made
        // goes, and only while it is empty.
        ::unlinkat(parent_fd_, name.c_str(), AT_REMOVEDIR);
        throw input_error{parent +
                          ": cannot create a directory there: " + cause(err)};
      }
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
  std::vector<std::string> names;
  if (!entry_names(parent_fd_, names)) return;
  const std::string parent =
      std::filesystem::path{target_}.parent_path().string();
  for (const auto& name : names) {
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
    const std::string pid = rest.substr(0, dot);
    const auto id = static_cast<pid_t>(std::stol(pid));
    if (id == ::getpid() || ::kill(id, 0) == 0 || errno != ESRCH)
      continue;  // its process still runs
    const std::string shown = parent.empty() ? name : parent + "/" + name;
    const std::string why = remove_leftover(parent_fd_, name);
    if (why.empty())
      notes_.push_back("removed " + shown +
                       ", left by an interrupted fit (process " + pid +
                       " no longer runs)");
    else
      notes_.push_back("left " + shown +
                       " as it is: it is named like the staging directory of "
                       "an interrupted fit, but " +
                       why);
  }
}

staged_run::~staged_run() { release(); }

void staged_run::release() noexcept {
  if (outer_fd_ >= 0) {
    // The staged files, through the staged run's own descriptor; its
    // directory only while it stands where it was made (or, made but not
    // opened, while it is empty).
    if (!published_ && (stage_fd_ < 0 || (remove_run_files(stage_fd_) &&
                                          staged_at(outer_fd_, staged_name))))
      ::unlinkat(outer_fd_, staged_name, AT_REMOVEDIR);
    // The private directory goes only while its name is the one made here
    // (another process may have renamed something into its place: then it
    // is given a moment to put it back, and otherwise left).
    for (int wait = 0; wait < 200; ++wait) {
      if (names_fd(parent_fd_, outer_.c_str(), outer_fd_) &&
          (::unlinkat(parent_fd_, outer_.c_str(), AT_REMOVEDIR) == 0 ||
           errno == ENOENT || errno == ENOTEMPTY))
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

bool staged_run::staged_at(int dir_fd, const char* name) const {
  struct stat st {};
  return ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         st.st_dev == stage_dev_ && st.st_ino == stage_ino_;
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
  if (!staged_at(outer_fd_, staged_name))
    throw input_error{
        target_ +
        ": the staged run was replaced by another process; nothing published"};
  const int old_fd = open_existing(parent_fd_, base_, target_);
  if (old_fd < 0) {
    // Never over an existing name, even one that appeared since the check.
    if (::renameat2(outer_fd_, staged_name, parent_fd_, base_.c_str(),
                    RENAME_NOREPLACE) == 0) {
      published_ = done = true;
      return;
    }
    if (errno == EEXIST || errno == ENOTEMPTY) return;  // look at what appeared
    throw input_error{target_ + ": cannot be created: " + cause(errno)};
  }
  // --force: not held while it waits for the lock; the exchange is.
  hold.reset();
  try {
    replace(old_fd, done);
  } catch (const removed_meanwhile&) {
    // Replaced by another fit since it was opened: looked at again.
  } catch (...) {
    ::close(old_fd);
    throw;
  }
  ::close(old_fd);
}

// --force: the old run open as `old_fd` is checked, locked (the commands
// reading it are waited for), checked again and swapped with the new run in
// one step; then its files are removed through `old_fd`.
void staged_run::replace(int old_fd, bool& done) {
  const std::string refusal =
      check_existing(old_fd, target_, keep_, force_, read_table());
  if (!force_) throw input_error{refusal};
  if (!lock_within(old_fd, LOCK_EX, wait_,
                   target_ + ": waiting for another command that reads the run "
                             "(held by a lock)..."))
    throw input_error{target_ + ": another command still reads the run after " +
                      seconds_text(wait_) +
                      " (it holds a lock on it); nothing published (--wait "
                      "SECONDS waits longer)"};
  check_existing(old_fd, target_, keep_, true);              // as it is now
  if (!names_fd(parent_fd_, base_.c_str(), old_fd)) return;  // look again
  struct stat old {};
  if (::fstat(old_fd, &old) != 0)
    throw input_error{target_ + ": cannot be examined: " + cause(errno)};
  const std::string parent =
      std::filesystem::path{target_}.parent_path().string();
  const std::string kept =
      (parent.empty() ? outer_ : parent + "/" + outer_) + "/" + staged_name;
  {
    // No interrupt's cleanup while the private directory may hold what is
    // not the old run.
    const dosfile::held_signals hold;
    if (::renameat2(outer_fd_, staged_name, parent_fd_, base_.c_str(),
                    RENAME_EXCHANGE) != 0) {
      if (errno == ENOENT) return;
      throw input_error{target_ + ": cannot be replaced: " + cause(errno)};
    }
    // Another process may have put something else under the name since it
    // was checked: that is now in the private directory, and is put back.
    for (int k = 0;; ++k) {
      const bool old_in = names_file(outer_fd_, staged_name, old);
      if (old_in && (k == 0 || staged_at(parent_fd_, base_.c_str()))) break;
      if (!old_in && staged_at(outer_fd_, staged_name))
        throw input_error{target_ +
                          ": the directory was changed while being replaced; "
                          "nothing published"};
      if (k == 100 || ::renameat2(outer_fd_, staged_name, parent_fd_,
                                  base_.c_str(), RENAME_EXCHANGE) != 0) {
        dosfile::forget(live_);  // never removed by a cleanup
        live_ = -1;
        throw input_error{target_ +
                          ": the directory was changed while being replaced, "
                          "and what another process put in its place is in " +
                          kept + "; nothing published"};
      }
    }
    // The private directory now holds the old run, checked: an interrupt
    // from here on removes it with the directory.
    published_ = done = true;
  }
  if (!remove_run_files(old_fd, threads_) ||
      !names_file(outer_fd_, staged_name, old) ||
      ::unlinkat(outer_fd_, staged_name, AT_REMOVEDIR) != 0)
    throw input_error{"the new run is in " + target_ +
                      ", but the old one could not be removed from " + kept};
}

open_run::open_run(std::string path, double wait) : path_{std::move(path)} {
  while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
  // A forced fit waits while the run is read and its page written; one that
  // replaced the run while this waited for it sends this to the new run.
  const double until = seconds_now() + wait;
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
    if (!lock_within(fd_, LOCK_SH, std::max(0.0, until - seconds_now()),
                     path_ +
                         ": waiting for another command that replaces the run "
                         "(held by a lock)...")) {
      ::close(fd_);
      fd_ = -1;
      throw input_error{path_ +
                        ": another command still replaces the run after " +
                        seconds_text(wait) +
                        " (it holds a lock on it); run this again later"};
    }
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
