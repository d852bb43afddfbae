/*
 * Creates the missing directories above a run directory and removes them again, if still empty,
 * when the object goes. The constructor walks down from the root or the working directory with one
 * open descriptor, recording in made_ only the directories it created itself. The recorded paths
 * are relative when the target is, so the working directory must stay the same for the object's
 * lifetime.
 */
#include "run_parents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "dos_file.h"
#include "table.h"

namespace gmdh {

run_parents::run_parents(const std::string& target) {
  // With a trailing slash parent_path of "a/b/run/" would be "a/b/run", and the run directory
  // itself would be made as a parent. A lone "/" is kept.
  std::string name = target;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const std::filesystem::path parent =
      std::filesystem::path{name}.parent_path();
  struct stat st {};
  // stat follows links, so an existing parent reached through one is accepted here. Only ENOENT
  // goes on to the walk; any other error is left to whatever uses the directory next.
  if (parent.empty() || ::stat(parent.c_str(), &st) == 0 || errno != ENOENT)
    return;
  // Each name is opened without following a link, from the one before it,
  // so that what is made is made where the names say.
  std::string shown;
  int fd = ::open(parent.is_absolute() ? "/" : ".",
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  try {
    for (const auto& part : parent.relative_path()) {
      const std::string p = part.string();
      if (p.empty()) continue;
      shown = shown.empty() ? (parent.is_absolute() ? "/" : "") + p
                            : shown + "/" + p;
      const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
      int next = ::openat(fd, p.c_str(), flags);
      // Opening comes first, so an existing directory is neither made nor recorded. EEXIST from
      // mkdirat is no failure: the second open decides whether what is there now is a real
      // directory.
      if (next < 0 && errno == ENOENT) {
        // Made meanwhile by another fit of a run beside this one: taken.
        if (::mkdirat(fd, p.c_str(), 0777) == 0)
          made_.push_back(shown);
        else if (errno != EEXIST)
          throw input_error{shown +
                            ": the run directory's parent cannot be made: " +
                            dosfile::cause_text(errno)};
        next = ::openat(fd, p.c_str(), flags);
      }
      if (next < 0) {
        // Saved because the fstatat below may overwrite errno before the message is chosen.
        const int err = errno;
        struct stat at {};
        const bool link =
            ::fstatat(fd, p.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(at.st_mode);
        throw input_error{
            shown +
            (link ? ": a symbolic link; the run directory's parents are made "
                    "only in real directories (give the directory itself)"
             : err == ENOTDIR
                 ? ": not a directory; the run directory cannot be made in it"
                 : ": cannot be opened: " + dosfile::cause_text(err))};
      }
      ::close(fd);
      // fd always holds the one directory still open, so the handler below closes exactly that
      // one.
      fd = next;
    }
  } catch (...) {
    ::close(fd);
    // The destructor does not run for an object whose constructor throws, so the cleanup is
    // repeated here before rethrowing.
    for (auto d = made_.rbegin(); d != made_.rend(); ++d) ::rmdir(d->c_str());
    throw;
  }
  ::close(fd);
}

// Deepest first, since a directory that still holds another cannot be removed. rmdir refuses one
// that is not empty and its result is ignored, which is how the parents of a finished run stay.
run_parents::~run_parents() {
  for (auto d = made_.rbegin(); d != made_.rend(); ++d) ::rmdir(d->c_str());
}

}  // namespace gmdh
