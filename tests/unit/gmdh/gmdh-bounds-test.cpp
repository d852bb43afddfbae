// The readers' bounds, through the real gmdh as a user meets them: a
// model.json nested deeper than any model is refused within a small memory
// limit; a long row (or a quote never closed) from a pipe is read in time
// proportional to its length; a row past the bound names its row and its
// true cause.  Every run is bounded by `timeout`, and the tests by ctest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_fast.h"
#include "run_program.h"
#include "sanitizer.h"
#include "table.h"

namespace {

using testing_support::run_in;
using testing_support::scratch_dir;

const std::string gmdh = GMDH_PATH;

// The bound on a run that reads a long row: well past the second it takes,
// well short of the time reading it again from its start at every piece of
// a pipe took (the sanitizer's build is some times slower).
#ifdef UNDER_ADDRESS_SANITIZER
constexpr int long_row_seconds = 60;
#else
constexpr int long_row_seconds = 10;
#endif

// Runs the shell command `script` in `work` with $G the gmdh program, at
// most `seconds` (a run past it is killed: status 124 or 137).
testing_support::run_result shell(const scratch_dir& work,
                                  const std::string& script, int seconds = 60) {
  return run_in(work, "/usr/bin/timeout",
                {"-k", "5", std::to_string(seconds), "/bin/sh", "-c",
                 "G=\"$0\"; " + script, gmdh});
}

// A run "t" fitted on a small table of three arguments and an output.
void fit_small_run(const scratch_dir& work) {
  std::string t = "a,b,c,y\n";
  for (int p = 1; p <= 24; ++p)
    t += std::to_string(150 + (p * 37) % 60) + "," +
         std::to_string(30 + (p * 53) % 90) + "," +
         std::to_string((p * 7) % 11) + ".5," +
         std::to_string(20 + p % 5 + (p * p) % 9) + ".25\n";
  work.write("t.csv", t);
  const auto r = run_in(work, gmdh, {"fit", "t.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
}

// A model.json with a member "deep" before the others: `levels` arrays one
// inside the next (one for a quarter of a million levels a MiB).  The
// reader took about 75 bytes a level for it.
TEST(nested_model_json, is_refused_by_predict_and_equation_in_little_memory) {
  scratch_dir work;
  fit_small_run(work);
  const std::string good = work.read("t/model.json");
  ASSERT_EQ(good.front(), '{');
  const std::size_t levels = 15'000'000;
  work.write("t/model.json", "{\"deep\":" + std::string(levels, '[') +
                                 std::string(levels, ']') + "," +
                                 good.substr(1));
#ifdef UNDER_ADDRESS_SANITIZER
  const std::string limit = "";  // the shadow memory needs the room
#else
  const std::string limit = "ulimit -v 400000; ";  // KiB: some 400 MB
#endif
  for (const char* command : {"predict t t.csv", "equation t"}) {
    SCOPED_TRACE(command);
    const auto r = shell(work, limit + "exec \"$G\" " + command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "gmdh: t/model.json: nested more than 64 levels deep\n");
    EXPECT_EQ(r.out, "");
  }
}

// Rows of 96 MiB from a pipe (the first data row, whose fields are counted
// before it is read, and one further down): the prediction is the one of
// the same table read from the file, and an unclosed quote as long is its
// own fault, each within 10 s where a second is plenty.  Read again from
// the row's start at each piece of a pipe (64 KiB), the rows took 14 s (the
// storage grown by a piece at a time too, 30 s for one row of 64 MiB).
TEST(long_rows_through_a_pipe, are_read_in_time_proportional_to_their_length) {
  scratch_dir work;
  fit_small_run(work);
  const std::string cell(96u << 20, 'x');
  work.write("long.csv", "a,b,c,note\n150,30,1.5," + cell +
                             "\n151,31,2.5,z\n152,32,3.5," + cell +
                             "\n153,33,4.5,z\n");
  // The outputs compared by their checksums and lengths (cksum), so that
  // no copy of them is kept.
  const auto piped = shell(work, "cat long.csv | \"$G\" predict t - | cksum",
                           long_row_seconds);
  EXPECT_EQ(piped.status, 0) << piped.err;
  const auto file = shell(work, "\"$G\" predict t long.csv | cksum");
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(piped.out, file.out);
  // Every row and the header, a column of predictions added to each.
  const std::size_t blank = file.out.find(' ');
  ASSERT_NE(blank, std::string::npos) << file.out;
  EXPECT_GT(std::stoull(file.out.substr(blank + 1)), 2 * cell.size() + 56);

  work.write("open.csv",
             "a,b,c,note\n150,30,1.5,z\n151,31,2.5,\"" + cell + "\n1,2,3,z\n");
  const auto open =
      shell(work, "cat open.csv | exec \"$G\" predict t - > /dev/null",
            long_row_seconds);
  EXPECT_EQ(open.status, 1);
  EXPECT_EQ(open.err,
            "gmdh: standard input row 3, column \"note\": the quote that "
            "opens the field is never closed\n");
}

// A row longer than the reader's bound of 158 MiB (166,400,000 bytes, its
// line end included): its own row number (the header is row 1), and a
// quote left open only where there is one.
TEST(row_bound, names_the_row_and_the_true_cause) {
  scratch_dir work;
  fit_small_run(work);
  const std::string x170 = "head -c 170000000 /dev/zero | tr '\\0' x";
  const struct {
    const char* what;
    std::string input;
    std::string message;
  } cases[] = {
      {"a first row without a line end", x170,
       "standard input row 1: a row longer than 158 MiB; the reader takes at "
       "most that"},
      {"a first row opening a quote", "{ printf '\"'; " + x170 + "; }",
       "standard input row 1, field 1: the quote that opens the field is not "
       "closed within 158 MiB, the most the reader takes in a row"},
      {"a first data row", "{ printf 'a,b,c,note\\n1,2,3,'; " + x170 + "; }",
       "standard input row 2: a row longer than 158 MiB; the reader takes at "
       "most that"},
      {"a data row after the first, opening a quote",
       "{ printf 'a,b,c,note\\n1,2,3,4\\n1,2,3,\"'; " + x170 + "; }",
       "standard input row 3, column \"note\": the quote that opens the "
       "field is not closed within 158 MiB, the most the reader takes in a "
       "row"},
      {"a data row with a quote closed",
       "{ printf 'a,b,c,note\\n1,2,3,4\\n1,2,\"3\",'; " + x170 + "; }",
       "standard input row 3: a row longer than 158 MiB; the reader takes at "
       "most that"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = shell(work, c.input + " | exec \"$G\" predict t -");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "gmdh: " + c.message + "\n");
  }
}

// The workbench guide states the bounds in force, in the words of the
// messages.
TEST(workbench_guide, states_the_bounds_in_force) {
  const std::string guide = testing_support::read_file(GUIDE_PATH);
  const auto mib = [](std::size_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
  };
  // 6400000 as 6,400,000.
  const auto grouped = [](std::size_t n) {
    const std::string digits = std::to_string(n);
    std::string s;
    for (std::size_t k = 0; k < digits.size(); ++k) {
      if (k != 0 && (digits.size() - k) % 3 == 0) s += ',';
      s += digits[k];
    }
    return s;
  };
  // Paragraphs of the guide are wrapped: compared with single blanks.
  std::string text;
  for (const char c : guide)
    if (c != '\n' && c != ' ')
      text += c;
    else if (!text.empty() && text.back() != ' ')
      text += ' ';
  for (const std::string& said : {
           "at most " + mib(gmdh::max_file_bytes) + " (" +
               grouped(gmdh::max_file_bytes) + " bytes) and " +
               grouped(gmdh::max_cells) + " cells",
           "rows of at most " + mib(gmdh::max_record_bytes) +
               " (the line end included) and " + grouped(gmdh::max_cells) +
               " fields each",
           "at most " + mib(gmdh::max_run_file_bytes) + " each",
           "nested at most " + std::to_string(gmdh::max_json_depth) +
               " levels deep",
       })
    EXPECT_NE(text.find(said), std::string::npos) << said;
}

}  // namespace
