// Test-only preload library: read() or write() on one named file fails after
// a number of bytes, as a failing disk does.  The transfer that reaches the
// limit is cut short; every later one fails.  fsync() of the file fails at
// once, as on a disk that loses what it was given.  Set in the environment:
//   FAILING_IO_FILE   the file's name as it stands in the directory, or a
//                     pattern of such names (fnmatch: ".ftn2.*" matches the
//                     temporary file of a replacement of ftn2)
//   FAILING_IO_OP     "read", "write" or "fsync"
//   FAILING_IO_AFTER  how many bytes still pass (not for "fsync")
//   FAILING_IO_ERRNO  the error number of the failure (e.g. 5 for EIO)
#include <dlfcn.h>
#include <fnmatch.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long long passed = 0;

bool failing(const char* op, int fd) {
  const char* want_op = std::getenv("FAILING_IO_OP");
  const char* want_file = std::getenv("FAILING_IO_FILE");
  if (want_op == nullptr || want_file == nullptr ||
      std::strcmp(want_op, op) != 0) {
    return false;
  }
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n < 0) {
    return false;
  }
  path[n] = '\0';
  const char* base = std::strrchr(path, '/');
  return ::fnmatch(want_file, base != nullptr ? base + 1 : path, 0) == 0;
}

// How many of `count` bytes may pass; -1 with errno set when none may.
long long allowed(std::size_t count) {
  const char* after = std::getenv("FAILING_IO_AFTER");
  const char* err = std::getenv("FAILING_IO_ERRNO");
  const long long limit = after != nullptr ? std::atoll(after) : 0;
  if (passed >= limit) {
    errno = err != nullptr ? std::atoi(err) : EIO;
    return -1;
  }
  const long long left = limit - passed;
  return static_cast<long long>(count) < left ? static_cast<long long>(count)
                                              : left;
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count) {
  using read_fn = ssize_t (*)(int, void*, size_t);
  static const read_fn real = next<read_fn>("read");
  if (!failing("read", fd)) {
    return real(fd, buf, count);
  }
  const long long n = allowed(count);
  if (n < 0) {
    return -1;
  }
  const ssize_t got = real(fd, buf, static_cast<size_t>(n));
  if (got > 0) {
    passed += got;
  }
  return got;
}

extern "C" ssize_t __read_chk(int fd, void* buf, size_t count, size_t) {
  return read(fd, buf, count);
}

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  using write_fn = ssize_t (*)(int, const void*, size_t);
  static const write_fn real = next<write_fn>("write");
  if (!failing("write", fd)) {
    return real(fd, buf, count);
  }
  const long long n = allowed(count);
  if (n < 0) {
    return -1;
  }
  const ssize_t put = real(fd, buf, static_cast<size_t>(n));
  if (put > 0) {
    passed += put;
  }
  return put;
}

extern "C" int fsync(int fd) {
  using fsync_fn = int (*)(int);
  static const fsync_fn real = next<fsync_fn>("fsync");
  if (!failing("fsync", fd)) {
    return real(fd);
  }
  const char* err = std::getenv("FAILING_IO_ERRNO");
  errno = err != nullptr ? std::atoi(err) : EIO;
  return -1;
}
