// The fixed-width pieces of the deck builder's lines.
#include <gtest/gtest.h>

#include <string>

#include "deck_lines.h"

namespace {

// The number has two digits, with a leading zero below 10. 100 does not fit and becomes two
// asterisks, so the field keeps its 12 columns. The bars make the trailing blanks visible.
TEST(DeckLines, column_file_names_fill_two_digit_positions) {
  static const struct {
    int n;
    const char* expected;
  } rows[] = {
      {1, "|kv01.csv    |"},  {9, "|kv09.csv    |"},  {10, "|kv10.csv    |"},
      {42, "|kv42.csv    |"}, {99, "|kv99.csv    |"}, {100, "|kv**.csv    |"},
  };
  for (const auto& row : rows) {
    std::string got{"|"};
    got += deckbuild::column_file_name(row.n);
    got += "|";
    EXPECT_EQ(got, row.expected) << "n = " << row.n;
  }
}

// Five fields of 5 columns and a title of 55 make 80. "123456789" is cut to "12345", "25" gets
// three blanks, the empty field becomes five blanks, and a tab counts as one column.
TEST(DeckLines, parameter_line_cuts_and_pads_each_field) {
  const std::string lines[6] = {
      "    4",
      "25",
      "123456789",
      "",
      "1\t2",
      "A title of sixty characters, of which five never fit: |56789"};
  const std::string got = deckbuild::parameter_line(lines);
  EXPECT_EQ(got,
            "    425   12345     1\t2  "
            "A title of sixty characters, of which five never fit: |");
  EXPECT_EQ(got.size(), 80u);
}

TEST(DeckLines, short_title_is_padded_to_column_80) {
  const std::string lines[6] = {"1", "2", "3", "4", "5", "T"};
  // The title starts in column 26, so one letter leaves 80 - 26 = 54 blanks.
  EXPECT_EQ(deckbuild::parameter_line(lines),
            "1    2    3    4    5    T" + std::string(54, ' '));
}

TEST(DeckLines, values_go_to_their_six_columns) {
  std::string buffer(80, ' ');
  deckbuild::put_value(buffer, 1, "123.4567");
  deckbuild::put_value(buffer, 2, "");
  deckbuild::put_value(buffer, 10, "-1");
  // Value k starts at column 6(k - 1) + 1: "123.4567" loses its last two characters in columns
  // 1-6, and value 10 starts at column 55. Columns 61-80 stay blank.
  EXPECT_EQ(buffer, "123.45" + std::string(6 + 7 * 6, ' ') + "-1    " +
                        std::string(20, ' '));
  EXPECT_TRUE(deckbuild::holds_non_blank(buffer));
  EXPECT_FALSE(deckbuild::holds_non_blank(std::string(80, ' ')));
  // Only the blank counts as blank.
  EXPECT_TRUE(deckbuild::holds_non_blank(std::string(1, '\0')));
  EXPECT_TRUE(deckbuild::holds_non_blank("\t"));
}

TEST(DeckLines, console_name_ends_in_column_80) {
  const std::string got =
      deckbuild::console_name_line(deckbuild::column_file_name(3));
  // 68 blanks and the 12-column name field make 80.
  EXPECT_EQ(got, std::string(68, ' ') + "kv03.csv    ");
  EXPECT_EQ(deckbuild::trim_blanks("  kv03.csv    "), "kv03.csv");
}

TEST(DeckLines, index_line_fills_80_columns) {
  EXPECT_EQ(deckbuild::index_line(),
            " 0 1 0 0 0 0 1 1 0 0" + std::string(60, ' '));
}

}  // namespace
