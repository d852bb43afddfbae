// What a new user hit, through the real programs: --version of every
// program (and nothing else of theirs changed by an argument), the output
// column as fit's second word, column names with blanks around them, and
// --dir making the run directory's missing parents through real
// directories only.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using testing_support::run_in;
using testing_support::scratch_dir;
namespace fs = std::filesystem;

const std::string gmdh = GMDH_PATH;

// Every entry under the directory, as paths relative to it.
std::vector<std::string> tree(const scratch_dir& d) {
  std::vector<std::string> v;
  for (const auto& e : fs::recursive_directory_iterator{d.path()})
    v.push_back(fs::relative(e.path(), d.path()).string());
  std::sort(v.begin(), v.end());
  return v;
}

// The output first, as R writes a data frame whose response came first.
std::string response_first_table() {
  std::ostringstream s;
  s << "y,a,b,c\n";
  for (int p = 1; p <= 20; ++p)
    s << 3 + 0.25 * p + (p % 3) << "," << p % 7 + 0.5 * p << ","
      << (p * 37) % 11 << "," << (1LL * p * p) % 13 + 1 << "\n";
  return s.str();
}

TEST(version, every_program_says_the_version_from_cmake_and_does_nothing) {
  struct program {
    std::string name, path;
  };
  std::vector<program> programs = {{"gmdh", GMDH_PATH},
                                   {"kerun2", KERUN2_PATH},
                                   {"deckbuild", DECKBUILD_PATH}};
#ifdef TOVRIN_PATH
  programs.push_back({"tovrin", TOVRIN_PATH});
#endif
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    scratch_dir work;
    const auto r = run_in(work, p.path, {"--version"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, p.name + " " + PACKAGE_VERSION_EXPECTED + "\n");
    EXPECT_EQ(r.err, "");
    // Neither a deck, a report nor a batch file is written.
    EXPECT_EQ(tree(work), std::vector<std::string>{});
  }
}

// The engine and the deck builder take no arguments: any other than
// --version first leaves their run as it is without one.
TEST(version, other_arguments_leave_the_engine_and_the_deck_builder_alone) {
  for (const std::string& program :
       {std::string{KERUN2_PATH}, std::string{DECKBUILD_PATH}}) {
    SCOPED_TRACE(program);
    scratch_dir plain;
    const auto alone = run_in(plain, program);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"},
          {"-v"},
          {"--versions"},
          {"x", "--version"}}) {
      SCOPED_TRACE(args.back());
      scratch_dir work;
      const auto r = run_in(work, program, args);
      EXPECT_EQ(r.status, alone.status);
      EXPECT_EQ(r.out, alone.out);
      EXPECT_EQ(r.err, alone.err);
      EXPECT_EQ(tree(work), tree(plain));
    }
  }
}

TEST(fit_columns, output_as_second_word_and_names_with_blanks_around_them) {
  const struct {
    std::vector<std::string> args;
    std::string said;  // the summary's line of columns
  } cases[] = {
      {{"y"}, "Output: y; arguments: a, b, c\n"},
      {{"y", "--output", "y"}, "Output: y; arguments: a, b, c\n"},
      {{"--output", " y "}, "Output: y; arguments: a, b, c\n"},
      {{"y", "--arguments", "c, a"}, "Output: y; arguments: c, a\n"},
      {{"y", "--arguments", " b ,\tc"}, "Output: y; arguments: b, c\n"},
      {{"--arguments", "y,  a"}, "Output: c; arguments: y, a\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said + c.args.back());
    scratch_dir work;
    work.write("t.csv", response_first_table());
    std::vector<std::string> args{"fit", "t.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_in(work, gmdh, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n" + c.said), std::string::npos) << r.out;
  }
}

TEST(fit_columns, two_different_outputs_are_refused_and_nothing_is_made) {
  scratch_dir work;
  work.write("t.csv", response_first_table());
  const auto r = run_in(work, gmdh, {"fit", "t.csv", "y", "--output", "c"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "gmdh: the output is given twice: \"y\" (after the table) and "
            "--output \"c\"; give one of them\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(tree(work), std::vector<std::string>{"t.csv"});
}

TEST(fit_dir, missing_parents_are_made) {
  scratch_dir work;
  work.write("t.csv", response_first_table());
  const auto r =
      run_in(work, gmdh, {"fit", "t.csv", "--dir", "runs/2027/first"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(work.exists("runs/2027/first/model.json"));
  EXPECT_NE(r.out.find("Files written in runs/2027/first/:"), std::string::npos)
      << r.out;
}

// A link among the names is refused before anything is made, and parents
// made for a run that then fails go again.
TEST(fit_dir, a_link_among_the_parents_is_refused_with_nothing_made) {
  scratch_dir work;
  work.write("t.csv", response_first_table());
  const fs::path root{work.path()};
  fs::create_directory(root / "real");
  fs::create_directory_symlink("real", root / "link");
  fs::create_directory_symlink("..", root / "real" / "up");
  const auto before = tree(work);
  const struct {
    std::string dir, err;
  } cases[] = {
      {"link/new/run",
       "gmdh: link: a symbolic link; the run directory's parents are made "
       "only in real directories (give the directory itself)\n"},
      {"real/up/new/run",
       "gmdh: real/up: a symbolic link; the run directory's parents are "
       "made only in real directories (give the directory itself)\n"},
      {"fresh/deeper/..",
       "gmdh: fresh/deeper/..: not a name for a run directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    const auto r = run_in(work, gmdh, {"fit", "t.csv", "--dir", c.dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tree(work), before);
  }
}

// run_cli prepares what each command's `needs` says before the command
// runs: the run's model for equation, predict and export (a run without one
// is said the same way by each, status 2), the run directory for report
// (a run without a model has its page), nothing of a run for fit; what a
// command refuses before the run is read comes first.
TEST(command_needs, the_run_or_its_model_is_prepared_for_each_command) {
  scratch_dir work;
  std::string constant = "a,b,y\n";
  for (int p = 1; p <= 10; ++p)
    constant += std::to_string(p) + "," + std::to_string(p * p % 7) + ",5\n";
  work.write("c.csv", constant);
  ASSERT_EQ(run_in(work, gmdh, {"fit", "c.csv", "--dir", "run"}).status, 2);
  const std::string no_model = "gmdh: run: the run holds no model to ";
  const std::string cause = ": the output variable is constant\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;  // all of it, or (ending in "...") its start
  } cases[] = {
      {{"equation", "run"}, 2, no_model + "show" + cause},
      {{"predict", "run", "c.csv"}, 2, no_model + "predict with" + cause},
      {{"export", "run", "--to", "python"}, 2, no_model + "export" + cause},
      {{"report", "run"}, 0, ""},
      {{"equation", "nope"}, 1, "gmdh: nope: no such run directory\n"},
      {{"predict", "nope", "c.csv"}, 1, "gmdh: nope: no such run directory\n"},
      {{"export", "nope", "--to", "python"},
       1,
       "gmdh: nope: no such run directory\n"},
      {{"report", "nope"}, 1, "gmdh: nope: no such run directory\n"},
      {{"export", "nope", "--to", "bogus"},
       1,
       "gmdh: --to bogus: give one of ..."},
      {{"fit", "c.csv", "--from-records"},
       1,
       "The following argument was not expected: --from-records..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const auto r = run_in(work, gmdh, c.args);
    EXPECT_EQ(r.status, c.status);
    const std::string dots = "...";
    if (c.err.size() > 3 && c.err.compare(c.err.size() - 3, 3, dots) == 0)
      EXPECT_EQ(r.err.substr(0, c.err.size() - 3),
                c.err.substr(0, c.err.size() - 3));
    else
      EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(work.exists("run/report.html"));
}

}  // namespace
