// The tag check: length first, then the "tovrin" prefix, then unsafe bytes.
#include "tag_check.h"

#include <gtest/gtest.h>

#include <string>

#include "cp866.h"

using tovrin::check_tag;
using tovrin::tag_verdict;

// The rows pin the order of the checks as well as each verdict: "a&bcdefgh" has 9 bytes, so its
// length decides before the & is looked at. The limit counts bytes, which is why the Cyrillic rows
// are converted to CP866, one byte per letter, first.
TEST(TagCheck, verdicts) {
  static const struct {
    const char* description;
    // A std::string carries its own length, so the NUL row can hold all 3 bytes; a plain C string
    // would end at the NUL.
    std::string tag;
    tag_verdict expected;
  } rows[] = {
      {"empty tag", "", tag_verdict::accepted},
      {"8 characters", "abcdefgh", tag_verdict::accepted},
      {"9 characters", "abcdefghi", tag_verdict::too_long},
      {"127 characters", std::string(127, 'a'), tag_verdict::too_long},
      {"tovrin itself", "tovrin", tag_verdict::starts_with_tovrin},
      {"tovrin and more", "tovrin12", tag_verdict::starts_with_tovrin},
      {"too long wins over tovrin", "tovrin123", tag_verdict::too_long},
      {"tovri is not tovrin", "tovri", tag_verdict::accepted},
      {"letter case counts", "TOVRIN", tag_verdict::accepted},
      {"one capital letter", "Tovrin", tag_verdict::accepted},
      {"tovrin later on", "xtovrin", tag_verdict::accepted},
      {"blanks are kept", " a b ", tag_verdict::accepted},
      {"8 blanks", "        ", tag_verdict::accepted},
      {"ampersand", "a&b", tag_verdict::unsafe_character},
      {"too long wins over unsafe", "a&bcdefgh", tag_verdict::too_long},
      {"tovrin wins over unsafe", "tovrin&", tag_verdict::starts_with_tovrin},
      {"NUL byte", std::string{"a\0b", 3}, tag_verdict::unsafe_character},
      {"tab", "a\tb", tag_verdict::unsafe_character},
      {"CR", "a\r", tag_verdict::unsafe_character},
      {"LF", "a\n", tag_verdict::unsafe_character},
      {"0x1F", "\x1f", tag_verdict::unsafe_character},
      {"DEL", "\x7f", tag_verdict::unsafe_character},
      {"shell and DOS characters allowed", "$();'`~#", tag_verdict::accepted},
      {"other punctuation allowed", "-_.,+=@[", tag_verdict::accepted},
      {"8 Cyrillic letters in CP866", dosfile::to_cp866("Иванов_1"),
       tag_verdict::accepted},
      {"9 Cyrillic letters in CP866", dosfile::to_cp866("абвгдежзи"),
       tag_verdict::too_long},
      {"CP866 box and last bytes", "\xb3\xc4\xda\xfe\xff",
       tag_verdict::accepted},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(check_tag(row.tag), row.expected) << row.description;
  }
}

TEST(TagCheck, each_unsafe_character_alone_and_inside) {
  for (const char c : std::string{"\"%&*/:<>?\\^|!"}) {
    // Parentheses matter here: braces would build a two-character string of byte 1 and c.
    EXPECT_EQ(check_tag(std::string(1, c)), tag_verdict::unsafe_character) << c;
    // Five bytes without the prefix pass both earlier checks, so only c can cause the verdict.
    EXPECT_EQ(check_tag(std::string{"ab"} + c + "cd"),
              tag_verdict::unsafe_character)
        << c;
  }
}

TEST(TagCheck, exactly_the_listed_bytes_are_unsafe) {
  // This repeats the 13 characters of the test above, so a change to the unsafe set must be made
  // in both places.
  const std::string listed{"\"%&*/:<>?\\^|!"};
  // The counter is an int because an unsigned char wraps from 255 to 0 and the loop would never
  // end.
  for (int b = 0; b < 256; ++b) {
    const bool expected =
        b < 0x20 || b == 0x7F ||
        listed.find(static_cast<char>(b)) != std::string::npos;
    EXPECT_EQ(tovrin::unsafe_byte(static_cast<unsigned char>(b)), expected)
        << "byte " << b;
  }
}
