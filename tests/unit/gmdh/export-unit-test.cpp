// The export library on its own: identifiers for the table's names, the
// languages, a run without a model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export.h"
#include "table.h"

namespace {

using gmdh::exporting::identifiers;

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
      {{"if", "def", "NULL", "int", "predict"},
       {"if_", "def_", "NULL_", "int_", "predict_"}},
      // Two names of one identifier told apart, and a third that was it
      // already.
      {{"a b", "a-b", "a_b_2"}, {"a_b", "a_b_2", "a_b_2_2"}},
      {{"x\n\"; import os #"}, {"x_import_os"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(identifiers(c.names), c.expected) << c.names[0];
}

TEST(ExportLanguages, TheFiveAndNoOther) {
  gmdh::exporting::language l;
  for (const char* w : {"python", "r", "c", "sql", "spreadsheet"})
    EXPECT_TRUE(gmdh::exporting::parse_language(w, l)) << w;
  for (const char* w : {"Python", "R", "excel", ""})
    EXPECT_FALSE(gmdh::exporting::parse_language(w, l)) << w;
  EXPECT_STREQ(gmdh::exporting::language_list(),
               "python, r, c, sql, spreadsheet");
}

TEST(ExportModel, RunWithoutModelIsRefused) {
  gmdh::model m;  // status no_model
  EXPECT_THROW(
      gmdh::exporting::export_model(m, gmdh::exporting::language::python, {}),
      gmdh::input_error);
  EXPECT_THROW(gmdh::exporting::argument_names(m), gmdh::input_error);
}

}  // namespace
