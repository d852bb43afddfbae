// Test-only preload library: records the calls that stage and publish a
// run, and lets another process's moves fall at exact moments.  Set in the
// environment:
//   FS_HOOKS_LOG             a file to which a line is appended per call:
//                            "create PATH FLAGS" (openat with O_CREAT; FLAGS
//                            the words of O_EXCL and O_NOFOLLOW when set),
//                            "syncfs PATH", "renameat2 FROM TO FLAGS"
//                            (FLAGS "exchange", "noreplace" or "0")
//   FS_HOOKS_SYNCFS_SWAP     a directory: syncfs(fd) first exchanges it with
//                            the directory fd names (once)
//   FS_HOOKS_EXCHANGE_FIRST  "A:B", two paths: the first renameat2 with
//                            RENAME_EXCHANGE first exchanges A and B
// Paths are as /proc/self/fd shows a descriptor's directory, then "/NAME".
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdarg.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

using renameat2_fn = int (*)(int, const char*, int, const char*, unsigned);
using openat_fn = int (*)(int, const char*, int, ...);
using syncfs_fn = int (*)(int);

std::string fd_path(int fd) {
  char link[64];
  if (fd == AT_FDCWD)
    std::snprintf(link, sizeof link, "/proc/self/cwd");
  else
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n < 0) return "?";
  return std::string(path, static_cast<std::size_t>(n));
}

std::string at_path(int dir_fd, const char* name) {
  if (name[0] == '/') return name;
  return fd_path(dir_fd) + "/" + name;
}

void log_line(const std::string& line) {
  const char* file = std::getenv("FS_HOOKS_LOG");
  if (file == nullptr) return;
  static const openat_fn real_openat = next<openat_fn>("openat");
  const int fd = real_openat(AT_FDCWD, file,
                             O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  // One write: the lines of several threads stay whole.
  const ssize_t put = ::write(fd, text.data(), text.size());
  (void)put;
  ::close(fd);
}

int real_renameat2(int a, const char* an, int b, const char* bn,
                   unsigned flags) {
  static const renameat2_fn real = next<renameat2_fn>("renameat2");
  return real(a, an, b, bn, flags);
}

std::atomic<bool> swapped_at_sync{false};
std::atomic<bool> exchanged_first{false};

int logged_openat(const char* symbol, int dir_fd, const char* name, int flags,
                  mode_t mode) {
  static const openat_fn real_openat = next<openat_fn>("openat");
  static const openat_fn real_openat64 = next<openat_fn>("openat64");
  const openat_fn real =
      std::strcmp(symbol, "openat64") == 0 && real_openat64 != nullptr
          ? real_openat64
          : real_openat;
  if ((flags & O_CREAT) != 0) {
    std::string words;
    if ((flags & O_EXCL) != 0) words += " O_EXCL";
    if ((flags & O_NOFOLLOW) != 0) words += " O_NOFOLLOW";
    log_line("create " + at_path(dir_fd, name) + words);
  }
  return real(dir_fd, name, flags, mode);
}

}  // namespace

extern "C" int openat(int dir_fd, const char* name, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, unsigned));
    va_end(ap);
  }
  return logged_openat("openat", dir_fd, name, flags, mode);
}

extern "C" int openat64(int dir_fd, const char* name, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, unsigned));
    va_end(ap);
  }
  return logged_openat("openat64", dir_fd, name, flags, mode);
}

extern "C" int syncfs(int fd) {
  static const syncfs_fn real = next<syncfs_fn>("syncfs");
  const std::string path = fd_path(fd);
  log_line("syncfs " + path);
  const char* bait = std::getenv("FS_HOOKS_SYNCFS_SWAP");
  if (bait != nullptr && !swapped_at_sync.exchange(true))
    real_renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, bait, RENAME_EXCHANGE);
  return real(fd);
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir,
                         const char* to, unsigned flags) {
  const std::string words = (flags & RENAME_EXCHANGE) != 0    ? "exchange"
                            : (flags & RENAME_NOREPLACE) != 0 ? "noreplace"
                                                              : "0";
  log_line("renameat2 " + at_path(from_dir, from) + " " + at_path(to_dir, to) +
           " " + words);
  const char* pair = std::getenv("FS_HOOKS_EXCHANGE_FIRST");
  if (pair != nullptr && (flags & RENAME_EXCHANGE) != 0 &&
      !exchanged_first.exchange(true)) {
    const std::string both{pair};
    const auto colon = both.find(':');
    if (colon != std::string::npos)
      real_renameat2(AT_FDCWD, both.substr(0, colon).c_str(), AT_FDCWD,
                     both.substr(colon + 1).c_str(), RENAME_EXCHANGE);
  }
  return real_renameat2(from_dir, from, to_dir, to, flags);
}
