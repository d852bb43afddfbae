#include "temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace dosfile {
namespace {

struct entry {
  std::atomic<int> used;  // 0 free, 2 being filled, 1 live
  int parent_fd;
  bool tree;
  char name[256];
};

constexpr int slots = 64;
entry live[slots];
volatile sig_atomic_t installed = 0;

// Threads making a temporary now (under held_signals), and whether a
// cleanup has begun: the cleanup waits for those being made, and none is
// made after it has begun.  Other threads go on while a handler runs on
// one, so without this a file made meanwhile would outlive the cleanup.
std::atomic<int> making{0};
std::atomic<bool> dying{false};
static_assert(std::atomic<int>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

void remove_all_live() {
  for (entry& e : live) {
    if (e.used.load() != 1) continue;
    if (e.tree) {
      remove_tree_at(e.parent_fd, e.name);
    } else {
      unlinkat(e.parent_fd, e.name, 0);
    }
    e.used.store(0);
  }
}

void on_signal(int sig) {
  const int saved = errno;
  dying.store(true);
  while (making.load() != 0) {
    const timespec pause_for{0, 100000};
    nanosleep(&pause_for, nullptr);
  }
  remove_all_live();
  signal(sig, SIG_DFL);
  errno = saved;
  raise(sig);
}

void at_exit() { remove_all_live(); }

struct linux_dirent64 {
  unsigned long long d_ino;
  long long d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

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
    alignas(8) char buf[4096];
    bool removed_any = false;
    lseek(fd, 0, SEEK_SET);
    for (;;) {
      const long got = syscall(SYS_getdents64, fd, buf, sizeof buf);
      if (got <= 0) break;
      for (long at = 0; at < got;) {
        const auto* d = reinterpret_cast<const linux_dirent64*>(buf + at);
        at += d->d_reclen;
        const char* n = d->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        if (unlinkat(fd, n, 0) == 0 ||
            (errno == EISDIR && remove_tree_depth(fd, n, depth - 1)))
          removed_any = true;
        else if (errno != ENOENT)
          ok = false;
      }
    }
    if (!removed_any) break;
  }
  close(fd);
  return unlinkat(parent_fd, name, AT_REMOVEDIR) == 0 && ok;
}

}  // namespace

held_signals::held_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, &old_);
  making.fetch_add(1);
  if (dying.load()) {
    // A cleanup has begun on another thread: nothing more is made, and the
    // process ends as soon as it is done.
    making.fetch_sub(1);
    for (;;) pause();
  }
}

held_signals::~held_signals() {
  making.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

bool remove_tree_at(int parent_fd, const char* name) {
  return remove_tree_depth(parent_fd, name, 6);
}

void install_cleanup() {
  if (installed) return;
  installed = 1;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGTERM);
  sigaddset(&sa.sa_mask, SIGHUP);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    // A signal ignored (nohup) or handled by the program itself keeps that.
    if ((old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_DFL)
      sigaction(sig, &sa, nullptr);
  }
  std::atexit(at_exit);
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
  live[handle].used.store(0);
}

}  // namespace dosfile
