// The run batch: both forms byte for byte, replacing a case variant, and
// writes that fail.
#include "run_batch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cp866.h"
#include "dos_file.h"
#include "run_program.h"
#include "scratch_dir.h"

using testing_support::exists;
using testing_support::inside;
using testing_support::read_file;
using testing_support::scratch_dir;
using testing_support::write_file;

using tovrin::run_batch;
using tovrin::work_sheet_name;
using tovrin::write_batch;

// Has to stay above the constants built from it: within one file they are initialised in the order
// of definition.
static const std::string crlf{"\r\n"};
// 9 characters and 15 blanks make 24, and with CR LF the line has 26 bytes. The other fixed lines
// have the same length.
static const std::string line1 = "@ECHO OFF" + std::string(15, ' ') + crlf;
static const std::string line2 = "del *.csv" + std::string(15, ' ') + crlf;
static const std::string last = std::string(24, ' ') + crlf;

// The batch for a work sheet that exists: it is called without a copy.
static std::string form_a(const std::string& w) {
  return line1 + line2 + "call sc4 " + w + crlf + last;
}

// The batch for a new work sheet: tovrin.cll is copied to its name before the call that uses it.
static std::string form_b(const std::string& w) {
  return line1 + line2 + "copy tovrin.cll " + w + crlf + "call sc4 " + w +
         crlf + last;
}

TEST(RunBatch, work_sheet_name_keeps_the_tag_as_typed) {
  EXPECT_EQ(work_sheet_name("Sheet_01"), "Sheet_01.cal");
  // Blanks at either end and letter case stay; only the extension is added.
  EXPECT_EQ(work_sheet_name(" a B "), " a B .cal");
  EXPECT_EQ(work_sheet_name(""), ".cal");
}

TEST(RunBatch, both_forms_byte_for_byte) {
  static const struct {
    const char* description;
    std::string work_sheet;
    // Handed to write_batch as a flag. No work sheet is created here, so the form has to follow
    // the flag and not the directory.
    bool exists;
    std::string expected;
  } rows[] = {
      {"form A", "Sheet_01.cal", true, form_a("Sheet_01.cal")},
      {"form B", "Sheet_01.cal", false, form_b("Sheet_01.cal")},
      {"form B, empty tag", ".cal", false, form_b(".cal")},
      {"form A, blanks kept", " a b.cal", true, form_a(" a b.cal")},
      {"form B, CP866 letters", dosfile::to_cp866("Иван.cal"), false,
       form_b("\x88\xa2\xa0\xad.cal")},
  };
  for (const auto& row : rows) {
    // A new directory for each row, so that no row can read the batch of the one before.
    scratch_dir dir;
    const inside in_dir{dir};
    write_batch(run_batch{row.work_sheet, row.exists});
    EXPECT_EQ(read_file("tovri.bat"), row.expected) << row.description;
  }
}

TEST(RunBatch, replaces_an_existing_batch_of_any_letter_case) {
  scratch_dir dir;
  const inside in_dir{dir};
  // Longer than the new batch, so an overwrite that did not shorten the file would leave a tail of
  // 'x'.
  write_file("TOVRI.BAT", "old contents that are longer than the new ones" +
                              std::string(200, 'x'));
  write_batch(run_batch{"a.cal", true});
  // The file found keeps its name in capitals, and no second one in small letters appears beside
  // it.
  EXPECT_EQ(read_file("TOVRI.BAT"), form_a("a.cal"));
  EXPECT_FALSE(exists("tovri.bat"));
}

TEST(RunBatch, a_link_in_the_place_of_the_batch_is_replaced_not_followed) {
  // A link to an existing file and a dangling one: following the first would change its target,
  // following the second would create it.
  for (const bool target_exists : {true, false}) {
    scratch_dir dir;
    const inside in_dir{dir};
    std::filesystem::create_directory("elsewhere");
    if (target_exists) {
      write_file("elsewhere/other", "keep");
    }
    ASSERT_EQ(::symlink("elsewhere/other", "tovri.bat"), 0);
    write_batch(run_batch{"a.cal", true});
    // symlink_status looks at the entry itself, so a link still in place would not pass as a
    // regular file.
    EXPECT_TRUE(std::filesystem::is_regular_file(
        std::filesystem::symlink_status("tovri.bat")));
    EXPECT_EQ(read_file("tovri.bat"), form_a("a.cal"));
    EXPECT_EQ(exists("elsewhere/other"), target_exists);
    if (target_exists) {
      EXPECT_EQ(read_file("elsewhere/other"), "keep");
    }
  }
}

TEST(RunBatch, batch_that_cannot_be_created_is_an_error) {
  scratch_dir dir;
  const inside in_dir{dir};
  std::filesystem::create_directory("Tovri.bat");
  try {
    write_batch(run_batch{"a.cal", false});
    FAIL() << "no error";
  } catch (const dosfile::io_error& e) {
    // The error names the batch as the program writes it, not the directory's spelling
    // "Tovri.bat".
    EXPECT_EQ(e.file(), "tovri.bat");
    EXPECT_EQ(e.cause(), "is a directory");
  }
}

// With the file size limited to `limit` bytes, the write stops part way:
// the error is reported and the old batch, if any, stays whole.
TEST(RunBatch, write_that_stops_part_way_is_an_error) {
  // All limits lie below the 131 bytes of this batch (26 + 26 + 30 + 23 + 26). 25 stops between
  // the CR and LF of the first line, 26 right after it, 40 inside the second line and 100 inside
  // the call line.
  for (const rlim_t limit : {0, 1, 25, 26, 40, 100}) {
    for (const bool old_batch : {false, true}) {
      scratch_dir dir;
      const inside in_dir{dir};
      if (old_batch) {
        write_file("TOVRI.BAT", "old batch");
      }
      const std::string said =
          testing_support::in_child_with_file_limit(limit, [] {
            // The outcome is turned into text, so success and failure both come back as one string
            // to compare.
            try {
              write_batch(run_batch{"Sheet_01.cal", false});
            } catch (const dosfile::io_error& e) {
              return e.file() + ": " + e.cause();
            }
            return std::string{"no error"};
          });
      EXPECT_EQ(said, "tovri.bat: file too large") << "limit " << limit;
      if (old_batch) {
        EXPECT_EQ(read_file("TOVRI.BAT"), "old batch") << "limit " << limit;
      }
      // Nothing else: no new batch, no temporary file.
      std::size_t names = 0;
      for ([[maybe_unused]] const auto& entry :
           std::filesystem::directory_iterator{"."}) {
        ++names;
      }
      // directory_iterator leaves out "." and "..", so only the old batch may be counted.
      EXPECT_EQ(names, old_batch ? 1u : 0u) << "limit " << limit;
    }
  }
}
