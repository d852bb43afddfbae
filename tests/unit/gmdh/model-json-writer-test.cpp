// model.json as gmdh fit writes it, byte for byte the text of the reference
// writer (an nlohmann tree dumped, numbers by std::to_chars): for real fits
// (plain, tuned, without a model, row names, names outside ASCII) and for
// models holding what a fit rarely gives (non-finite numbers, escapes, bytes
// that are not UTF-8, empty lists, values past several buffers).  The quick
// reader of model.json reads each of them, and a table of JSON texts, to
// json::parse's own tree or gives up; it reads every plain fitted file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "json_fast.h"
#include "model.h"
#include "model_json_reference.h"
#include "run_files.h"
#include "run_program.h"

namespace {

using testing_support::reference_model_json;
using testing_support::run_in;
using testing_support::scratch_dir;

const std::string gmdh = GMDH_PATH;

// A table of m arguments and n rows: values of a few decimals, some of full
// precision, a response of three decimals.
std::string table_of(int n, int m, bool row_names, const std::string& name) {
  std::string t = row_names ? "\"\"," : "";
  for (int k = 1; k <= m; ++k) t += name + std::to_string(k) + ",";
  t += "y\n";
  char buf[64];
  for (int p = 1; p <= n; ++p) {
    if (row_names) t += "\"p" + std::to_string(p) + "\",";
    double y = 0;
    for (int k = 1; k <= m; ++k) {
      const double v = k % 3 == 0 ? std::sin(p * 0.7 + k) * 1e-3
                       : k % 3 == 1
                           ? 10 + (p * 37 + k * 11) % 89 + 0.25 * (p % 3)
                           : 20000 + (p * 53 + k) % 997 * 10.5;
      std::snprintf(buf, sizeof buf, k % 3 == 0 ? "%.17g," : "%.2f,", v);
      t += buf;
      y += (k % 3 == 1 ? v : k % 3 == 2 ? v / 1e4 : v * 1e3) * (k < 4);
    }
    std::snprintf(buf, sizeof buf, "%.3f\n", y + std::sin(p * 1.3));
    t += buf;
  }
  return t;
}

// The tree as text with the type of every node: dump() alone does not tell
// the unsigned 1 from the signed 1.
std::string typed(const nlohmann::json& j) {
  std::string s = std::to_string(static_cast<int>(j.type())) + ":";
  if (j.is_array()) {
    s += "[";
    for (const auto& e : j) s += typed(e) + ",";
    return s + "]";
  }
  if (j.is_object()) {
    s += "{";
    for (const auto& [k, v] : j.items())
      s += nlohmann::json(k).dump() + "=" + typed(v) + ",";
    return s + "}";
  }
  return s + j.dump();
}

// Where two texts first differ, with a little of each around it (trees of
// whole files are too long to show).
std::string first_difference(const std::string& a, const std::string& b) {
  const auto at = static_cast<std::size_t>(
      std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
  const std::size_t from = at < 40 ? 0 : at - 40;
  return "at " + std::to_string(at) + ": " + a.substr(from, 80) + "\n  vs " +
         b.substr(from, 80);
}

// Whether the quick reader read `text` (else it gave up); what it read is
// json::parse's tree, node by node.
bool read_as_json_parse(const std::string& text) {
  const auto fast = gmdh::parse_json_fast(text);
  if (!fast) return false;
  nlohmann::json want;
  try {
    want = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    ADD_FAILURE() << "read what json::parse refuses: " << e.what();
    return true;
  }
  for (const auto& [got, expected] :
       {std::pair{fast->dump(), want.dump()}, {typed(*fast), typed(want)}})
    EXPECT_TRUE(got == expected) << first_difference(got, expected);
  return true;
}

struct fit_case {
  const char* what;
  std::string table;
  std::vector<std::string> options;
  int status;
};

TEST(model_json_writer, fits_write_the_reference_text) {
  const std::string constant =
      "a,b,y\n1,5,2\n2,5,3\n3,5,1\n4,5,2\n5,5,7\n"
      "6,5,1\n7,5,2\n8,5,3\n";
  const std::vector<fit_case> cases = {
      {"small", table_of(12, 3, false, "x"), {}, 0},
      {"46 x 63", table_of(46, 63, false, "x"), {}, 0},
      {"row names", table_of(80, 5, true, "x"), {"--terms", "3"}, 0},
      {"names outside ASCII", table_of(60, 4, false, "темп "), {}, 0},
      {"tuned", table_of(90, 4, false, "x"), {"--tune", "--folds", "3"}, 0},
      {"options",
       table_of(70, 6, false, "x"),
       {"--list-outputs", "2", "--list-models", "2", "--criterion", "3",
        "--design", "1"},
       0},
      {"beyond the package's tables", table_of(3000, 9, false, "x"), {}, 0},
      {"no model", constant, {}, 2},
      {"combi",
       table_of(60, 4, false, "x"),
       {"--algorithm", "combi", "--basis", "quadratic"},
       0},
      {"multi with a ridge",
       table_of(50, 6, false, "x"),
       {"--algorithm", "multi", "--basis", "interactions", "--ridge", "0.25"},
       0},
      {"one argument", table_of(30, 1, false, "x"), {"--degree", "5"}, 0},
      {"the engine's ridge",
       table_of(40, 4, false, "x"),
       {"--ridge", "0.5"},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir work;
    work.write("t.csv", c.table);
    std::vector<std::string> args{"fit", "t.csv", "--threads", "2"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = run_in(work, gmdh, args);
    ASSERT_EQ(r.status, c.status) << r.err;
    const std::string file = work.read("t/model.json");
    const gmdh::model m = gmdh::parse_model_json(
        file, "model.json",
        testing_support::dir_companions(work.path() + "/t"));
    EXPECT_TRUE(file == reference_model_json(m));
    EXPECT_TRUE(gmdh::model_json(m) == file);
    // A file of plain ASCII is read by the quick reader, not handed on.
    const bool plain = std::none_of(file.begin(), file.end(), [](char c) {
      return c == '\\' || static_cast<unsigned char>(c) >= 0x80;
    });
    EXPECT_EQ(read_as_json_parse(file), plain);
  }
}

// The pieces handed on make the whole text; each but the last is a nearly
// full buffer.  Long lists of numbers are made on `threads` threads.
std::string in_pieces(const gmdh::model& m, int threads) {
  std::vector<std::size_t> sizes;
  std::string all;
  gmdh::write_model_json(
      m,
      [&](std::string_view bytes) {
        all += bytes;
        sizes.push_back(bytes.size());
      },
      threads);
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
    EXPECT_LE(sizes[i], 256u * 1024);
    EXPECT_GE(sizes[i], 255u * 1024);
  }
  return all;
}

TEST(model_json_writer, unusual_contents_write_the_reference_text) {
  scratch_dir work;
  work.write("t.csv", table_of(40, 4, true, "x"));
  // The rows of pairs' grid: the changes below are to their rows.
  ASSERT_EQ(run_in(work, gmdh,
                   {"fit", "t.csv", "--tune", "--tune-grid", "algorithm=mia"})
                .status,
            0);
  const gmdh::model fitted = gmdh::parse_model_json(
      work.read("t/model.json"), "model.json",
      testing_support::dir_companions(work.path() + "/t"));
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> odd{
      0.0,  -0.0, 1e300, -5e-324, inf,
      -inf, nan,  1e16,  1e21,    1e22,
      1e23, 0.1,  1e-05, 1e-4,    123456789012345680.0};
  std::vector<double> many(150000);
  for (std::size_t i = 0; i < many.size(); ++i)
    many[i] = i % 2 ? 1.0 / static_cast<double>(i) : static_cast<double>(i);

  std::vector<gmdh::model> models;
  const auto with = [&](auto change) {
    gmdh::model m = fitted;
    change(m);
    models.push_back(std::move(m));
  };
  with([](gmdh::model&) {});
  with([&](gmdh::model& m) {
    m.table_file = "a \"quoted\" \\ name\t\x01\x1f\x7f/ф.csv";
    m.table_columns = {"", "é", std::string("\xff\xfe bad", 6), "\xd0"};
    m.point_names = {"\"", "\\", "\n\r\b\f", "ok"};
    m.holdout = "последние";
    m.run.title = "\x8f\xe0\xa8\xac\xa5\xe0";  // CP866
    m.columns[0].name = "x\x80y";
  });
  with([&](gmdh::model& m) {
    m.columns[0].max_change = nan;
    m.columns[1].table_values = odd;
    m.run.deck_columns[0].values = many;
    m.run.model_values = many;
    m.run.rows[0].best_criterion = -inf;
    m.run.rows[0].variables[0].fitted = odd;
    m.run.ranges[0].range = inf;
    m.tuning->sets[0].fold_errors = odd;
    m.tuning->seed = 18446744073709551615ULL;
    m.seed = 18446744073709551615ULL;
  });
  with([&](gmdh::model& m) {  // argument columns' values as their table's
    std::vector<double> signs = odd;
    std::swap(signs[0], signs[1]);  // 0 and -0: equal, not the same
    const std::vector<double> part(many.begin(), many.begin() + 12000);
    const std::vector<std::vector<double>> lists[] = {
        {{}, {}}, {odd, signs}, {many, many}, {part, part}};
    ASSERT_GE(m.run.deck_mp1, 5);
    for (std::size_t k = 0; k < std::size(lists); ++k) {
      m.columns[k].table_values = lists[k][0];
      m.run.deck_columns[k].values = lists[k][1];
    }
  });
  with([&](gmdh::model& m) {  // lists about the edges of the workers' blocks
    const std::size_t sizes[] = {4095, 4096, 4097, 2048 * 56, 2048 * 56 + 1};
    for (std::size_t k = 0; k < std::size(sizes); ++k) {
      m.columns[k].table_values.assign(many.begin(), many.begin() + sizes[k]);
      m.run.deck_columns[k].values = m.columns[k].table_values;
    }
  });
  with([&](gmdh::model& m) {  // texts across the buffer's end, and longer
    m.point_names.clear();
    for (int i = 0; i < 20000; ++i)
      m.point_names.push_back(std::string(1 + i * 7 % 300, 'a' + i % 26));
    m.table_file = std::string(600000, 'f');
  });
  with([&](gmdh::model& m) {
    m.columns[2].table_values.clear();
    m.point_names.clear();
    m.table_columns.clear();
    m.run.rows.clear();
    m.run.ranges.clear();
    m.run.last_row_outputs.clear();
    m.run.model_values.clear();
    m.run.kept_columns.clear();
    m.run.point_order.clear();
    m.run.sample.clear();
    m.tuning->sets.clear();
  });
  with([&](gmdh::model& m) {
    m.tuning.reset();
    m.columns.clear();
    m.run.model_values.clear();
    m.run.status = kerun2::run_status::no_model;
    m.run.no_model_cause = "constant \"output\"";
    m.run.last_row_outputs.assign(5, many);
  });
  for (std::size_t i = 0; i < models.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string want = reference_model_json(models[i]);
    EXPECT_TRUE(gmdh::model_json(models[i]) == want);
    for (const int threads : {1, 7})
      EXPECT_TRUE(in_pieces(models[i], threads) == want) << threads;
    read_as_json_parse(want);
  }
}

// Each kind the quick reader takes, and each it gives up on (escapes, bytes
// outside printable ASCII, integers past 64 bits, reals past the normal
// doubles, duplicate keys, deep nesting, and text that is not JSON).
TEST(json_fast, reads_as_json_parse_or_gives_up) {
  const auto nested = [](int depth, const std::string& open,
                         const std::string& inner, const std::string& close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
  };
  struct text_case {
    std::string text;
    bool read;
  };
  const std::vector<text_case> cases = {
      // read: white space, literals, strings, lone values
      {"{}", true},
      {"[]", true},
      {" \t\r\n[ 1 ,\n2 ]\r\n ", true},
      {"true", true},
      {"false", true},
      {"null", true},
      {"\"\"", true},
      {"\" printable ASCII ~!#$%&'()*+,-./:;<=>?@[]^_`{|}\"", true},
      {R"({"b": 1, "a": [true, false, null], "c": {"e": "f", "d": []}})", true},
      {R"({"x": {}, "y": [[], {}], "": 0})", true},
      {nested(64, "[", "1", "]"), true},
      {nested(64, R"({"k":)", "0", "}"), true},
      // read: integers, unsigned without '-', signed with it
      {"0", true},
      {"-0", true},
      {"7", true},
      {"-7", true},
      {"[0, -0, 12, -12]", true},
      {"18446744073709551615", true},
      {"9223372036854775807", true},
      {"9223372036854775808", true},
      {"-9223372036854775808", true},
      // read: reals, by one operation or by from_chars
      {"0.0", true},
      {"-0.0", true},
      {"1.5", true},
      {"-0.423", true},
      {"0.1", true},
      {"1e5", true},
      {"1E+5", true},
      {"1e-5", true},
      {"-2.5E-03", true},
      {"1e22", true},
      {"1e23", true},
      {"1e-22", true},
      {"1e-23", true},
      {"9007199254740992e-22", true},
      {"9007199254740993e-22", true},
      {"9007199254740993.0", true},
      {"0.30000000000000004", true},
      {"0.1234567890123456789", true},
      {"1234567890123456789.0", true},
      {"123456789012345678901234567890.5e-10", true},
      {"1.7976931348623157e308", true},
      {"2.2250738585072014e-308", true},
      {"0e400", true},
      {"-0.000e-500", true},
      {"1e-0", true},
      // given up: escapes, bytes outside printable ASCII
      {R"("a\nb")", false},
      {R"("\u0041")", false},
      {R"("\\")", false},
      {R"({"a\"b": 1})", false},
      {"\"\xd1\x84\"", false},
      {"\"\xff\"", false},
      {"\"\x01\"", false},
      {"\"\x7f\"", false},
      {"\"\t\"", false},
      // given up: integers past 64 bits, reals past the normal doubles
      {"18446744073709551616", false},
      {"-9223372036854775809", false},
      {"123456789012345678901234567890", false},
      {"1e400", false},
      {"-1e400", false},
      {"1.7976931348623159e308", false},
      {"1e-400", false},
      {"4.9e-324", false},
      {"-5e-324", false},
      {"2.2250738585072009e-308", false},
      {"1e99999999999", false},
      // given up: numbers outside the grammar
      {"01", false},
      {"-01", false},
      {"00", false},
      {"[01]", false},
      {"+1", false},
      {"1.", false},
      {".5", false},
      {"1.e5", false},
      {"1e", false},
      {"1e+", false},
      {"-", false},
      {"--1", false},
      {"1.5.2", false},
      {"0x10", false},
      {"NaN", false},
      {"-Infinity", false},
      // given up: duplicate keys, nesting past 64 levels
      {R"({"a": 1, "a": 2})", false},
      {R"({"a": 1, "b": {"c": 1, "c": 1}})", false},
      {nested(65, "[", "1", "]"), false},
      {nested(65, R"({"k":)", "0", "}"), false},
      // given up: structure, trailing text, other white space, a BOM
      {"", false},
      {"  ", false},
      {"[1,]", false},
      {"[1 2]", false},
      {"[,1]", false},
      {R"({"a" 1})", false},
      {R"({"a": 1,})", false},
      {R"({1: 2})", false},
      {R"({"a"})", false},
      {"[1}", false},
      {R"({"a": 1])", false},
      {"[1]]", false},
      {"[1] x", false},
      {"1 2", false},
      {"[1] // note", false},
      {"nul", false},
      {"tru", false},
      {"truex", false},
      {"\"abc", false},
      {"[", false},
      {"{", false},
      {"\f[1]", false},
      {"[1]\v", false},
      {"\xef\xbb\xbf[1]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(read_as_json_parse(c.text), c.read);
  }
}

}  // namespace
