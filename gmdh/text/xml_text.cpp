#include "xml_text.h"

#include "cp866.h"

namespace gmdh::text {

namespace {

// Appends the UTF-8 encoding of a code point.
void put_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp) {
  const dosfile::utf8_char ch = dosfile::decode_utf8(s, i);
  cp = ch.cp;
  if (ch.fault != nullptr || cp == 0xFFFE || cp == 0xFFFF)
    return 0;  // U+FFFE, U+FFFF: not in XML
  return ch.length;
}

std::string escape(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    switch (c) {
      case '&':
        out += "&amp;";
        ++i;
        continue;
      case '<':
        out += "&lt;";
        ++i;
        continue;
      case '>':
        out += "&gt;";
        ++i;
        continue;
      case '"':
        out += "&quot;";
        ++i;
        continue;
      case '\'':
        out += "&#39;";
        ++i;
        continue;
      case '\r':
        if (i + 1 < s.size() && s[i + 1] == '\n') {
          ++i;
          continue;
        }
        break;
      default:
        break;
    }
    char32_t cp;
    const std::size_t len = decode_utf8(s, i, cp);
    if (len == 0 || (cp < 0x20 && cp != '\t' && cp != '\n') || cp == 0x7F) {
      put_utf8(out, 0xFFFD);
      i += len == 0 ? 1 : len;
      continue;
    }
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace gmdh::text
