#include "engine_error.h"

#include <cstdio>
#include <string>

#include "fl32.h"

namespace kerun2 {

std::string quote_bytes(const std::string& bytes) {
  std::string out{"\""};
  for (const unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  out += '"';
  return out;
}

void fatal_fp_overflow(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  throw fatal_error{exit_fp_overflow,
                    std::string{"floating-point overflow: "} + text +
                        " cannot be rounded to single precision"};
}

}  // namespace kerun2
