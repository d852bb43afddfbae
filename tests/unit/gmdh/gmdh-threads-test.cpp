// gmdh fit on several threads, run as a user runs it: past the size where the
// engine's rows go to the workers, every file of the run is the same on one
// thread and on seven; threads that cannot be started (a used-up process
// limit, made by a preload library since root is not held to one) leave
// fewer workers and the same run; memory run out with several threads at
// work says so and names --threads, with nothing written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "sanitizer.h"
#include "scratch_dir.h"

namespace {

using testing_support::scratch_dir;
namespace fs = std::filesystem;

const std::string gmdh = GMDH_PATH;
const std::string failing_threads = FAILING_THREADS_PATH;

using testing_support::run_result;

// Runs gmdh with `args` in `dir` with the environment entries `env` added
// and, when `memory` is not 0, its address space limited to that many
// bytes.  A run that has not ended after two minutes is killed.
run_result run_gmdh(const scratch_dir& dir,
                    const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {},
                    rlim_t memory = 0) {
  return testing_support::run_in(dir, gmdh, args, env, {memory, 120});
}

// A table of n rows: `arguments` columns of values in [0, 10) with three
// decimals, and y, a second-degree law of three of them with some noise.
std::string table_of(int n, int arguments) {
  std::uint64_t s = 0x9E3779B97F4A7C15ULL;
  const auto next = [&s] {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) * 0x1.0p-53;
  };
  std::ostringstream t;
  for (int k = 1; k <= arguments; ++k) t << "x" << k << ",";
  t << "y\n";
  std::vector<double> x(static_cast<std::size_t>(arguments));
  char buf[32];
  for (int p = 0; p < n; ++p) {
    for (int k = 0; k < arguments; ++k) {
      x[k] = static_cast<int>(next() * 10000) / 1000.0;
      std::snprintf(buf, sizeof buf, "%.3f,", x[k]);
      t << buf;
    }
    const double y = 1 + 0.3 * x[0] - 0.02 * x[0] * x[1] + 0.05 * x[2] * x[2] +
                     0.2 * (next() - 0.5);
    std::snprintf(buf, sizeof buf, "%.4f\n", y);
    t << buf;
  }
  return t.str();
}

// Every entry under `dir` by its name, with the bytes of each file.
using run_files = std::map<std::string, std::string>;

run_files files_of(const std::string& dir) {
  run_files files;
  for (const auto& e : fs::recursive_directory_iterator{dir}) {
    const std::string name = fs::relative(e.path(), dir).string();
    files[name] = e.is_regular_file()
                      ? "=" + testing_support::read_file(e.path().string())
                      : "/";
  }
  return files;
}

// The names of the entries that differ between two runs, for the message.
std::string differences(const run_files& a, const run_files& b) {
  std::string names;
  for (const auto& [name, bytes] : a) {
    const auto other = b.find(name);
    if (other == b.end() || other->second != bytes) names += " " + name;
  }
  for (const auto& [name, bytes] : b)
    if (a.find(name) == a.end()) names += " " + name;
  return names;
}

// The files and output of a first run, and each later run's against them.
class same_as_first {
 public:
  void check(const run_files& files, const run_result& r,
             const std::string& threads) {
    if (!kept_) {
      kept_ = true;
      files_ = files;
      run_ = r;
      return;
    }
    EXPECT_TRUE(files == files_)
        << threads << " threads: these differ:" << differences(files, files_);
    EXPECT_TRUE(r.out == run_.out) << "standard output differs";
    EXPECT_EQ(r.err, run_.err);
  }

 private:
  bool kept_ = false;
  run_files files_;
  run_result run_;
};

// Whether `dir` holds anything but the table: a run, or a temporary left.
bool anything_but_the_table(const std::string& dir) {
  for (const auto& e : fs::directory_iterator{dir})
    if (e.path().filename() != "t.csv") return true;
  return false;
}

// 2,400 rows of 31 arguments: rows of 2,400 x 31 x 31 pairs and points, past
// the engine's million where it refits a row's variables on the workers; the
// training and checking points (2,000) span two of the refits' blocks of
// points.
constexpr int threshold_rows = 2400;
constexpr int threshold_arguments = 31;

TEST(threads, past_the_workers_threshold_every_run_file_is_the_same) {
  const std::vector<std::vector<std::string>> option_sets = {
      {}, {"--design", "1"}, {"--terms", "4", "--criterion", "8"}};
  const std::string table = table_of(threshold_rows, threshold_arguments);
  for (const auto& options : option_sets) {
    std::string shown;
    for (const std::string& o : options) shown += " " + o;
    SCOPED_TRACE(shown);
    same_as_first first;
    for (const char* threads : {"1", "7"}) {
      scratch_dir work;
      work.write("t.csv", table);
      std::vector<std::string> args{"fit", "t.csv",     "--dir",
                                    "run", "--threads", threads};
      args.insert(args.end(), options.begin(), options.end());
      const run_result r = run_gmdh(work, args);
      ASSERT_EQ(r.status, 0) << r.err;
      ASSERT_TRUE(work.exists("run/model.json"));
      first.check(files_of(work.path() + "/run"), r, threads);
    }
  }
}

// A table of many of the reader's blocks of rows (2,048), with row names and
// missing values that drop rows, is read the same on one thread and on
// seven: every file of the run, and the summary, are the same.
TEST(threads, a_table_of_many_blocks_reads_the_same_on_every_count) {
  std::istringstream rows{table_of(9000, 7)};
  std::ostringstream table;
  std::string line;
  std::getline(rows, line);
  table << "," << line << "\n";
  for (int r = 1; std::getline(rows, line); ++r) {
    // Every 97th row misses a value, in a column that moves along.
    if (r % 97 == 0) {
      const int k = r / 97 % 8;
      std::size_t at = 0;
      for (int c = 0; c < k; ++c) at = line.find(',', at) + 1;
      line.replace(at,
                   line.find(',', at) == std::string::npos
                       ? std::string::npos
                       : line.find(',', at) - at,
                   "NA");
    }
    table << "\"p" << r << "\"," << line << "\n";
  }
  same_as_first first;
  for (const char* threads : {"1", "7"}) {
    scratch_dir work;
    work.write("t.csv", table.str());
    const run_result r =
        run_gmdh(work, {"fit", "t.csv", "--dir", "run", "--threads", threads});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("row names skipped"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Dropped 92 rows with a missing value"),
              std::string::npos)
        << r.out;
    first.check(files_of(work.path() + "/run"), r, threads);
  }
}

// A run of some MB replaced with --force on seven threads, which remove the
// old run's files at once: the new run is the one a fit into a new
// directory makes, and nothing else is left.
TEST(threads, a_run_replaced_on_seven_threads_leaves_only_the_new_run) {
  const std::string table = table_of(threshold_rows, threshold_arguments);
  scratch_dir fresh;
  fresh.write("t.csv", table);
  ASSERT_EQ(run_gmdh(fresh, {"fit", "t.csv", "--dir", "run", "--threads", "7",
                             "--title", "second"})
                .status,
            0);
  scratch_dir work;
  work.write("t.csv", table);
  ASSERT_EQ(
      run_gmdh(work, {"fit", "t.csv", "--dir", "run", "--threads", "7"}).status,
      0);
  const run_result r =
      run_gmdh(work, {"fit", "t.csv", "--dir", "run", "--threads", "7",
                      "--title", "second", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  const run_files got = files_of(work.path() + "/run");
  const run_files want = files_of(fresh.path() + "/run");
  EXPECT_TRUE(got == want) << "these differ:" << differences(got, want);
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator{work.path()})
    entries.push_back(e.path().filename().string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"run", "t.csv"}));
}

// A file of the run that cannot be written (each file held to a size) is
// told on seven threads, where ftn2 is written beside the engine's run, as
// on one, where it is written before it: the first file past the size in
// the order the parameter file, the column files, ftn2, then the files
// after the engine's; nothing is left.
TEST(threads, a_file_that_cannot_be_written_is_told_as_on_one_thread) {
  const std::string table = table_of(threshold_rows, threshold_arguments);
  scratch_dir whole;
  whole.write("t.csv", table);
  ASSERT_EQ(run_gmdh(whole, {"fit", "t.csv", "--dir", "run", "--threads", "1"})
                .status,
            0);
  const auto size = [&](const std::string& name) {
    return static_cast<rlim_t>(fs::file_size(whole.path() + "/run/" + name));
  };
  ASSERT_GT(size("ftn2"), size("kv01.csv"));
  // The size limit, and the file that meets it first ("": one of the files
  // larger than the deck's and the engine's, whichever is written first).
  std::vector<std::pair<rlim_t, std::string>> limits = {
      {size("kv01.csv") - 1, "kv01.csv"}, {size("ftn2") - 1, "ftn2"}};
  rlim_t before_model = 0;
  std::vector<std::string> larger;
  for (const auto& [name, bytes] : files_of(whole.path() + "/run"))
    if (name.rfind("kv", 0) == 0 || name.rfind("KV", 0) == 0 ||
        name.rfind("ftn", 0) == 0)
      before_model = std::max(before_model, size(name));
  for (const auto& [name, bytes] : files_of(whole.path() + "/run"))
    if (size(name) > before_model + 1) larger.push_back(name);
  if (!larger.empty()) limits.push_back({before_model + 1, ""});
  for (const auto& [limit, named] : limits) {
    SCOPED_TRACE(testing::Message() << limit << " bytes");
    std::string told;
    for (const char* threads : {"1", "7"}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      scratch_dir work;
      work.write("t.csv", table);
      const run_result r = testing_support::run_in(
          work, gmdh, {"fit", "t.csv", "--dir", "run", "--threads", threads},
          {}, {0, 120, limit});
      EXPECT_EQ(r.status, 1) << r.err;
      const std::string tail =
          ": cannot be written: file too large (nothing published)\n";
      if (!named.empty()) {
        EXPECT_EQ(r.err, "gmdh: run/" + named + tail);
      } else {
        EXPECT_TRUE(std::any_of(larger.begin(), larger.end(),
                                [&](const std::string& name) {
                                  return r.err == "gmdh: run/" + name + tail;
                                }))
            << r.err;
      }
      EXPECT_FALSE(anything_but_the_table(work.path()));
      if (told.empty()) told = r.err;
      EXPECT_EQ(r.err, told);
    }
  }
}

TEST(threads, that_cannot_be_started_leave_fewer_workers_and_the_same_run) {
  const std::string table = table_of(threshold_rows, threshold_arguments);
  scratch_dir one;
  one.write("t.csv", table);
  const run_result reference =
      run_gmdh(one, {"fit", "t.csv", "--dir", "run", "--threads", "1"});
  ASSERT_EQ(reference.status, 0) << reference.err;
  const run_files files = files_of(one.path() + "/run");
  // No thread at all, then a few: the table's reader, the engine's workers
  // and its report's writer each meet the limit in turn.
  for (const int allowed : {0, 1, 2, 3, 5}) {
    SCOPED_TRACE(allowed);
    scratch_dir work;
    work.write("t.csv", table);
    const std::string refusals = work.path() + ".refused";
    std::remove(refusals.c_str());
    // The preload library comes before the sanitizer runtime; that is fine
    // here, as it only passes calls on.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options =
        (asan != nullptr ? std::string{asan} + ":" : "") +
        "verify_asan_link_order=0";
    const run_result r = run_gmdh(
        work, {"fit", "t.csv", "--dir", "run", "--threads", "7"},
        {"LD_PRELOAD=" + failing_threads, "ASAN_OPTIONS=" + asan_options,
         "FAILING_THREADS_AFTER=" + std::to_string(allowed),
         "FAILING_THREADS_REPORT=" + refusals});
    // The limit was met: some start was refused.
    EXPECT_NE(testing_support::read_file(refusals), "");
    std::remove(refusals.c_str());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, reference.err);
    EXPECT_TRUE(r.out == reference.out) << "standard output differs";
    const run_files got = files_of(work.path() + "/run");
    EXPECT_TRUE(got == files) << "these differ:" << differences(got, files);
  }
}

// Under limits on the address space from small to ample, a fit on seven
// threads and one on one: each runs, or ends with status 1 saying that
// memory ran out, with nothing written.  Where one thread fits and seven do
// not, the message names the threads and --threads; one thread's never
// names --threads, which would not help it.
TEST(threads, memory_run_out_on_several_names_them_and_writes_nothing) {
#ifdef UNDER_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space";
#endif
  const std::string table = table_of(20000, 10);
  int fewer_fit = 0;  // limits where one thread fits and seven do not
  for (rlim_t mb = 16; mb <= 320; mb += 16) {
    SCOPED_TRACE(testing::Message() << mb << " MB");
    run_result seven;
    for (const char* threads : {"7", "1"}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      scratch_dir work;
      work.write("t.csv", table);
      const run_result r =
          run_gmdh(work, {"fit", "t.csv", "--dir", "run", "--threads", threads},
                   {}, mb << 20);
      if (r.status == 0) {
        EXPECT_TRUE(work.exists("run/model.json"));
      } else {
        ASSERT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("not enough memory"), std::string::npos) << r.err;
        EXPECT_FALSE(anything_but_the_table(work.path()));
      }
      if (std::string{threads} == "7") {
        seven = r;
        continue;
      }
      EXPECT_EQ(r.err.find("--threads"), std::string::npos) << r.err;
      if (r.status == 0 && seven.status == 1) {
        ++fewer_fit;
        EXPECT_NE(seven.err.find("7 threads at work, each with memory of its "
                                 "own: a smaller --threads N needs less"),
                  std::string::npos)
            << seven.err;
      }
    }
  }
  EXPECT_GT(fewer_fit, 0);
}

}  // namespace
