// The check of the user tag typed in the entry window.
#ifndef LAUNCHER_TAG_CHECK_H
#define LAUNCHER_TAG_CHECK_H

#include <string_view>

namespace tovrin {

// Longest tag that is accepted, in characters (one CP866 byte each).
inline constexpr int max_tag = 8;

enum class tag_verdict {
  accepted,
  too_long,            // more than max_tag characters
  starts_with_tovrin,  // begins with "tovrin" (letter case significant)
  unsafe_character,    // a byte that would change a command line or a name
};

// True for the bytes a tag must not contain: control bytes (below 0x20 and
// 0x7F) and  " % & * / : < > ? \ ^ | !  .  The tag becomes part of the
// batch's command lines and of a file name, where each of them means
// something else than a plain character.
bool unsafe_byte(unsigned char byte);

// Checks `tag` (CP866 bytes): first its length, then the "tovrin" prefix,
// then its bytes.
tag_verdict check_tag(std::string_view tag);

}  // namespace tovrin

#endif
