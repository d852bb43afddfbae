// The live temporaries of this process (staged directories and temporary
// files that take a file's place when complete), removed when the process
// ends early: at exit, and by a SIGINT, SIGTERM or SIGHUP handler that
// removes them and then dies of the same signal.  Only what this process
// registered is removed, each entry relative to the descriptor of the
// directory that holds it, so nothing outside that directory is touched.
#ifndef DOSFILE_TEMPORARIES_H
#define DOSFILE_TEMPORARIES_H

#include <signal.h>

namespace dosfile {

// Installs the signal handlers (for a signal at its default action only:
// one ignored or handled by the program keeps that) and the exit hook
// (once; later calls do nothing).  Registering a temporary installs them too.
void install_cleanup();

// Registers entry `name` of the directory open as `parent_fd`: a file, or,
// with `tree`, a directory removed with everything in it (at most a few
// levels deep, links never followed).  The descriptor must stay open while
// the entry is registered.  Returns a handle for forget(), or -1 when the
// table is full (the entry is then only not cleaned up on a signal).
int remember(int parent_fd, const char* name, bool tree);
// The entry is gone or has been published: no longer removed.
void forget(int handle);

// Holds SIGINT, SIGTERM and SIGHUP back on this thread while it lives: a
// temporary is made and registered under it, so that no interrupt falls
// between the two; a file is made inside a registered directory under it.
// A cleanup on another thread waits for it to end, and once a cleanup has
// begun the constructor waits for the end of the process instead.
class held_signals {
 public:
  held_signals();
  ~held_signals();
  held_signals(const held_signals&) = delete;
  held_signals& operator=(const held_signals&) = delete;

 private:
  sigset_t old_;  // the signal mask before
};

// Removes a directory tree relative to `parent_fd` without following links;
// false when something of it could not be removed.  Safe in a signal
// handler.
bool remove_tree_at(int parent_fd, const char* name);

}  // namespace dosfile

#endif
