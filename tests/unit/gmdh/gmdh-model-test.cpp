// model.json: read back exactly, and damaged files refused with a message
// (never a crash) or read exactly as they stand, each as the damage says it
// must be; an original run's records the same.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine_entry.h"
#include "equations.h"
#include "model.h"
#include "run_files.h"
#include "run_program.h"
#include "table.h"

namespace {

// A small seeded generator, so that the damaged files are the same everywhere.
struct seeded_numbers {
  std::uint64_t state;
  std::size_t operator()() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(state >> 33);
  }
};

using testing_support::run_in;
using testing_support::scratch_dir;

const std::string gmdh = GMDH_PATH;

// The points.npy and ftn2 of the run fitted last.
gmdh::model_companions fitted_files;

std::string fitted_model_json(int terms, const std::string& design) {
  scratch_dir work;
  std::string t = "temp,time,feed,y\n";
  for (int p = 1; p <= 24; ++p)
    t += std::to_string(150 + (p * 37) % 60) + "," +
         std::to_string(30 + (p * 53) % 90) + "," +
         std::to_string((p * 7) % 11) + ".5," +
         std::to_string(20 + p % 5 + (p * p) % 9) + ".25\n";
  work.write("t.csv", t);
  const auto r = run_in(
      work, gmdh,
      {"fit", "t.csv", "--terms", std::to_string(terms), "--design", design});
  EXPECT_EQ(r.status, 0) << r.err;
  fitted_files = testing_support::dir_companions(work.path() + "/t");
  return work.read("t/model.json");
}

// Everything a later command does with a model.
void use(const gmdh::model& m) {
  (void)gmdh::sample_errors(m);
  (void)gmdh::user_outputs(m);
  for (const auto& e : gmdh::model_equations(m, true))
    (void)gmdh::equation_text(m, e);
  if (m.run.l == 3 && m.run.kept_rows > 0)
    (void)gmdh::composed_text(m, gmdh::composed_linear(m));
  if (m.run.kept_rows > 0 && m.run.model_variable > 0) {
    std::vector<double> args(static_cast<std::size_t>(m.run.kept_mp1 - 1), 1.0);
    (void)gmdh::evaluate_equations(m, args);
    std::vector<double> point(static_cast<std::size_t>(m.run.deck_mp1), 1.0);
    (void)kerun2::model_output(m.run, point);
  }
}

// What a damaged model.json that is still read may differ in from the good
// one: the value of a number (an integer staying an integer) or of a free
// text (a name, the title, the table's file).  Every key stays, with its type
// and, for an array, its length; the texts that name one of a few values stay
// as they were.  Returns the first other difference, "" for none.
std::string changed_beyond_values(const nlohmann::json& good,
                                  const nlohmann::json& bad,
                                  const std::string& path = "") {
  using t = nlohmann::json::value_t;
  const bool int_good = good.is_number_integer(),
             int_bad = bad.is_number_integer();
  if (good.is_number() && bad.is_number()) {
    return int_good && !int_bad ? path + ": an integer became a fraction" : "";
  }
  if (good.type() != bad.type()) return path + ": another type";
  if (good.type() == t::string) {
    for (const char* fixed : {"format", "status", "stop", "sample"})
      if ((path == std::string{"/"} + fixed ||
           path.rfind(std::string{"/"} + fixed + "/", 0) == 0) &&
          good != bad)
        return path + ": " + bad.dump();
    return "";
  }
  if (good.is_object()) {
    if (good.size() != bad.size()) return path + ": keys added or removed";
    for (auto it = good.begin(); it != good.end(); ++it) {
      if (!bad.contains(it.key())) return path + "/" + it.key() + ": missing";
      const std::string d = changed_beyond_values(it.value(), bad[it.key()],
                                                  path + "/" + it.key());
      if (!d.empty()) return d;
    }
    return "";
  }
  if (good.is_array()) {
    if (good.size() != bad.size()) return path + ": another length";
    for (std::size_t k = 0; k < good.size(); ++k) {
      const std::string d = changed_beyond_values(
          good[k], bad[k], path + "/" + std::to_string(k));
      if (!d.empty()) return d;
    }
    return "";
  }
  return good == bad ? "" : path + ": " + bad.dump();  // true, false, null
}

// Damaged files, each with the outcome it must have, judged by the damaged
// text itself: not JSON, refused by the JSON reader; JSON of another form
// (a key lost or added, a value of another type, an integer made a
// fraction, an array of another length, a fixed word changed), refused by
// the model's checks; the same JSON as the good file (blanks or a number's
// form changed), read as the good model.  Only the values changed: read
// exactly as they stand (the model writes back to the damaged JSON), or
// refused by the model's checks (the values' domains and agreement are
// tested one by one in the other tests).
TEST(model_json, damaged_files_are_refused_or_read_as_they_must) {
  for (const auto& [terms, design] : {std::pair{3, "0"}, std::pair{6, "1"}}) {
    const std::string good = fitted_model_json(terms, design);
    ASSERT_FALSE(good.empty());
    const nlohmann::json good_tree = nlohmann::json::parse(good);
    const gmdh::model good_model =
        gmdh::parse_model_json(good, "model.json", fitted_files);
    use(good_model);
    seeded_numbers next{12345};
    int not_json = 0, other_form = 0, same = 0, values = 0;
    for (int trial = 0; trial < 3000; ++trial) {
      SCOPED_TRACE("trial " + std::to_string(trial));
      std::string bad = good;
      const int kind = trial % 4;
      const std::size_t at = next() % bad.size();
      if (kind == 0) {
        bad.resize(at);
      } else if (kind == 1) {
        bad[at] = "0123456789-.,[]{}\"e"[next() % 19];
      } else if (kind == 2) {
        // A number somewhere made large, negative or fractional.
        const std::size_t d = bad.find_first_of("0123456789", at);
        if (d == std::string::npos) continue;
        bad.insert(
            d, (const char*[]){"-", "99999", "0.5", "1e300", "-1"}[next() % 5]);
      } else {
        bad.erase(at, std::min<std::size_t>(bad.size() - at, 1 + next() % 40));
      }
      std::string refused;
      std::optional<gmdh::model> read;
      try {
        read = gmdh::parse_model_json(bad, "model.json", fitted_files);
        use(*read);
      } catch (const gmdh::input_error& e) {
        refused = e.what();
      }
      const std::string parser = "model.json: not a model file: [json.";
      if (!nlohmann::json::accept(bad)) {
        ++not_json;
        EXPECT_EQ(refused.rfind(parser, 0), 0u) << refused;
        continue;
      }
      const nlohmann::json tree = nlohmann::json::parse(bad);
      if (tree.dump() == good_tree.dump()) {
        ++same;
        ASSERT_TRUE(read) << refused;
        EXPECT_EQ(gmdh::model_json(*read), gmdh::model_json(good_model));
        continue;
      }
      if (const std::string d = changed_beyond_values(good_tree, tree);
          !d.empty()) {
        ++other_form;
        EXPECT_FALSE(read) << "read, with " << d;
        EXPECT_EQ(refused.rfind("model.json: ", 0), 0u) << refused;
        EXPECT_NE(refused.rfind(parser, 0), 0u) << refused;
        continue;
      }
      ++values;
      if (read) {
        // The errors are worked out again from the model, not read.
        auto back = nlohmann::json::parse(gmdh::model_json(*read));
        auto want = tree;
        back.erase("errors");
        want.erase("errors");
        EXPECT_EQ(back, want);  // an integer reads as the same real
      } else {
        EXPECT_EQ(refused.rfind("model.json: ", 0), 0u) << refused;
        EXPECT_NE(refused.rfind(parser, 0), 0u) << refused;
      }
    }
    // Every kind of damage was made.
    EXPECT_GT(not_json, 0);
    EXPECT_GT(other_form, 0);
    EXPECT_GT(same, 0);
    EXPECT_GT(values, 0);
  }
}

// A run without a model (constant output) holds no model values: a
// model.json that claims some is refused, not read into a model whose
// sample errors index samples that are not there.
TEST(model_json, a_run_without_a_model_claims_no_model_values) {
  scratch_dir work;
  std::string t = "a,b,y\n";
  for (int p = 1; p <= 10; ++p)
    t += std::to_string(p) + "," + std::to_string(p * p % 7) + ",5\n";
  work.write("t.csv", t);
  ASSERT_EQ(run_in(work, gmdh, {"fit", "t.csv"}).status, 2);
  const std::string good = work.read("t/model.json");
  fitted_files = testing_support::dir_companions(work.path() + "/t");
  use(gmdh::parse_model_json(good, "model.json", fitted_files));
  const auto j = nlohmann::json::parse(good);
  const struct {
    const char* pointer;
    nlohmann::json value;
  } cases[] = {{"/points/blocks/model_values", 1},
               {"/points/blocks/model_values", 10},
               {"/model_variable", 1}};
  for (const auto& c : cases) {
    auto bad = j;
    bad[nlohmann::json::json_pointer{c.pointer}] = c.value;
    try {
      use(gmdh::parse_model_json(bad.dump(), "model.json", fitted_files));
      ADD_FAILURE() << c.pointer << " = " << c.value.dump() << " was read";
    } catch (const gmdh::input_error& e) {
      EXPECT_EQ(std::string{e.what()}.rfind("model.json: ", 0), 0u) << e.what();
    }
  }
}

// A value of the wrong type is named by its key.
TEST(model_json, a_value_of_the_wrong_type_is_named) {
  const auto j = nlohmann::json::parse(fitted_model_json(3, "0"));
  const struct {
    std::vector<std::string> path;
    nlohmann::json value;
    std::string message;
  } cases[] = {
      {{"kept_rows"},
       "two",
       "model.json: \"kept_rows\": an integer was expected"},
      {{"model_variable"},
       1e300,
       "model.json: \"model_variable\": an integer was expected"},
      {{"counts", "na"}, 1.5, "model.json: \"na\": an integer was expected"},
      {{"points", "bytes"},
       "x",
       "model.json: \"bytes\": a whole number was expected"},
      {{"points", "blocks", "point_order"},
       4294967296LL,
       "model.json: \"point_order\": an integer out of range"},
  };
  for (const auto& c : cases) {
    auto bad = j;
    nlohmann::json* at = &bad;
    for (const auto& k : c.path) at = &(*at)[k];
    ASSERT_FALSE(at->is_null()) << c.path.back();
    *at = c.value;
    try {
      gmdh::parse_model_json(bad.dump(), "model.json", fitted_files);
      ADD_FAILURE() << c.path.back() << " was read";
    } catch (const gmdh::input_error& e) {
      EXPECT_EQ(std::string{e.what()}, c.message);
    }
  }
}

// Every key of a model.json (and the first element of every array), each
// given a value of every JSON type it cannot have: refused, naming the key.
// An integer where a fraction is written, and null for a number (the
// writer's form of a value that is not finite), are the types the key can
// have; so is another text, except for the keys whose texts name one of a
// few values.
struct key_place {
  std::string pointer;  // JSON pointer
  std::string key;      // the key named in a message
};

void every_place(const nlohmann::json& j, const std::string& pointer,
                 const std::string& key, std::vector<key_place>& out) {
  if (!pointer.empty()) out.push_back({pointer, key});
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it)
      every_place(it.value(), pointer + "/" + it.key(), it.key(), out);
  } else if (j.is_array() && !j.empty()) {
    every_place(j[0], pointer + "/0", key, out);
  }
}

bool a_type_it_can_have(const nlohmann::json& good, const nlohmann::json& v,
                        const std::string& key) {
  if (good.is_number_float()) return v.is_number() || v.is_null();
  if (good.is_number_integer()) return v.is_number_integer();
  if (good.is_string()) {
    for (const char* fixed : {"format", "status", "stop", "sample"})
      if (key == fixed) return false;
    return v.is_string();
  }
  return good.type() == v.type();
}

std::string refusal(const nlohmann::json& bad) {
  try {
    use(gmdh::parse_model_json(bad.dump(), "model.json", fitted_files));
  } catch (const gmdh::input_error& e) {
    return e.what();
  }
  return "";
}

TEST(model_json, every_key_of_a_wrong_type_is_refused_by_name) {
  for (const auto& [terms, design] : {std::pair{3, "0"}, std::pair{6, "1"}}) {
    const auto good = nlohmann::json::parse(fitted_model_json(terms, design));
    std::vector<key_place> places;
    every_place(good, "", "", places);
    ASSERT_GT(places.size(), 60u);
    const nlohmann::json values[] = {nullptr,
                                     false,
                                     7,
                                     0.5,
                                     "gmdh",
                                     nlohmann::json::array(),
                                     nlohmann::json::object()};
    int tried = 0;
    for (const auto& p : places) {
      const nlohmann::json::json_pointer at{p.pointer};
      for (const auto& v : values) {
        if (a_type_it_can_have(good[at], v, p.key)) continue;
        auto bad = good;
        bad[at] = v;
        const std::string want = p.key == "format"
                                     ? "model.json: not a gmdh model file"
                                     : "model.json: \"" + p.key + "\"";
        EXPECT_EQ(refusal(bad).rfind(want, 0), 0u)
            << p.pointer << " = " << v.dump() << ": " << refusal(bad);
        ++tried;
      }
    }
    EXPECT_GT(tried, 300);
  }
}

// Bytes after the text, or a NUL inside it, are refused, not read as the
// text before them.
TEST(model_json, trailing_or_embedded_nul_bytes_are_refused) {
  const std::string good = fitted_model_json(3, "0");
  const std::size_t mid = good.find("\"version\"");
  const struct {
    std::string bytes;
    std::string want;
  } cases[] = {
      {good + std::string(4096, '\0'),
       "model.json: not a model file: a NUL byte at offset " +
           std::to_string(good.size())},
      {good.substr(0, mid) + '\0' + good.substr(mid),
       "model.json: not a model file: a NUL byte at offset " +
           std::to_string(mid)},
  };
  for (const auto& c : cases) {
    try {
      use(gmdh::parse_model_json(c.bytes, "model.json", fitted_files));
      ADD_FAILURE() << "read: " << c.want;
    } catch (const gmdh::input_error& e) {
      EXPECT_EQ(std::string{e.what()}, c.want);
    }
  }
}

TEST(model_json, a_wrong_format_or_a_missing_key_is_refused) {
  const auto good = nlohmann::json::parse(fitted_model_json(3, "0"));
  for (const char* format : {"gmdh-model ", "GMDH-MODEL", "", "gmdh-modem"}) {
    auto bad = good;
    bad["format"] = format;
    EXPECT_EQ(refusal(bad), "model.json: not a gmdh model file") << format;
  }
  std::vector<key_place> places;
  every_place(good, "", "", places);
  for (const auto& p : places) {
    const nlohmann::json::json_pointer at{p.pointer};
    if (at.parent_pointer().empty() ? false
                                    : good[at.parent_pointer()].is_array())
      continue;
    auto bad = good;
    bad[at.parent_pointer()].erase(p.key);
    const std::string want = p.key == "format"
                                 ? "model.json: not a gmdh model file"
                                 : "model.json: no \"" + p.key + "\"";
    EXPECT_EQ(refusal(bad), want) << p.pointer;
  }
}

// A value outside what the rest of the file allows, one check each: refused
// naming the key (the values the other checks take are in gmdh_safety_test).
TEST(model_json, values_the_rest_of_the_file_rules_out_are_refused) {
  const auto good = nlohmann::json::parse(fitted_model_json(3, "0"));
  // Three arguments and the output, kept; 24 points, 12 training and 8
  // checking; three selection rows.
  ASSERT_EQ(good["counts"]["kept_mp1"], 4);
  ASSERT_EQ(good["counts"]["n"], 24);
  ASSERT_EQ(good["counts"]["na"], 12);
  ASSERT_EQ(good["counts"]["nb"], 8);
  ASSERT_EQ(good["rows"].size(), 3u);
  ASSERT_EQ(good["errors"]["training"]["points"], 12);
  const struct {
    std::function<void(nlohmann::json&)> edit;
    std::string message;
  } cases[] = {
      {[](auto& j) { j["counts"]["kept_mp1"] = 5; },
       "\"kept_mp1\": 5 is not within 0..4"},
      {[](auto& j) { j["counts"]["na"] = 25; },
       "\"na\": 25 is not within 0..24"},
      {[](auto& j) { j["counts"]["nb"] = 13; },
       "\"nb\": 13 is not within 0..12"},
      {[](auto& j) { j["deck_columns"][0]["kept_index"] = 5; },
       "\"kept_index\": 5 is not within 0..4"},
      {[](auto& j) { j["stop_best_var"] = 4; },
       "\"stop_best_var\": 4 is not within 0..3"},
      {[](auto& j) { j["best_var"] = -1; },
       "\"best_var\": -1 is not within 0..3"},
      {[](auto& j) { j["kept_rows"] = 4; },
       "\"kept_rows\": 4 is not within 0..3"},
      {[](auto& j) { j["rows"][1]["row"] = 3; },
       "\"row\": disagrees with the rest of the file"},
      {[](auto& j) { j["rows"][0]["variables"][1]["variable"] = 1; },
       "\"variable\": disagrees with the rest of the file"},
      {[](auto& j) { j["errors"]["training"]["points"] = 11; },
       "\"points\": disagrees with the rest of the file"},
      {[](auto& j) { j["table"]["seed"] = -1; },
       "\"seed\": a whole number was expected"},
      {[](auto& j) { std::swap(j["kept_columns"][1], j["kept_columns"][2]); },
       "inconsistent model: kept_columns"},
  };
  for (const auto& c : cases) {
    auto bad = good;
    c.edit(bad);
    EXPECT_EQ(refusal(bad), "model.json: " + c.message);
  }
}

// The format's version is 3, and 2 is still read: any other is refused, by
// its number, and one that is no integer by its key.
TEST(model_json, only_the_versions_in_force_are_read) {
  const auto good = nlohmann::json::parse(fitted_model_json(3, "0"));
  ASSERT_EQ(good["version"], 3);
  use(gmdh::parse_model_json(good.dump(), "model.json", fitted_files));
  const struct {
    nlohmann::json version;
    std::string message;
  } cases[] = {
      {1,
       "model.json: model format version 1, this gmdh reads versions 2 to 3"},
      {4,
       "model.json: model format version 4, this gmdh reads versions 2 to 3"},
      {0,
       "model.json: model format version 0, this gmdh reads versions 2 to 3"},
      {-2,
       "model.json: model format version -2, this gmdh reads versions 2 to 3"},
      {"3", "model.json: \"version\": an integer was expected"},
      {3.0, "model.json: \"version\": an integer was expected"},
  };
  for (const auto& c : cases) {
    auto bad = good;
    bad["version"] = c.version;
    EXPECT_EQ(refusal(bad), c.message) << c.version.dump();
  }
}

// Arrays and objects nested 64 levels deep (the model's own object the
// first) are read; one level more is refused, by the quick reader (plain
// text) and by the general one (an escape in the text, which the quick one
// leaves to it).
TEST(model_json, nesting_is_read_to_64_levels) {
  const std::string good = fitted_model_json(3, "0");
  ASSERT_EQ(good.front(), '{');
  const struct {
    std::size_t levels;  // the model's object and the arrays in it
    const char* innermost;
    bool read;
  } cases[] = {{64, "0", true},           {65, "0", false},
               {64, "\"\\u0041\"", true}, {65, "\"\\u0041\"", false},
               {64, "{}", true},          {65, "{}", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.levels) + " " + c.innermost);
    const std::size_t arrays =
        c.levels - 1 - (std::string{c.innermost} == "{}" ? 1 : 0);
    const std::string text = "{\"deep\":" + std::string(arrays, '[') +
                             c.innermost + std::string(arrays, ']') + "," +
                             good.substr(1);
    try {
      use(gmdh::parse_model_json(text, "model.json", fitted_files));
      EXPECT_TRUE(c.read);
    } catch (const gmdh::input_error& e) {
      EXPECT_FALSE(c.read);
      EXPECT_EQ(std::string{e.what()},
                "model.json: nested more than 64 levels deep");
    }
  }
}

// ftn3 as the format has it, read independently of gmdh: the range records
// of the `kept` variables ("%2d" variable, two 13-character numbers,
// maximum above minimum), then the model records ("%2d%2d%2d" row,
// variable and partner, row and variable 1..kept-1, partner 0..kept-1, then
// six 12-character coefficients, any that is not a number read as 0),
// at least one; blank lines among the model records are skipped.  The
// coefficients of each record, or nothing when the file is not such.
struct ftn3_record {
  int row, variable, partner;
  double a[6];
};
std::optional<std::vector<ftn3_record>> ftn3_records(const std::string& text,
                                                     int kept) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(at, end - at);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
    at = end + 1;
  }
  // A field's number: its characters without blanks, all of one finite
  // number.
  const auto number = [](const std::string& line, std::size_t from,
                         std::size_t width, double& v) {
    if (from >= line.size()) return false;
    std::string t;
    for (const char c : line.substr(from, width))
      if (c != ' ') t += c;
    if (t.empty()) return false;
    char* end = nullptr;
    v = std::strtod(t.c_str(), &end);
    return *end == 0 && std::isfinite(v);
  };
  const auto whole = [&](const std::string& line, std::size_t from,
                         int otherwise) {
    double v;
    if (!number(line, from, 2, v) || v != std::floor(v) || std::fabs(v) > 1e6)
      return otherwise;
    return static_cast<int>(v);
  };
  std::size_t li = 0;
  for (int k = 1; k <= kept; ++k, ++li) {
    double max = 0, min = 0;
    if (li >= lines.size() || whole(lines[li], 0, -1) != k ||
        !number(lines[li], 2, 13, max) || !number(lines[li], 15, 13, min) ||
        !(max - min > 0) || !std::isfinite(max - min))
      return std::nullopt;
  }
  std::vector<ftn3_record> out;
  for (; li < lines.size(); ++li) {
    if (lines[li].empty()) continue;
    ftn3_record c{whole(lines[li], 0, -1),
                  whole(lines[li], 2, -1),
                  whole(lines[li], 4, 0),
                  {}};
    for (int k = 0; k < 6; ++k)
      if (!number(lines[li], 6 + 12 * static_cast<std::size_t>(k), 12, c.a[k]))
        c.a[k] = 0;
    if (c.row < 1 || c.row >= kept || c.variable < 1 || c.variable >= kept ||
        c.partner < 0 || c.partner >= kept)
      return std::nullopt;
    out.push_back(c);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// An original run's report and records, damaged, through --from-records:
// never a crash.  A damaged ftn3 beside the whole report is refused, naming
// ftn3, exactly when it is no longer records of the format (ftn3_records),
// and read otherwise, each record's coefficients those it holds; a damaged
// report is refused naming the run, or read.
TEST(model_from_records, damaged_reports_and_records_are_refused_or_read) {
  scratch_dir work;
  std::string t = "temp,time,feed,y\n";
  for (int p = 1; p <= 24; ++p)
    t += std::to_string(150 + (p * 37) % 60) + "," +
         std::to_string(30 + (p * 53) % 90) + "," +
         std::to_string((p * 7) % 11) + ".5," +
         std::to_string(20 + p % 5 + (p * p) % 9) + ".25\n";
  work.write("t.csv", t);
  ASSERT_EQ(run_in(work, gmdh, {"fit", "t.csv", "--terms", "4"}).status, 0);
  const std::string ftn6 = work.read("t/ftn6"), ftn3 = work.read("t/ftn3");
  std::filesystem::create_directory(work.path() + "/old");
  const int kept = 4;  // three arguments and the output
  ASSERT_TRUE(ftn3_records(ftn3, kept));
  seeded_numbers next{99};
  int refused = 0, read = 0, records_refused = 0, records_read = 0;
  for (int trial = 0; trial < 1500; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    std::string a = ftn6, b = ftn3;
    std::string& f = trial % 3 == 0 ? b : a;
    const std::size_t at = next() % f.size();
    switch (trial % 5) {
      case 0:
        f.resize(at);
        break;
      case 1:
        f[at] = " 0123456789-.E+\r\n"[next() % 17];
        break;
      case 2:
        f.erase(at, std::min<std::size_t>(f.size() - at, 1 + next() % 200));
        break;
      case 3:
        f.insert(at, "\r\n");
        break;
      default:
        f.insert(at, " 99");
        break;
    }
    work.write("old/ftn6", a);
    work.write("old/ftn3", b);
    std::vector<std::string> notes;
    std::optional<gmdh::model> m;
    std::string message;
    try {
      m = gmdh::load_run(work.path() + "/old", {true}, notes);
      use(*m);
      ++read;
    } catch (const gmdh::input_error& e) {
      message = e.what();
      EXPECT_NE(message.find("/old"), std::string::npos) << message;
      ++refused;
    }
    if (a != ftn6) continue;
    const auto records = ftn3_records(b, kept);
    if (!records) {
      ++records_refused;
      EXPECT_FALSE(m) << "damaged records read";
      EXPECT_EQ(message.rfind(work.path() + "/old/ftn3", 0), 0u) << message;
      continue;
    }
    ++records_read;
    ASSERT_TRUE(m) << message;
    for (const ftn3_record& c : *records) {
      const auto& rows = m->run.rows;
      ASSERT_LE(static_cast<std::size_t>(c.row), rows.size());
      const auto& d = rows[static_cast<std::size_t>(c.row - 1)]
                          .variables[static_cast<std::size_t>(c.variable - 1)];
      EXPECT_EQ(d.partner, c.partner);
      for (int k = 0; k < 6; ++k)
        EXPECT_EQ(d.printed[static_cast<std::size_t>(k)], c.a[k]);
    }
  }
  EXPECT_GT(refused, 100);
  EXPECT_GT(read, 100);
  EXPECT_GT(records_refused, 0);
  EXPECT_GT(records_read, 0);
}

}  // namespace
