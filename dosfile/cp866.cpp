/*
 * Converts text between UTF-8 and CP866 one character at a time; encoding to CP866 can fail and
 * then returns nothing, while every byte converts back.
 */
#include "cp866.h"

#include <stdexcept>

namespace dosfile {

std::string to_cp866(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t k = 0;
  while (k < utf8.size()) {
    const utf8_char ch = decode_utf8(utf8, k);
    // This test must precede the advance: a faulty character has length 0, so k would never move.
    if (ch.fault != nullptr) {
      throw std::invalid_argument{ch.fault};
    }
    unsigned char b = 0;
    if (!cp866_byte(ch.cp, b)) {
      throw std::invalid_argument{"character not in CP866"};
    }
    out += static_cast<char>(b);
    k += ch.length;
  }
  return out;
}

std::string cp866_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const char32_t cp = cp866_code_point(static_cast<unsigned char>(ch));
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      // Three bytes suffice, as the table holds nothing above 0xFFFF; 0x2591 becomes E2 96 91.
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace dosfile
