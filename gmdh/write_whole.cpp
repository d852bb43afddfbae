/*
 * Replaces a file's contents as a unit: the bytes go to a temporary file beside the target, which
 * is synced, closed and then renamed over it. Until the rename the old contents stay at the path,
 * and a failure on the way removes the temporary file and throws input_error.
 */
#include "write_whole.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "table.h"

namespace gmdh {

namespace {

[[noreturn]] void fail(const std::string& path, int err) {
  std::string cause = std::strerror(err);
  if (!cause.empty()) cause[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(cause[0])));
  throw input_error{path + ": cannot be written: " + cause};
}

}  // namespace

void write_whole(const std::string& path, std::string_view bytes) {
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode))
    throw input_error{path + ": cannot be written: not a regular file"};
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  // rename cannot cross file systems, so the temporary file shares the target's directory:
  // "out/a.txt" gives "out/.gmdh-write-XXXXXX".
  std::string temp = (slash == std::string::npos ? std::string() : dir) + ".gmdh-write-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) fail(path, errno);
  // The error number is passed by value because close and unlink may overwrite errno.
  auto undo = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    fail(path, err);
  };
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      undo(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // A replaced file keeps its permissions; a new one gets those of any new
  // file (mkstemp makes 0600).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, exists ? st.st_mode & 07777 : 0666 & ~mask) != 0) undo(errno);
  if (::fsync(fd) != 0) undo(errno);
  // undo is not used from here on: the descriptor must not be closed twice.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    fail(path, err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    fail(path, err);
  }
}

}  // namespace gmdh
