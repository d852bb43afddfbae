#include "dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dosfile {

io_error::io_error(std::string file, std::string cause, long line)
    : std::runtime_error{file +
                         (line > 0 ? " line " + std::to_string(line) : "") +
                         ": " + cause},
      file_{std::move(file)},
      cause_{std::move(cause)},
      line_{line} {}

std::string cause_text(int err) {
  std::string text{std::strerror(err)};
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

std::string find_name(std::string_view name, const std::string& dir) {
  if (name.empty() || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return {};
  }
  const std::string exact{name};
  struct stat st {};
  if (::lstat((dir + "/" + exact).c_str(), &st) == 0) {
    return exact;
  }
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    return {};
  }
  std::string best;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view entry{e->d_name};
    if (same_name(entry, name) && (best.empty() || entry < best)) {
      best = entry;
    }
  }
  ::closedir(d);
  return best;
}

// Opens `path` for reading without blocking on a fifo, and accepts only a
// regular file.  Returns the descriptor or -1 with errno set (EISDIR, or
// EINVAL for other kinds of file).
static int open_regular(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = err;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) {
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

static std::string open_cause(int err) {
  if (err == EINVAL) {
    return "not a regular file";
  }
  return cause_text(err);
}

bool can_open(std::string_view name) {
  const std::string found = find_name(name);
  if (found.empty()) {
    return false;
  }
  const int fd = open_regular(found);
  if (fd < 0) {
    return false;
  }
  ::close(fd);
  return true;
}

// ---------------------------------------------------------------- reader

text_reader::text_reader(std::size_t keep) : keep_{keep} {}

text_reader::~text_reader() { close(); }

// The path of entry `name` of directory `dir`.
static std::string in_dir(const std::string& dir, const std::string& name) {
  return dir == "." ? name : dir + "/" + name;
}

void text_reader::open_existing(std::string_view name, const std::string& dir) {
  close();
  name_ = std::string{name};
  const std::string found = find_name(name, dir);
  if (found.empty()) {
    throw io_error{name_, cause_text(ENOENT)};
  }
  fd_ = open_regular(in_dir(dir, found));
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
      throw io_error{name_, cause_text(err), line_no_ + 1};
    }
  }
}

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
    if (eof_mark) {
      at_end_ = true;
      pos_ = len_ = 0;
      break;
    }
    if (n < avail) {  // stopped at LF
      pos_ += n + 1;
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

void text_writer::open(std::string_view name, mode how,
                       const std::string& dir) {
  close_quietly();
  name_ = std::string{name};
  std::string found = find_name(name, dir);
  if (how == mode::create_new) {
    if (!found.empty()) {
      throw io_error{name_, "file exists (" + found + ")"};
    }
    fd_ = ::open(in_dir(dir, name_).c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NONBLOCK, 0666);
  } else {
    const std::string target = in_dir(dir, found.empty() ? name_ : found);
    fd_ = ::open(target.c_str(),
                 O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  }
  if (fd_ < 0) {
    throw io_error{name_, cause_text(errno)};
  }
  // Opened without blocking, so that a fifo in the file's place cannot hang
  // the program (one without a reader fails with ENXIO); writes block again.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) {
    ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  }
  len_ = 0;
}

void text_writer::fail(int err) {
  const int fd = fd_;
  fd_ = -1;
  len_ = 0;
  ::close(fd);
  throw io_error{name_, cause_text(err)};
}

void text_writer::flush() {
  if (fd_ < 0) {
    len_ = 0;
    return;
  }
  std::size_t done = 0;
  while (done < len_) {
    const ssize_t put = ::write(fd_, buf_ + done, len_ - done);
    if (put < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail(errno);
    }
    if (put == 0) {
      fail(EIO);
    }
    done += static_cast<std::size_t>(put);
  }
  len_ = 0;
}

void text_writer::put(std::string_view bytes) {
  while (!bytes.empty()) {
    if (len_ == sizeof buf_) {
      flush();
    }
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
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    throw io_error{name_, cause_text(errno)};
  }
}

void text_writer::close_quietly() noexcept {
  try {
    close();
  } catch (const io_error&) {
  }
  fd_ = -1;
  len_ = 0;
}

}  // namespace dosfile
