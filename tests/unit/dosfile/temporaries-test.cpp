// The temporaries' cleanup: each interrupt (SIGINT, SIGTERM, SIGHUP) removes
// what is registered, whatever the other threads do, and the process dies of
// it; a temporary being made under held_signals on another thread is waited
// for, one not begun by then is never made; signals ignored or handled by
// the program keep that; exit and fork.  Each case runs in a child process
// of its own, bounded: a child that outlives the bound is killed and counts
// as hung.
#include "temporaries.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "scratch_dir.h"

namespace {

using testing_support::scratch_dir;

void sleep_ms(long ms) {
  const timespec t{ms / 1000, (ms % 1000) * 1000000};
  while (::nanosleep(&t, nullptr) != 0 && errno == EINTR) {
  }
}

void say(int fd, const std::string& text) {
  [[maybe_unused]] const ssize_t put = ::write(fd, text.data(), text.size());
}

// A child process running `body` with `fd` the writing end of a pipe to the
// parent.
struct child {
  pid_t pid = -1;
  int from = -1;  // the parent's end of the pipe
};

child start(const std::function<void(int fd)>& body) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error{"pipe failed"};
  child c;
  c.pid = ::fork();
  if (c.pid < 0) throw std::runtime_error{"fork failed"};
  if (c.pid == 0) {
    ::close(fds[0]);
    body(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  c.from = fds[0];
  return c;
}

// Reads from the child until `text` has come (true) or the pipe closes.
bool await(const child& c, const std::string& text, std::string& seen) {
  char buf[256];
  while (seen.find(text) == std::string::npos) {
    const ssize_t got = ::read(c.from, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    seen.append(buf, static_cast<std::size_t>(got));
  }
  return true;
}

struct ending {
  bool hung = false;
  int exit_status = -1;  // when it exited
  int signal = 0;        // when a signal ended it
  std::string said;      // everything the child wrote to the pipe
};

// Waits for the child, at most `bound_ms`; then it is killed as hung.
ending finish(child& c, std::string said = {}, long bound_ms = 20000) {
  ending e;
  int w = 0;
  for (long waited = 0;; waited += 5) {
    const pid_t r = ::waitpid(c.pid, &w, WNOHANG);
    if (r == c.pid) break;
    if (waited >= bound_ms) {
      e.hung = true;
      ::kill(c.pid, SIGKILL);
      ::waitpid(c.pid, &w, 0);
      break;
    }
    sleep_ms(5);
  }
  if (!e.hung) {
    if (WIFEXITED(w)) e.exit_status = WEXITSTATUS(w);
    if (WIFSIGNALED(w)) e.signal = WTERMSIG(w);
  }
  char buf[256];
  ssize_t got;
  while ((got = ::read(c.from, buf, sizeof buf)) > 0)
    said.append(buf, static_cast<std::size_t>(got));
  ::close(c.from);
  e.said = said;
  return e;
}

int open_dir(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void make_file(int dir_fd, const char* name) {
  const int fd = ::openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd >= 0) ::close(fd);
}

// A directory tree "tree.tmp" with files two levels down.
void make_tree(int dir_fd) {
  ::mkdirat(dir_fd, "tree.tmp", 0700);
  const int t = ::openat(dir_fd, "tree.tmp", O_RDONLY | O_DIRECTORY);
  ::mkdirat(t, "sub", 0700);
  const int s = ::openat(t, "sub", O_RDONLY | O_DIRECTORY);
  make_file(t, "a");
  make_file(s, "b");
  ::close(s);
  ::close(t);
}

// Threads started after the install, as a fit's workers are: a signal must
// not end the process on one of them before the cleanup.
void start_other_threads() {
  for (int k = 0; k < 3; ++k)
    std::thread{[] {
      for (;;) sleep_ms(1000);
    }}.detach();
}

const char* name_of(int sig) {
  return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
}

TEST(interrupt_cleanup,
     each_interrupt_removes_what_is_registered_and_ends_by_it) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(name_of(sig));
    scratch_dir dir;
    dir.write("kept", "the user's");
    child c = start([&](int fd) {
      dosfile::install_cleanup();
      start_other_threads();
      const int d = open_dir(dir.path());
      make_file(d, "file.tmp");
      dosfile::remember(d, "file.tmp", false);
      make_tree(d);
      dosfile::remember(d, "tree.tmp", true);
      say(fd, "ready");
      for (;;) ::pause();
    });
    std::string seen;
    ASSERT_TRUE(await(c, "ready", seen));
    ::kill(c.pid, sig);
    const ending e = finish(c, seen);
    EXPECT_FALSE(e.hung);
    EXPECT_EQ(e.signal, sig);
    EXPECT_FALSE(dir.exists("file.tmp"));
    EXPECT_FALSE(dir.exists("tree.tmp"));
    EXPECT_EQ(dir.read("kept"), "the user's");
  }
}

// Thread A holds the signals and makes a temporary only after a delay, once
// another thread has sent the signal and the cleanup has begun: the cleanup
// waits for it and removes it.  Thread B begins its hold after the cleanup
// has begun: what it would make is never made.
TEST(interrupt_cleanup,
     waits_for_a_temporary_being_made_and_none_is_begun_after) {
  scratch_dir dir;
  child c = start([&](int fd) {
    dosfile::install_cleanup();
    const int d = open_dir(dir.path());
    std::atomic<bool> holding{false}, sent{false};
    // Until the signal thread has taken the signal sent.
    const auto until_taken = [&] {
      while (!sent.load()) sleep_ms(1);
      for (;;) {
        sigset_t pending;
        sigpending(&pending);
        if (!sigismember(&pending, SIGTERM)) break;
        sleep_ms(1);
      }
    };
    std::thread a{[&] {
      const dosfile::held_signals hold;
      holding.store(true);
      until_taken();
      sleep_ms(400);  // the cleanup is under way meanwhile
      make_file(d, "made.tmp");
      dosfile::remember(d, "made.tmp", false);
      say(fd, "A made it;");
    }};
    std::thread b{[&] {
      until_taken();
      sleep_ms(200);
      const dosfile::held_signals hold;
      make_file(d, "late.tmp");
      say(fd, "B made it;");
    }};
    while (!holding.load()) sleep_ms(1);
    ::kill(::getpid(), SIGTERM);
    sent.store(true);
    a.join();
    b.join();
    for (;;) ::pause();
  });
  const ending e = finish(c);
  EXPECT_FALSE(e.hung);
  EXPECT_EQ(e.signal, SIGTERM);
  EXPECT_EQ(e.said, "A made it;");
  EXPECT_FALSE(dir.exists("made.tmp"));
  EXPECT_FALSE(dir.exists("late.tmp"));
}

// Each case: what the child does with `sig` before or after installing the
// cleanup, and whether the child's handler is to run.  The parent sends
// `sig`, waits for the handler's word where there is one, then sends
// SIGTERM (or SIGINT when `sig` is SIGTERM): that one cleans and ends the
// child, so `sig` did not.
struct disposition_case {
  const char* what;
  int sig;
  bool before_install;
  bool ignore;  // else a handler
};

int handler_fd = -1;
void handler(int) {
  const char word[] = "handled;";
  [[maybe_unused]] const ssize_t put = ::write(handler_fd, word, 8);
}

TEST(interrupt_cleanup, a_signal_ignored_or_handled_by_the_program_keeps_that) {
  const disposition_case cases[] = {
      {"SIGHUP ignored at the start (nohup)", SIGHUP, true, true},
      {"SIGINT handled at the start", SIGINT, true, false},
      {"SIGTERM handled at the start", SIGTERM, true, false},
      {"SIGINT handled after the install (a screen library)", SIGINT, false,
       false},
      {"SIGINT ignored after the install (a child running)", SIGINT, false,
       true},
  };
  for (const disposition_case& k : cases) {
    SCOPED_TRACE(k.what);
    scratch_dir dir;
    child c = start([&](int fd) {
      handler_fd = fd;
      struct sigaction sa {};
      sa.sa_handler = k.ignore ? SIG_IGN : handler;
      sigemptyset(&sa.sa_mask);
      if (k.before_install) ::sigaction(k.sig, &sa, nullptr);
      dosfile::install_cleanup();
      if (!k.before_install) ::sigaction(k.sig, &sa, nullptr);
      start_other_threads();
      const int d = open_dir(dir.path());
      make_file(d, "file.tmp");
      dosfile::remember(d, "file.tmp", false);
      say(fd, "ready;");
      for (;;) ::pause();
    });
    std::string seen;
    ASSERT_TRUE(await(c, "ready;", seen));
    ::kill(c.pid, k.sig);
    if (!k.ignore) {
      EXPECT_TRUE(await(c, "handled;", seen));
    }
    const int last = k.sig == SIGTERM ? SIGINT : SIGTERM;
    ::kill(c.pid, last);
    const ending e = finish(c, seen);
    EXPECT_FALSE(e.hung);
    EXPECT_EQ(e.signal, last);
    EXPECT_EQ(e.said, k.ignore ? "ready;" : "ready;handled;");
    EXPECT_FALSE(dir.exists("file.tmp"));
  }
}

// exit() removes what is registered; a child made by fork has nothing
// registered of its own (its exit leaves the parent's temporaries) and the
// interrupts unblocked, for the programs it runs.
TEST(interrupt_cleanup, exit_removes_and_a_forked_child_leaves_the_parents) {
  scratch_dir dir;
  child c = start([&](int fd) {
    dosfile::install_cleanup();
    const int d = open_dir(dir.path());
    make_file(d, "file.tmp");
    dosfile::remember(d, "file.tmp", false);
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      sigset_t now;
      ::sigprocmask(SIG_BLOCK, nullptr, &now);
      for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        if (sigismember(&now, sig)) say(fd, std::string{name_of(sig)} + ";");
      std::exit(0);
    }
    int w = 0;
    ::waitpid(grandchild, &w, 0);
    struct stat st {};
    if (::fstatat(d, "file.tmp", &st, 0) == 0) say(fd, "kept;");
    std::exit(0);
  });
  const ending e = finish(c);
  EXPECT_FALSE(e.hung);
  EXPECT_EQ(e.exit_status, 0);
  EXPECT_EQ(e.said, "kept;");  // no interrupt blocked in the grandchild
  EXPECT_FALSE(dir.exists("file.tmp"));
}

// An interrupt at any moment around exit(): the process ends by either,
// never hangs, and leaves nothing.
TEST(interrupt_cleanup, an_interrupt_racing_exit_leaves_nothing) {
  std::minstd_rand random{29};
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    scratch_dir dir;
    const long pause_us = static_cast<long>(random() % 3000);
    const long exit_us = static_cast<long>(random() % 3000);
    child c = start([&](int fd) {
      dosfile::install_cleanup();
      const int d = open_dir(dir.path());
      make_tree(d);
      dosfile::remember(d, "tree.tmp", true);
      say(fd, "ready");
      const timespec t{0, exit_us * 1000};
      ::nanosleep(&t, nullptr);
      std::exit(0);
    });
    std::string seen;
    ASSERT_TRUE(await(c, "ready", seen));
    const timespec t{0, pause_us * 1000};
    ::nanosleep(&t, nullptr);
    ::kill(c.pid, SIGTERM);
    const ending e = finish(c, seen);
    EXPECT_FALSE(e.hung);
    EXPECT_TRUE(e.exit_status == 0 || e.signal == SIGTERM)
        << e.exit_status << " " << e.signal;
    EXPECT_FALSE(dir.exists("tree.tmp"));
  }
}

// end_by_signal: what is registered goes, and the process ends by the
// signal even where the program ignores it (SIGPIPE in gmdh).
TEST(interrupt_cleanup, end_by_signal_removes_and_ends_by_the_signal) {
  scratch_dir dir;
  child c = start([&](int) {
    ::signal(SIGPIPE, SIG_IGN);
    dosfile::install_cleanup();
    start_other_threads();
    const int d = open_dir(dir.path());
    make_file(d, "file.tmp");
    dosfile::remember(d, "file.tmp", false);
    const dosfile::held_signals hold;  // from inside a hold too
    dosfile::end_by_signal(SIGPIPE);
  });
  const ending e = finish(c);
  EXPECT_FALSE(e.hung);
  EXPECT_EQ(e.signal, SIGPIPE);
  EXPECT_FALSE(dir.exists("file.tmp"));
}

}  // namespace
