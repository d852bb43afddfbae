#include "temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "dir_entries.h"

namespace dosfile {
namespace {

struct entry {
  std::atomic<int> used;  // 0 free, 2 being filled, 1 live, 3 being removed
  int parent_fd;
  bool tree;
  char name[256];
};

constexpr int slots = 64;
entry live[slots];

// What the process does about its temporaries: runs, or has begun the
// cleanup of an interrupt or of exit.  Once it has begun, no temporary is
// made on another thread, and the cleanup waits for those being made (the
// threads under a held_signals) before it removes what is registered.
enum : int { running, interrupted, exiting };
std::atomic<int> phase{running};
std::atomic<bool> cleaned{false};       // everything registered is removed
std::atomic<pthread_t> exiting_thread;  // the thread in exit()
std::atomic<int> making{0};             // threads under a held_signals
thread_local int held_depth = 0;        // held_signals nested on this thread
static_assert(std::atomic<int>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free &&
              std::atomic<pthread_t>::is_always_lock_free);

std::atomic<bool> installed{false};  // this process has its signal thread
std::atomic<bool> hooked{false};     // the exit and fork hooks are in place
sigset_t waited;                     // the signals the signal thread takes
sigset_t blocked_by_install;         // those blocked only for it

sigset_t interrupts() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
  return set;
}

void pause_a_little() {
  const timespec t{0, 100000};
  nanosleep(&t, nullptr);
}

// This thread's share of `making`.
int own_share() { return held_depth > 0 ? 1 : 0; }

void remove_all_live() {
  for (entry& e : live) {
    int is_live = 1;
    if (!e.used.compare_exchange_strong(is_live, 3)) continue;
    if (e.tree) {
      remove_tree_at(e.parent_fd, e.name);
    } else {
      unlinkat(e.parent_fd, e.name, 0);
    }
    e.used.store(0);
  }
}

[[noreturn]] void die_of(int sig) {
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  sigaction(sig, &deflt, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  _exit(128 + sig);  // not reached: the default action ends the process
}

// The first cleanup to begin removes what is registered; a signal that
// comes during another (exit's, or a second signal's) waits for it.  Either
// way the process then ends by `sig`.
[[noreturn]] void clean_up_and_die(int sig) {
  int was = running;
  if (phase.compare_exchange_strong(was, interrupted)) {
    while (making.load() != own_share()) pause_a_little();
    remove_all_live();
    cleaned.store(true);
  } else {
    while (!cleaned.load()) pause_a_little();
  }
  die_of(sig);
}

void* take_signals(void*) {
  for (;;) {
    int sig = 0;
    if (sigwait(&waited, &sig) != 0) continue;
    // What the program has made of the signal since the cleanup was
    // installed decides.
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    const bool plain = (now.sa_flags & SA_SIGINFO) == 0;
    if (plain && now.sa_handler == SIG_IGN) continue;
    if (!plain || now.sa_handler != SIG_DFL) {
      // The program's own handler: it runs on this thread.
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, sig);
      pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
      raise(sig);
      pthread_sigmask(SIG_BLOCK, &one, nullptr);
      continue;
    }
    clean_up_and_die(sig);
  }
}

void at_exit() {
  exiting_thread.store(pthread_self());
  int was = running;
  if (phase.compare_exchange_strong(was, exiting)) {
    while (making.load() != own_share()) pause_a_little();
    remove_all_live();
    cleaned.store(true);
    return;
  }
  if (was == exiting) return;
  // An interrupt's cleanup has begun: it ends the process by its signal
  // (blocked on this thread) once it is done.
  for (;;) pause();
}

// In a child made by fork: the parent's temporaries are not the child's,
// and no signal thread runs here.
void in_child() {
  for (entry& e : live) e.used.store(0);
  phase.store(running);
  cleaned.store(false);
  making.store(own_share());
  if (installed.exchange(false))
    pthread_sigmask(SIG_UNBLOCK, &blocked_by_install, nullptr);
}

bool remove_tree_depth(int parent_fd, const char* name, int depth) {
  if (unlinkat(parent_fd, name, AT_REMOVEDIR) == 0) return true;
  if (errno != ENOTEMPTY && errno != EEXIST) return errno == ENOENT;
  if (depth == 0) return false;
  const int fd =
      openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  // Reads the directory from its start again after each pass, until a pass
  // finds nothing more to remove.
  for (int pass = 0; pass < 8; ++pass) {
    bool removed_any = false;
    for_each_entry(fd, [&](const char* n) {
      if (unlinkat(fd, n, 0) == 0 ||
          (errno == EISDIR && remove_tree_depth(fd, n, depth - 1)))
        removed_any = true;
      else if (errno != ENOENT)
        ok = false;
    });
    if (!removed_any) break;
  }
  close(fd);
  return unlinkat(parent_fd, name, AT_REMOVEDIR) == 0 && ok;
}

}  // namespace

held_signals::held_signals() {
  const sigset_t set = interrupts();
  pthread_sigmask(SIG_BLOCK, &set, &old_);
  if (held_depth++ > 0) return;
  making.fetch_add(1);
  const int now = phase.load();
  if (now == running ||
      (now == exiting && pthread_equal(exiting_thread.load(), pthread_self())))
    return;
  // A cleanup has begun on another thread: nothing more is made, and the
  // process ends as soon as it is done.
  making.fetch_sub(1);
  for (;;) pause();
}

held_signals::~held_signals() {
  if (--held_depth == 0) making.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

bool remove_tree_at(int parent_fd, const char* name) {
  return remove_tree_depth(parent_fd, name, 6);
}

void install_cleanup() {
  if (installed.exchange(true)) return;
  if (!hooked.exchange(true)) {
    std::atexit(at_exit);
    pthread_atfork(nullptr, nullptr, in_child);
  }
  // A signal ignored (nohup) or handled by the program itself keeps that.
  sigemptyset(&waited);
  bool any = false;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if ((old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_DFL) {
      sigaddset(&waited, sig);
      any = true;
    }
  }
  if (!any) return;
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &waited, &before);
  sigemptyset(&blocked_by_install);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP})
    if (sigismember(&waited, sig) && !sigismember(&before, sig))
      sigaddset(&blocked_by_install, sig);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  const bool started =
      pthread_create(&thread, &attr, take_signals, nullptr) == 0;
  pthread_attr_destroy(&attr);
  // Without the thread the signals keep their default action.
  if (!started) pthread_sigmask(SIG_UNBLOCK, &blocked_by_install, nullptr);
}

int remember(int parent_fd, const char* name, bool tree) {
  install_cleanup();
  if (std::strlen(name) >= sizeof live[0].name) return -1;
  const held_signals b;
  for (int k = 0; k < slots; ++k) {
    int free = 0;
    if (!live[k].used.compare_exchange_strong(free, 2)) continue;
    live[k].parent_fd = parent_fd;
    live[k].tree = tree;
    std::strcpy(live[k].name, name);
    live[k].used.store(1);
    return k;
  }
  return -1;
}

void forget(int handle) {
  if (handle < 0 || handle >= slots) return;
  const held_signals b;
  int is_live = 1;
  live[handle].used.compare_exchange_strong(is_live, 0);
}

void end_by_signal(int sig) { clean_up_and_die(sig); }

}  // namespace dosfile
