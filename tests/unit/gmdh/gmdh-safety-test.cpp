// gmdh loses nothing of the user's, run as a program the way a hostile or
// unlucky user would: output names used exactly as given, runs recognised
// strictly, file-size limits, fifos and devices in a run's place, damaged
// model.json values, the staging directory swapped by another process, a
// report racing a forced fit, interrupts at any moment, concurrent fits.
// Every case ends with the user's files as they were (or the new run whole)
// and no temporary left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "sanitizer.h"

namespace {

using testing_support::run_in;
using testing_support::scratch_dir;
namespace fs = std::filesystem;

// The tests' children change into a scratch directory before they call execv, so both paths must
// be absolute: a relative one would be looked up in the scratch directory and end in status 127.
const std::string gmdh = GMDH_PATH;
const std::string kerun2 = KERUN2_PATH;

// The table comes from fixed arithmetic without randomness, so equal arguments give equal bytes.
// The tests that compare whole runs byte for byte rest on this. The header is x1, x2 and so on,
// then y, so a table of 40 arguments has 41 columns.
std::string table_of(int n, int arguments) {
  std::ostringstream s;
  for (int k = 1; k <= arguments; ++k) s << "x" << k << ",";
  s << "y\n";
  for (int p = 1; p <= n; ++p) {
    double y = 3;
    for (int k = 1; k <= arguments; ++k) {
      // For p = 1 and k = 1 this is 148 % 101 + 0.5 = 47.5, and y then grows by 47.5 * 2 * 0.01 +
      // 0.1 = 1.05. With a single argument the row is therefore "47.5,4.05". The p % 7 term sits
      // inside the loop, so it is added once per argument.
      const double x = (p * (k + 3) * 37) % 101 + 0.5 * k;
      s << x << ",";
      y += x * (k % 3 + 1) * 0.01 + (p % 7) * 0.1;
    }
    s << y << "\n";
  }
  return s.str();
}

// Every entry of the directory (sorted), hidden ones included.
std::vector<std::string> entries(const std::string& dir) {
  // Only the directory itself is listed, not what lies below it. The iterator gives names in no
  // set order, so the sort is what lets tests compare the result with a literal list. It goes by
  // bytes, which puts "R" before "t.csv".
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator{dir})
    v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

// The names and bytes of every file under `dir`.
std::string snapshot(const std::string& dir) {
  // A regular file becomes its relative path, '=' and its bytes, and anything else its path and
  // '/'. An empty file therefore differs from an empty directory. Permissions and times are not
  // recorded. Sorting makes two snapshots of equal trees equal strings, whatever order the
  // iterator took.
  std::vector<std::string> lines;
  for (const auto& e : fs::recursive_directory_iterator{dir}) {
    const std::string rel = fs::relative(e.path(), dir).string();
    std::string line = rel;
    if (e.is_regular_file()) {
      line += '=';
      line.append(testing_support::read_file(e.path().string()));
    } else {
      line += '/';
    }
    lines.push_back(std::move(line));
  }
  std::sort(lines.begin(), lines.end());
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// Two shapes count as temporary: ".tmp" anywhere in the name, or a hidden name that ends in a dot
// and six characters, such as ".run.abc123", where index 11 - 7 = 4 is the second dot. The size
// test comes first so that the subtraction cannot wrap below zero and the leading dot cannot count
// as both dots. Only one level is searched, so a caller interested in a subdirectory asks for it
// separately.
bool has_temporary(const std::string& dir) {
  for (const auto& e : entries(dir))
    if (e.find(".tmp") != std::string::npos ||
        (e.size() > 7 && e[0] == '.' && e[e.size() - 7] == '.'))
      return true;
  return false;
}

// A program started in `dir` without waiting for it.
struct started {
  // The handle passed from the start functions to finish(), which needs the process to wait for
  // and the two files to collect. Until a fork has succeeded pid stays -1.
  pid_t pid = -1;
  std::string out_path, err_path;
};

// Starts the program and returns at once, so a test can signal it, race it with another or start
// several. Processes that run at the same time in one directory need different tags, since the tag
// alone keeps their output files apart.
started start_in(const scratch_dir& dir, const std::string& program,
                 const std::vector<std::string>& args, const std::string& tag) {
  started s;
  // The output files lie beside the scratch directory, with its path as their prefix, not inside
  // it. Otherwise they would turn up in entries() and snapshot() and upset every check of what a
  // command left behind.
  s.out_path = dir.path() + "." + tag + ".stdout";
  s.err_path = dir.path() + "." + tag + ".stderr";
  s.pid = ::fork();
  if (s.pid < 0) throw std::runtime_error{"fork failed"};
  // The child leaves by _exit, with 126 if it cannot change directory and 127 if it cannot run the
  // program, as shells do. An ignored signal stays ignored across execv, so SIGINT and SIGTERM are
  // put back to their defaults; a test runner that ignores them would otherwise shield the program
  // from the tests' kill().
  if (s.pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out =
        ::open(s.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err =
        ::open(s.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    // execv wants pointers to non-const characters but does not write through them, hence the
    // casts. By convention the first entry is the program's own name, and the null pointer pushed
    // last marks the end of the list.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return s;
}

// Waits for the process, collects its output and deletes the two files, so the tag is free for the
// next start. Pass each process here once and do not reap it elsewhere: the loop repeats waitpid
// for as long as it fails, which is meant for a wait broken off by a signal.
testing_support::run_result finish(const started& s) {
  int w = 0;
  while (::waitpid(s.pid, &w, 0) < 0) {
  }
  testing_support::run_result r;
  // A death by signal is folded into the exit status the way shells do it: SIGKILL, number 9,
  // gives 137. Tests can thus tell a program that reported an error (1) from one that was struck
  // down.
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
  r.out = testing_support::read_file(s.out_path);
  r.err = testing_support::read_file(s.err_path);
  std::remove(s.out_path.c_str());
  std::remove(s.err_path.c_str());
  return r;
}

// Standard output and error go through pipes, which no file-size limit
// cuts.
testing_support::run_result run_limited(const scratch_dir& dir,
                                        const std::string& program,
                                        const std::vector<std::string>& args,
                                        long limit,
                                        int resource = RLIMIT_FSIZE) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0)
    throw std::runtime_error{"pipe failed"};
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error{"fork failed"};
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::signal(SIGXFSZ, SIG_DFL);
    // The soft and the hard limit are both set, so the program cannot raise its own limit again.
    // With SIGXFSZ at its default, a write past a file-size limit kills a program that makes no
    // arrangement for that signal; a test that expects status 1 therefore also checks that gmdh
    // turns the event into an ordinary error.
    const rlimit r{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    ::setrlimit(resource, &r);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  testing_support::run_result r;
  // The parent closed its own write ends first, for otherwise read would never see the end of
  // either pipe. Standard output is drained to its end before standard error is looked at; error
  // text written meanwhile waits in the pipe's buffer, so a program run here should say little on
  // it.
  for (const auto& [fd, text] :
       {std::pair{out[0], &r.out}, std::pair{err[0], &r.err}}) {
    char buf[4096];
    ssize_t got;
    while ((got = ::read(fd, buf, sizeof buf)) > 0)
      text->append(buf, static_cast<std::size_t>(got));
    ::close(fd);
  }
  int w = 0;
  while (::waitpid(pid, &w, 0) < 0) {
  }
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
  return r;
}

// nanosleep takes fewer than 1e9 nanoseconds, so whole seconds are split off: 1500000 becomes 1 s
// and 500000000 ns. The argument must not be negative. A signal may end the sleep early, and the
// rest is not slept.
void sleep_us(long us) {
  const timespec t{us / 1000000, (us % 1000000) * 1000};
  ::nanosleep(&t, nullptr);
}

// --- names exactly as given ----------------------------------------------

TEST(output_names,
     are_used_exactly_and_never_the_input_under_another_spelling) {
  scratch_dir work;
  const std::string table = table_of(30, 3);
  work.write("t.csv", table);
  ASSERT_EQ(run_in(work, gmdh, {"fit", "t.csv", "--dir", "run"}).status, 0);
  work.write("new.csv", table);
  // These two differ from the output names used below only in the case of a letter. A program that
  // folded case when it looked for an existing file would overwrite or refuse them, so the test
  // needs a file system that keeps case apart.
  work.write("Results.csv", "mine\n");
  work.write("Page.html", "mine too\n");
  ::link((work.path() + "/new.csv").c_str(),
         (work.path() + "/hard.csv").c_str());

  // NEW.csv is another file than the input new.csv, so this has to succeed and leave the input's
  // bytes alone.
  auto r = run_in(work, gmdh, {"predict", "run", "new.csv", "-o", "NEW.csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(work.read("new.csv"), table);
  EXPECT_TRUE(work.exists("NEW.csv"));
  r = run_in(work, gmdh, {"predict", "run", "new.csv", "-o", "results.csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(work.read("Results.csv"), "mine\n");
  EXPECT_EQ(work.read("results.csv"), work.read("NEW.csv"));
  r = run_in(work, gmdh, {"report", "run", "-o", "page.html"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(work.read("Page.html"), "mine too\n");
  EXPECT_TRUE(work.exists("page.html"));

  // This path climbs out of the scratch directory and back in by its name, so it ends at the same
  // new.csv.
  const std::string up =
      "../" + fs::path{work.path()}.filename().string() + "/new.csv";
  // Three ways to name the input itself. The hard link matters most: its path has nothing in
  // common with the input's, so comparing names, even fully resolved ones, would not catch it;
  // only the identity of the file does.
  for (const std::string& out :
       {std::string{"./new.csv"}, std::string{"hard.csv"}, up}) {
    r = run_in(work, gmdh, {"predict", "run", "new.csv", "-o", out});
    EXPECT_EQ(r.status, 1) << out;
    EXPECT_NE(
        r.err.find(
            out +
            ": is the table NEW itself; give another -o (nothing written)"),
        std::string::npos)
        << r.err;
  }
  EXPECT_EQ(work.read("new.csv"), table);
  EXPECT_FALSE(has_temporary(work.path()));
}

// --- runs recognised strictly ----------------------------------------------

TEST(run_recognition,
     a_directory_with_anything_a_run_does_not_hold_is_never_replaced) {
  scratch_dir work;
  work.write("t.csv", table_of(30, 3));
  fs::create_directories(work.path() + "/H/Documents");
  work.write("H/Documents/thesis.txt", "years of work\n");
  // An empty ftn6 is the bait: a single file with a run's name must not make the directory count
  // as a run while "Documents" lies next to it.
  work.write("H/ftn6", "");
  fs::create_directory(work.path() + "/other");
  work.write("other/notes.txt", "keep\n");
  // The target is relative to where the link lies, so it leads to work/other. A fit that followed
  // the link would find the user's notes there, and one that replaced the link itself would show
  // in the snapshot.
  fs::create_directory_symlink("other", work.path() + "/link");
  const std::string before = snapshot(work.path());
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"fit", "t.csv", "--dir", "H", "--force"},
       "gmdh: H: not a run directory (it holds \"Documents\", which no run "
       "holds); --force replaces only a run\n"},
      {{"fit", "t.csv", "--dir", "H"},
       "gmdh: H: not a run directory (it holds \"Documents\", which no run "
       "holds); --force replaces only a run\n"},
      {{"fit", "t.csv", "--dir", "link"},
       "gmdh: link: a symbolic link, not a run directory; not replaced (give "
       "the directory itself)\n"},
      {{"fit", "t.csv", "--dir", "link", "--force"},
       "gmdh: link: a symbolic link, not a run directory; not replaced (give "
       "the directory itself)\n"},
  };
  // The refusals with and without --force are the same words, so --force opens no way round them.
  // The fourth argument, args[3], is the directory name and labels a failure.
  for (const auto& c : cases) {
    const auto r = run_in(work, gmdh, c.args);
    EXPECT_EQ(r.status, 1) << c.args[3];
    EXPECT_EQ(r.err, c.message);
  }
  EXPECT_EQ(snapshot(work.path()), before);

  // A run of any letter case of the package's names, with its page, is one.
  ASSERT_EQ(run_in(work, gmdh, {"fit", "t.csv", "--dir", "run"}).status, 0);
  ASSERT_EQ(run_in(work, gmdh, {"report", "run"}).status, 0);
  // Renaming one file to upper case checks that recognition ignores case. After the forced fit
  // both FTN6 and report.html must be gone, which shows that the directory was replaced as a whole
  // and that new files were not merely written over the old ones.
  fs::rename(work.path() + "/run/ftn6", work.path() + "/run/FTN6");
  const auto r = run_in(
      work, gmdh, {"fit", "t.csv", "--dir", "run", "--force", "--terms", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(work.exists("run/FTN6"));
  EXPECT_FALSE(work.exists("run/report.html"));
}

// --- memory limits -------------------------------------------------------

// Under any limit on its address space the fit either runs or says that
// memory ran out, with status 1 and nothing written; some limit lets it
// read the table and refuses the engine's tables by their size.
TEST(memory_limit, is_a_message_and_leaves_nothing) {
#ifdef UNDER_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space";
#endif
  scratch_dir work;
  work.write("t.csv", table_of(30000, 40));
  // Both flags must be true at the end: the loop has to meet at least one limit where the engine's
  // own size check speaks, and then one where the fit succeeds. Either alone would leave part of
  // the claim untested.
  bool engine_refused = false;
  bool ran = false;
  // The limit climbs from 16 MiB in steps of 4 and stops at the first success, which makes at most
  // 125 fits. The shift turns MiB into bytes: 16 << 20 is 16777216.
  for (long mb = 16; mb <= 512 && !ran; mb += 4) {
    SCOPED_TRACE(mb);
    // RLIMIT_AS counts reserved address space, thread stacks included, so a single thread keeps
    // the outcome from depending on how many processors the machine has.
    const auto r = run_limited(
        work, gmdh, {"fit", "t.csv", "--threads", "1", "--dir", "new"},
        mb << 20, RLIMIT_AS);
    ran = r.status == 0;
    if (ran) break;
    // Status 1 means that the program itself reported the shortage. An uncaught allocation failure
    // would abort it and show here as 134.
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("not enough memory"), std::string::npos) << r.err;
    EXPECT_FALSE(work.exists("new"));
    EXPECT_FALSE(has_temporary(work.path()));
    // Running out while reading the table gives a shorter message. This one names the table's size
    // (40 arguments and y make 41 columns) and the most that is taken, so it can only come from
    // the check made before the engine's tables are allocated.
    if (r.err.find("t.csv: 30000 points of 41 columns: not enough memory for "
                   "the engine's tables (") != std::string::npos &&
        r.err.find("at most 99999 points of 64 columns are taken)") !=
            std::string::npos)
      engine_refused = true;
  }
  EXPECT_TRUE(ran);
  EXPECT_TRUE(engine_refused);
}

// --- file-size limits --------------------------------------------------------

TEST(file_size_limit, is_a_write_error_and_leaves_nothing_staged) {
  scratch_dir work;
  work.write("t.csv", table_of(40, 4));
  ASSERT_EQ(run_in(work, gmdh, {"fit", "t.csv", "--dir", "old"}).status, 0);
  // The state that every failed forced fit below has to leave untouched, to the byte.
  const std::string old_run = snapshot(work.path() + "/old");
  ASSERT_EQ(
      run_in(work, gmdh, {"predict", "old", "t.csv", "-o", "p.csv"}).status, 0);
  const long prediction =
      static_cast<long>(fs::file_size(work.path() + "/p.csv"));
  work.write("out.csv", "mine\n");
  work.write("page.html", "mine\n");
  // Limits one byte short of each file of the run: the fit stops at the
  // column files, the deck, the report, the records, model.json.
  std::vector<long> limits{0};
  // A file of 1200 bytes gives the limit 1199, which lets smaller files through whole and cuts
  // that one at its last byte, so failures fall at different stages of writing a run. The starting
  // 0 fails the first byte of all. The files must not be empty: 0 - 1, converted to rlim_t, would
  // mean no limit.
  for (const auto& e : fs::directory_iterator{work.path() + "/old"})
    limits.push_back(static_cast<long>(e.file_size()) - 1);
  for (const long limit : limits) {
    SCOPED_TRACE(limit);
    auto r = run_limited(work, gmdh, {"fit", "t.csv", "--dir", "new"}, limit);
    EXPECT_EQ(r.status, 1) << r.err;
    // The first letter is left out so that "File too large" and "file too large" both match.
    EXPECT_NE(r.err.find("ile too large"), std::string::npos) << r.err;
    EXPECT_FALSE(work.exists("new"));
    // The new title makes a run that slipped through visible, since a forced fit with the same
    // options could otherwise write the same bytes as before.
    r = run_limited(
        work, gmdh,
        {"fit", "t.csv", "--dir", "old", "--force", "--title", "other"}, limit);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(snapshot(work.path() + "/old"), old_run);
    // A limit equal to the prediction's size still lets it be written whole, and out.csv would
    // then rightly be replaced. Only smaller limits must fail.
    if (limit < prediction) {
      r = run_limited(work, gmdh, {"predict", "old", "t.csv", "-o", "out.csv"},
                      limit);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find("out.csv: cannot be written: file too large"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(work.read("out.csv"), "mine\n");
    }
    // Failure is expected at each limit, so this relies on the page being larger than the largest
    // file of the run.
    r = run_limited(work, gmdh, {"report", "old", "-o", "page.html"}, limit);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(work.read("page.html"), "mine\n");
    // has_temporary() looks at one level only, hence the second call for the run's own directory.
    EXPECT_FALSE(has_temporary(work.path()));
    EXPECT_FALSE(has_temporary(work.path() + "/old"));
  }

  // kerun2 reports the failed write; its report keeps what was written.
  scratch_dir deck;
  // The deck alone is put into an empty directory, where kerun2, started without arguments, finds
  // it by its name ftn2.
  deck.write("ftn2", work.read("old/ftn2"));
  const std::string full = work.read("old/ftn6");
  // Both outputs are removed before each round, so the bytes compared were written under this
  // limit. What is left of the report must be a prefix of the full one and no longer than the
  // limit; at 0 that is the empty string.
  for (const long limit : {0L, 1000L, 5000L}) {
    SCOPED_TRACE(limit);
    std::remove((deck.path() + "/ftn6").c_str());
    std::remove((deck.path() + "/ftn3").c_str());
    const auto r = run_limited(deck, kerun2, {}, limit);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("ile too large"), std::string::npos) << r.err;
    const std::string cut = deck.read("ftn6");
    EXPECT_EQ(cut, full.substr(0, cut.size()));
    EXPECT_LE(cut.size(), static_cast<std::size_t>(limit));
  }
}

// --- what a command reads: regular files, bounded ---------------------------

TEST(reading, a_fifo_a_device_a_directory_or_a_huge_file_is_refused_at_once) {
  scratch_dir work;
  work.write("t.csv", table_of(30, 3));
  ASSERT_EQ(run_in(work, gmdh, {"fit", "t.csv", "--dir", "run"}).status, 0);
  // This directory gets the three ftn files but no model.json, so commands on it have to fall back
  // on the deck, the report and the records, and each of those reads can be tested in turn.
  fs::create_directory(work.path() + "/orig");
  for (const char* f : {"ftn2", "ftn6", "ftn3"})
    work.write(std::string{"orig/"} + f, work.read(std::string{"run/"} + f));
  const std::string json = work.read("run/model.json");
  // Opening a fifo for reading normally blocks until a writer comes. None ever comes here, so a
  // command that opened the name without precaution would hang and not fail.
  const auto fifo = [&](const std::string& name) {
    std::remove((work.path() + "/" + name).c_str());
    ASSERT_EQ(::mkfifo((work.path() + "/" + name).c_str(), 0644), 0);
  };
  // Whatever stands under the name goes first. Writing straight to it would block on a fifo left
  // by an earlier case or pass through a symbolic link into its target.
  const auto put = [&](const std::string& name, const std::string& bytes) {
    fs::remove_all(work.path() + "/" + name);
    work.write(name, bytes);
  };
  // /dev/zero never reaches its end, so a command that read it to the end would fill memory. It is
  // reached through a link, which shows that the check looks at the target's type.
  const auto zero = [&](const std::string& name) {
    std::remove((work.path() + "/" + name).c_str());
    fs::create_symlink("/dev/zero", work.path() + "/" + name);
  };
  // The cases run in this order and build on one another: each plant starts from what the one
  // before it left and repairs just enough for the command to reach the file under test. Moving or
  // removing one can change what the next one meets.
  const struct {
    std::function<void()> plant;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {[&] { fifo("run/model.json"); },
       {"equation", "run"},
       "gmdh: run/model.json: not a regular file\n"},
      {[&] { zero("run/model.json"); },
       {"equation", "run"},
       "gmdh: run/model.json: not a regular file\n"},
      {[&] {
         std::remove((work.path() + "/run/model.json").c_str());
         fs::create_directory(work.path() + "/run/model.json");
       },
       {"equation", "run"},
       "gmdh: run/model.json: is a directory\n"},
      {[&] {
         // The previous case left an empty directory under this name, which has to go before the
         // dangling link can be made.
         fs::remove(work.path() + "/run/model.json");
         fs::create_symlink("nowhere", work.path() + "/run/model.json");
       },
       {"equation", "run"},
       "gmdh: run/model.json: cannot be read: no such file or directory\n"},
      {[&] {
         // A regular file has to be there first, because truncate would follow the dangling link
         // of the last case. Growing it to 635 MiB, one past the bound, leaves a hole and takes
         // hardly any disk space; the refusal must come from the size, not from reading.
         put("run/model.json", json);
         ::truncate((work.path() + "/run/model.json").c_str(), 635L << 20);
       },
       {"equation", "run"},
       "gmdh: run/model.json: larger than 634 MiB; the reader takes at most "
       "that\n"},
      {[&] { fifo("orig/ftn2"); },
       {"equation", "orig"},
       "gmdh: orig/ftn2: not a regular file\n"},
      {[&] {
         // The deck is made readable again, so the command gets past it and on to ftn6.
         put("orig/ftn2", work.read("run/ftn2"));
         zero("orig/ftn6");
       },
       {"equation", "orig"},
       "gmdh: orig/ftn6: not a regular file\n"},
      {[&] { fifo("orig/ftn6"); },
       {"report", "orig"},
       "gmdh: orig/ftn6: not a regular file\n"},
      {[&] {
         // With the deck gone and the report restored, the fifo in place of the records is the one
         // thing left to refuse.
         fs::remove(work.path() + "/orig/ftn2");
         put("orig/ftn6", work.read("run/ftn6"));
         fifo("orig/ftn3");
       },
       {"equation", "orig", "--from-records"},
       "gmdh: orig/ftn3: not a regular file\n"},
      {[&] { fifo("new.csv"); },
       {"predict", "run", "new.csv"},
       "gmdh: new.csv: not a regular file\n"},
      {[&] { zero("f.csv"); },
       {"fit", "f.csv"},
       "gmdh: f.csv: not a regular file\n"},
  };
  for (const auto& c : cases) {
    c.plant();
    // The model.json from the earlier cases is still the oversized one. Without its restoration
    // predict would complain of that and never come to new.csv.
    if (c.args[0] == "predict") put("run/model.json", json);
    const auto r = run_in(work, gmdh, c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.err, c.message);
  }
}

// --- model.json values checked before any conversion ------------------------

TEST(model_json_values, out_of_their_domain_are_refused_naming_the_key) {
  scratch_dir work;
  work.write("t.csv", table_of(30, 3));
  ASSERT_EQ(run_in(work, gmdh, {"fit", "t.csv", "--dir", "run", "--terms", "4"})
                .status,
            0);
  // The same checks on a run of version 2 of the same shape, the keys it
  // alone has included.
  fs::copy(V2_RUN_DIR "/run", work.path() + "/old");
  fs::copy(V2_RUN_DIR "/t.csv", work.path() + "/old.csv");
  const auto good = nlohmann::json::parse(work.read("run/model.json"));
  const auto old = nlohmann::json::parse(work.read("old/model.json"));
  // Indices into the kept variables start at 0, so the largest valid one is the count less one. It
  // is read from the run itself and completes the expected messages for "model_variable" and
  // "partner".
  const std::string mm =
      std::to_string(good["counts"]["kept_mp1"].get<int>() - 1);
  // Each edit damages one value in a copy of a sound model, and the message is what must follow
  // the file's name. Some texts are beginnings only, so the comparison below is by prefix. Besides
  // wrong types and ranges, some edits give a value that is valid alone but contradicts another:
  // terms 5 lies within 3..6, yet the run was made with 4.
  const struct {
    std::function<void(nlohmann::json&)> edit;
    std::string message;
    bool v2_only = false;
  } cases[] = {
      {[](auto& j) { j["table"]["point_rows"][0] = 4.44e69; },
       "\"point_rows\": an integer was expected", true},
      {[](auto& j) { j["table"]["point_rows"][0] = 0; },
       "\"point_rows\": 0 is not within 1..6400001", true},
      {[](auto& j) { j["table"]["dropped_rows"] = {-1e300}; },
       "\"dropped_rows\": an integer was expected", true},
      {[](auto& j) { j["ranges"][0]["range"] = 0.0; },
       "\"range\": a range must be wider than zero"},
      {[](auto& j) { j["ranges"][1]["range"] = -1.0; },
       "\"range\": a range must be wider than zero"},
      {[](auto& j) { j["ranges"][0]["minimum"] = nullptr; },
       "\"minimum\": a finite number was expected"},
      {[](auto& j) { j["deck_columns"][0]["scale"] = 308; },
       "\"scale\": 308 takes a value of the column past"},
      {[](auto& j) { j["deck_columns"][0]["scale"] = 400; },
       "\"scale\": 400 is not within -308..308"},
      {[](auto& j) { j["deck_columns"][0]["table_column"] = 9; },
       "\"table_column\": 9 is not within -1..3"},
      {[](auto& j) { j["deck_columns"][1]["values"][0] = nullptr; },
       "\"values\": a finite number was expected", true},
      {[](auto& j) { j["deck_columns"][1]["name_cut"] = 1; },
       "\"name_cut\": true or false was expected"},
      {[](auto& j) { j["options"]["terms"] = 99; },
       "\"terms\": 99 is not within 3..6"},
      {[](auto& j) { j["options"]["terms"] = 5; },
       "\"terms\": differs from the index array"},
      {[](auto& j) { j["counts"]["l"] = 99; }, "\"l\": 99 is not within 3..6"},
      {[](auto& j) { j["options"]["criterion"] = 9; },
       "\"criterion\": 9 is not within 1..8"},
      {[](auto& j) { j["im"][6] = 2; },
       "\"criterion\": differs from the index array"},
      {[](auto& j) { j["counts"]["n"] = 100000; },
       "\"n\": 100000 is not within 1..99999"},
      {[](auto& j) { j["model_variable"] = 99; },
       "\"model_variable\": 99 is not within 0.." + mm},
      {[](auto& j) { j["rows"][0]["variables"][0]["partner"] = 99; },
       "\"partner\": 99 is not within 0.." + mm},
      {[](auto& j) { j["rows"][0]["variables"][0]["coefficients"][1] = 1e308; },
       "\"coefficients\": the "},
      {[](auto& j) {
         j["rows"][0]["variables"][0]["coefficients"] = {1, 2};
       },
       "\"coefficients\": 4 values were expected, not 2"},
      {[](auto& j) { j["kept_columns"][0] = 70; },
       "\"kept_columns\": 70 is not within 1..4"},
      {[](auto& j) { j["point_order"][0] = 1e10; },
       "\"point_order\": an integer was expected", true},
      {[](auto& j) { j["sample"][0] = "training!"; },
       "\"sample\": \"training!\" is none of training, checking", true},
      {[](auto& j) { j["stop"] = 3; }, "\"stop\": a text was expected"},
      {[](auto& j) { j["table"]["columns"][0] = 3; },
       "\"columns\": a text was expected"},
  };
  for (const auto& c : cases)
    for (const std::string run : {"run", "old"}) {
      // Edits marked v2_only touch keys that a run just written by gmdh does not have.
      if (run == "run" && c.v2_only) continue;
      // A fresh copy for each case, so no damage carries over into the next.
      auto bad = run == "run" ? good : old;
      c.edit(bad);
      work.write(run + "/model.json", bad.dump());
      const std::string table = run == "run" ? "t.csv" : "old.csv";
      for (const std::vector<std::string>& args :
           {std::vector<std::string>{"equation", run},
            std::vector<std::string>{"predict", run, table, "-o", "p.csv"}}) {
        const auto r = run_in(work, gmdh, args);
        EXPECT_EQ(r.status, 1) << c.message;
        // rfind with position 0 can match only at the very start, so it serves as a test for a
        // prefix: the message has to be the first thing said.
        EXPECT_EQ(r.err.rfind("gmdh: " + run + "/model.json: " + c.message, 0),
                  0u)
            << r.err;
      }
      // The page then shows only what ftn6 holds, and says why.
      const auto r = run_in(work, gmdh, {"report", run});
      EXPECT_EQ(r.err.rfind("gmdh: " + run + "/model.json: " + c.message, 0),
                0u)
          << r.err;
      EXPECT_NE(r.err.find("; the page shows what ftn6 holds\n"),
                std::string::npos)
          << r.err;
      // The report does write its page in spite of the message, so the page is removed. The p.csv
      // check then confirms that neither predict attempt left an output behind.
      std::remove((work.path() + "/" + run + "/report.html").c_str());
      EXPECT_FALSE(work.exists("p.csv"));
      work.write(run + "/model.json", (run == "run" ? good : old).dump());
    }
}

// --- the staging directory swapped by another process -----------------------

TEST(staging, swapped_for_a_link_by_another_process_writes_nothing_outside) {
  scratch_dir work;
  work.write("t.csv", table_of(200, 14));
  // The directory that must not change. "bait" is a link to it, so once the link stands where the
  // staging directory was, a write that goes by path would land in here.
  fs::create_directory(work.path() + "/victim");
  work.write("victim/precious.txt", "mine\n");
  fs::create_directory_symlink("victim", work.path() + "/bait");
  const std::string victim = snapshot(work.path() + "/victim");
  // Even trials fit into the new names run0 and run2. Trial 1 uses --force on a run that does not
  // exist yet, and trial 3 replaces the one that trial 1 made.
  for (int trial = 0; trial < 4; ++trial) {
    SCOPED_TRACE(trial);
    const std::vector<std::string> args =
        trial % 2 ? std::vector<std::string>{"fit", "t.csv", "--dir", "run",
                                             "--force"}
                  : std::vector<std::string>{"fit", "t.csv", "--dir",
                                             "run" + std::to_string(trial)};
    // The other process: swaps every staging directory it sees with the
    // link, back and forth, until the fit is done; then puts things back.
    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    // The child is a copy of the test process, so it leaves by _exit, which runs no destructors or
    // exit handlers on the test's behalf. Its rounds are bounded, so it ends even if nobody stops
    // it.
    if (swapper == 0) {
      const int dir = ::open(work.path().c_str(), O_RDONLY | O_DIRECTORY);
      for (int round = 0; round < 200000; ++round) {
        bool swapped = false;
        for (const auto& e : fs::directory_iterator{work.path()}) {
          const std::string n = e.path().filename().string();
          if (n.find(".tmp") == std::string::npos) continue;
          // RENAME_EXCHANGE swaps the two names in one step, so at no moment is either missing.
          // For 200 microseconds the staging name leads to victim while "bait" holds the real
          // staging directory; then the same call swaps them back.
          if (::renameat2(dir, n.c_str(), dir, "bait", RENAME_EXCHANGE) == 0) {
            sleep_us(200);
            ::renameat2(dir, n.c_str(), dir, "bait", RENAME_EXCHANGE);
            swapped = true;
          }
        }
        // Signal 0 sends nothing and only asks whether the process can be signalled, so the
        // swapper also stops when the test that started it is gone.
        if (!swapped && ::kill(::getppid(), 0) != 0) break;
        // After a swap the real directory is left in place five times as long as the link was,
        // which lets the fit get on; with nothing to swap the next look follows quickly, so that
        // short-lived names are not missed.
        sleep_us(swapped ? 1000 : 50);
        if (access((work.path() + "/.stop").c_str(), F_OK) == 0) break;
      }
      ::_exit(0);
    }
    const auto r = finish(start_in(work, gmdh, args, "fit"));
    // The swapper is told to stop and then waited for before anything is checked. Looking sooner
    // could catch the directory in the middle of a swap.
    work.write(".stop", "");
    int w = 0;
    ::waitpid(swapper, &w, 0);
    std::remove((work.path() + "/.stop").c_str());
    const std::string run = args[3];
    EXPECT_EQ(r.status, 0) << r.err;
    // If the fit had published by name while the link stood in the staging directory's place, the
    // run would now be the link.
    EXPECT_FALSE(fs::is_symlink(work.path() + "/" + run));
    EXPECT_TRUE(fs::is_regular_file(work.path() + "/" + run + "/model.json"));
    EXPECT_EQ(snapshot(work.path() + "/victim"), victim);
    EXPECT_FALSE(has_temporary(work.path())) << snapshot(work.path());
  }
}

// --- a report racing a forced fit
// ----------------------------------------------

TEST(report_race, the_page_is_of_the_run_it_lies_in_or_none_is_written) {
  scratch_dir work;
  work.write("t.csv", table_of(60, 6));
  ASSERT_EQ(
      run_in(work, gmdh, {"fit", "t.csv", "--dir", "run", "--title", "title 0"})
          .status,
      0);
  // How long a fit and a report take here, to start the report at every
  // moment of the fit, the replacement included.
  const auto micros = [](const std::function<void()>& f) {
    timespec t0{}, t1{};
    ::clock_gettime(CLOCK_MONOTONIC, &t0);
    f();
    ::clock_gettime(CLOCK_MONOTONIC, &t1);
    return (t1.tv_sec - t0.tv_sec) * 1000000L +
           (t1.tv_nsec - t0.tv_nsec) / 1000;
  };
  // Measured as a forced fit over an existing run, since the trials below do the same.
  const long fit_us = micros([&] {
    run_in(work, gmdh,
           {"fit", "t.csv", "--dir", "run", "--force", "--title", "title 0"});
  });
  const long report_us = micros([&] { run_in(work, gmdh, {"report", "run"}); });
  std::remove((work.path() + "/run/report.html").c_str());
  // The title of the run in `run` now, as the page shows it.
  const auto run_title = [&] {
    // The title in model.json may be followed by blanks, which the page does not show; they are
    // cut so that both can be compared.
    std::string t = nlohmann::json::parse(work.read("run/model.json"))["title"];
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  };
  int replaced = 0;
  constexpr int trials = 40;
  for (int trial = 1; trial <= trials; ++trial) {
    SCOPED_TRACE(trial);
    const std::string title = "title " + std::to_string(trial);
    const auto fit = start_in(
        work, gmdh,
        {"fit", "t.csv", "--dir", "run", "--force", "--title", title}, "fit");
    // The report starts around the end of the fit, from one report time early to three quarters
    // late, in eight steps. With a fit of 100000 us and a report of 20000, trial 1 waits 90000 -
    // 15000 = 75000 and trial 7 waits 105000. The lower bound of 0 matters when a report takes
    // longer than a fit, as sleep_us() takes no negative time.
    sleep_us(
        std::max(0L, fit_us - report_us / 2 + (trial % 8 - 4) * report_us / 4));
    const auto report =
        finish(start_in(work, gmdh, {"report", "run"}, "report"));
    const auto f = finish(fit);
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(run_title(), title);
    if (report.status == 0) {
      // Written into the run it was made from: the one there now, or the
      // old one the fit then replaced whole.
      EXPECT_EQ(report.out,
                "Written run/report.html: open it in a web browser\n");
      // No page is a valid outcome too: it went into the old run and vanished with it. A page that
      // is there lies in the new run, so it must carry the new title. It is removed so that the
      // next trial cannot mistake it for its own.
      if (work.exists("run/report.html")) {
        EXPECT_NE(work.read("run/report.html").find("<h1>" + title + "</h1>"),
                  std::string::npos);
        std::remove((work.path() + "/run/report.html").c_str());
      }
    } else {
      // The refusal has its message and its lack of a page checked here, so a failure tells what
      // happened, even though the count has to be 0 after the loop.
      ++replaced;
      EXPECT_EQ(report.status, 1);
      EXPECT_EQ(report.err,
                "gmdh: run: the run was replaced while the report was made; "
                "run it again\n");
      EXPECT_FALSE(work.exists("run/report.html"));
    }
    EXPECT_EQ(entries(work.path()), (std::vector<std::string>{"run", "t.csv"}));
  }
  // A forced fit waits for a report that holds the run, and a report that
  // waited for a fit reads the new run: none is ever told to run again.
  EXPECT_EQ(replaced, 0);

  // The moment itself: a fit waiting for the run's readers (here this
  // test's own shared lock) while a report reads the old run and writes its
  // page there; the fit then replaces the run whole, the page with it.
  const int held = ::open((work.path() + "/run").c_str(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // The lock belongs to the open directory, which forked children share. O_CLOEXEC closes their
  // copies when they run gmdh, so closing held in the test is enough to let it go. Being shared,
  // it admits the report as another reader and keeps out just the fit that wants the run to
  // itself.
  ASSERT_EQ(::flock(held, LOCK_SH), 0);
  const std::string old_title = run_title();
  const auto fit = start_in(
      work, gmdh,
      {"fit", "t.csv", "--dir", "run", "--force", "--title", "title last"},
      "fit");
  bool waiting = false;
  // Reads the error file of the fit while it is still running, every 10 ms for about 20 s at most.
  // Starting the report before this message appears would not show that it gets in while a fit is
  // waiting.
  for (int k = 0; k < 2000 && !waiting; ++k) {
    sleep_us(10000);
    waiting =
        testing_support::read_file(fit.err_path)
            .find(
                "gmdh: run: waiting for another command that reads the run "
                "(held by a lock)...\n") != std::string::npos;
  }
  EXPECT_TRUE(waiting);
  // Must finish while the lock is still held. The page bears the old title because the waiting fit
  // has not replaced anything yet.
  const auto report = finish(start_in(work, gmdh, {"report", "run"}, "report"));
  EXPECT_EQ(report.status, 0) << report.err;
  EXPECT_NE(work.read("run/report.html").find("<h1>" + old_title + "</h1>"),
            std::string::npos);
  ::close(held);
  const auto f = finish(fit);
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(run_title(), "title last");
  EXPECT_EQ(entries(work.path()), (std::vector<std::string>{"run", "t.csv"}));
  EXPECT_FALSE(work.exists("run/report.html"));
}

// --- interrupts at any moment
// -------------------------------------------------

TEST(interrupts, leave_the_old_run_or_the_new_one_whole_and_no_temporary) {
  scratch_dir work, reference;
  const std::string table = table_of(200, 14);
  for (const auto* d : {&work, &reference}) d->write("t.csv", table);
  ASSERT_EQ(
      run_in(reference, gmdh, {"fit", "t.csv", "--dir", "run3", "--terms", "3"})
          .status,
      0);
  ASSERT_EQ(
      run_in(reference, gmdh, {"fit", "t.csv", "--dir", "run6", "--terms", "6"})
          .status,
      0);
  ASSERT_EQ(run_in(work, gmdh, {"fit", "t.csv", "--dir", "run"}).status, 0);
  // Index 0 is the run with 6 terms and index 1 the one with 3, to go with trial % 2 below. They
  // were made in other directories under other names, so the comparison also requires that a run's
  // bytes do not depend on where it was made.
  const std::string runs[2] = {snapshot(reference.path() + "/run6"),
                               snapshot(reference.path() + "/run3")};
  // How long a fit takes here, to spread the interrupts over it.
  timespec t0{}, t1{};
  ::clock_gettime(CLOCK_MONOTONIC, &t0);
  ASSERT_EQ(run_in(reference, gmdh,
                   {"fit", "t.csv", "--dir", "again", "--terms", "3"})
                .status,
            0);
  ::clock_gettime(CLOCK_MONOTONIC, &t1);
  const long span = std::max(1000L, (t1.tv_sec - t0.tv_sec) * 1000000L +
                                        (t1.tv_nsec - t0.tv_nsec) / 1000);
  int killed = 0;
  for (int trial = 0; trial < 24; ++trial) {
    SCOPED_TRACE(trial);
    // Taken anew for each trial, since the one before may have replaced the run or left it.
    const std::string old_run = snapshot(work.path() + "/run");
    const int sig = trial % 3 == 0   ? SIGINT
                    : trial % 3 == 1 ? SIGTERM
                                     : SIGKILL;
    const auto fit = start_in(work, gmdh,
                              {"fit", "t.csv", "--dir", "run", "--force",
                               "--terms", trial % 2 ? "3" : "6"},
                              "fit");
    // 7 and 24 share no factor, so the 24 trials take each step from 0 to 23 once, in mixed order:
    // trial 1 waits 7/20 of the span, trial 5 waits 11/20. The last steps reach 23/20, past the
    // usual end. A fit that has already ended is not yet waited for, so its process number is
    // still its own and kill() cannot hit a stranger.
    sleep_us(span * ((trial * 7) % 24) / 20);
    ::kill(fit.pid, sig);
    const auto r = finish(fit);
    const std::string now = snapshot(work.path() + "/run");
    const std::string& new_run = runs[trial % 2];
    EXPECT_TRUE(now == old_run || now == new_run) << r.status << r.err;
    // Success promises the new run. The reverse is not required: a fit interrupted just after
    // publishing may report the signal with the new run in place.
    if (r.status == 0) {
      EXPECT_EQ(now, new_run);
    }
    // SIGKILL cannot be caught, so the fit has no chance to clean up and a leftover is allowed.
    // For the two other signals it is not.
    if (sig != SIGKILL) {
      EXPECT_FALSE(has_temporary(work.path())) << r.status;
    } else if (has_temporary(work.path())) {
      ++killed;
      // The next fit removes the leftover of the process that is gone.
      const auto next =
          run_in(work, gmdh,
                 {"fit", "t.csv", "--dir", "run", "--force", "--terms", "3"});
      EXPECT_EQ(next.status, 0) << next.err;
      EXPECT_NE(next.err.find(", left by an interrupted fit (process " +
                              std::to_string(fit.pid) + " no longer runs)"),
                std::string::npos)
          << next.err;
      EXPECT_FALSE(has_temporary(work.path()));
    }
  }
  // Recorded and not checked, because how many kills fall while a temporary exists depends on
  // timing.
  RecordProperty("killed_with_leftover", killed);
}

// Uses the monotonic clock, so t0 has to come from the same clock; a change of the system's time
// then cannot disturb the delays or the hang bound.
long microseconds_since(const timespec& t0) {
  timespec t1{};
  ::clock_gettime(CLOCK_MONOTONIC, &t1);
  return (t1.tv_sec - t0.tv_sec) * 1000000L + (t1.tv_nsec - t0.tv_nsec) / 1000;
}

// Hundreds of fits, forced over a run and into a new name, with 1 and 7
// threads, each sent SIGINT, SIGTERM or SIGHUP at a random moment of its
// span, four at a time.  Each is bounded: one that outlives the bound is
// killed and is a hang.  After each: the status is 0 or that of the signal,
// no temporary is left, and the run is the old one as it was, or absent,
// or the new one whole (the bytes of the reference fit, model.json read
// back, ftn6 there).
TEST(interrupts, hundreds_at_random_moments_never_hang_leave_or_break_a_run) {
  const std::string table = table_of(1000, 14);
  scratch_dir reference;
  reference.write("t.csv", table);
  const char* const terms[2] = {"3", "6"};
  std::string runs[2];
  // Each reference is made with 1 and with 7 threads and must come out the same, so one snapshot
  // per choice of terms serves for trials with either number. Here index 0 stands for 3 terms and
  // index 1 for 6.
  for (int k = 0; k < 2; ++k) {
    for (const char* threads : {"1", "7"})
      ASSERT_EQ(run_in(reference, gmdh,
                       {"fit", "t.csv", "--dir",
                        std::string{"r"} + terms[k] + "-" + threads, "--terms",
                        terms[k], "--threads", threads})
                    .status,
                0);
    runs[k] = snapshot(reference.path() + "/r" + terms[k] + "-1");
    ASSERT_EQ(runs[k], snapshot(reference.path() + "/r" + terms[k] + "-7"));
  }
  // If the two were equal, an old run could not be told from a new one and the checks below would
  // prove nothing.
  ASSERT_NE(runs[0], runs[1]);
  timespec t0{};
  ::clock_gettime(CLOCK_MONOTONIC, &t0);
  ASSERT_EQ(run_in(reference, gmdh, {"fit", "t.csv", "--dir", "timed"}).status,
            0);
  const long span = std::max(2000L, microseconds_since(t0));

  // One of the four places where a fit runs, with a directory of its own so that the fits do not
  // meet. A lane is idle until busy is set, has its signal pending until sent is set, and becomes
  // idle again once its fit is reaped and checked.
  struct lane {
    scratch_dir dir;
    bool forced = false;  // else into a new name
    started fit;
    bool busy = false;
    timespec start{};
    long due_us = 0;
    bool sent = false;
    int sig = 0;
    int made = 0;  // the index in `runs` of the run being made
    std::string old_run;
    std::string what;
  };
  constexpr int lane_count = 4;
  constexpr int trials = 400;
  constexpr long bound_us = 15000000;
  lane lanes[lane_count];
  // Lanes 0 and 2 replace a run, so they need one to begin with; lanes 1 and 3 start from a name
  // that does not exist.
  for (int k = 0; k < lane_count; ++k) {
    lanes[k].dir.write("t.csv", table);
    lanes[k].forced = k % 2 == 0;
    if (lanes[k].forced) {
      ASSERT_EQ(run_in(lanes[k].dir, gmdh,
                       {"fit", "t.csv", "--dir", "run", "--terms", "3"})
                    .status,
                0);
    }
  }
  // A fixed seed gives the same sequence of draws each time. The delays still scale with the span
  // measured on this machine.
  std::mt19937 random{29};
  int planned = trials, begun = 0, ended = 0, hangs = 0, interrupted = 0;
  // Goes on until every fit begun has ended and no more are planned. Nothing in the loop blocks on
  // a single fit, so a hanging one does not hold up the other lanes.
  while (ended < begun || begun < planned) {
    for (lane& l : lanes) {
      if (!l.busy && begun < planned) {
        const int trial = begun++;
        const int sigs[3] = {SIGINT, SIGTERM, SIGHUP};
        // The remainders by 3, by 2 and of trial / 2 by 2 run through all twelve combinations of
        // signal, terms and threads in twelve trials. Trial 7, for example, is SIGTERM with 6
        // terms and 7 threads.
        l.sig = sigs[trial % 3];
        l.made = trial % 2;
        const char* threads = (trial / 2) % 2 ? "7" : "1";
        std::vector<std::string> args{
            "fit",     "t.csv",       "--dir",     l.forced ? "run" : "new",
            "--terms", terms[l.made], "--threads", threads};
        if (l.forced) args.push_back("--force");
        l.old_run = l.forced ? snapshot(l.dir.path() + "/run") : "";
        // Between 0 and 1.3 times the span: with a span of 100000 us, up to 130000. Some signals
        // therefore fall due after the fit has ended and are never sent.
        l.due_us = static_cast<long>(random() %
                                     static_cast<unsigned>(span * 13 / 10 + 1));
        l.what = "trial " + std::to_string(trial) + ": " + strsignal(l.sig) +
                 " after " + std::to_string(l.due_us) + " us, " +
                 (l.forced ? "forced" : "new") + ", --terms " + terms[l.made] +
                 ", --threads " + threads;
        l.sent = false;
        ::clock_gettime(CLOCK_MONOTONIC, &l.start);
        l.fit = start_in(l.dir, gmdh, args, "fit");
        l.busy = true;
      }
      if (!l.busy) continue;
      const long elapsed = microseconds_since(l.start);
      if (!l.sent && elapsed >= l.due_us) {
        ::kill(l.fit.pid, l.sig);
        l.sent = true;
      }
      int w = 0;
      // With WNOHANG the call returns 0 while the fit runs. Until it returns the process number,
      // the process is not reaped, so the kill() above reaches this fit and no other.
      const pid_t done = ::waitpid(l.fit.pid, &w, WNOHANG);
      if (done != l.fit.pid && elapsed < bound_us) continue;
      if (done != l.fit.pid) {
        // The failure is recorded and the process is then killed and reaped, so the checks below
        // still run and the lane can be used again. At three hangs the plan is cut to what was
        // already begun, and the loop drains the lanes still busy.
        ++hangs;
        ADD_FAILURE() << l.what << ": still running after "
                      << bound_us / 1000000 << " s";
        ::kill(l.fit.pid, SIGKILL);
        ::waitpid(l.fit.pid, &w, 0);
      }
      l.busy = false;
      ++ended;
      const int status = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
      const std::string err = testing_support::read_file(l.fit.err_path);
      std::remove(l.fit.out_path.c_str());
      std::remove(l.fit.err_path.c_str());
      // 128 plus the signal gives 130 for SIGINT, 143 for SIGTERM and 129 for SIGHUP. Status 0 is
      // right when the fit finished before the signal could take effect.
      EXPECT_TRUE(status == 0 || status == 128 + l.sig)
          << l.what << ": status " << status << "\n"
          << err;
      // Nothing said on the way: no failure seen by a thread that went on
      // while the cleanup removed the staged files.
      EXPECT_EQ(err, "") << l.what;
      // The leftover is removed after it is reported, so that one failure does not show up again
      // in each later trial of the lane.
      if (has_temporary(l.dir.path())) {
        ADD_FAILURE() << l.what << ": a temporary is left: "
                      << testing::PrintToString(entries(l.dir.path()));
        for (const auto& e : entries(l.dir.path()))
          if (e[0] == '.') fs::remove_all(l.dir.path() + "/" + e);
      }
      const std::string run = l.dir.path() + (l.forced ? "/run" : "/new");
      const bool there = fs::exists(run);
      const std::string now = there ? snapshot(run) : "";
      // In a forced lane the old run may already equal the one being made, and an untouched run
      // then passes here too. Otherwise a forced lane must still hold its old run, and a lane with
      // a new name must hold nothing at all.
      if (now == runs[l.made]) {
        EXPECT_NO_THROW(nlohmann::json::parse(
            testing_support::read_file(run + "/model.json")))
            << l.what;
        EXPECT_TRUE(fs::is_regular_file(run + "/ftn6")) << l.what;
      } else if (l.forced) {
        EXPECT_EQ(now, l.old_run) << l.what << ": neither run whole";
      } else {
        EXPECT_FALSE(there) << l.what << ": not the run whole";
      }
      if (status == 0) {
        EXPECT_EQ(now, runs[l.made]) << l.what;
      } else {
        ++interrupted;
      }
      // These lanes fit without --force, so the name has to be free again for the next trial.
      if (!l.forced) fs::remove_all(run);
      // A few hangs are enough to know: the rest is not begun.
      if (hangs == 3) planned = begun;
    }
    // A short pause between rounds keeps the polling from taking processor time away from the fits
    // it is timing.
    sleep_us(200);
  }
  EXPECT_EQ(hangs, 0);
  RecordProperty("ended_by_the_signal", interrupted);
}

// --- after publishing ------------------------------------------------------

// gmdh run in `dir` with standard output on `out_fd` (the other end of a
// pipe, a device); standard error captured.  Not waited for.
started start_with_output(const scratch_dir& dir,
                          const std::vector<std::string>& args, int out_fd) {
  started s;
  s.err_path = dir.path() + ".out-test.stderr";
  // Standard output goes to out_fd, so no file is made under this name; the field is filled
  // because finish() takes both paths. The caller closes its own copy of out_fd after the start,
  // or a reader of that pipe would never see its end.
  s.out_path = dir.path() + ".out-test.none";
  // Built before the fork, so the child has nothing left to do but make system calls.
  std::vector<char*> argv{const_cast<char*>(gmdh.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  s.pid = ::fork();
  if (s.pid < 0) throw std::runtime_error{"fork failed"};
  if (s.pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    const int err =
        ::open(s.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out_fd, 1);
    ::dup2(err, 2);
    ::execv(gmdh.c_str(), argv.data());
    ::_exit(127);
  }
  return s;
}

// The summary cannot be written (a reader that has gone, a full device):
// the run is written whole, no temporary is left, and the message says
// both.  The other commands on a closed pipe end quietly by SIGPIPE, as a
// program killed by it would.
TEST(output_after_publishing, a_failed_summary_says_the_run_was_written) {
  scratch_dir reference;
  const std::string table = table_of(200, 14);
  reference.write("t.csv", table);
  ASSERT_EQ(run_in(reference, gmdh, {"fit", "t.csv", "--dir", "R"}).status, 0);
  const std::string run = snapshot(reference.path() + "/R");
  const std::string written_but =
      "gmdh: the run R was written; standard output: the summary could not "
      "be written ";
  // One command with a broken standard output and what must come of it: the exact status and the
  // whole of standard error.
  struct output_case {
    const char* what;
    bool closed_pipe;  // else /dev/full
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<output_case> cases = {
      {"fit into a closed pipe",
       true,
       {"fit", "t.csv", "--dir", "R"},
       1,
       written_but + "(broken pipe)\n"},
      {"forced fit into a closed pipe",
       true,
       {"fit", "t.csv", "--dir", "R", "--force"},
       1,
       written_but + "(broken pipe)\n"},
      {"fit into a full device",
       false,
       {"fit", "t.csv", "--dir", "R"},
       1,
       written_but + "(no space left on device)\n"},
      {"predict into a closed pipe",
       true,
       {"predict", "R", "t.csv"},
       128 + SIGPIPE,
       ""},
      {"equation into a closed pipe",
       true,
       {"equation", "R"},
       128 + SIGPIPE,
       ""},
      {"predict into a full device",
       false,
       {"predict", "R", "t.csv"},
       1,
       "gmdh: standard output: the prediction could not be written (no space "
       "left on device)\n"},
  };
  for (const output_case& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir work;
    work.write("t.csv", table);
    // Predict, equation and the forced fit need a run to work on. It is made with --terms 3, not
    // with the reference's options, because the forced fit is afterwards compared with the
    // reference.
    if (c.args[0] != "fit" || c.args.back() == "--force") {
      ASSERT_EQ(
          run_in(work, gmdh, {"fit", "t.csv", "--dir", "R", "--terms", "3"})
              .status,
          0);
    }
    int out = -1;
    int ends[2] = {-1, -1};
    if (c.closed_pipe) {
      // The read end is closed before gmdh starts, so no process holds one and the first write
      // already meets a broken pipe.
      ASSERT_EQ(::pipe(ends), 0);
      ::close(ends[0]);
      out = ends[1];
    } else {
      // Each write to /dev/full fails as if the disk had no space left, while opening it succeeds.
      out = ::open("/dev/full", O_WRONLY);
      ASSERT_GE(out, 0);
    }
    const started s = start_with_output(work, c.args, out);
    ::close(out);
    const auto r = finish(s);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(entries(work.path()), (std::vector<std::string>{"R", "t.csv"}));
    if (c.args[0] == "fit") {
      EXPECT_EQ(snapshot(work.path() + "/R"), run);
    }
  }
}

// The private directory beside the run goes as soon as the run is published,
// before the summary: here the summary's pipe is full and nobody reads it
// until the directory has been looked at.
TEST(output_after_publishing, the_private_directory_goes_before_the_summary) {
  scratch_dir work;
  work.write("t.csv", table_of(200, 14));
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // The kernel may round the size up and returns the capacity it really set, so the filler is
  // measured by the result and not by the 4096 asked for.
  const int size = ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(size, 0);
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  const std::string filler(static_cast<std::size_t>(size), 'x');
  // Exactly fills the pipe. The write end is non-blocking for this write, so a wrong size gives a
  // short count and a failure instead of a hang. It is then made blocking again, because gmdh
  // shares this setting and has to wait on its own write, not get an error.
  ASSERT_EQ(::write(ends[1], filler.data(), filler.size()),
            static_cast<ssize_t>(filler.size()));
  ::fcntl(ends[1], F_SETFL, 0);
  const started s =
      start_with_output(work, {"fit", "t.csv", "--dir", "R"}, ends[1]);
  ::close(ends[1]);
  // Published, and a moment for anything that would still follow.
  for (int k = 0; k < 20000 && !fs::exists(work.path() + "/R/model.json"); ++k)
    sleep_us(1000);
  // The loop above gives up after about 20 s. From here gmdh can get no further than its first
  // write of the summary, so a directory still lying beside the run now would have been left for
  // after it.
  sleep_us(300000);
  EXPECT_EQ(entries(work.path()), (std::vector<std::string>{"R", "t.csv"}));
  std::string summary;
  char buf[4096];
  ssize_t got;
  // Reading makes room and lets gmdh finish; the loop ends when gmdh, the last holder of the write
  // end, exits. The filler comes out first, which is why the summary is searched for its text and
  // not compared whole.
  while ((got = ::read(ends[0], buf, sizeof buf)) > 0)
    summary.append(buf, static_cast<std::size_t>(got));
  ::close(ends[0]);
  const auto r = finish(s);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(summary.find("Files written in R/: "), std::string::npos);
}

// --- the smaller points
// ---------------------------------------------------------

TEST(concurrent_fits, forced_into_a_missing_run_never_say_it_exists) {
  scratch_dir work;
  work.write("t.csv", table_of(12, 2));
  // Each round starts without a run, so the twelve fits race to create it; whichever comes late
  // finds one that was not there when it started and must replace it without complaint. The tags a
  // to l keep their output files apart.
  for (int round = 0; round < 25; ++round) {
    fs::remove_all(work.path() + "/run");
    std::vector<started> fits;
    for (int k = 0; k < 12; ++k)
      fits.push_back(start_in(work, gmdh,
                              {"fit", "t.csv", "--dir", "run", "--force"},
                              std::string(1, 'a' + k)));
    for (const auto& f : fits) {
      const auto r = finish(f);
      EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(entries(work.path()), (std::vector<std::string>{"run", "t.csv"}));
  }
}

TEST(smaller_points, titles_encodings_and_numbers_past_a_double) {
  scratch_dir work;
  const std::string table = table_of(30, 3);
  work.write("t.csv", table);
  // The length is given because the text contains zero bytes, at which a plain C string would end.
  // The file starts with the UTF-32 little-endian byte order mark, whose first two bytes are also
  // the whole mark of UTF-16, so the longer one has to be recognised first.
  std::string utf32{"\xFF\xFE\0\0a\0\0\0", 8};
  work.write("u32.csv", utf32);
  std::string lines;
  {
    std::istringstream in{table};
    std::string l;
    // Row 4 of the file is the third point, since the header is row 1. Only its first field
    // changes: "40.5," and the rest becomes "1e-400," and the rest. The number is well formed but
    // too small for a double to hold, so it has to be refused and not read as 0.
    for (int r = 1; std::getline(in, l); ++r)
      lines += (r == 4 ? "1e-400" + l.substr(l.find(',')) : l) + "\n";
  }
  work.write("tiny.csv", lines);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"fit", "t.csv", "--title", "one\ntwo"},
       "gmdh: --title: a control character (0x0A) cannot stand in a title; "
       "give printable characters only\n"},
      {{"fit", "t.csv", "--title", "a\x1a"},
       "gmdh: --title: a control character (0x1A) cannot stand in a title; "
       "give printable characters only\n"},
      {{"fit", "t.csv", "--title", std::string(56, 'T')},
       "gmdh: --title: 56 characters; a title holds at most 55\n"},
      {{"fit", "u32.csv"},
       "gmdh: u32.csv: the file is UTF-32 text; save the table as UTF-8\n"},
      {{"fit", "tiny.csv"},
       "gmdh: tiny.csv row 4, column \"x1\": \"1e-400\" is beyond the range of "
       "a double (magnitudes 4.9e-324 to "
       "1.8e308)\n"},
  };
  for (const auto& c : cases) {
    const auto r = run_in(work, gmdh, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
  }
  // None of the refused fits may leave a directory behind, so just the three tables written here
  // remain.
  EXPECT_EQ(entries(work.path()),
            (std::vector<std::string>{"t.csv", "tiny.csv", "u32.csv"}));
  // Together with the refusal of 56 characters above, this fixes the bound from both sides: a
  // title of 55 is still taken.
  const auto r =
      run_in(work, gmdh, {"fit", "t.csv", "--title", std::string(55, 'T')});
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
