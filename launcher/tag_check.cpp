/*
 * Tests a tag in a fixed order and returns at the first test it fails, so "tovrin12", with its 8
 * characters, passes the length test and is refused for its prefix.
 */
#include "tag_check.h"

namespace tovrin {

bool unsafe_byte(unsigned char byte) {
  if (byte < 0x20 || byte == 0x7F) {
    return true;
  }
  switch (byte) {
    case '"':
    case '%':
    case '&':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '^':
    case '|':
    case '!':
      return true;
    // Bytes from 0x80 up end here, so CP866 Cyrillic letters are accepted.
    default:
      return false;
  }
}

tag_verdict check_tag(std::string_view tag) {
  if (tag.size() > static_cast<std::size_t>(max_tag)) {
    return tag_verdict::too_long;
  }
  if (tag.starts_with("tovrin")) {
    return tag_verdict::starts_with_tovrin;
  }
  for (const char c : tag) {
    if (unsafe_byte(static_cast<unsigned char>(c))) {
      return tag_verdict::unsafe_character;
    }
  }
  return tag_verdict::accepted;
}

}  // namespace tovrin
