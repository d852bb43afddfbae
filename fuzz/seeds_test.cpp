// Every file of every fuzz target's corpus (fuzz/corpus/<target>/) is
// accepted by the reader the target feeds it to, so that fuzzing starts
// past that reader's first checks, or is one of the target's deliberate
// refusals, listed here by name with the reason.  A seed the reader
// refuses unlisted fails, and so does a listed one it accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "run_program.h"

#ifdef SEEDS_TABLE
#include "table.h"
#endif
#ifdef SEEDS_MODEL
#include "model.h"
#include "points_input.h"
#include "report_ftn6.h"
#endif
#ifdef SEEDS_ENGINE
#include "build_deck.h"
#include "engine_entry.h"
#include "engine_error.h"
#include "line_description.h"
#endif
#ifdef SEEDS_TOVRIN
#include "tag_check.h"
#endif

namespace {

namespace fs = std::filesystem;

std::string bytes_of(const fs::path& p) {
  std::ifstream in{p, std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, {}};
}

// The refusals listed for `target` in fuzz/refused/<target>: a name a line,
// each with the refusal's cause after a '#' (lines of a '#' alone are
// comments); none when there is no list.
std::set<std::string> listed_refusals(const std::string& target) {
  std::set<std::string> names;
  std::ifstream in{fs::path{REFUSED_ROOT} / target};
  for (std::string line; std::getline(in, line);) {
    const std::string name = line.substr(0, line.find_first_of(" #"));
    if (!name.empty()) names.insert(name);
  }
  return names;
}

// The corpus of `target`: the names of its files the reader refuses must be
// those listed (in `refusals` or in the target's list), and every other one
// accepted.
void check_corpus(const std::string& target,
                  const std::function<bool(const std::string&)>& accepted,
                  std::set<std::string> refusals) {
  refusals.merge(listed_refusals(target));
  const fs::path dir = fs::path{CORPUS_ROOT} / target;
  std::set<std::string> seen;
  for (const auto& entry : fs::directory_iterator{dir}) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    seen.insert(name);
    const bool refused_here = refusals.count(name) != 0;
    EXPECT_EQ(accepted(bytes_of(entry.path())), !refused_here)
        << target << "/" << name
        << (refused_here ? ": listed as refused, but accepted"
                         : ": refused, and not listed as a refusal");
  }
  EXPECT_FALSE(seen.empty()) << target;
  for (const std::string& name : refusals)
    EXPECT_EQ(seen.count(name), 1u) << target << "/" << name << ": listed, "
                                    << "but no such seed";
}

}  // namespace

#ifdef SEEDS_TABLE
// The table as detected (the target reads it three ways; the first is the
// one a user's table meets).
TEST(fuzz_seeds, table_files_are_tables) {
  check_corpus(
      "table",
      [](const std::string& b) {
        try {
          gmdh::parse_table(b, "seed.csv");
          return true;
        } catch (const gmdh::input_error&) {
          return false;
        }
      },
      {
          // Seeds of a fault each.
          "unterminated-quote.csv",
          "ragged-and-empty-middle.csv",  // an empty row between data rows
          "tab-then-comma",      // the header row has no column names (and
          "tab-then-semicolon",  // with --sep tab, one column)
      });
}
#endif

#ifdef SEEDS_MODEL
TEST(fuzz_seeds, model_json_files_are_models) {
  check_corpus("model_json",
               [](const std::string& b) {
                 try {
                   gmdh::parse_model_json(b, "model.json");
                   return true;
                 } catch (const gmdh::input_error&) {
                   return false;
                 }
               },
               {});
}

// A points file alone read by itself; model.json, ftn2 and points.npy read
// as a model.
TEST(fuzz_seeds, points_files_are_points_files_or_models) {
  check_corpus("points",
               [](const std::string& b) {
                 try {
                   const points_input::parts p = points_input::split(b);
                   if (p.points_only)
                     gmdh::points_view{p.points, "points.npy"};
                   else
                     points_input::read_model(p);
                   return true;
                 } catch (const gmdh::input_error&) {
                   return false;
                 }
               },
               {});
}

// ftn6 reads any text: a seed is a report when its parameter report is
// found.
TEST(fuzz_seeds, ftn6_files_are_reports) {
  check_corpus("ftn6",
               [](const std::string& b) {
                 const gmdh::ftn6_content f = gmdh::read_ftn6(b);
                 return f.n != 0 && f.m != 0;
               },
               {});
}
#endif

#ifdef SEEDS_ENGINE
// The deck run by the engine in memory: a model or none, not a fatal error.
TEST(fuzz_seeds, engine_files_are_decks) {
  check_corpus("engine",
               [](const std::string& b) {
                 std::string ftn6, ftn3;
                 try {
                   kerun2::run_deck_bytes(b, ftn6, ftn3);
                   return true;
                 } catch (const kerun2::fatal_error&) {
                   return false;
                 }
               },
               {});
}

// The column files cut at each 0x1E, as the target writes them, built into
// a deck to the normal end.
TEST(fuzz_seeds, deckbuild_files_build_decks) {
  testing_support::scratch_dir dir;
  const char* names[] = {"KVN.csV", "KVY.csV", "kv01.csv", "kv02.csv",
                         "kv03.csv"};
  check_corpus(
      "deckbuild",
      [&](const std::string& b) {
        for (const char* name : names) fs::remove(dir.path() + "/" + name);
        fs::remove(dir.path() + "/ftn2");
        std::string_view input{b};
        for (const char* name : names) {
          const std::size_t cut = input.find('\x1e');
          dir.write(name, std::string{input.substr(0, cut)});
          if (cut == std::string_view::npos) break;
          input.remove_prefix(cut + 1);
        }
        return deckbuild::build_deck_in(dir.path()).status ==
               deckbuild::exit_normal;
      },
      {
          "seed-hostile",           // control bytes and a missing KVY.csV
          "seed-short-parameters",  // KVN.csV of 5 lines where 6 are read
      });
}

TEST(fuzz_seeds, line_description_files_are_descriptions) {
  check_corpus(
      "line_description",
      [](const std::string& b) {
        try {
          const kerun2::line_description d{b};
          return true;
        } catch (const std::invalid_argument&) {
          return false;
        }
      },
      {
          "slow-nested-repeats",  // repeats of more than 100,000 items a pass
      });
}
#endif

#ifdef SEEDS_TOVRIN
// A tag (first byte's high bit clear) is accepted by the tag check; keys
// typed into the line editor (high bit set) are read whatever they are.
TEST(fuzz_seeds, tovrin_files_are_tags_or_keys) {
  check_corpus("tovrin",
               [](const std::string& b) {
                 if (b.empty()) return false;
                 if ((static_cast<unsigned char>(b[0]) & 0x80) != 0)
                   return true;
                 return tovrin::check_tag(std::string_view{b}.substr(1)) ==
                        tovrin::tag_verdict::accepted;
               },
               {
                   // Tags the check refuses, a rule each.
                   "tag_9_chars",        // more than 8 characters
                   "tag_ampersand",      // a character the rules list
                   "tag_nul",            // a control byte
                   "tag_tovrin",         // the prefix "tovrin"
                   "tag_tovrin_prefix",  // the same, longer
               });
}
#endif
