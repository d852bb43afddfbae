// The live temporaries of this process (staged directories and temporary
// files that take a file's place when complete), removed when the process
// ends early: at exit, and on a SIGINT, SIGTERM or SIGHUP, after which the
// process dies of the same signal.  Only what this process registered is
// removed, each entry relative to the descriptor of the directory that
// holds it, so nothing outside that directory is touched.
//
// The signals are taken by one thread that waits for them (sigwait) and
// blocked in every other thread, so no handler ever runs in the middle of
// the program's own work: the thread waits for the temporaries being made
// on other threads (held_signals), removes what is registered, and ends the
// process by the signal.  A signal ignored (nohup) or handled by the program
// when the cleanup is installed is left alone; one the program ignores or
// handles later gets that when it comes.
#ifndef DOSFILE_TEMPORARIES_H
#define DOSFILE_TEMPORARIES_H

#include <signal.h>

namespace dosfile {

// Starts the signal thread and installs the exit hook (once; later calls do
// nothing).  Called first in main, before any other thread is started: the
// threads started after it inherit the blocked signals.  Registering a
// temporary installs it too, blocking the signals on the calling thread
// only, which is enough in a process of one thread.  When no thread can be
// started the signals keep their default action.
//
// A child made by fork() starts with nothing registered (what the parent
// registered stays the parent's, even when the child calls exit()) and with
// the signals unblocked again, so a program it runs gets them as usual; it
// starts a cleanup of its own when it registers something.  posix_spawn()
// and system() run no fork hook: a program started so inherits the blocked
// signals unless it is given a mask.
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
// A cleanup (an interrupt's or exit's) waits for every thread under one to
// leave it, and once a cleanup has begun the outermost one on another
// thread waits for the end of the process instead.  They nest: the inner
// ones only count as part of the outer.
class held_signals {
 public:
  held_signals();
  ~held_signals();
  held_signals(const held_signals&) = delete;
  held_signals& operator=(const held_signals&) = delete;

 private:
  sigset_t old_;  // the signal mask before
};

// Removes what is registered, as an interrupt does, and ends the process by
// `sig` at its default action: for a program that ends the way a signal
// would have ended it, such as on a write to a closed pipe with SIGPIPE
// ignored.  Not for a signal handler.
[[noreturn]] void end_by_signal(int sig);

// Removes a directory tree relative to `parent_fd` without following links;
// false when something of it could not be removed.  Safe in a signal
// handler.
bool remove_tree_at(int parent_fd, const char* name);

}  // namespace dosfile

#endif
