// kerun2 run as a program: the failure paths and hostile decks, each with
// its exit status, message and what stays on disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cp866.h"
#include "run_program.h"

namespace {

using testing_support::crlf;
using testing_support::run_in;
using testing_support::scratch_dir;

const std::string kerun2 = KERUN2_PATH;
const std::string stop_line = "Stop - Program terminated.\r\n";

// A small valid deck: three variables of four points that all vary.
std::string good_deck(const std::string& index = " 0 1 0 0 0 0 1 1 0 0") {
  return crlf({"    3    4    2    1    3T", "1     2     3     4", "A1",
               "5     7     6     8", "A2", "2     3     5     4", "Y", index});
}

TEST(Kerun2Program, missing_deck_leaves_empty_outputs) {
  scratch_dir dir;
  const auto r = run_in(dir, kerun2);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kerun2: ftn2: no such file or directory\n");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(dir.exists("ftn3"));
  EXPECT_TRUE(dir.exists("ftn6"));
  EXPECT_EQ(dir.read("ftn3"), "");
  EXPECT_EQ(dir.read("ftn6"), "");
}

TEST(Kerun2Program, existing_output_in_any_case_blocks_the_run) {
  scratch_dir dir;
  dir.write("ftn2", good_deck());
  dir.write("FTN6", "old report");
  const auto r = run_in(dir, kerun2);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kerun2: ftn6: file exists (FTN6)\n");
  EXPECT_EQ(dir.read("FTN6"), "old report");
  EXPECT_EQ(dir.read("ftn3"), "");
  EXPECT_FALSE(dir.exists("ftn6"));
}

TEST(Kerun2Program, deck_found_in_another_letter_case) {
  scratch_dir dir;
  dir.write("FTN2", good_deck(" 0 1 0 0 0 0 9 1 0 0"));
  const auto r = run_in(dir, kerun2);
  // The deck was read to its end: the criterion check is the last one.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kerun2: ftn2 line 8, columns 13-14: criterion im(7) = 9 is not "
            "one of 1..8\n");
  EXPECT_EQ(r.out, "");
  const std::string report = dir.read("ftn6");
  // The report ends with the index table and the headings after it.
  ASSERT_GE(report.size(), 6u);
  EXPECT_EQ(report.substr(report.size() - 6), "\r\n\r\n\r\n");
}

struct deck_case {
  const char* what;
  std::string deck;
  int status;
  std::string err;
};

TEST(Kerun2Program, bad_decks_end_with_a_message_and_status) {
  const std::string sub{"\x1a"};
  const std::string nul{"\0", 1};
  const std::vector<deck_case> cases = {
      {"empty file", "", 1, "kerun2: ftn2 line 1: end of file\n"},
      {"only line ends", "\r\n\n\r\n", 1,
       "kerun2: ftn2 line 1: N (points) = 0 is below 1\n"},
      {"0x1A first", sub + good_deck(), 1,
       "kerun2: ftn2 line 1: end of file\n"},
      {"NUL bytes in line 1", "    3" + nul + "   4\r\n", 1,
       "kerun2: ftn2 line 1, columns 6-10 \"\\x00   4\": not an integer\n"},
      {"letter in a count", "    3   2A\r\n", 1,
       "kerun2: ftn2 line 1, columns 6-10 \"   2A\": not an integer\n"},
      {"1 MB line 1", std::string(1 << 20, '1') + "\r\n", 1,
       "kerun2: ftn2 line 1: N (points) = 11111 is above 200\n"},
      {"deck ends inside the values",
       crlf({"    3   12    6    4    3T", "1 2 3 4 5 6 7 8 9 10"}), 1,
       "kerun2: ftn2 line 3: end of file\n"},
      {"bad value", crlf({"    3    4    2    1    3T", "1     12A   3"}), 1,
       "kerun2: ftn2 line 2, columns 7-12 \"12A   \": not a number\n"},
      {"two points in one field", crlf({"    3    4    2    1    3T", "1.2.3"}),
       1, "kerun2: ftn2 line 2, columns 1-6 \"1.2.3 \": not a number\n"},
      {"exponent too large", crlf({"    3    4    2    1    3T", "1E999"}), 1,
       "kerun2: ftn2 line 2, columns 1-6 \"1E999 \": exponent out of range\n"},
      {"exponent too small", crlf({"    3    4    2    1    3T", "1E-999"}), 1,
       "kerun2: ftn2 line 2, columns 1-6 \"1E-999\": exponent out of range\n"},
      {"control byte in a name",
       crlf({"    3    4    2    1    3T", "1 2 3 4", "A\tB"}), 1,
       "kerun2: ftn2 line 3, columns 1-4 \"A\\x09B \": control character in "
       "text\n"},
      {"no index line", good_deck().substr(0, good_deck().find(" 0 1 0 0 0 0")),
       1, "kerun2: ftn2 line 8: end of file\n"},
      {"difference beyond single precision",
       crlf({"    3    4    2    1    3T", "1E308 -1E308 1 1", "A1"}), 3,
       "kerun2: floating-point overflow: inf cannot be rounded to single "
       "precision\n"},
  };
  for (const deck_case& c : cases) {
    scratch_dir dir;
    dir.write("ftn2", c.deck);
    const auto r = run_in(dir, kerun2);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(dir.read("ftn3"), "") << c.what;
  }
}

// The count line with m+1, N, NA, NB, L in columns 1-25.
std::string counts(int mp1, int n, int na, int nb, int l) {
  char line[64];
  std::snprintf(line, sizeof line, "%5d%5d%5d%5d%5dT\r\n", mp1, n, na, nb, l);
  return line;
}

TEST(Kerun2Program, counts_are_checked_against_every_bound) {
  struct row {
    int mp1, n, na, nb, l;
    const char* message;  // nullptr: the counts pass, the deck ends next
  };
  static const row rows[] = {
      {3, 0, 1, 1, 3, "N (points) = 0 is below 1"},
      {3, 2, 1, 1, 3, nullptr},
      {3, 201, 1, 1, 3, "N (points) = 201 is above 200"},
      {3, 200, 1, 1, 3, nullptr},
      {65, 10, 1, 1, 3, "m+1 (variables) = 65 is above 64"},
      {64, 10, 1, 1, 3, nullptr},
      {16, 200, 1, 1, 3, "N*(m+1) = 3200 is above 3000"},
      {15, 200, 1, 1, 3, nullptr},
      {64, 47, 1, 1, 3, "N*(m+1) = 3008 is above 3000"},
      {64, 46, 1, 1, 3, nullptr},
      {3, 10, 1, 1, 2, "L (terms) = 2 is below 3"},
      {3, 10, 1, 1, 7, "L (terms) = 7 is above 6"},
      {3, 10, 1, 1, 6, nullptr},
      {3, 10, 0, 1, 3, "NA (training points) = 0 is below 1"},
      {3, 10, 1, 0, 3, "NB (checking points) = 0 is below 1"},
      {3, 10, 6, 5, 3, "NA+NB = 11 is above N = 10"},
      {3, 10, 5, 5, 3, nullptr},
  };
  for (const row& c : rows) {
    scratch_dir dir;
    dir.write("ftn2", counts(c.mp1, c.n, c.na, c.nb, c.l));
    const auto r = run_in(dir, kerun2);
    const std::string label = counts(c.mp1, c.n, c.na, c.nb, c.l);
    EXPECT_EQ(r.status, 1) << label;
    if (c.message != nullptr) {
      EXPECT_EQ(r.err, std::string{"kerun2: ftn2 line 1: "} + c.message + "\n")
          << label;
      // The report keeps its head and the six counts lines, nothing more.
      char l_field[16];
      std::snprintf(l_field, sizeof l_field, "%12d", c.l);
      const std::string l_line =
          dosfile::to_cp866(" длина частного описания") + l_field + "\r\n";
      EXPECT_TRUE(dir.read("ftn6").ends_with(l_line)) << label;
    } else {
      EXPECT_EQ(r.err, "kerun2: ftn2 line 2: end of file\n") << label;
    }
  }
}

// Decks that allow no model: the report is complete, the stop line follows,
// ftn3 stays empty and the exit status says no model was built.  The
// constant output also skips the criterion check (im(7) = 0 there).
TEST(Kerun2Program, decks_without_a_model) {
  struct row {
    const char* a2;     // values of the second argument
    const char* y;      // values of the output
    const char* index;  // the index line
    const char* cause;
  };
  static const row rows[] = {
      {"5     7     6     8", "2     2     2     4", " 0 1 0 0 0 0 0 1 0 0",
       "the output variable is constant"},
      {"5     5     5     8", "2     3     2     4", " 0 1 0 0 0 0 1 1 0 0",
       "fewer than two arguments vary"},
  };
  for (const row& c : rows) {
    scratch_dir dir;
    dir.write("ftn2", crlf({"    3    4    2    1    3T", "1     2     3     4",
                            "A1", c.a2, "A2", c.y, "Y", c.index}));
    const auto r = run_in(dir, kerun2);
    EXPECT_EQ(r.status, 2) << c.cause;
    EXPECT_EQ(r.out, stop_line) << c.cause;
    EXPECT_EQ(r.err, std::string{"kerun2: no model built: "} + c.cause + "\n");
    EXPECT_EQ(dir.read("ftn3"), "") << c.cause;
  }
}

}  // namespace

namespace {

// A write to the report or the record file that fails: a fatal output error
// naming the file, everything before it on disk, never exit status 0.
TEST(Kerun2Program, failing_writes_end_the_run) {
  struct row {
    const char* file;
    long after;
    int err;
    const char* message;
  };
  static const row rows[] = {
      {"ftn6", 0, 28, "kerun2: ftn6: no space left on device\n"},
      {"ftn6", 700, 28, "kerun2: ftn6: no space left on device\n"},
      {"ftn6", 700, 5, "kerun2: ftn6: input/output error\n"},
      {"ftn3", 0, 28, "kerun2: ftn3: no space left on device\n"},
      {"ftn3", 100, 28, "kerun2: ftn3: no space left on device\n"},
  };
  // The whole run without a failure, for the bytes that must be on disk.
  scratch_dir whole;
  whole.write("ftn2", good_deck());
  ASSERT_EQ(run_in(whole, kerun2).status, 0);
  const std::string report = whole.read("ftn6");
  const std::string records = whole.read("ftn3");
  ASSERT_GT(report.size(), 700u);
  ASSERT_GT(records.size(), 100u);
  for (const row& c : rows) {
    scratch_dir dir;
    dir.write("ftn2", good_deck());
    const auto r =
        run_in(dir, kerun2, {},
               testing_support::failing_io_env(FAILING_IO_PATH, "write", c.file,
                                               c.after, c.err));
    const std::string label =
        std::string{c.file} + " after " + std::to_string(c.after);
    EXPECT_EQ(r.status, 1) << label;
    EXPECT_EQ(r.err, c.message) << label;
    EXPECT_EQ(r.out, "") << label;  // no stop line
    const std::string& whole_file =
        std::string{c.file} == "ftn6" ? report : records;
    EXPECT_EQ(dir.read(c.file), whole_file.substr(0, c.after)) << label;
    // The other file holds everything written to it before the failure.
    const char* other = std::string{c.file} == "ftn6" ? "ftn3" : "ftn6";
    const std::string other_whole =
        std::string{other} == "ftn6" ? report : records;
    EXPECT_EQ(other_whole.substr(0, dir.read(other).size()), dir.read(other))
        << label;
  }
}

}  // namespace

namespace {

TEST(Kerun2Program, a_stop_line_that_cannot_be_written_is_a_failure) {
  scratch_dir dir;
  dir.write("ftn2", good_deck());
  // Standard output on a full device: the run itself is complete.
  const std::string script = "exec \"" + kerun2 + "\" > /dev/full";
  const auto r = run_in(dir, "/bin/sh", {"-c", script});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kerun2: standard output: no space left on device\n");
  EXPECT_FALSE(dir.read("ftn6").empty());
}

}  // namespace

namespace {

TEST(Kerun2Program, a_failing_read_of_the_deck_names_its_line) {
  scratch_dir dir;
  dir.write("ftn2", good_deck());
  // 40 bytes: line 1 (28 bytes) and part of line 2, then EIO.
  const auto r = run_in(
      dir, kerun2, {},
      testing_support::failing_io_env(FAILING_IO_PATH, "read", "ftn2", 40, 5));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kerun2: ftn2 line 2: input/output error\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.read("ftn3"), "");
}

}  // namespace

namespace {

// Six-character values at the edges of the 64-bit range: subnormal values
// are read, and differences below the single-precision range count as no
// difference at all.
TEST(Kerun2Program, values_at_the_edges_of_the_range) {
  scratch_dir dir;
  dir.write("ftn2",
            crlf({"    3    4    2    1    3T", "1E-3202E-3203E-3204E-320",
                  "A1", "-1E308 1E308 -1E308 1E308", "A2",
                  "2     3     5     4", "Y", " 0 1 0 0 0 0 1 1 0 0"}));
  const auto r = run_in(dir, kerun2);
  // A2's differences overflow single precision: fatal, after A1 was
  // dropped as constant.
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err,
            "kerun2: floating-point overflow: -inf cannot be rounded to "
            "single precision\n");
  const std::string report = dir.read("ftn6");
  EXPECT_NE(report.find(dosfile::to_cp866(" параметр X  1=const  исключается")),
            std::string::npos);
  // 1E-320 is 9.999888671826831e-321 as a subnormal double.
  EXPECT_NE(report.find("  .99999-320  .20000-319  .30000-319  .40000-319"),
            std::string::npos);
}

}  // namespace
