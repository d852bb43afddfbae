// Whole-file reads and writes for the fuzz targets that run programs on
// files of their scratch directory.
#ifndef FUZZ_FUZZ_FILES_H
#define FUZZ_FUZZ_FILES_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz_files {

// Creates or replaces `name` with `bytes`; aborts when it cannot.
inline void write_file(const char* name, std::string_view bytes) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::abort();
  }
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put <= 0) {
      std::abort();
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  ::close(fd);
}

// The bytes of `name`, or "" when it cannot be opened.
inline std::string read_file(const char* name) {
  std::string bytes;
  const int fd = ::open(name, O_RDONLY);
  if (fd < 0) {
    return bytes;
  }
  char buf[65536];
  ssize_t got = 0;
  while ((got = ::read(fd, buf, sizeof buf)) > 0) {
    bytes.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

}  // namespace fuzz_files

#endif
