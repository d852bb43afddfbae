// The entries of a directory read through its own descriptor with
// getdents64: no allocation and no further descriptor, so that it serves in
// a signal handler's cleanup and when no descriptor is left to spare.
#ifndef DOSFILE_DIR_ENTRIES_H
#define DOSFILE_DIR_ENTRIES_H

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dosfile {

// Calls `f(name)` for every entry of the directory open as `fd` but "." and
// "..", from its start.  False when it cannot be read (errno set).  Safe in
// a signal handler when `f` is.
template <class F>
bool for_each_entry(int fd, F&& f) {
  // The start of an entry as getdents64 gives it.
  struct head {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
  };
  if (::lseek(fd, 0, SEEK_SET) < 0) return false;
  alignas(8) char buffer[4096];
  for (;;) {
    const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    for (long at = 0; at < got;) {
      unsigned short length = 0;
      std::memcpy(&length, buffer + at + offsetof(head, d_reclen),
                  sizeof length);
      const char* name = buffer + at + offsetof(head, d_name);
      at += length;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
        continue;
      f(name);
    }
  }
}

}  // namespace dosfile

#endif
