// The messages' pieces every input reader shares: the place of a fault in a
// format's own words, and the input's text shown safely.
#include <gtest/gtest.h>

#include <string>

#include "input_messages.h"

namespace {

// Pins the wording of input errors as exact strings, so a changed message fails here. One loop
// makes the same calls with the words of tables and of JSON lines; the field's text from
// field_named or field_numbered is handed on to field_place, which joins it to the record's place.
// The later tests cover the input's own text: how it is quoted, escaped and cut, and how UTF-8 is
// recognised.
TEST(InputMessages, places_in_a_formats_own_words) {
  struct place_case {
    gmdh::input_words words;
    const char* file;
    const char* record;    // record_place(file, 7)
    const char* named;     // field_named("temp")
    const char* numbered;  // field_numbered(3)
    const char* place;     // field_place(file, 7, field_named("temp"))
  };
  const place_case cases[] = {
      {gmdh::table_words, "plant.csv", "plant.csv row 7", "column \"temp\"",
       "column 3", "plant.csv row 7, column \"temp\""},
      {gmdh::json_lines_words, "new.jsonl", "new.jsonl line 7", "key \"temp\"",
       "key 3", "new.jsonl line 7, key \"temp\""},
  };
  for (const place_case& c : cases) {
    EXPECT_EQ(gmdh::record_place(c.file, 7, c.words), c.record);
    EXPECT_EQ(gmdh::field_named("temp", c.words), c.named);
    EXPECT_EQ(gmdh::field_numbered(3, c.words), c.numbered);
    EXPECT_EQ(gmdh::field_place(c.file, 7, gmdh::field_named("temp", c.words),
                                c.words),
              c.place);
  }
  // A table's words by default.
  EXPECT_EQ(gmdh::field_place("t.csv", 2, gmdh::field_numbered(1)),
            "t.csv row 2, column 1");
}

TEST(InputMessages, the_text_shown_quoted_escaped_and_cut) {
  // Forty characters is the longest text shown whole: 40 stay as they are, while a 41st is dropped
  // and "..." put inside the quotes.
  const std::string forty(40, 'a');
  const struct {
    std::string text, shown;
  } cases[] = {
      {"12,5x", "\"12,5x\""},
      {"", "\"\""},
      {"a\tb\r\n", "\"a\\x09b\\x0D\\x0A\""},
      {"\x7F", "\"\\x7F\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},  // UTF-8 as it stands
      {"caf\xC3", "\"caf\\xC3\""},         // a sequence cut short
      {"\x80x", "\"\\x80x\""},             // a lone continuation byte
      {std::string{"a\0b", 3}, "\"a\\x00b\""},
      {forty, "\"" + forty + "\""},
      {forty + "b", "\"" + forty + "...\""},
      {forty + "\xC3\xA9", "\"" + forty + "...\""},
  };
  for (const auto& c : cases) EXPECT_EQ(gmdh::shown_text(c.text), c.shown);
}

TEST(InputMessages, utf8_and_code_points) {
  EXPECT_TRUE(gmdh::valid_utf8(""));
  EXPECT_TRUE(gmdh::valid_utf8("temp \xC3\xA9t\xC3\xA9 \xE2\x82\xAC"));
  EXPECT_FALSE(gmdh::valid_utf8("\xC3"));
  EXPECT_FALSE(gmdh::valid_utf8("a\x80"));
  char32_t cp = 0;
  // The second argument is the offset where the sequence starts. The bytes E2 82 AC give a length
  // of 3 and cp = 0x20AC; a length of 0 means no valid sequence starts there.
  EXPECT_EQ(gmdh::utf8_length("x\xE2\x82\xAC", 1, cp), 3u);
  EXPECT_EQ(cp, U'\u20AC');
  EXPECT_EQ(gmdh::utf8_length("\xFF", 0, cp), 0u);
  // The number is padded to four hex digits, and longer ones keep all of theirs.
  EXPECT_EQ(gmdh::unicode_name(0xE9), "U+00E9");
  EXPECT_EQ(gmdh::unicode_name(0x1F600), "U+1F600");
}

}  // namespace
