// Carrying out the batch without a command interpreter, the PATH search,
// and the command interpreter named by COMSPEC.
#include "batch_executor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "cp866.h"
#include "run_program.h"
#include "scratch_dir.h"

using testing_support::exists;
using testing_support::inside;
using testing_support::read_file;
using testing_support::scratch_dir;
using testing_support::write_file;

using namespace tovrin;
namespace fs = std::filesystem;

namespace {

// Sets PATH for the life of the object.
class path_setting {
 public:
  // Copies the old value into a string before setenv runs, because the pointer from getenv may no
  // longer be valid once the variable is changed.
  explicit path_setting(const std::string& value) {
    if (const char* old = std::getenv("PATH")) {
      old_ = old;
      had_ = true;
    }
    ::setenv("PATH", value.c_str(), 1);
  }
  // Objects are destroyed in reverse order of declaration, so a test that declares this after its
  // scratch directory gets PATH back before that directory object goes.
  ~path_setting() {
    if (had_) {
      ::setenv("PATH", old_.c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }

 private:
  std::string old_;
  // Tells an unset PATH from one set to an empty string, so the destructor can remove the variable
  // instead of leaving it empty.
  bool had_{false};
};

void make_script(const std::string& name, const std::string& body) {
  write_file(name, "#!/bin/sh\n" + body);
  ::chmod(name.c_str(), 0755);
}

// A fake sc4 in bin/ that records its arguments, one per line after their
// count, in sc4.args of the directory it runs in.
void fake_sc4() {
  fs::create_directory("bin");
  // printf reuses its format for each remaining argument, so a single argument a.cal gives the
  // lines "1" and "a.cal". The non-zero exit status is deliberate: tests that expect empty
  // diagnostics also show that sc4's own status is not reported.
  make_script("bin/sc4", "printf '%s\\n' \"$#\" \"$@\" > sc4.args\nexit 3\n");
}

// The explicit length is needed because construction from a plain C string would stop at the
// embedded NUL, after 9 bytes. The CR LF pair, the 0x1a and the NUL would expose a copy that
// treats the template as text.
const std::string template_bytes{"line 1\r\n\x1a\0tail\xff", 14};

}  // namespace

// Passing false as the second value asks for the whole sequence: delete the CSV files, copy the
// template to the sheet, then start sc4.
TEST(BatchExecutor, form_b_deletes_csv_copies_template_and_calls_sc4) {
  scratch_dir dir;
  const inside in_dir{dir};
  fake_sc4();
  // PATH holds nothing but this directory, so an sc4 installed on the machine cannot be picked up
  // instead of the script.
  const path_setting path{dir.path() + "/bin"};
  // The extension matches in any letter case, and a name that is nothing but the extension counts
  // too.
  for (const char* name : {"a.csv", "B.CSV", "c.Csv", ".csv"}) {
    write_file(name, "x");
  }
  // Near misses that must survive: .csv not at the end, no dot before csv, and an extension one
  // letter short.
  for (const char* name : {"a.csv.bak", "acsv", "kv01.cs", "keep.txt"}) {
    write_file(name, "x");
  }
  // The name matches but it is a directory, so it must be passed over without a message.
  fs::create_directory("sub.csv");
  write_file("tovrin.cll", template_bytes);
  std::ostringstream diagnostics;
  carry_out_batch(run_batch{"Sheet_01.cal", false}, diagnostics);
  EXPECT_EQ(diagnostics.str(), "");
  for (const char* name : {"a.csv", "B.CSV", "c.Csv", ".csv"}) {
    EXPECT_FALSE(exists(name)) << name;
  }
  for (const char* name :
       {"a.csv.bak", "acsv", "kv01.cs", "keep.txt", "sub.csv"}) {
    EXPECT_TRUE(exists(name)) << name;
  }
  EXPECT_EQ(read_file("Sheet_01.cal"), template_bytes);
  EXPECT_EQ(read_file("tovrin.cll"), template_bytes);
  EXPECT_EQ(read_file("sc4.args"), "1\nSheet_01.cal\n");
}

// With true as the second value the copy is skipped even though a template is present. The
// existing sheet differs in letter case from the requested name, so the test needs a
// case-sensitive file system; sc4 still receives the spelling given in the batch, not the one on
// disk.
TEST(BatchExecutor, form_a_leaves_the_work_sheet_alone) {
  scratch_dir dir;
  const inside in_dir{dir};
  fake_sc4();
  const path_setting path{dir.path() + "/bin"};
  write_file("tovrin.cll", template_bytes);
  write_file("SHEET_01.CAL", "mine");
  std::ostringstream diagnostics;
  carry_out_batch(run_batch{"Sheet_01.cal", true}, diagnostics);
  EXPECT_EQ(diagnostics.str(), "");
  EXPECT_EQ(read_file("SHEET_01.CAL"), "mine");
  EXPECT_FALSE(exists("Sheet_01.cal"));
  EXPECT_EQ(read_file("sc4.args"), "1\nSheet_01.cal\n");
}

TEST(BatchExecutor, template_found_in_another_letter_case) {
  scratch_dir dir;
  const inside in_dir{dir};
  fake_sc4();
  const path_setting path{dir.path() + "/bin"};
  // No file has the exact name tovrin.cll, so the copy can succeed only through a lookup that
  // ignores letter case.
  write_file("TovRin.CLL", template_bytes);
  std::ostringstream diagnostics;
  carry_out_batch(run_batch{"a.cal", false}, diagnostics);
  EXPECT_EQ(diagnostics.str(), "");
  EXPECT_EQ(read_file("a.cal"), template_bytes);
}

TEST(BatchExecutor, missing_template_is_reported_and_sc4_still_runs) {
  scratch_dir dir;
  const inside in_dir{dir};
  fake_sc4();
  const path_setting path{dir.path() + "/bin"};
  std::ostringstream diagnostics;
  carry_out_batch(run_batch{"Sheet_01.cal", false}, diagnostics);
  // A failed step gives one line: the program, the command as the batch would put it, the file at
  // fault, and the cause.
  EXPECT_EQ(diagnostics.str(),
            "tovrin: copy tovrin.cll Sheet_01.cal: tovrin.cll: no such file "
            "or directory\n");
  EXPECT_FALSE(exists("Sheet_01.cal"));
  EXPECT_EQ(read_file("sc4.args"), "1\nSheet_01.cal\n");
}

TEST(BatchExecutor, template_that_is_a_directory_is_reported) {
  scratch_dir dir;
  const inside in_dir{dir};
  fake_sc4();
  const path_setting path{dir.path() + "/bin"};
  // The name is found, so the cause must differ from that of a missing template.
  fs::create_directory("tovrin.cll");
  std::ostringstream diagnostics;
  carry_out_batch(run_batch{"a.cal", false}, diagnostics);
  EXPECT_EQ(diagnostics.str(),
            "tovrin: copy tovrin.cll a.cal: tovrin.cll: not a regular file\n");
}

// Something in the work sheet's place that was not there when the batch
// was written: it is reported and left alone, and sc4 still runs.
TEST(BatchExecutor, the_copy_never_writes_through_what_is_in_its_place) {
  // target_exists matters only when link is true. The dangling link is the subtle row: a check
  // that follows links would find nothing there, and a plain create would then make
  // elsewhere/other.
  static const struct {
    const char* what;
    bool link;
    bool target_exists;
  } rows[] = {
      {"a file", false, false},
      {"a link to a file", true, true},
      {"a dangling link", true, false},
  };
  for (const auto& row : rows) {
    scratch_dir dir;
    const inside in_dir{dir};
    fake_sc4();
    const path_setting path{dir.path() + "/bin"};
    write_file("tovrin.cll", template_bytes);
    // Made for each row so that a write through the dangling link would have a directory to land
    // in and would be noticed.
    fs::create_directory("elsewhere");
    if (row.link) {
      if (row.target_exists) {
        write_file("elsewhere/other", "keep");
      }
      ASSERT_EQ(::symlink("elsewhere/other", "abc.cal"), 0);
    } else {
      write_file("abc.cal", "the user's sheet");
    }
    std::ostringstream diagnostics;
    carry_out_batch(run_batch{"abc.cal", false}, diagnostics);
    EXPECT_EQ(diagnostics.str(),
              "tovrin: copy tovrin.cll abc.cal: abc.cal: file exists "
              "(abc.cal)\n")
        << row.what;
    if (row.link) {
      // symlink_status looks at the link itself; status would follow it and could not show that
      // the link is still in place.
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status("abc.cal"))) << row.what;
      EXPECT_EQ(exists("elsewhere/other"), row.target_exists) << row.what;
      if (row.target_exists) {
        EXPECT_EQ(read_file("elsewhere/other"), "keep") << row.what;
      }
    } else {
      EXPECT_EQ(read_file("abc.cal"), "the user's sheet") << row.what;
    }
    EXPECT_EQ(read_file("sc4.args"), "1\nabc.cal\n") << row.what;
  }
}

// The limit of 5 is below the template's size, so the copy starts and then fails. The work runs in
// a child to keep the limit away from the other tests, and the messages come back as the returned
// string.
TEST(BatchExecutor, a_copy_that_fails_part_way_is_removed) {
  scratch_dir dir;
  const inside in_dir{dir};
  write_file("tovrin.cll", template_bytes);
  const std::string said = testing_support::in_child_with_file_limit(5, [&] {
    // This directory is never created, so the call to sc4 fails in a predictable way. The fake
    // script would be no use here: its record for a.cal takes 8 bytes, which is also over the
    // limit.
    const path_setting path{dir.path() + "/no-bin"};
    std::ostringstream diagnostics;
    carry_out_batch(run_batch{"a.cal", false}, diagnostics);
    return diagnostics.str();
  });
  EXPECT_EQ(said,
            "tovrin: copy tovrin.cll a.cal: a.cal: file too large\n"
            "tovrin: call sc4: sc4: not found on PATH\n");
  EXPECT_FALSE(exists("a.cal"));
}

TEST(BatchExecutor, work_sheet_name_reaches_sc4_as_one_argument_untouched) {
  // Characters a shell would act on, blanks, and CP866 letters: no shell
  // sees the name, so sc4 gets exactly these bytes as its only argument.
  for (const std::string& w :
       {std::string{"$(id);'`.cal"}, std::string{" a  b .cal"},
        std::string{"~#x=$HOME.cal"}, dosfile::to_cp866("Иван.cal")}) {
    // A new directory for each name keeps an earlier sc4.args from satisfying the check.
    scratch_dir dir;
    const inside in_dir{dir};
    fake_sc4();
    const path_setting path{dir.path() + "/bin"};
    write_file("tovrin.cll", "t");
    std::ostringstream diagnostics;
    carry_out_batch(run_batch{w, false}, diagnostics);
    EXPECT_EQ(diagnostics.str(), "") << w;
    // The count line shows that the name was not split: word splitting would turn " a  b .cal"
    // into three arguments.
    EXPECT_EQ(read_file("sc4.args"), "1\n" + w + "\n") << w;
    EXPECT_EQ(read_file(w), "t") << w;
  }
}

// Both calls pass true, so no template is needed and the one message expected comes from starting
// sc4.
TEST(BatchExecutor, sc4_missing_or_unstartable_is_reported) {
  scratch_dir dir;
  const inside in_dir{dir};
  fs::create_directory("bin");
  fs::create_directory("bin2");
  fs::create_directory("bin2/sc4");  // a directory is no program
  write_file("bin/sc4", "not executable");
  {
    // Neither candidate qualifies: the first is a file without execute permission, the second a
    // directory, whose execute bits mean search permission and must not be taken for a program.
    const path_setting path{dir.path() + "/bin" + ":" + dir.path() + "/bin2"};
    std::ostringstream diagnostics;
    carry_out_batch(run_batch{"a.cal", true}, diagnostics);
    EXPECT_EQ(diagnostics.str(), "tovrin: call sc4: sc4: not found on PATH\n");
  }
  {
    // Executable but no program the system can start: no shell is tried.
    ::chmod("bin/sc4", 0755);
    const path_setting path{dir.path() + "/bin"};
    std::ostringstream diagnostics;
    carry_out_batch(run_batch{"a.cal", true}, diagnostics);
    // The search succeeded this time, so the message names the full path found, whereas the
    // not-found message has just the bare name.
    EXPECT_EQ(diagnostics.str(), "tovrin: call sc4: " + dir.path() +
                                     "/bin/sc4" + ": exec format error\n");
  }
}

TEST(BatchExecutor, find_program_follows_path) {
  scratch_dir dir;
  const inside in_dir{dir};
  for (const char* d : {"one", "two", "three"}) {
    fs::create_directory(d);
  }
  // Lacking execute permission, this file must be skipped and the search must go on to the next
  // entry.
  write_file("one/p", "");  // not executable
  make_script("two/p", "");
  make_script("three/p", "");
  make_script("p", "");
  const std::string here = dir.path();
  static const struct {
    const char* description;
    std::string path;
    std::string expected;
  } rows[] = {
      {"first executable wins",
       here + "/one:" + here + "/two:" + here + "/three", here + "/two/p"},
      {"empty entry is the current directory", here + "/one::" + here + "/two",
       "./p"},
      {"trailing empty entry", here + "/one:", "./p"},
      {"not found", here + "/one", ""},
  };
  // In the row with "::", one/p is skipped and the empty entry then yields ./p before two/p is
  // considered. An empty result means nothing was found.
  for (const auto& row : rows) {
    EXPECT_EQ(find_program("p", row.path.c_str()), row.expected)
        << row.description;
  }
  // A name containing a slash comes back as it is, without a PATH search or a check that it
  // exists.
  EXPECT_EQ(find_program("./x/y", "/nowhere"), "./x/y");
  // An empty name must not match the directory /bin itself.
  EXPECT_EQ(find_program("", "/bin"), "");
  // A null path stands for an unset PATH and falls back to a default search that reaches /bin.
  EXPECT_EQ(find_program("sh", nullptr), "/bin/sh");
}

// The count of 2 shows that /C and the command travel as separate arguments. The script exits with
// 7 and run_command must still return normally, since only a failure to start is an error.
TEST(BatchExecutor, comspec_gets_slash_c_and_the_command) {
  scratch_dir dir;
  const inside in_dir{dir};
  make_script("interp",
              "printf '%s\\n' \"$0\" \"$#\" \"$@\" > interp.args\n"
              "pwd > interp.cwd\nexit 7\n");
  const std::string comspec = dir.path() + "/interp";
  run_command(comspec, "tovri");
  EXPECT_EQ(read_file("interp.args"), comspec + "\n2\n/C\ntovri\n");
  // The interpreter must inherit the caller's working directory.
  EXPECT_EQ(read_file("interp.cwd"), dir.path() + "\n");
}

TEST(BatchExecutor, comspec_found_on_path_by_name) {
  scratch_dir dir;
  const inside in_dir{dir};
  fs::create_directory("bin");
  make_script("bin/command.com", "printf '%s\\n' \"$@\" > interp.args\n");
  const path_setting path{dir.path() + "/bin"};
  run_command("command.com", "tovri");
  EXPECT_EQ(read_file("interp.args"), "/C\ntovri\n");
}

TEST(BatchExecutor, comspec_that_cannot_start_is_an_error) {
  scratch_dir dir;
  const inside in_dir{dir};
  write_file("noexec", "x");
  // Created as a script first to gain execute permission, then overwritten. Without that
  // permission the cause would be "permission denied" and not "exec format error".
  make_script("bad", "");
  // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
  // the \x7f escape.
  write_file("bad",
             "\x7f"
             "ELF garbage");
  static const struct {
    const char* description;
    std::string comspec;
    std::string cause;
  } rows[] = {
      {"no such file", "/nonexistent/command.com", "no such file or directory"},
      {"not executable", "./noexec", "permission denied"},
      {"not a program", "./bad", "exec format error"},
      {"not on PATH", "no-such-interpreter-here", "not found on PATH"},
  };
  for (const auto& row : rows) {
    try {
      run_command(row.comspec, "tovri");
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining rows still run.
      ADD_FAILURE() << row.description << ": no error";
    } catch (const start_failure& e) {
      // The exception carries COMSPEC's value exactly as given, including a bare name that was
      // looked up on PATH.
      EXPECT_EQ(e.program(), row.comspec) << row.description;
      EXPECT_EQ(e.cause(), row.cause) << row.description;
    }
  }
}
