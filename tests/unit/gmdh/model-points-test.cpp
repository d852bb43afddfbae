// model.json of version 3 and its points.npy: a run of version 2 read as
// the run of version 3 of the same table is, and a damaged points file (or
// deck) refused naming the file and the cause.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "points_file.h"
#include "run_program.h"

namespace {

using testing_support::run_in;
using testing_support::scratch_dir;
namespace fs = std::filesystem;

// Runs the real program on runs in scratch directories and compares what it prints and writes. One
// test holds a stored version 2 run against a fresh fit of the same table; another damages one
// file of a good run at a time and expects a refusal naming it; the rest look at what a fit
// stores. The damage cases share one fitted run, so each must put the files back before the next
// starts. Helpers rewrite the header and checksum of points.npy, so that a case reaches the check
// it is meant for and not an earlier one.
const std::string gmdh = GMDH_PATH;

// The commands' outputs on a run: predict, equation, the exports, the page.
std::vector<std::string> outputs(const scratch_dir& work,
                                 const std::string& run) {
  // Ends with seven texts: one for each of the six commands, then the page. Stderr is kept beside
  // stdout, so a warning given for only one of two runs also counts as a difference.
  std::vector<std::string> out;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"predict", run, "t.csv"},
        std::vector<std::string>{"predict", run, "t.csv", "--raw"},
        std::vector<std::string>{"equation", run},
        std::vector<std::string>{"export", run, "--to", "python"},
        std::vector<std::string>{"export", run, "--to", "sql"},
        std::vector<std::string>{"report", run}}) {
    const auto r = run_in(work, gmdh, args);
    EXPECT_EQ(r.status, 0) << r.err;
    out.push_back(r.out + "\n--\n" + r.err);
  }
  // Read after the loop because the report command, last in the list, is what leaves the page in
  // the run's directory.
  out.push_back(work.read(run + "/report.html"));
  return out;
}

TEST(model_points, a_run_of_version_2_reads_as_version_3_of_its_table_does) {
  scratch_dir work;
  fs::copy(V2_RUN_DIR "/run", work.path() + "/run");
  fs::copy(V2_RUN_DIR "/t.csv", work.path() + "/t.csv");
  ASSERT_EQ(nlohmann::json::parse(work.read("run/model.json"))["version"], 2);
  // Taken before the old run is removed. The new fit goes to the same name, run, so a path in an
  // output cannot make the two differ.
  const std::vector<std::string> old = outputs(work, "run");
  fs::remove_all(work.path() + "/run");
  ASSERT_EQ(run_in(work, gmdh, {"fit", "t.csv", "--dir", "run", "--terms", "4"})
                .status,
            0);
  ASSERT_EQ(nlohmann::json::parse(work.read("run/model.json"))["version"], 3);
  const std::vector<std::string> now = outputs(work, "run");
  ASSERT_EQ(old.size(), now.size());
  for (std::size_t k = 0; k < old.size(); ++k)
    EXPECT_TRUE(old[k] == now[k]) << k << ":\n" << old[k] << "\n" << now[k];
}

// A fitted run of every block: row names, a dropped row, the tuning's folds.
void fit_all_blocks(const scratch_dir& work) {
  // The empty first heading makes the first column row names. The NA in c at p = 9 drops that row,
  // so 40 rows give 39 points; the (39,) and 39 * 8 of the damage cases depend on this.
  std::string t = "\"\",a,b,c,y\n";
  for (int p = 1; p <= 40; ++p)
    t += "\"r" + std::to_string(p) + "\"," + std::to_string(p * 37 % 53) +
         ".123456," + std::to_string(p * 11 % 29) + "," +
         (p == 9 ? std::string{"NA"} : std::to_string(p * 7 % 13) + ".5") +
         "," + std::to_string(3 + p * 37 % 53 * 0.2 + p % 5) + "\n";
  work.write("t.csv", t);
  ASSERT_EQ(run_in(work, gmdh,
                   {"fit", "t.csv", "--dir", "run", "--tune", "--folds", "3",
                    "--tune-grid", "terms=3,4"})
                .status,
            0);
}

// The points file with its checksum written into model.json again, so that
// only the damage itself is in question.
void restamp(const scratch_dir& work, const std::string& points) {
  work.write("run/points.npy", points);
  auto j = nlohmann::json::parse(work.read("run/model.json"));
  // Sixteen hex digits, padded with zeros, and the closing null.
  char sum[17];
  std::snprintf(sum, sizeof sum, "%016llx",
                static_cast<unsigned long long>(gmdh::points_checksum(points)));
  j["points"]["checksum"] = sum;
  // The size is restated with the checksum, since some cases make the file longer or shorter.
  j["points"]["bytes"] = points.size();
  work.write("run/model.json", j.dump(2));
}

std::string replaced(std::string s, const std::string& from,
                     const std::string& to) {
  // Only the first occurrence is replaced. A text that is not found fails the test, so a case
  // cannot pass on by damaging nothing.
  const auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// The points file with `from` in its header replaced by `to`, the header
// padded again to a multiple of 64 bytes and its length written anew.
std::string reheaded(const std::string& points, const std::string& from,
                     const std::string& to) {
  // The header's text starts at byte 10, after the six bytes of magic, two of version and two of
  // length, and ends with a newline. The values start at end and are copied unchanged.
  const std::size_t end = points.find('\n') + 1;
  std::string h = replaced(points.substr(10, end - 10), from, to);
  h.erase(h.find_last_not_of(" \n") + 1);
  // The 1 is the newline added next. With 100 characters left, 10 + 100 + 1 = 111, and 64 - 111 %
  // 64 = 17 spaces bring the whole to 128. The outer % 64 turns a padding of 64 into 0 when the
  // header already fits.
  h.append((64 - (10 + h.size() + 1) % 64) % 64, ' ');
  h += '\n';
  // The length is two bytes, low byte first: 118 is written as 0x76, 0x00.
  return points.substr(0, 8) + static_cast<char>(h.size() & 0xff) +
         static_cast<char>(h.size() >> 8) + h + points.substr(end);
}

TEST(model_points, a_damaged_points_file_or_deck_is_refused_by_name) {
  scratch_dir work;
  fit_all_blocks(work);
  const std::string points = work.read("run/points.npy");
  const std::string json = work.read("run/model.json");
  const std::string deck = work.read("run/ftn2");
  const auto header_end = points.find('\n') + 1;
  const struct {
    const char* what;
    std::function<void()> damage;
    std::string message;  // the start of what gmdh says
  } cases[] = {
      {"truncated",
       [&] {
         // Not restamped: the missing last eight bytes must be reported as a truncation, ahead of
         // the checksum that no longer fits either.
         work.write("run/points.npy", points.substr(0, points.size() - 8));
       },
       "run/points.npy: truncated: " + std::to_string(points.size() - 8) +
           " bytes, where its header states " + std::to_string(points.size())},
      {"a count in the header",
       [&] {
         // Erasing the first eight bytes of values, one real of model_values, makes the file's
         // length agree with the count of 38. What remains wrong is the count of 39 in model.json.
         // The replacement is as long as the original text, so header_end still holds.
         restamp(work, replaced(points, "'model_values', '<f8', (39,)",
                                "'model_values', '<f8', (38,)")
                           .erase(header_end, 8));
       },
       "run/model.json: \"points\": block \"model_values\" of 39 values, "
       "where the points file holds 38"},
      {"a count past what the file holds",
       [&] {
         // Twenty nines are more than 64 bits hold (18446744073709551615), yet the message must
         // repeat the count as written. The longer text needs a header padded anew, hence
         // reheaded.
         restamp(work, reheaded(points, "(39,)", "(99999999999999999999,)"));
       },
       "run/points.npy: block \"model_values\": 99999999999999999999 values, "
       "more than the file's " +
           std::to_string(
               reheaded(points, "(39,)", "(99999999999999999999,)").size()) +
           " bytes hold"},
      {"a count with a leading 0",
       [&] { restamp(work, reheaded(points, "(39,)", "(039,)")); },
       "run/points.npy: a bad header: block \"model_values\": the count 039 "
       "(1 or more, without a leading 0)"},
      {"no count", [&] { restamp(work, reheaded(points, "(39,)", "(,)")); },
       "run/points.npy: a bad header: block \"model_values\": no count of "
       "values"},
      {"a bad header",
       [&] {
         // The space after True makes up for the shorter word and keeps the header's stated length
         // right.
         restamp(work, replaced(points, "'fortran_order': False",
                                "'fortran_order': True "));
       },
       "run/points.npy: a bad header: not a record of blocks"},
      {"the byte order mark",
       [&] { restamp(work, replaced(points, "'<f8'", "'>f8'")); },
       "run/points.npy: block \"model_values\": big-endian values ('>f8'); a "
       "points file holds little-endian ('<')"},
      {"not a .npy file",
       [&] { restamp(work, "\x93NUMPX" + points.substr(6)); },
       "run/points.npy: not a points file (no .npy magic at its start)"},
      {"a value changed",
       [&] {
         std::string p = points;
         // Flips one bit and leaves the size alone; without a restamp, the checksum in model.json
         // is what must catch it.
         p[p.size() - 1] ^= 1;
         work.write("run/points.npy", p);
       },
       "run/model.json: \"checksum\": "},
      {"a point twice in the point order",
       [&] {
         std::string p = points;
         // model_values (39 reals) come first, then point_order.
         const auto order = header_end + 39 * 8;
         // The second entry becomes a copy of the first, each eight bytes long. The new checksum
         // fits, so the repeated point itself has to be noticed.
         p.replace(order + 8, 8, p.substr(order, 8));
         restamp(work, p);
       },
       "run/points.npy: block \"point_order\": point "},
      {"missing", [&] { fs::remove(work.path() + "/run/points.npy"); },
       "run/points.npy: missing; model.json version 3 keeps the values of the "
       "points in it"},
      {"the deck missing", [&] { fs::remove(work.path() + "/run/ftn2"); },
       "run/ftn2: missing; model.json version 3 takes the deck's values from "
       "it"},
      {"a value of the deck changed",
       [&] {
         std::string d = deck;
         const auto line = d.find('\n') + 1;
         // Picks a digit that surely differs from the one there. The change shows when the model's
         // output no longer agrees with the run's.
         d[line + 5] = d[line + 5] == '1' ? '2' : '1';
         work.write("run/ftn2", d);
       },
       "run/model.json: the model's output at point "},
  };
  // Two different commands must refuse each damage in the same way: status 1, the message first on
  // stderr, nothing on stdout and no output file begun.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"predict", "run", "t.csv", "-o", "p.csv"},
          std::vector<std::string>{"export", "run", "--to", "c"}}) {
      const auto r = run_in(work, gmdh, args);
      EXPECT_EQ(r.status, 1);
      // rfind from position 0 matches only at the start, so a message may go on with details the
      // table leaves out.
      EXPECT_EQ(r.err.rfind("gmdh: " + c.message, 0), 0u) << r.err;
      EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(work.exists("p.csv"));
    work.write("run/points.npy", points);
    work.write("run/model.json", json);
    work.write("run/ftn2", deck);
    // Proves that the three files are whole again; the assertion stops the test here, so later
    // cases never run on leftover damage.
    ASSERT_EQ(run_in(work, gmdh, {"equation", "run"}).status, 0);
  }
}

// Row names of more than 64 bytes a point on the average (a table of long
// row labels): the run reads back.
TEST(model_points, a_run_of_long_row_names_reads_back) {
  scratch_dir work;
  // Twelve names of 600000 bytes, from b to m and so all distinct. y is exactly 2x + z, which
  // gives the fit a plain relation to find.
  std::string t = "\"\",x,z,y\n";
  for (int p = 1; p <= 12; ++p)
    t += "\"" + std::string(600000, static_cast<char>('a' + p)) + "\"," +
         std::to_string(p) + "," + std::to_string(p * p % 7) + "," +
         std::to_string(2 * p + p * p % 7) + "\n";
  work.write("t.csv", t);
  ASSERT_EQ(run_in(work, gmdh, {"fit", "t.csv", "--dir", "run", "--terms", "3"})
                .status,
            0);
  const auto j = nlohmann::json::parse(work.read("run/model.json"));
  // The block counts bytes of text, not names: 12 * 600000 = 7200000.
  ASSERT_EQ(j["points"]["blocks"]["row_names"], 12 * 600000);
  const auto r = run_in(work, gmdh, {"equation", "run"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// What a point has is not in model.json; its record of points.npy is.
TEST(model_points, model_json_holds_no_list_of_the_points) {
  scratch_dir work;
  fit_all_blocks(work);
  const auto j = nlohmann::json::parse(work.read("run/model.json"));
  for (const char* key :
       {"point_order", "sample", "model_values", "last_row_outputs"})
    EXPECT_FALSE(j.contains(key)) << key;
  for (const char* key : {"point_rows", "point_names", "dropped_rows"})
    EXPECT_FALSE(j["table"].contains(key)) << key;
  EXPECT_FALSE(j["tuning"].contains("fold_of_point"));
  for (const auto& c : j["deck_columns"]) {
    EXPECT_FALSE(c.contains("values"));
    // A string stands where a list of numbers would be.
    EXPECT_TRUE(c["table_values"].is_string());
  }
  // 39 points (row 10 dropped), 20 training and 13 checking; the names r1
  // to r40 but r9; the first column's values of more than six characters.
  const nlohmann::json blocks = {{"dropped_rows", 1},  {"fold_of_point", 33},
                                 {"model_values", 39}, {"point_order", 39},
                                 {"point_rows", 39},   {"row_name_ends", 39},
                                 {"row_names", 109},   {"table_values_01", 39}};
  // Whole objects are compared, so an extra block fails as well as a missing one. The 109 bytes of
  // names are r1 to r8 at two each, 16, and r10 to r40 at three each, 93.
  EXPECT_EQ(j["points"]["blocks"], blocks) << j["points"].dump();
  EXPECT_EQ(j["points"]["file"], "points.npy");
  EXPECT_EQ(j["points"]["bytes"], work.read("run/points.npy").size());
}

}  // namespace
