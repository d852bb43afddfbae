// Code page 866, the encoding of every text the programs store and write.
// Sources hold the texts in UTF-8 for readability; they become CP866 bytes
// here, fixed texts at compile time, and only a terminal display converts
// them back.
#ifndef DOSFILE_CP866_H
#define DOSFILE_CP866_H

#include <cstddef>
#include <string>
#include <string_view>

namespace dosfile {

// Code points of the bytes 0x80..0xFF.
inline constexpr char32_t cp866_high_half[128] = {
    // 0x80..0x9F: А..Я
    0x0410,
    0x0411,
    0x0412,
    0x0413,
    0x0414,
    0x0415,
    0x0416,
    0x0417,
    0x0418,
    0x0419,
    0x041A,
    0x041B,
    0x041C,
    0x041D,
    0x041E,
    0x041F,
    0x0420,
    0x0421,
    0x0422,
    0x0423,
    0x0424,
    0x0425,
    0x0426,
    0x0427,
    0x0428,
    0x0429,
    0x042A,
    0x042B,
    0x042C,
    0x042D,
    0x042E,
    0x042F,
    // 0xA0..0xAF: а..п
    0x0430,
    0x0431,
    0x0432,
    0x0433,
    0x0434,
    0x0435,
    0x0436,
    0x0437,
    0x0438,
    0x0439,
    0x043A,
    0x043B,
    0x043C,
    0x043D,
    0x043E,
    0x043F,
    // 0xB0..0xDF: shades, box drawing, blocks
    0x2591,
    0x2592,
    0x2593,
    0x2502,
    0x2524,
    0x2561,
    0x2562,
    0x2556,
    0x2555,
    0x2563,
    0x2551,
    0x2557,
    0x255D,
    0x255C,
    0x255B,
    0x2510,
    0x2514,
    0x2534,
    0x252C,
    0x251C,
    0x2500,
    0x253C,
    0x255E,
    0x255F,
    0x255A,
    0x2554,
    0x2569,
    0x2566,
    0x2560,
    0x2550,
    0x256C,
    0x2567,
    0x2568,
    0x2564,
    0x2565,
    0x2559,
    0x2558,
    0x2552,
    0x2553,
    0x256B,
    0x256A,
    0x2518,
    0x250C,
    0x2588,
    0x2584,
    0x258C,
    0x2590,
    0x2580,
    // 0xE0..0xEF: р..я
    0x0440,
    0x0441,
    0x0442,
    0x0443,
    0x0444,
    0x0445,
    0x0446,
    0x0447,
    0x0448,
    0x0449,
    0x044A,
    0x044B,
    0x044C,
    0x044D,
    0x044E,
    0x044F,
    // 0xF0..0xFF: Ё ё Є є Ї ї Ў ў ° ∙ · √ № ¤ ■ no-break space
    0x0401,
    0x0451,
    0x0404,
    0x0454,
    0x0407,
    0x0457,
    0x040E,
    0x045E,
    0x00B0,
    0x2219,
    0x00B7,
    0x221A,
    0x2116,
    0x00A4,
    0x25A0,
    0x00A0,
};

// The Unicode code point of one CP866 byte.
constexpr char32_t cp866_code_point(unsigned char byte) {
  return byte < 0x80 ? char32_t{byte} : cp866_high_half[byte - 0x80];
}

// The CP866 byte of a code point; false when CP866 has none.
constexpr bool cp866_byte(char32_t cp, unsigned char& byte) {
  if (cp < 0x80) {
    byte = static_cast<unsigned char>(cp);
    return true;
  }
  for (int k = 0; k < 128; ++k) {
    if (cp866_high_half[k] == cp) {
      byte = static_cast<unsigned char>(0x80 + k);
      return true;
    }
  }
  return false;
}

// The CP866 byte of one character, at compile time: a character that CP866
// lacks does not compile.
consteval char cp866_char(char32_t cp) {
  unsigned char byte = 0;
  if (!cp866_byte(cp, byte)) {
    throw "character not in CP866";
  }
  return static_cast<char>(byte);
}

// UTF-8 to CP866 bytes.  Throws std::invalid_argument on invalid UTF-8 or a
// character that CP866 lacks.
std::string to_cp866(std::string_view utf8);

// CP866 to UTF-8.  Bytes below 0x80 stand as they are.
std::string cp866_to_utf8(std::string_view bytes);

// One character of UTF-8 text at byte k: its code point and length, or why
// the bytes there are not UTF-8 (overlong forms, surrogates and code points
// above U+10FFFF are not).  The one UTF-8 decoder of the package.
struct utf8_char {
  char32_t cp{0};
  std::size_t length{0};
  const char* fault{nullptr};
};

constexpr utf8_char decode_utf8(std::string_view text, std::size_t k) {
  const auto c = static_cast<unsigned char>(text[k]);
  utf8_char ch;
  std::size_t extra = 0;
  char32_t least = 0;
  if (c < 0x80) {
    ch.cp = c;
  } else if ((c & 0xE0) == 0xC0) {
    ch.cp = c & 0x1F;
    extra = 1;
    least = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    ch.cp = c & 0x0F;
    extra = 2;
    least = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    ch.cp = c & 0x07;
    extra = 3;
    least = 0x10000;
  } else {
    ch.fault = "not UTF-8";
    return ch;
  }
  if (k + extra >= text.size() && extra > 0) {
    ch.fault = "truncated UTF-8";
    return ch;
  }
  for (std::size_t e = 1; e <= extra; ++e) {
    const auto t = static_cast<unsigned char>(text[k + e]);
    if ((t & 0xC0) != 0x80) {
      ch.fault = "invalid UTF-8";
      return ch;
    }
    ch.cp = (ch.cp << 6) | (t & 0x3F);
  }
  if (ch.cp < least) {
    ch.fault = "overlong UTF-8";
    return ch;
  }
  if (ch.cp > 0x10FFFF || (ch.cp >= 0xD800 && ch.cp <= 0xDFFF)) {
    ch.fault = "invalid UTF-8";
    return ch;
  }
  ch.length = extra + 1;
  return ch;
}

namespace cp866_detail {

// A string literal as a template argument.
template <std::size_t N>
struct utf8_literal {
  char text[N]{};
  consteval utf8_literal(const char (&s)[N]) {
    for (std::size_t k = 0; k < N; ++k) {
      text[k] = s[k];
    }
  }
};

// The CP866 bytes of a text: never more bytes than its UTF-8 form.
template <std::size_t N>
struct cp866_text {
  char bytes[N]{};
  std::size_t size{0};
  constexpr std::string_view view() const { return {bytes, size}; }
};

// Converts at compile time; invalid UTF-8 or a character that CP866 lacks
// does not compile.
template <std::size_t N>
consteval cp866_text<N> convert(const char (&utf8)[N]) {
  cp866_text<N> out;
  const std::string_view text{utf8, N - 1};  // without the terminating NUL
  std::size_t k = 0;
  while (k < text.size()) {
    const utf8_char ch = decode_utf8(text, k);
    if (ch.fault != nullptr) {
      throw ch.fault;
    }
    out.bytes[out.size++] = cp866_char(ch.cp);
    k += ch.length;
  }
  return out;
}

template <utf8_literal S>
inline constexpr cp866_text<sizeof S.text> converted = convert(S.text);

}  // namespace cp866_detail

// " ОШИБКА ДАННЫХ"_cp866: the CP866 bytes of a UTF-8 literal, converted at
// compile time and kept in static storage.
template <cp866_detail::utf8_literal S>
consteval std::string_view operator""_cp866() {
  return cp866_detail::converted<S>.view();
}

}  // namespace dosfile

#endif
