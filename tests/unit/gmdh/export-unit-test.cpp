// The export library on its own: identifiers for the table's names, the
// languages, a run without a model.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "export.h"
#include "table.h"

namespace {

using gmdh::exporting::find_language;
using gmdh::exporting::identifiers;
using gmdh::exporting::language;
using gmdh::exporting::language_list;

const language& lang(const char* name) {
  const language* l = find_language(name);
  if (l == nullptr)
    throw std::runtime_error{std::string{"no language "} + name};
  return *l;
}

struct naming_case {
  std::vector<std::string> names;
  std::vector<std::string> expected;
};

TEST(ExportIdentifiers, MapsNamesThatAreNotIdentifiers) {
  const naming_case cases[] = {
      {{"temp", "Temp_2"}, {"temp", "Temp_2"}},
      {{"temp (\xC2\xB0"
        "C)",
        "feed-rate", "a<b"},
       {"temp_C", "feed_rate", "a_b"}},
      {{"\xD0\xB2\xD1\x80\xD0\xB5\xD0\xBC\xD1\x8F \xD0\xA9\xD1\x83"},
       {"vremya_Shchu"}},  // Cyrillic spelled in Latin
      {{"1st", "_x", "\xC2\xB0", "%"}, {"x1st", "x_x", "x", "x_2"}},
      // Two names of one identifier told apart, and a third that was it
      // already.
      {{"a b", "a-b", "a_b_2"}, {"a_b", "a_b_2", "a_b_2_2"}},
      {{"x\n\"; import os #"}, {"x_import_os"}},
  };
  for (const char* l : {"python", "c"})
    for (const auto& c : cases)
      EXPECT_EQ(identifiers(c.names, lang(l)), c.expected) << l << c.names[0];
}

// Each language avoids its own words only: a word reserved in one keeps
// its name in the others.
TEST(ExportIdentifiers, ReservedWordsArePerLanguage) {
  const std::vector<std::string> names{"if",        "lambda", "int", "NULL",
                                       "ARGUMENTS", "double", "var", "new"};
  const struct {
    const char* language;
    std::vector<std::string> expected;
  } cases[] = {
      {"python",
       {"if_", "lambda_", "int", "NULL", "ARGUMENTS_", "double", "var", "new"}},
      {"c",
       {"if_", "lambda", "int_", "NULL", "ARGUMENTS", "double_", "var", "new"}},
      // R, SQL and the spreadsheet take the names as they are.
      {"r", names},
      {"sql", names},
      {"spreadsheet", names},
  };
  for (const auto& c : cases)
    EXPECT_EQ(identifiers(names, lang(c.language)), c.expected) << c.language;
}

// The five are there, found by their exact word only; the lists of names
// and titles as --help and the error for another word show them.
TEST(ExportLanguages, FoundByTheirWordOnly) {
  for (const char* w : {"python", "r", "c", "sql", "spreadsheet"})
    EXPECT_NE(find_language(w), nullptr) << w;
  for (const char* w : {"Python", "R", "excel", "", "python "})
    EXPECT_EQ(find_language(w), nullptr) << w;
  const auto all = gmdh::exporting::languages();
  ASSERT_GE(all.size(), 5u);
  std::string names, or_names, titles;
  for (std::size_t k = 0; k < all.size(); ++k) {
    const bool last = k + 1 == all.size();
    names += (k ? ", " : "") + std::string{all[k].name};
    or_names += (k ? last ? " or " : ", " : "") + std::string{all[k].name};
    titles += (k ? last ? " or " : ", " : "") + std::string{all[k].title};
    EXPECT_EQ(find_language(all[k].name), &all[k]);
  }
  EXPECT_EQ(names.rfind("python, r, c, sql, spreadsheet", 0), 0u) << names;
  EXPECT_EQ(language_list(&language::name, ", ", ", "), names);
  EXPECT_EQ(language_list(&language::name, ", ", " or "), or_names);
  EXPECT_EQ(language_list(&language::title, ", ", " or "), titles);
}

// The workbench guide's table of languages (between its two markers) names
// every language of the table, in its order, each once.
TEST(ExportLanguages, TheGuideListsEveryLanguage) {
  std::ifstream f{GUIDE_PATH};
  ASSERT_TRUE(f) << GUIDE_PATH;
  std::vector<std::string> listed;
  bool inside = false, seen_end = false;
  for (std::string line; std::getline(f, line);) {
    if (line == "<!-- export languages: from gmdh/export/export.cpp -->") {
      inside = true;
    } else if (line == "<!-- end of export languages -->") {
      seen_end = inside;
      inside = false;
    } else if (inside && line.rfind("| `", 0) == 0) {
      const auto end = line.find('`', 3);
      ASSERT_NE(end, std::string::npos) << line;
      listed.push_back(line.substr(3, end - 3));
    }
  }
  ASSERT_TRUE(seen_end) << "the guide's markers of the export languages";
  std::vector<std::string> names;
  for (const auto& l : gmdh::exporting::languages()) names.emplace_back(l.name);
  EXPECT_EQ(listed, names);
}

TEST(ExportModel, RunWithoutModelIsRefused) {
  gmdh::model m;  // status no_model
  for (const auto& l : gmdh::exporting::languages())
    EXPECT_THROW(gmdh::exporting::export_model(m, l, {}), gmdh::input_error)
        << l.name;
  EXPECT_THROW(gmdh::exporting::argument_names(m), gmdh::input_error);
}

}  // namespace
