// The invariants the fuzz targets assert: a failed check traps, so that
// libFuzzer (and the corpus replay) reports the input that broke it.
#ifndef FUZZ_FUZZ_CHECKS_H
#define FUZZ_FUZZ_CHECKS_H

#include <cstddef>
#include <string_view>

namespace fuzz_checks {

inline void check(bool holds) {
  if (!holds) {
    __builtin_trap();
  }
}

// Well-formed UTF-8: no stray continuation byte, no overlong two-byte form,
// nothing beyond U+10FFFF's lead bytes, no sequence cut short.
inline bool valid_utf8(std::string_view s) {
  for (std::size_t k = 0; k < s.size();) {
    const auto c = static_cast<unsigned char>(s[k]);
    const std::size_t n = c < 0x80                 ? 1
                          : c >= 0xC2 && c <= 0xDF ? 2
                          : c >= 0xE0 && c <= 0xEF ? 3
                          : c >= 0xF0 && c <= 0xF4 ? 4
                                                   : 0;
    if (n == 0 || s.size() - k < n) {
      return false;
    }
    for (std::size_t j = 1; j < n; ++j) {
      if ((static_cast<unsigned char>(s[k + j]) & 0xC0) != 0x80) {
        return false;
      }
    }
    k += n;
  }
  return true;
}

}  // namespace fuzz_checks

#endif
