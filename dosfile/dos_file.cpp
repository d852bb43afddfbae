/*
 * Finds files by name whatever their letter case, reads them by line or whole, and writes them in
 * place or through a temporary file. Reads get their descriptor from open_regular, which turns
 * away anything but a regular file. A writer gathers bytes in its buffer, and flush() and
 * write_out() pass them to the system; for a replacement, close() then renames the temporary over
 * the old name. An open dir_fd_ marks a replacement that is not finished. Such a replacement needs
 * an explicit close(): a writer destroyed without it drops the new content.
 */
#include "dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "temporaries.h"

namespace dosfile {

// The base class is initialised before the members, so the message is put together while `file`
// and `cause` are still whole; only then are they moved.
io_error::io_error(std::string file, std::string cause, long line)
    : std::runtime_error{file +
                         (line > 0 ? " line " + std::to_string(line) : "") +
                         ": " + cause},
      file_{std::move(file)},
      cause_{std::move(cause)},
      line_{line} {}

std::string cause_text(int err) {
  std::string text{std::strerror(err)};
  // Only the first letter is lowered, so "Input/output error" becomes "input/output error" and
  // capitals further on stay.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

static char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (lower(a[k]) != lower(b[k])) {
      return false;
    }
  }
  return true;
}

std::string path_in(const std::string& dir, std::string_view name) {
  if (dir == ".") {
    return std::string{name};
  }
  std::string path{dir};
  if (path.empty() || path.back() != '/') {
    path += '/';
  }
  path += name;
  return path;
}

std::string find_name(std::string_view name, const std::string& dir) {
  // The name must be a single entry: a slash would lead out of `dir`, and a NUL would cut the path
  // short in c_str().
  if (name.empty() || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return {};
  }
  const std::string exact{name};
  struct stat st {};
  // lstat does not follow links, so a symbolic link counts as present even when its target is
  // missing.
  if (::lstat(path_in(dir, exact).c_str(), &st) == 0) {
    return exact;
  }
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    return {};
  }
  std::string best;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view entry{e->d_name};
    // Taking the smallest match makes the result independent of the order readdir gives. For
    // "ftn2" with "Ftn2" and "FTN2" present, "FTN2" wins because 'T' (0x54) sorts before 't'
    // (0x74).
    if (same_name(entry, name) && (best.empty() || entry < best)) {
      best = entry;
    }
  }
  ::closedir(d);
  return best;
}

// Clears O_NONBLOCK again after an open that used it.
static void set_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) {
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
}

// Opens `path` (relative to `dir_fd`) for reading without blocking on a
// fifo, and accepts only a regular file.  Returns the descriptor or -1 with
// errno set (EISDIR, or EINVAL for other kinds of file).
static int open_regular(const std::string& path, int dir_fd = AT_FDCWD) {
  const int fd =
      ::openat(dir_fd, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  // The check is made on the open descriptor, so the file examined is the file read later. `st`
  // starts zeroed: if fstat fails, S_ISDIR is false and the error becomes EINVAL.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    // close() may change errno, so the cause is set again after it.
    errno = err;
    return -1;
  }
  set_blocking(fd);
  return fd;
}

static std::string open_cause(int err) {
  if (err == EINVAL) {
    return "not a regular file";
  }
  return cause_text(err);
}

std::string read_whole(const std::string& path, std::size_t limit, int dir_fd,
                       const std::string& shown) {
  const std::string& label = shown.empty() ? path : shown;
  const int fd = open_regular(path, dir_fd < 0 ? AT_FDCWD : dir_fd);
  if (fd < 0) {
    throw io_error{label, open_cause(errno)};
  }
  struct stat st {};
  ::fstat(fd, &st);
  // Closes the descriptor and returns the exception for the caller to throw, so `fd` must not be
  // used after a call. A limit of 3145728 is reported as "3 MiB" (3145728 >> 20 = 3), one of 1000
  // as "1000 bytes".
  const auto too_large = [&] {
    ::close(fd);
    const std::size_t mib = limit >> 20;
    return io_error{label, "larger than " +
                               (mib > 0 ? std::to_string(mib) + " MiB"
                                        : std::to_string(limit) + " bytes") +
                               "; the reader takes at most that"};
  };
  // Refuses by the size at opening, before any memory is reserved for it.
  if (static_cast<unsigned long long>(st.st_size) > limit) {
    throw too_large();
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got == 0) {
      break;
    }
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int err = errno;
      ::close(fd);
      throw io_error{label, cause_text(err)};
    }
    // Checked again for each piece because the file can grow after fstat. A file of exactly
    // `limit` bytes is accepted.
    if (bytes.size() + static_cast<std::size_t>(got) > limit) {
      throw too_large();
    }
    bytes.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

bool can_open(std::string_view name, const std::string& dir) {
  const std::string found = find_name(name, dir);
  if (found.empty()) {
    return false;
  }
  const int fd = open_regular(path_in(dir, found));
  if (fd < 0) {
    return false;
  }
  ::close(fd);
  return true;
}

// ---------------------------------------------------------------- reader

text_reader::text_reader(std::size_t keep) : keep_{keep} {}

text_reader::~text_reader() { close(); }

void text_reader::open_existing(std::string_view name, const std::string& dir) {
  // A reader can be used again: the previous file is closed first, and after a failed open the
  // reader stays closed.
  close();
  name_ = std::string{name};
  const std::string found = find_name(name, dir);
  if (found.empty()) {
    throw io_error{name_, cause_text(ENOENT)};
  }
  fd_ = open_regular(path_in(dir, found));
  if (fd_ < 0) {
    throw io_error{name_, open_cause(errno)};
  }
  line_no_ = 0;
  at_end_ = false;
  pos_ = len_ = 0;
}

void text_reader::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// Overwrites buf_, so it may be called only when pos_ has reached len_. Both the end of the file
// and a read error set at_end_, after which no further read is tried and next_line() returns
// false.
bool text_reader::fill() {
  if (at_end_ || fd_ < 0) {
    return false;
  }
  for (;;) {
    const ssize_t got = ::read(fd_, buf_, sizeof buf_);
    if (got > 0) {
      pos_ = 0;
      len_ = static_cast<std::size_t>(got);
      return true;
    }
    if (got == 0) {
      at_end_ = true;
      return false;
    }
    if (errno != EINTR) {
      const int err = errno;
      at_end_ = true;
      // line_no_ counts finished lines, so the line being read is the next one.
      throw io_error{name_, cause_text(err), line_no_ + 1};
    }
  }
}

// Gathers a line over as many buffer loads as it takes; `total` and `last` carry over between
// loads, so a CR at the end of one load and the LF at the start of the next are still recognised
// as one line end.
bool text_reader::next_line(std::string& line) {
  line.clear();
  bool any = false;       // a byte or a line end belongs to this line
  std::size_t total = 0;  // bytes of the line, stored or skipped
  char last = '\0';
  for (;;) {
    if (pos_ == len_ && !fill()) {
      break;
    }
    const char* start = buf_ + pos_;
    const std::size_t avail = len_ - pos_;
    std::size_t n = avail;
    if (const void* lf = std::memchr(start, '\n', avail)) {
      n = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
    }
    bool eof_mark = false;
    // Only the bytes before the LF are searched, so a 0x1A in a later line does not end the file
    // early.
    if (const void* sub = std::memchr(start, 0x1A, n)) {
      n = static_cast<std::size_t>(static_cast<const char*>(sub) - start);
      eof_mark = true;
    }
    if (line.size() < keep_) {
      line.append(start, std::min(n, keep_ - line.size()));
    }
    if (n > 0) {
      any = true;
      total += n;
      last = start[n - 1];
    }
    // Drops the rest of the buffer along with the mark. "AB" before the mark still counts as a
    // last line; a mark directly after an LF adds no line.
    if (eof_mark) {
      at_end_ = true;
      pos_ = len_ = 0;
      break;
    }
    if (n < avail) {  // stopped at LF
      pos_ += n + 1;
      // The CR is removed only if it was stored. With keep_ at 4, "AB" CR gives total 3 and the CR
      // is popped; "ABCD" CR gives total 5, the CR was never stored, and popping would lose the
      // 'D'.
      if (last == '\r' && total <= keep_) {
        line.pop_back();
      }
      ++line_no_;
      return true;
    }
    pos_ = len_;
  }
  if (!any) {
    return false;
  }
  ++line_no_;
  return true;
}

// ---------------------------------------------------------------- writer

text_writer::~text_writer() { close_quietly(); }

// A count and not a flag, so nested deferred_sync objects keep fsync off until the last one ends.
static int sync_deferred = 0;

deferred_sync::deferred_sync() { ++sync_deferred; }
deferred_sync::~deferred_sync() { --sync_deferred; }

// Creates a new temporary file for a replacement of `target` in the
// directory open as `dir_fd`, exclusively, with the permission bits `perms`
// (before the umask when `keep_perms` is false).  Returns the descriptor
// and sets `name`, or -1 with errno set.
static int create_temporary(int dir_fd, const std::string& target, mode_t perms,
                            bool keep_perms, std::string& name) {
  static unsigned long counter = 0;
  // Short enough for any file system's name limit whatever the target's.
  std::string stem{"."};
  // At most 1 + 200 + 1 + 6 = 208 bytes with the suffix, which also fits the 256-byte name that
  // remember() can hold.
  stem.append(target, 0, 200);
  stem += '.';
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 100; ++attempt) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The counter changes with each attempt, so two tries within one clock tick still differ. It
    // is O_EXCL, not this mixing, that guarantees a new file.
    unsigned long v = static_cast<unsigned long>(now.tv_nsec) ^
                      (static_cast<unsigned long>(::getpid()) << 20) ^
                      (++counter * 2654435761UL);
    std::string suffix(6, '0');
    for (char& c : suffix) {
      c = digits[v % 36];
      v /= 36;
    }
    name = stem + suffix;
    const int fd =
        ::openat(dir_fd, name.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 keep_perms ? 0600 : 0666);
    if (fd >= 0) {
      // The file starts as 0600 and gets its final bits here, before any content is written;
      // fchmod is not subject to the umask.
      if (keep_perms && ::fchmod(fd, perms) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlinkat(dir_fd, name.c_str(), 0);
        errno = err;
        return -1;
      }
      return fd;
    }
    if (errno != EEXIST) {
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

void text_writer::open(std::string_view name, mode how,
                       const std::string& dir) {
  close_quietly();
  name_ = std::string{name};
  std::string found =
      how == mode::replace_exact ? std::string{} : find_name(name, dir);
  if (how == mode::create_new) {
    if (!found.empty()) {
      throw io_error{name_, "file exists (" + found + ")"};
    }
    // O_EXCL: nothing in the name's place is followed, not even a link.
    fd_ = ::open(path_in(dir, name_).c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd_ < 0) {
      throw io_error{name_, cause_text(errno)};
    }
    set_blocking(fd_);
    len_ = 0;
    return;
  }

  // The name is used relative to dir_fd_ for the temporary, the check and the rename, so it must
  // be a plain entry of that directory.
  if (name_.empty() || name_.find('/') != std::string::npos) {
    throw io_error{name_, cause_text(EINVAL)};
  }
  dir_fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) {
    throw io_error{name_, cause_text(errno)};
  }
  final_ = found.empty() ? name_ : found;
  struct stat st {};
  bool keep_perms = false;
  // A missing file or a symbolic link skips this block: there is nothing to probe, and the new
  // file gets default permissions.
  if (::fstatat(dir_fd_, final_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISLNK(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode)   ? EISDIR
                    : S_ISREG(st.st_mode) ? 0
                                          : EINVAL;
    // The file is replaced only where it could have been written.
    const int probe =
        err != 0 ? -1
                 : ::openat(dir_fd_, final_.c_str(),
                            O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) {
      const int cause = err != 0 ? err : errno;
      ::close(dir_fd_);
      dir_fd_ = -1;
      throw io_error{name_, open_cause(cause)};
    }
    ::close(probe);
    keep_perms = true;
  }
  const held_signals hold;  // no interrupt between the file and its entry
  fd_ = create_temporary(dir_fd_, final_, st.st_mode & 07777, keep_perms,
                         temporary_);
  if (fd_ < 0) {
    const int err = errno;
    // After a failure the name tried last is still set and may belong to another file; left there,
    // drop_temporary() would unlink it.
    temporary_.clear();
    ::close(dir_fd_);
    dir_fd_ = -1;
    throw io_error{name_, cause_text(err)};
  }
  // With no free slot live_ is -1: writing goes on, but an interrupt's cleanup does not know this
  // temporary.
  live_ = remember(dir_fd_, temporary_.c_str(), false);
  len_ = 0;
}

void text_writer::drop_temporary() noexcept {
  if (!temporary_.empty()) {
    ::unlinkat(dir_fd_, temporary_.c_str(), 0);
    temporary_.clear();
  }
  // The entry refers to the directory by descriptor number, so it must be forgotten before dir_fd_
  // is closed and the number can be used again.
  forget(live_);
  live_ = -1;
  if (dir_fd_ >= 0) {
    ::close(dir_fd_);
    dir_fd_ = -1;
  }
}

void text_writer::fail(int err) {
  const int fd = fd_;
  // Cleared before the throw, so that the destructor does not close the descriptor a second time.
  fd_ = -1;
  len_ = 0;
  ::close(fd);
  drop_temporary();
  throw io_error{name_, cause_text(err)};
}

void text_writer::flush() {
  if (fd_ < 0) {
    len_ = 0;
    return;
  }
  write_out(buf_, len_);
  len_ = 0;
}

void text_writer::write_out(const char* p, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t put = ::write(fd_, p + done, n - done);
    if (put < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail(errno);
    }
    if (put == 0) {
      // A write that takes nothing would repeat forever, so it is treated as an error.
      fail(EIO);
    }
    done += static_cast<std::size_t>(put);
  }
}

void text_writer::put(std::string_view bytes) {
  // A piece the buffer could not hold goes to the system as it stands,
  // after what is buffered: copying it through the buffer gains nothing.
  if (bytes.size() >= sizeof buf_ && fd_ >= 0) {
    flush();
    write_out(bytes.data(), bytes.size());
    return;
  }
  while (!bytes.empty()) {
    if (len_ == sizeof buf_) {
      flush();
    }
    // With len_ at 32760, a piece of 20 bytes is split: 8 fill the buffer, it is flushed, and the
    // other 12 start it anew.
    const std::size_t n = std::min(bytes.size(), sizeof buf_ - len_);
    std::memcpy(buf_ + len_, bytes.data(), n);
    len_ += n;
    bytes.remove_prefix(n);
  }
}

void text_writer::put(char c) {
  if (len_ == sizeof buf_) {
    flush();
  }
  buf_[len_++] = c;
}

void text_writer::end_line() {
  put('\r');
  put('\n');
}

void text_writer::close() {
  if (fd_ < 0) {
    return;
  }
  flush();
  // Synced before the rename, so that after a crash the name does not stand for content that never
  // reached the disk. EINVAL means the file cannot be synced and is let pass.
  if (!temporary_.empty() && sync_deferred == 0 && ::fsync(fd_) != 0 &&
      errno != EINVAL) {
    fail(errno);
  }
  // The identity is taken while the descriptor is open, for comparison with what the temporary
  // name refers to later.
  struct stat mine {};
  if (!temporary_.empty() && ::fstat(fd_, &mine) != 0) {
    fail(errno);
  }
  const int fd = fd_;
  fd_ = -1;
  // Some file systems report a failed write only at close. After EINTR the descriptor is already
  // gone on Linux, so close is not repeated.
  if (::close(fd) != 0 && errno != EINTR) {
    const int err = errno;
    drop_temporary();
    throw io_error{name_, cause_text(err)};
  }
  if (!temporary_.empty()) {
    // An interrupt's cleanup removes the temporary before this (which then
    // waits for the end of the process) or after its rename, never between
    // the check and the rename.
    const held_signals hold;
    // Only the file written takes the name: not whatever another process
    // may have renamed into the temporary's place meanwhile.
    struct stat there {};
    if (::fstatat(dir_fd_, temporary_.c_str(), &there, AT_SYMLINK_NOFOLLOW) !=
            0 ||
        there.st_dev != mine.st_dev || there.st_ino != mine.st_ino) {
      temporary_.clear();  // not ours any more: left alone
      drop_temporary();
      throw io_error{
          name_,
          "its temporary file was replaced by another file; nothing written"};
    }
    if (::renameat(dir_fd_, temporary_.c_str(), dir_fd_, final_.c_str()) != 0) {
      const int err = errno;
      drop_temporary();
      throw io_error{name_, cause_text(err)};
    }
    // The rename has used up the name; with it cleared, drop_temporary() unlinks nothing and only
    // releases the entry and the directory.
    temporary_.clear();
    drop_temporary();
  }
}

void text_writer::close_quietly() noexcept {
  // After a completed close() both descriptors are -1, so the other branch returns at once and the
  // finished file is untouched.
  if (dir_fd_ >= 0) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    drop_temporary();
  } else {
    try {
      close();
    } catch (const io_error&) {
    }
  }
  fd_ = -1;
  len_ = 0;
}

void replace_whole(std::string_view name, std::string_view bytes,
                   const std::string& dir, text_writer::mode how) {
  text_writer out;
  out.open(name, how, dir);
  out.put(bytes);
  // If put() or close() throws, the destructor of `out` tidies up on the way out.
  out.close();
}

}  // namespace dosfile
