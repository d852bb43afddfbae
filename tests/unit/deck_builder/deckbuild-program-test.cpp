// deckbuild run as a program on hostile column files and on failing reads
// and writes: exit status, console, message and what "ftn2" holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"

namespace {

using namespace std::string_literals;
using testing_support::crlf;
using testing_support::run_in;
using testing_support::scratch_dir;

// run_in changes into the scratch directory before it starts the program, so these paths must hold
// from there too.
const std::string deckbuild = DECKBUILD_PATH;
const std::string failing_io = FAILING_IO_PATH;

// Also cuts: text longer than `w` loses its end.
std::string pad(const std::string& text, std::size_t w) {
  std::string s = text;
  s.resize(w, ' ');
  return s;
}

// Console: the line shown before argument column file `name` is opened (67
// blanks and the 12-column field), the error path, the stop line.
std::string shown(const std::string& name) {
  return std::string(67, ' ') + pad(name, 12) + "\r\n";
}
// "ОШИБКА ДАННЫХ" in CP866
const std::string data_error =
    "\x8e\x98\x88\x81\x8a\x80 \x84\x80\x8d\x8d\x9b\x95\r\n";
const std::string stop = "Stop - Program terminated.\r\n";

// The six lines of the parameter file. The first five become the five-column fields of the deck's
// first line, the sixth its title.
const std::string kvn = "    3\n    3\n    2\n    1\n    3\nHostile input\n";
// Two header lines, then one value per line. Of the header only the name "X1" reaches the deck;
// "units" does not appear there.
const std::string kv01 = "X1\nunits\n1\n2\n3\n";
// What the deck holds once kv01.csv is done: parameter line, one line of values in six-column
// fields, name line. With the line ends that is 82 + 82 + 62 = 226 bytes. It is also the whole
// deck when the error path is taken at the output column.
const std::string deck_head =
    crlf({pad("    3    3    2    1    3Hostile input", 80),
          pad("1     2     3", 80), pad("X1", 60)});
// The last line of a complete deck; a deck from the error path lacks it.
const std::string index_line = pad(" 0 1 0 0 0 0 1 1 0 0", 80);

// The deck when "KVY.csV" gives these data and name lines.
std::string deck_with(const std::vector<std::string>& output_lines) {
  // The order is fixed: `output_lines` must bring the value lines first and the name line after
  // them.
  std::vector<std::string> lines = output_lines;
  lines.push_back(index_line);
  return deck_head + crlf(lines);
}

// One run: the input to lay out and the exact outcome. `files` holds names with their bytes,
// `dirs` names to create as directories. The texts are compared whole, so each blank and line end
// counts.
struct file_case {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> dirs;
  int status;
  std::string out;
  std::string err;
  std::optional<std::string> ftn2;  // nullopt: must not exist
};

// The names of the directory that begin with ".ftn2" (temporary files of
// a replacement), one per line.
std::string temporaries(const scratch_dir& dir) {
  std::string names;
  for (const auto& entry : std::filesystem::directory_iterator{dir.path()}) {
    const std::string name = entry.path().filename().string();
    // The leading dot keeps the deck "ftn2" itself out of the list.
    if (name.starts_with(".ftn2")) {
      names += name + "\n";
    }
  }
  return names;
}

// Compares a finished run with its row. The checks do not stop at the first difference, so a
// failing row shows all of its differences, each with the row's name. A leftover temporary file is
// an error for successful and failed runs alike.
void check(const file_case& row, const scratch_dir& dir,
           const testing_support::run_result& r) {
  EXPECT_EQ(temporaries(dir), "") << row.what;
  EXPECT_EQ(r.status, row.status) << row.what;
  EXPECT_EQ(r.out, row.out) << row.what;
  EXPECT_EQ(r.err, row.err) << row.what;
  if (row.ftn2) {
    EXPECT_EQ(dir.read("ftn2"), *row.ftn2) << row.what;
  } else {
    EXPECT_FALSE(dir.exists("ftn2")) << row.what;
  }
}

// Must return void, because ASSERT_EQ leaves the function with a plain return.
void prepare(const file_case& row, const scratch_dir& dir) {
  for (const auto& [name, bytes] : row.files) {
    dir.write(name, bytes);
  }
  for (const std::string& name : row.dirs) {
    ASSERT_EQ(::mkdir((dir.path() + "/" + name).c_str(), 0755), 0);
  }
}

// Each row feeds odd bytes or a directory to the program and fixes the outcome. There are three
// endings: status 0 with a complete deck; status 1 with the data error on the console and the deck
// as far as it got; status 1 with an empty console and no deck, when the parameter file ends too
// early.
TEST(DeckbuildProgram, hostile_column_files_end_in_a_defined_outcome) {
  const std::string megabyte(1 << 20, '7');
  // kv02.csv is shown although it is not there: the name appears before the file is opened, and
  // the failed opening ends the list. The output column file is then read without its name being
  // shown.
  const std::string error_after_kv01 =
      shown("kv01.csv") + shown("kv02.csv") + data_error + stop;
  const std::string normal_end = shown("kv01.csv") + shown("kv02.csv") + stop;
  // How some expected values come about: eight NUL bytes are cut to six, so "1" follows in column
  // 7; a megabyte of '7' is cut to "777777" and the next value "2" stands right behind it, giving
  // "7777772". "1\r2\r3" has five characters and gets one blank before "4". In the 64 KB row, 2 +
  // 65530 + 1 + 3 bytes make 65536, which puts the CR last in its block.
  const std::vector<file_case> rows = {
      {"empty output column file",
       {{"KVN.csV", kvn}, {"kv01.csv", kv01}, {"KVY.csV", ""}},
       {},
       1,
       error_after_kv01,
       "deckbuild: KVY.csV line 1: unexpected end of file, 2 header lines "
       "needed\n",
       deck_head},
      {"0x1A first: the output column file ends at once",
       {{"KVN.csV", kvn}, {"kv01.csv", kv01}, {"KVY.csV", "\x1aY\n\n1\n"}},
       {},
       1,
       error_after_kv01,
       "deckbuild: KVY.csV line 1: unexpected end of file, 2 header lines "
       "needed\n",
       deck_head},
      {"output column file of line ends only: no data line",
       {{"KVN.csV", kvn}, {"kv01.csv", kv01}, {"KVY.csV", "\n\n\n\n\n"}},
       {},
       0,
       normal_end,
       "",
       deck_with({pad("", 60)})},
      {"NUL bytes travel as text",
       {{"KVN.csV", kvn},
        {"kv01.csv", kv01},
        {"KVY.csV", "Y\0Z\n\n\0\0\0\0\0\0\0\0\n1\n"s}},
       {},
       0,
       normal_end,
       "",
       deck_with({pad("\0\0\0\0\0\0"s + "1", 80), pad("Y\0Z"s, 60)})},
      {"1 MB name and value lines are cut to their fields",
       {{"KVN.csV", kvn},
        {"kv01.csv", kv01},
        {"KVY.csV", std::string(1 << 20, 'N') + "\n\n" + megabyte + "\n2\n"}},
       {},
       0,
       normal_end,
       "",
       deck_with({pad("7777772", 80), std::string(60, 'N')})},
      {"0x1A in the middle ends the column",
       {{"KVN.csV", kvn},
        {"kv01.csv", kv01},
        {"KVY.csV",
         "Y\n\n1\n2\x1a"
         "3\n4\n"}},
       {},
       0,
       normal_end,
       "",
       deck_with({pad("1     2", 80), pad("Y", 60)})},
      {"CR-only line ends make one line: no second header line",
       {{"KVN.csV", kvn}, {"kv01.csv", kv01}, {"KVY.csV", "Y\r\r1\r2\r"}},
       {},
       1,
       error_after_kv01,
       "deckbuild: KVY.csV line 2: unexpected end of file, 2 header lines "
       "needed\n",
       deck_head},
      {"CRs inside a value line stay, the CR before LF goes",
       {{"KVN.csV", kvn},
        {"kv01.csv", kv01},
        {"KVY.csV", "Y\n\n1\r2\r3\r\n4\r\n"}},
       {},
       0,
       normal_end,
       "",
       deck_with({pad("1\r2\r3 4", 80), pad("Y", 60)})},
      {"CR LF split across the reader's 64 KB blocks: the CR still goes",
       {{"KVN.csV", kvn},
        {"kv01.csv", kv01},
        // "12\r" ends at byte 65536, its LF is the first byte of the next
        // block.
        {"KVY.csV", "Y\n" + std::string(65530, 'B') + "\n12\r\n5\n"}},
       {},
       0,
       normal_end,
       "",
       deck_with({pad("12    5", 80), pad("Y", 60)})},
      {"no line end after the last value",
       {{"KVN.csV", kvn}, {"kv01.csv", kv01}, {"KVY.csV", "Y\n\n1\n2"}},
       {},
       0,
       normal_end,
       "",
       deck_with({pad("1     2", 80), pad("Y", 60)})},
      {"a directory where an argument column file is expected ends the list",
       {{"KVN.csV", kvn},
        {"kv01.csv", kv01},
        {"kv03.csv", "NEVER READ\n\n9\n"},
        {"KVY.csV", "Y\n\n5\n"}},
       {"kv02.csv"},
       0,
       normal_end,
       "",
       deck_with({pad("5", 80), pad("Y", 60)})},
      {"a directory as parameter file takes the error path",
       {{"kv01.csv", kv01}, {"KVY.csV", "Y\n\n5\n"}},
       {"KVN.csV"},
       1,
       data_error + stop,
       "deckbuild: KVN.csV: is a directory\n",
       std::nullopt},
      {"a directory as output column file takes the error path",
       {{"KVN.csV", kvn}, {"kv01.csv", kv01}},
       {"KVY.csV"},
       1,
       error_after_kv01,
       "deckbuild: KVY.csV: is a directory\n",
       deck_head},
      {"0x1A first in the parameter file",
       {{"KVN.csV", "\x1a" + kvn}, {"kv01.csv", kv01}, {"KVY.csV", "Y\n\n5\n"}},
       {},
       1,
       "",
       "deckbuild: KVN.csV line 1: unexpected end of file, 6 lines needed\n",
       std::nullopt},
      {"parameter file of 5 lines, the last without line end",
       {{"KVN.csV", "1\n2\n3\n4\n5"}, {"KVY.csV", "Y\n\n5\n"}},
       {},
       1,
       "",
       "deckbuild: KVN.csV line 6: unexpected end of file, 6 lines needed\n",
       std::nullopt},
  };
  // A new directory for each row, so no deck or input of one row reaches the next.
  for (const file_case& row : rows) {
    scratch_dir dir;
    prepare(row, dir);
    check(row, dir, run_in(dir, deckbuild));
  }
}

// The environment that makes the `op` of `file` fail with `err` after
// `after` bytes.
std::vector<std::string> failing(const std::string& op, const std::string& file,
                                 long after, int err) {
  return testing_support::failing_io_env(failing_io, op, file, after, err);
}

// Makes one read, write or fsync fail at a chosen byte and checks status, console, message and
// deck. Only the failed read of a header line changes the old deck. After a failed write or fsync
// the console shows the data error, yet the old deck stays as it was.
TEST(DeckbuildProgram, failing_reads_and_writes_never_end_in_success) {
  // An old deck is there: a fatal error leaves it whole, the error path
  // replaces it with the lines written before the data error.
  const std::string old_deck = crlf({pad("an old deck", 80)});
  // "ftn2" must stay the last entry: the run without an old deck, at the end of this test, drops
  // it with pop_back.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"KVN.csV", kvn},
      {"kv01.csv", kv01},
      {"kv02.csv", "X2\n\n1\n2\n3\n"},
      {"KVY.csV", "Y\n\n5\n"},
      {"ftn2", old_deck}};
  const std::string full =
      deck_head + crlf({pad("1     2     3", 80), pad("X2", 60), pad("5", 80),
                        pad("Y", 60), index_line});
  // The deck is written to the temporary file of its replacement.
  const std::string deck = ".ftn2.*";
  const struct {
    file_case expect;
    std::vector<std::string> env;
  } rows[] = {
      {{"reading a header line fails: error path",
        files,
        {},
        1,
        shown("kv01.csv") + data_error + stop,
        "deckbuild: kv01.csv line 1: input/output error\n",
        crlf({pad("    3    3    2    1    3Hostile input", 80)})},
       failing("read", "kv01.csv", 0, EIO)},
      {{"reading a value line fails: fatal, the old deck stays",
        files,
        {},
        1,
        shown("kv01.csv") + shown("kv02.csv"),
        "deckbuild: kv02.csv line 4: input/output error\n",
        old_deck},
       failing("read", "kv02.csv", 7, EIO)},
      {{"reading the parameter file fails: fatal, the old deck stays",
        files,
        {},
        1,
        "",
        "deckbuild: KVN.csV line 1: input/output error\n",
        old_deck},
       failing("read", "KVN.csV", 3, EIO)},
      {{"disk full at the parameter line",
        files,
        {},
        1,
        data_error + stop,
        "deckbuild: ftn2 line 1: no space left on device\n",
        old_deck},
       failing("write", deck, 0, ENOSPC)},
      {{"disk full inside the second line",
        files,
        {},
        1,
        shown("kv01.csv") + data_error + stop,
        "deckbuild: ftn2 line 2: no space left on device\n",
        old_deck},
       failing("write", deck, 100, ENOSPC)},
      {{"disk full at the last byte of the index line",
        files,
        {},
        1,
        shown("kv01.csv") + shown("kv02.csv") + shown("kv03.csv") + data_error +
            stop,
        "deckbuild: ftn2 line 8: no space left on device\n",
        old_deck},
       failing("write", deck, static_cast<long>(full.size()) - 1, ENOSPC)},
      {{"all of it written: the limit is not reached",
        files,
        {},
        0,
        shown("kv01.csv") + shown("kv02.csv") + shown("kv03.csv") + stop,
        "",
        full},
       failing("write", deck, static_cast<long>(full.size()), ENOSPC)},
      {{"all of it written but not kept by the disk: the old deck stays",
        files,
        {},
        1,
        shown("kv01.csv") + shown("kv02.csv") + shown("kv03.csv") + data_error +
            stop,
        "deckbuild: ftn2: input/output error\n",
        old_deck},
       failing("fsync", deck, 0, EIO)},
  };
  for (const auto& row : rows) {
    scratch_dir dir;
    prepare(row.expect, dir);
    check(row.expect, dir, run_in(dir, deckbuild, {}, row.env));
  }
  // Without an old deck a failed write leaves none.
  file_case row = rows[3].expect;
  // Takes the old deck out of the input; the failing write at byte 0 stays the same.
  row.files.pop_back();
  row.ftn2 = std::nullopt;
  scratch_dir dir;
  prepare(row, dir);
  check(row, dir, run_in(dir, deckbuild, {}, rows[3].env));
}

// Here the system refuses the write, without the preload library, and the outcome has to match the
// one of a full disk.
TEST(DeckbuildProgram, file_size_limit_of_the_system_is_a_failed_write) {
  // 60 output values give six data lines.  Lines 1-6 of the deck take
  // 5 x 82 + 62 = 472 bytes; line 7 passes the limit of 512.  deckbuild
  // itself keeps the limit from ending it by a signal.
  std::string kvy = "Y\n\n";
  // One-digit values 1 to 9 and 0, over and over. Ten of them fill a deck line, so 60 give six.
  for (int k = 1; k <= 60; ++k) {
    kvy += std::to_string(k % 10) + "\n";
  }
  // 702 bytes, more than the limit, which is no conflict: the test process writes this file
  // without a limit. It must come through whole.
  const std::string old_deck = std::string(700, 'o') + "\r\n";
  const file_case row{"ulimit -f 1",
                      {{"KVN.csV", kvn},
                       {"kv01.csv", kv01},
                       {"KVY.csV", kvy},
                       {"ftn2", old_deck}},
                      {},
                      1,
                      shown("kv01.csv") + shown("kv02.csv") + data_error + stop,
                      "deckbuild: ftn2 line 7: file too large\n",
                      old_deck};
  scratch_dir dir;
  prepare(row, dir);
  // The argument after the script becomes "$0", so the path needs no quoting inside the script.
  // exec puts deckbuild in the place of the shell, and the status is its own.
  check(row, dir,
        run_in(dir, "/bin/sh", {"-c", "ulimit -f 1; exec \"$0\"", deckbuild}));
}

// The file that a symbolic link in the place of "ftn2" points to, outside
// the directory: the link is replaced by the deck and the file is never
// written or created.
TEST(DeckbuildProgram,
     a_link_in_the_place_of_the_deck_is_replaced_not_followed) {
  const std::string deck = deck_with({pad("5", 80), pad("Y", 60)});
  const std::string partial = deck_head;
  // Four runs: normal end and error path, each with a link to an existing file and with a dangling
  // one.
  for (const bool error_path : {false, true}) {
    for (const bool target_exists : {true, false}) {
      scratch_dir dir;
      scratch_dir elsewhere;
      dir.write("KVN.csV", kvn);
      // A link to an input is followed as ever.
      elsewhere.write("column", kv01);
      ASSERT_EQ(::symlink((elsewhere.path() + "/column").c_str(),
                          (dir.path() + "/kv01.csv").c_str()),
                0);
      // Without KVY.csV the run fails after column X1, which leaves exactly `partial` as the deck.
      if (!error_path) {
        dir.write("KVY.csV", "Y\n\n5\n");
      }
      const std::string target = elsewhere.path() + "/precious";
      if (target_exists) {
        elsewhere.write("precious", "keep me\n");
      }
      ASSERT_EQ(::symlink(target.c_str(), (dir.path() + "/ftn2").c_str()), 0);
      const auto r = run_in(dir, deckbuild);
      const std::string what =
          std::string{error_path ? "error path" : "normal"} +
          (target_exists ? ", existing target" : ", dangling");
      EXPECT_EQ(r.status, error_path ? 1 : 0) << what;
      struct stat st {};
      // lstat looks at the name itself. stat would follow a link that is still there and report
      // the type of its target.
      ASSERT_EQ(::lstat((dir.path() + "/ftn2").c_str(), &st), 0) << what;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << what;
      EXPECT_EQ(dir.read("ftn2"), error_path ? partial : deck) << what;
      if (target_exists) {
        EXPECT_EQ(elsewhere.read("precious"), "keep me\n") << what;
      } else {
        // A program that opened the dangling link for writing would have created this file.
        EXPECT_FALSE(elsewhere.exists("precious")) << what;
      }
      EXPECT_EQ(temporaries(dir), "") << what;
    }
  }
}

// The old deck is found under a name in other letter case. The new one must take over that name,
// with no second file "ftn2" beside it, and the permissions too.
TEST(DeckbuildProgram, an_old_deck_is_replaced_under_its_own_name_and_mode) {
  const std::string deck = deck_with({pad("5", 80), pad("Y", 60)});
  scratch_dir dir;
  dir.write("KVN.csV", kvn);
  dir.write("kv01.csv", kv01);
  dir.write("KVY.csV", "Y\n\n5\n");
  dir.write("FTN2", "old\r\n");
  ASSERT_EQ(::chmod((dir.path() + "/FTN2").c_str(), 0640), 0);
  const auto r = run_in(dir, deckbuild);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("FTN2"), deck);
  EXPECT_FALSE(dir.exists("ftn2"));
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() + "/FTN2").c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(temporaries(dir), "");
}

// In a directory the user may write, a deck the user may not write is
// refused, not replaced.  Root may write any file: as root the program runs
// as the user "nobody".
TEST(DeckbuildProgram, a_deck_the_user_may_not_write_is_not_replaced) {
  scratch_dir dir;
  dir.write("KVN.csV", kvn);
  dir.write("KVY.csV", "Y\n\n5\n");
  dir.write("ftn2", "old\r\n");
  // mkdtemp gives the directory to its owner alone. Opened to everybody, it lets the other user
  // create and rename files in it, so only the deck's own mode 0444 can be the reason for the
  // refusal.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod((dir.path() + "/ftn2").c_str(), 0444), 0);
  testing_support::run_result r;
  // The mode bits do not hold root back, so root needs setpriv to give up user, group and extra
  // groups before deckbuild starts. Where that tool is absent the test is skipped.
  if (::geteuid() != 0) {
    r = run_in(dir, deckbuild);
  } else if (::access("/usr/bin/setpriv", X_OK) == 0) {
    r = run_in(dir, "/usr/bin/setpriv",
               {"--reuid=65534", "--regid=65534", "--clear-groups", deckbuild});
  } else {
    GTEST_SKIP() << "root, and no setpriv to run as another user";
  }
  EXPECT_EQ(r.status, 1);
  // No column name is shown: the refusal comes before the first column file.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "deckbuild: ftn2: permission denied\n");
  EXPECT_EQ(dir.read("ftn2"), "old\r\n");
  EXPECT_EQ(temporaries(dir), "");
}

// Runs deckbuild in `dir` with standard output on a terminal (a raw
// pseudo-terminal, so that no line end is changed) and LC_ALL=`locale`;
// returns what the terminal got.
std::string on_a_terminal(const scratch_dir& dir, const std::string& locale) {
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    return "openpty failed";
  }
  // In its usual mode a terminal puts a CR before each LF it sends on, and "\r\n" would arrive as
  // "\r\r\n".
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    if (::chdir(dir.path().c_str()) != 0) {
      ::_exit(126);
    }
    ::dup2(slave, STDOUT_FILENO);
    // Input and standard error go to /dev/null, so the terminal carries standard output alone.
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::setenv("LC_ALL", locale.c_str(), 1);
    ::execl(deckbuild.c_str(), deckbuild.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(slave);
  std::string got;
  char buf[4096];
  for (;;) {
    // The parent closed its copy of the slave side before this loop; with that copy open, read
    // would go on waiting after the program's end. Reading comes before waitpid so that a full
    // terminal buffer cannot hold the program up.
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) {
      break;  // EIO once the program has closed the terminal
    }
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return got;
}

// With neither kv01.csv nor KVY.csV the run shows one name and then the data error, the line whose
// bytes depend on the terminal's character set. The other lines are ASCII and equal in both forms.
TEST(DeckbuildProgram, console_lines_are_converted_for_a_utf8_terminal_only) {
  scratch_dir dir;
  dir.write("KVN.csV", kvn);
  const std::string utf8_error = "ОШИБКА ДАННЫХ\r\n";
  EXPECT_EQ(on_a_terminal(dir, "C.UTF-8"),
            shown("kv01.csv") + utf8_error + stop);
  // Also a terminal, but the locale does not name UTF-8, so the CP866 bytes go out unchanged.
  EXPECT_EQ(on_a_terminal(dir, "C"), shown("kv01.csv") + data_error + stop);
  // A pipe or a file gets the CP866 bytes whatever the locale.
  const auto r = run_in(dir, deckbuild, {}, {"LC_ALL=C.UTF-8"});
  EXPECT_EQ(r.out, shown("kv01.csv") + data_error + stop);
}

TEST(DeckbuildProgram, unwritable_standard_output_is_a_failure) {
  scratch_dir dir;
  dir.write("KVN.csV", kvn);
  dir.write("KVY.csV", "Y\n\n5\n");
  // Each write to /dev/full fails with "no space left". The shell does the redirection, because
  // run_in always sends standard output to a file of its own.
  const auto r =
      run_in(dir, "/bin/sh", {"-c", "exec \"$0\" >/dev/full", deckbuild});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "deckbuild: standard output: write error\n");
  // The console failure sets the status to 1 but does not undo the deck: it is complete, with its
  // index line. There is no kv01.csv here, so the output column follows the parameter line
  // directly.
  EXPECT_EQ(dir.read("ftn2"),
            crlf({pad("    3    3    2    1    3Hostile input", 80),
                  pad("5", 80), pad("Y", 60), index_line}));
}

// deckbuild and then kerun2 in one directory: the engine reads the deck to
// its end and builds a model.
void expect_engine_reads_deck(const scratch_dir& dir) {
  // The order matters: the engine works on the "ftn2" this run leaves in `dir`. On a failure the
  // program's message is printed with the status.
  const auto built = run_in(dir, deckbuild);
  EXPECT_EQ(built.status, 0) << built.err;
  const auto run = run_in(dir, KERUN2_PATH);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The engine's console must hold the stop line and nothing else, so a data error would show here
  // as well.
  EXPECT_EQ(run.out, stop);
}

TEST(DeckbuildProgram, engine_reads_the_deck) {
  scratch_dir dir;
  dir.write("KVN.csV", "    4\n   12\n    6\n    4\n    3\nSmall run\n");
  dir.write("kv01.csv", "X1\n\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n");
  dir.write("kv02.csv", "X2\n\n5\n3\n8\n1\n9\n2\n7\n4\n6\n0\n3\n5\n");
  dir.write("kv03.csv",
            "X3\n\n0.5\n1.7\n0.2\n0.9\n1.1\n0.4\n1.8\n0.3\n1.4\n0.6\n1.0\n"
            "1.5\n");
  dir.write("KVY.csV",
            "Y\n\n7.1\n7.0\n14.2\n9.1\n19.0\n14.1\n21.2\n20.0\n24.1\n19.9\n"
            "25.2\n29.0\n");
  expect_engine_reads_deck(dir);
  // Twelve values per column need two lines, ten and then two, and the name line follows. Four
  // columns make 12 lines; with the parameter and index lines the deck has 14. Values are
  // left-aligned in their six columns: "10" is followed by four blanks, "14.2" by two.
  EXPECT_EQ(
      dir.read("ftn2"),
      crlf(
          {pad("    4   12    6    4    3Small run", 80),
           pad("1     2     3     4     5     6     7     8     9     10", 80),
           pad("11    12", 80), pad("X1", 60),
           pad("5     3     8     1     9     2     7     4     6     0", 80),
           pad("3     5", 80), pad("X2", 60),
           pad("0.5   1.7   0.2   0.9   1.1   0.4   1.8   0.3   1.4   0.6", 80),
           pad("1.0   1.5", 80), pad("X3", 60),
           pad("7.1   7.0   14.2  9.1   19.0  14.1  21.2  20.0  24.1  19.9",
               80),
           pad("25.2  29.0", 80), pad("Y", 60), index_line}));
}

TEST(DeckbuildProgram, engine_reads_the_deck_of_the_example) {
  scratch_dir dir;
  // The column files only: names ending in .csv in any letter case.
  int columns = 0;
  for (const auto& entry : std::filesystem::directory_iterator{EXAMPLE_DIR}) {
    // Only the extension is put in lower case for the comparison. The copy keeps the file's own
    // name, such as KVN.csV.
    std::string ext = entry.path().extension().string();
    for (char& c : ext) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (entry.is_regular_file() && ext == ".csv") {
      std::ifstream in{entry.path(), std::ios::binary};
      dir.write(entry.path().filename().string(),
                std::string{std::istreambuf_iterator<char>{in}, {}});
      ++columns;
    }
  }
  // Notices an example directory that is empty or has changed, before the two programs run on the
  // copy.
  EXPECT_EQ(columns, 8);  // KVN.csV, kv01.csv .. kv06.csv, KVY.csV
  expect_engine_reads_deck(dir);
}

}  // namespace
