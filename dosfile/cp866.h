// Code page 866, the encoding of every text the programs store and write.
// Sources hold the texts in UTF-8 for readability; they become CP866 bytes
// here, and only a terminal display converts them back.
#ifndef DOSFILE_CP866_H
#define DOSFILE_CP866_H

#include <string>
#include <string_view>

namespace dosfile {

// UTF-8 to CP866 bytes.  Throws std::invalid_argument on invalid UTF-8 or a
// character that CP866 lacks.
std::string to_cp866(std::string_view utf8);

// CP866 to UTF-8.  Bytes below 0x80 stand as they are.
std::string cp866_to_utf8(std::string_view bytes);

// The Unicode code point of one CP866 byte.
char32_t cp866_code_point(unsigned char byte);

// The CP866 byte of a code point; false when CP866 has none.
bool cp866_byte(char32_t cp, unsigned char& byte);

}  // namespace dosfile

#endif
