#include "cp866.h"

#include <stdexcept>

namespace dosfile {

std::string to_cp866(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t k = 0;
  while (k < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[k]);
    char32_t cp = 0;
    int extra = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else {
      throw std::invalid_argument{"not UTF-8 or not in CP866"};
    }
    if (extra > 0 && k + static_cast<std::size_t>(extra) >= utf8.size()) {
      throw std::invalid_argument{"truncated UTF-8"};
    }
    for (int e = 1; e <= extra; ++e) {
      const auto t = static_cast<unsigned char>(utf8[k + e]);
      if ((t & 0xC0) != 0x80) {
        throw std::invalid_argument{"invalid UTF-8"};
      }
      cp = (cp << 6) | (t & 0x3F);
    }
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800)) {
      throw std::invalid_argument{"overlong UTF-8"};
    }
    unsigned char b = 0;
    if (!cp866_byte(cp, b)) {
      throw std::invalid_argument{"character not in CP866"};
    }
    out += static_cast<char>(b);
    k += static_cast<std::size_t>(extra) + 1;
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
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace dosfile
