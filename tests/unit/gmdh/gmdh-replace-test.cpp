// gmdh fit --force and the staging directory under another process's moves,
// run as the real program: the old run checked and removed through one
// descriptor while a second process exchanges it with a user's directory in
// a loop; entries of a run's names that are not files; leftover staging
// directories that a fit did not make; a run held by another command's
// lock; too few descriptors; the staged run swapped before it is published;
// and the calls that stage and publish a run, as a preload library records
// them.  Nothing of the user's is removed in any case, and no temporary is
// left.  Every program run here has a time bound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using testing_support::run_result;
using testing_support::scratch_dir;
namespace fs = std::filesystem;

const std::string gmdh = GMDH_PATH;
const std::string fs_hooks = FS_HOOKS_PATH;
const std::string exchange_loop = EXCHANGE_LOOP_PATH;

std::string table_of(int n) {
  std::ostringstream s;
  s << "a,b,c,y\n";
  for (int p = 1; p <= n; ++p) {
    const int a = (p * 37) % 101, b = (p * 53) % 89, c = (p * 71) % 67;
    s << a << "," << b << "," << c << "," << 3 + a * 0.02 + b * 0.05 + p % 7
      << "\n";
  }
  return s.str();
}

double seconds_now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void sleep_ms(long ms) {
  const timespec t{ms / 1000, (ms % 1000) * 1000000};
  ::nanosleep(&t, nullptr);
}

// A program started in `cwd` (or in the directory open as `cwd_fd`, which
// no rename moves) with standard output and error to files, extra
// environment entries and an optional limit on a resource.
struct child {
  pid_t pid = -1;
  std::string out_path, err_path;
};

child start(const std::string& cwd, const std::string& program,
            const std::vector<std::string>& args,
            const std::vector<std::string>& env = {}, int resource = -1,
            rlim_t limit = 0, int cwd_fd = -1) {
  static int serial = 0;
  child c;
  const std::string base = fs::temp_directory_path().string() +
                           "/gmdh-replace-test." + std::to_string(::getpid()) +
                           "." + std::to_string(++serial);
  c.out_path = base + ".stdout";
  c.err_path = base + ".stderr";
  c.pid = ::fork();
  if (c.pid < 0) throw std::runtime_error{"fork failed"};
  if (c.pid == 0) {
    ::setpgid(0, 0);  // its own group, ended whole
    if ((cwd_fd >= 0 ? ::fchdir(cwd_fd) : ::chdir(cwd.c_str())) != 0)
      ::_exit(126);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out =
        ::open(c.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err =
        ::open(c.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    if (resource >= 0) {
      const rlimit r{limit, limit};
      ::setrlimit(resource, &r);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return c;
}

// Waits for the program at most `seconds`; one that runs longer is killed
// with its group and fails the test (status -1).
run_result finish(const child& c, double seconds = 60) {
  const double until = seconds_now() + seconds;
  int w = 0;
  run_result r;
  for (;;) {
    const pid_t got = ::waitpid(c.pid, &w, WNOHANG);
    if (got == c.pid) {
      r.status = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
      break;
    }
    if (seconds_now() > until) {
      ::kill(-c.pid, SIGKILL);
      ::waitpid(c.pid, &w, 0);
      ADD_FAILURE() << "still running after " << seconds << " s: killed";
      break;
    }
    sleep_ms(2);
  }
  r.out = testing_support::read_file(c.out_path);
  r.err = testing_support::read_file(c.err_path);
  std::remove(c.out_path.c_str());
  std::remove(c.err_path.c_str());
  return r;
}

run_result run(const std::string& cwd, const std::vector<std::string>& args,
               const std::vector<std::string>& env = {}) {
  return finish(start(cwd, gmdh, args, env));
}

// The environment that preloads the hooks library with these settings.
std::vector<std::string> hooks_env(std::vector<std::string> settings) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The library comes before the sanitizer runtime; it only passes calls on.
  settings.push_back(
      "ASAN_OPTIONS=" + (asan != nullptr ? std::string{asan} + ":" : "") +
      "verify_asan_link_order=0");
  settings.push_back("LD_PRELOAD=" + fs_hooks);
  return settings;
}

// The names and bytes of every file under `dir` ("" when it is not a
// directory), links and other kinds named as such.
std::string snapshot(const std::string& dir) {
  if (!fs::is_directory(fs::symlink_status(dir))) return "";
  std::vector<std::string> lines;
  for (const auto& e : fs::recursive_directory_iterator{dir}) {
    std::string line = fs::relative(e.path(), dir).string();
    const auto st = fs::symlink_status(e.path());
    if (fs::is_symlink(st)) {
      line += " -> ";
      line += fs::read_symlink(e.path()).string();
    } else if (fs::is_regular_file(st)) {
      line += '=';
      line += testing_support::read_file(e.path().string());
    } else if (fs::is_directory(st)) {
      line += '/';
    } else {
      line += " (special)";
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string s;
  for (const auto& l : lines) {
    s += l;
    s += '\n';
  }
  return s;
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator{dir})
    v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

bool has_temporary(const std::string& dir) {
  for (const auto& e : entries(dir))
    if (e.find(".tmp") != std::string::npos) return true;
  return false;
}

// A whole run: the files a fit writes, each regular.
bool whole_run(const std::string& dir) {
  for (const char* f : {"ftn2", "ftn6", "ftn3", "model.json", "kv01.csv"})
    if (!fs::is_regular_file(fs::symlink_status(dir + "/" + f))) return false;
  return true;
}

// --- 1: the old run exchanged with a user's directory in a loop ------------

// A second process exchanges the run R with a directory W of the user's in
// a loop while forced fits replace R: W is never removed, whether it stands
// as R when the fit looks (refused: not a run, the current directory, the
// directory of the table) or is swapped in after the look (put back).
TEST(replace, while_another_process_exchanges_the_run_loses_nothing) {
  const struct {
    std::string what;
    std::map<std::string, std::string> w_files;  // W's files
    std::string cwd;                             // "" or "W"
    std::vector<std::string> args;
    std::string refusal;  // what a look at W says
  } cases[] = {
      {"a directory of the user's",
       {{"notes.txt", "years of work\n"}},
       "",
       {"fit", "t.csv", "--dir", "R", "--force", "--wait", "10"},
       "gmdh: R: not a run directory (it holds \"notes.txt\", which no run "
       "holds); --force replaces only a run\n"},
      {"the current directory, of a run's names",
       {{"ftn2", "my deck\r\n"}, {"model.json", "{}\n"}},
       "W",
       {"fit", "../t.csv", "--dir", "../R", "--force", "--wait", "10"},
       "gmdh: ../R: is the current directory or holds it; --force does not "
       "replace it\n"},
      {"a directory holding the table (a link of it named kv01.csv)",
       {},
       "",
       {"fit", "t.csv", "--dir", "R", "--force", "--wait", "10"},
       "gmdh: R: holds the table t.csv; --force would remove it (give another "
       "--dir)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir work;
    work.write("t.csv", table_of(30));
    ASSERT_EQ(run(work.path(), {"fit", "t.csv", "--dir", "R"}).status, 0);
    fs::create_directory(work.path() + "/W");
    for (const auto& [name, bytes] : c.w_files) work.write("W/" + name, bytes);
    if (c.w_files.empty()) {
      ASSERT_EQ(::link((work.path() + "/t.csv").c_str(),
                       (work.path() + "/W/kv01.csv").c_str()),
                0);
    }
    const std::string w = snapshot(work.path() + "/W");
    // The fit's current directory is W itself, whatever its name is then.
    const int cwd = ::open((work.path() + "/" + c.cwd).c_str(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(cwd, 0);
    const child loop = start(work.path(), exchange_loop, {".", "R", "W", "60"});
    for (int trial = 0; trial < 40; ++trial) {
      const auto r = finish(start("", gmdh, c.args, {}, -1, 0, cwd));
      if (r.status == 0) continue;
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_TRUE(r.err == c.refusal ||
                  r.err ==
                      "gmdh: " + c.args[3] +
                          ": the directory was changed while being replaced; "
                          "nothing published\n" ||
                  r.err == "gmdh: " + c.args[3] +
                               ": kept changing while it was replaced; "
                               "nothing published\n")
          << r.err;
    }
    ::close(cwd);
    work.write(".stop", "");
    const auto stopped = finish(loop, 30);
    std::remove((work.path() + "/.stop").c_str());
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    // W stands whole under one of the two names, a whole run under the other.
    const bool w_as_r = snapshot(work.path() + "/R") == w;
    EXPECT_TRUE(w_as_r || snapshot(work.path() + "/W") == w)
        << "R:\n"
        << snapshot(work.path() + "/R") << "W:\n"
        << snapshot(work.path() + "/W");
    EXPECT_TRUE(whole_run(work.path() + (w_as_r ? "/W" : "/R")));
    EXPECT_EQ(entries(work.path()),
              (std::vector<std::string>{"R", "W", "t.csv"}));
  }
}

// The exchange lands at the one moment that matters: just before the fit's
// own exchange (the preload library makes it then).  What came into the
// staging directory is put back and nothing is published.
TEST(replace, a_directory_swapped_in_just_before_the_exchange_is_put_back) {
  scratch_dir work;
  work.write("t.csv", table_of(30));
  ASSERT_EQ(run(work.path(), {"fit", "t.csv", "--dir", "R"}).status, 0);
  const std::string old_run = snapshot(work.path() + "/R");
  fs::create_directory(work.path() + "/precious");
  work.write("precious/notes.txt", "years of work\n");
  const std::string precious = snapshot(work.path() + "/precious");
  const auto r = run(work.path(),
                     {"fit", "t.csv", "--dir", "R", "--force", "--terms", "3"},
                     hooks_env({"FS_HOOKS_EXCHANGE_FIRST=" + work.path() +
                                "/R:" + work.path() + "/precious"}));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err,
            "gmdh: R: the directory was changed while being replaced; nothing "
            "published\n");
  // The other process's exchange stands; nothing is removed.
  EXPECT_EQ(snapshot(work.path() + "/R"), precious);
  EXPECT_EQ(snapshot(work.path() + "/precious"), old_run);
  EXPECT_EQ(entries(work.path()),
            (std::vector<std::string>{"R", "precious", "t.csv"}));
}

// --- 2: a run's names that are not regular files ----------------------------

TEST(replace, an_entry_of_a_run_name_that_is_not_a_file_is_refused) {
  const struct {
    std::string what;
    std::function<void(const std::string&)> plant;  // into D
    std::string message;
  } cases[] = {
      {"a directory named ftn6",
       [](const std::string& d) {
         fs::create_directories(d + "/ftn6/ch");
         testing_support::write_file(d + "/ftn6/ch/a.tex", "work\n");
       },
       "gmdh: D: not a run directory (it holds \"ftn6\", a directory, where a "
       "run holds a file); --force replaces only a run\n"},
      {"a link named model.json",
       [](const std::string& d) {
         testing_support::write_file(d + "/ftn2", "deck\r\n");
         fs::create_symlink("../mine.txt", d + "/model.json");
       },
       "gmdh: D: not a run directory (it holds \"model.json\", a symbolic "
       "link, where a run holds a file); --force replaces only a run\n"},
      {"a named pipe named KV01.CSV",
       [](const std::string& d) {
         ASSERT_EQ(::mkfifo((d + "/KV01.CSV").c_str(), 0644), 0);
       },
       "gmdh: D: not a run directory (it holds \"KV01.CSV\", a named pipe, "
       "where a run holds a file); --force replaces only a run\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir work;
    work.write("plant.csv", table_of(30));
    work.write("mine.txt", "mine\n");
    fs::create_directory(work.path() + "/D");
    c.plant(work.path() + "/D");
    const std::string before = snapshot(work.path());
    for (const bool force : {true, false}) {
      std::vector<std::string> args{"fit", "plant.csv", "--dir", "D"};
      if (force) args.push_back("--force");
      const auto r = run(work.path(), args);
      EXPECT_EQ(r.status, 1) << force;
      EXPECT_EQ(r.err, c.message) << force;
      EXPECT_EQ(snapshot(work.path()), before);
    }
  }
}

// --- 3: leftover staging directories ----------------------------------------

// A process id that no process has now: a child's, once it is gone.
std::string gone_pid() {
  const pid_t p = ::fork();
  if (p == 0) ::_exit(0);
  int w = 0;
  ::waitpid(p, &w, 0);
  return std::to_string(p);
}

TEST(leftovers, only_a_staging_directory_a_fit_made_is_removed) {
  scratch_dir work;
  work.write("plant.csv", table_of(30));
  const std::string gone = gone_pid(), live = std::to_string(::getpid());
  const std::string p = work.path() + "/.R.tmp" + gone + ".";
  const auto dir = [](const std::string& d, mode_t mode) {
    fs::create_directories(d);
    ::chmod(d.c_str(), mode);
  };
  // Left as they are, each with the reason the fit gives.
  dir(p + "1/x", 0755);
  testing_support::write_file(p + "1/x/a.tex", "work\n");
  ::chmod((p + "1").c_str(), 0700);
  dir(p + "2/run", 0755);
  testing_support::write_file(p + "2/run/ftn2", "deck\r\n");
  ::chmod((p + "2").c_str(), 0755);
  dir(p + "3/run/ftn6/ch", 0755);
  testing_support::write_file(p + "3/run/ftn6/ch/a.tex", "work\n");
  ::chmod((p + "3").c_str(), 0700);
  dir(p + "4/run", 0755);
  testing_support::write_file(p + "4/run/notes.txt", "work\n");
  ::chmod((p + "4").c_str(), 0700);
  dir(p + "5/run", 0755);
  fs::create_symlink("../../plant.csv", p + "5/run/model.json");
  ::chmod((p + "5").c_str(), 0700);
  testing_support::write_file(p + "6", "a file\n");
  const bool root = ::geteuid() == 0;  // then one of another user, too
  if (root) {
    dir(p + "7/run", 0755);
    testing_support::write_file(p + "7/run/ftn2", "deck\r\n");
    ::chmod((p + "7").c_str(), 0700);
    ASSERT_EQ(::chown((p + "7").c_str(), 65534, 65534), 0);
  }
  // Of a process that runs (this one): left, and not named.
  dir(work.path() + "/.R.tmp" + live + ".8/run", 0755);
  ::chmod((work.path() + "/.R.tmp" + live + ".8").c_str(), 0700);
  const std::string kept = snapshot(work.path());
  // One a fit made: its staged run, and an empty one.
  dir(p + "10/run", 0755);
  for (const char* f : {"ftn2", "kv01.csv", "KVN.csV", "model.json", "ftn6"})
    testing_support::write_file(p + "10/run/" + f, "part\r\n");
  ::chmod((p + "10").c_str(), 0700);
  dir(p + "11", 0700);

  const auto r = run(work.path(), {"fit", "plant.csv", "--dir", "R"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string left = "gmdh: warning: left .R.tmp" + gone + ".",
                    like =
                        " as it is: it is named like the "
                        "staging directory of an interrupted "
                        "fit, but ";
  EXPECT_EQ(
      r.err,
      left + "1" + like + "it holds \"x\", which a fit does not leave\n" +
          "gmdh: warning: removed .R.tmp" + gone +
          ".10, left by an interrupted fit (process " + gone +
          " no longer runs)\n" + "gmdh: warning: removed .R.tmp" + gone +
          ".11, left by an interrupted fit (process " + gone +
          " no longer runs)\n" + left + "2" + like +
          "its mode is 0755, not 0700\n" + left + "3" + like +
          "its \"run\" holds \"ftn6\", a directory, where a run holds a "
          "file\n" +
          left + "4" + like +
          "its \"run\" holds \"notes.txt\", which no run holds\n" + left + "5" +
          like +
          "its \"run\" holds \"model.json\", a symbolic link, where a run "
          "holds a file\n" +
          left + "6" + like + "it is not a directory\n" +
          (root ? left + "7" + like + "it belongs to another user\n" : ""));
  fs::remove_all(work.path() + "/R");
  EXPECT_EQ(snapshot(work.path()), kept);
}

// --- 8: a run held by another command's lock --------------------------------

// Polls /proc/locks until a lock on `path`'s inode stands (at most 20 s).
bool locked(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  std::string ino{":"};
  ino += std::to_string(st.st_ino);
  ino += ' ';
  for (int k = 0; k < 10000; ++k) {
    std::ifstream in{"/proc/locks"};
    std::string line;
    while (std::getline(in, line))
      if (line.find("FLOCK") != std::string::npos &&
          line.find(ino) != std::string::npos)
        return true;
    sleep_ms(2);
  }
  return false;
}

TEST(lock_wait, a_held_run_is_waited_for_with_a_message_and_a_bound) {
  scratch_dir work;
  work.write("t.csv", table_of(30));
  ASSERT_EQ(run(work.path(), {"fit", "t.csv", "--dir", "R"}).status, 0);
  const std::string old_run = snapshot(work.path() + "/R");
  ASSERT_EQ(::mkfifo((work.path() + "/fifo").c_str(), 0644), 0);
  const std::string waited =
      "gmdh: R: waiting for another command that reads the run (held by a "
      "lock)...\n";
  const std::string gave_up =
      "gmdh: R: another command still reads the run after 1.5 seconds (it "
      "holds a lock on it); nothing published (--wait SECONDS waits "
      "longer)\n";
  const struct {
    std::string what;
    std::string program;
    std::vector<std::string> args;
  } holders[] = {
      {"flock -s", "/usr/bin/flock", {"-s", "R", "sleep", "30"}},
      {"a report writing into a named pipe",
       gmdh,
       {"report", "R", "-o", "fifo"}},
  };
  for (const auto& h : holders) {
    SCOPED_TRACE(h.what);
    const child holder = start(work.path(), h.program, h.args);
    ASSERT_TRUE(locked(work.path() + "/R"));
    const auto r = run(work.path(), {"fit", "t.csv", "--dir", "R", "--force",
                                     "--wait", "1.5", "--terms", "3"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, waited + gave_up);
    EXPECT_EQ(r.out, "");
    // No time to wait: refused at once, without the waiting line.
    const auto at_once = run(
        work.path(), {"fit", "t.csv", "--dir", "R", "--force", "--wait", "0"});
    EXPECT_EQ(at_once.err,
              "gmdh: R: another command still reads the run after 0 seconds "
              "(it holds a lock on it); nothing published (--wait SECONDS "
              "waits longer)\n");
    EXPECT_EQ(snapshot(work.path() + "/R"), old_run);
    EXPECT_FALSE(has_temporary(work.path()));
    if (h.program == gmdh) {
      // The page read from the pipe lets the report end.
      std::ifstream page{work.path() + "/fifo"};
      std::string text{std::istreambuf_iterator<char>{page}, {}};
      EXPECT_NE(text.find("<html"), std::string::npos);
    } else {
      ::kill(-holder.pid, SIGKILL);
    }
    finish(holder, 30);
  }
  // Once the lock is given back the fit waits, says so, and replaces the run.
  const child holder =
      start(work.path(), "/usr/bin/flock", {"-s", "R", "sleep", "2"});
  ASSERT_TRUE(locked(work.path() + "/R"));
  const auto r = run(work.path(), {"fit", "t.csv", "--dir", "R", "--force",
                                   "--wait", "60", "--terms", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, waited);
  EXPECT_NE(snapshot(work.path() + "/R"), old_run);
  EXPECT_TRUE(whole_run(work.path() + "/R"));
  finish(holder, 30);
  ::kill(-holder.pid, SIGKILL);  // flock's sleep, if still there
  EXPECT_EQ(entries(work.path()),
            (std::vector<std::string>{"R", "fifo", "t.csv"}));
}

// --- 11: too few descriptors ------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_SANITIZERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_SANITIZERS 1
#endif
#endif

TEST(descriptors, too_few_are_named_and_leave_no_staging_directory) {
#ifdef UNDER_SANITIZERS
  GTEST_SKIP() << "the sanitizers' runtime opens files of its own";
#endif
  scratch_dir work;
  work.write("plant.csv", table_of(30));
  // Standard input, output and error, and the directory of the run: the
  // staging directory cannot be opened.
  auto r = finish(start(work.path(), gmdh,
                        {"fit", "plant.csv", "--dir", "R", "--threads", "1"},
                        {}, RLIMIT_NOFILE, 4));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "gmdh: .: cannot create a directory there: too many open "
            "files\n");
  EXPECT_EQ(entries(work.path()), (std::vector<std::string>{"plant.csv"}));
  for (rlim_t limit = 4; limit <= 12; ++limit) {
    SCOPED_TRACE(limit);
    r = finish(start(work.path(), gmdh, {"fit", "plant.csv", "--dir", "R"}, {},
                     RLIMIT_NOFILE, limit));
    if (r.status == 0) {
      EXPECT_TRUE(whole_run(work.path() + "/R"));
      fs::remove_all(work.path() + "/R");
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(": too many open files"), std::string::npos)
          << r.err;
    }
    EXPECT_EQ(entries(work.path()), (std::vector<std::string>{"plant.csv"}));
  }
}

// --- the staged run swapped before it is published ---------------------------

// The preload library exchanges the staged run with bait that looks like it
// (a directory of the same user, mode 0700, no directory in it) when the fit
// makes it durable: the fit publishes nothing, and nothing of the bait is
// removed.
TEST(staging, the_staged_run_swapped_for_bait_is_not_published) {
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force);
    scratch_dir work;
    work.write("t.csv", table_of(30));
    if (force) {
      ASSERT_EQ(run(work.path(), {"fit", "t.csv", "--dir", "R"}).status, 0);
    }
    const std::string old_run = snapshot(work.path() + "/R");
    fs::create_directory(work.path() + "/bait");
    ::chmod((work.path() + "/bait").c_str(), 0700);
    work.write("bait/mine.txt", "bait\n");
    std::vector<std::string> args{"fit", "t.csv", "--dir", "R", "--terms", "3"};
    if (force) args.push_back("--force");
    const auto r =
        run(work.path(), args,
            hooks_env({"FS_HOOKS_SYNCFS_SWAP=" + work.path() + "/bait"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "gmdh: R: the staged run was replaced by another process; "
              "nothing published\n");
    EXPECT_EQ(snapshot(work.path() + "/R"), old_run);
    // The staged run, where the bait stood, is emptied through its own
    // descriptor; the bait is kept whole in the staging directory.
    EXPECT_EQ(snapshot(work.path() + "/bait"), "");
    std::string staging;
    for (const auto& e : entries(work.path()))
      if (e.find(".tmp") != std::string::npos) staging = e;
    ASSERT_NE(staging, "");
    EXPECT_EQ(work.read(staging + "/run/mine.txt"), "bait\n");
    fs::remove_all(work.path() + "/bait");
    fs::remove_all(work.path() + "/" + staging);
  }
}

// --- the calls that stage and publish a run
// -----------------------------------

// Every file of the staged run is made new (O_EXCL) and never through a
// link (O_NOFOLLOW); all are made durable by one syncfs of the staged run
// after the last is made and before the rename that publishes it.
TEST(staging, files_made_new_without_links_and_one_syncfs_before_publishing) {
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force);
    scratch_dir work;
    work.write("t.csv", table_of(30));
    if (force) {
      ASSERT_EQ(run(work.path(), {"fit", "t.csv", "--dir", "R"}).status, 0);
    }
    const std::string log = work.path() + ".calls";
    std::vector<std::string> args{"fit", "t.csv", "--dir", "R"};
    if (force) args.push_back("--force");
    const auto r = run(work.path(), args, hooks_env({"FS_HOOKS_LOG=" + log}));
    EXPECT_EQ(r.status, 0) << r.err;
    std::ifstream in{log};
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::remove(log.c_str());
    const std::regex stage_re{
        "^(create|syncfs|renameat2) (" +
        std::regex_replace(work.path(), std::regex{R"([.^$|()\[\]{}*+?\\])"},
                           R"(\$&)") +
        R"(/\.R\.tmp[0-9]+\.[0-9]+/run)(/([^ ]*))?(.*)$)"};
    std::vector<std::string> created;
    int syncs = 0;
    long last_create = -1, sync_at = -1, publish_at = -1;
    for (long k = 0; k < static_cast<long>(lines.size()); ++k) {
      std::smatch m;
      if (!std::regex_match(lines[k], m, stage_re)) continue;
      if (m[1] == "create") {
        created.push_back(m[4]);
        last_create = k;
        EXPECT_EQ(m[5].str(), " O_EXCL O_NOFOLLOW") << lines[k];
      } else if (m[1] == "syncfs" && m[3].str().empty()) {
        ++syncs;
        sync_at = k;
      } else if (m[1] == "renameat2") {
        publish_at = k;
        EXPECT_EQ(m[5].str(), " " + work.path() + "/R " +
                                  (force ? "exchange" : "noreplace"));
      }
    }
    std::sort(created.begin(), created.end());
    EXPECT_EQ(created, entries(work.path() + "/R"));
    EXPECT_EQ(syncs, 1);
    EXPECT_LT(last_create, sync_at);
    EXPECT_LT(sync_at, publish_at);
  }
}

}  // namespace
