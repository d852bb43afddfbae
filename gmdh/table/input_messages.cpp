/*
 * Builds the parts of input fault messages as strings and throws the finished text as input_error.
 * Field names pass through shown_text, while the file name and a ready field label go in as given.
 * shown_text and valid_utf8 both step through text by utf8_length, where 0 means no valid
 * sequence.
 */
#include "input_messages.h"

#include <cstdio>

#include "cp866.h"

namespace gmdh {

void fail_input(const std::string& message) { throw input_error{message}; }

std::string record_place(std::string_view file, long record,
                         const input_words& words) {
  std::string s{file};
  s += ' ';
  s += words.record;
  s += ' ';
  s += std::to_string(record);
  return s;
}

std::string field_named(std::string_view name, const input_words& words) {
  return std::string{words.field} + " " + shown_text(name);
}

std::string field_numbered(std::size_t number, const input_words& words) {
  return std::string{words.field} + " " + std::to_string(number);
}

std::string field_place(std::string_view file, long record,
                        std::string_view field_label,
                        const input_words& words) {
  std::string s = record_place(file, record, words);
  s += ", ";
  s += field_label;
  return s;
}

// dosfile's decoder, the one every reader of UTF-8 text in the package uses.
std::size_t utf8_length(std::string_view s, std::size_t k, char32_t& cp) {
  const dosfile::utf8_char ch = dosfile::decode_utf8(s, k);
  cp = ch.cp;
  return ch.fault != nullptr ? 0 : ch.length;
}

bool valid_utf8(std::string_view s) {
  char32_t cp;
  for (std::size_t k = 0; k < s.size();) {
    const std::size_t n = utf8_length(s, k, cp);
    // Stopping here also matters for the loop, as k would not advance by 0.
    if (n == 0) {
      return false;
    }
    k += n;
  }
  return true;
}

std::string shown_text(std::string_view s) {
  std::string out = "\"";
  std::size_t chars = 0;
  char32_t cp;
  for (std::size_t k = 0; k < s.size();) {
    // Counted before decoding: exactly 40 characters show whole, a 41st brings the dots, and an
    // escaped byte counts as one.
    if (++chars > 40) {
      out += "...";
      break;
    }
    const std::size_t n = utf8_length(s, k, cp);
    if (n == 0 || cp < 0x20 || cp == 0x7F) {
      char hex[8];
      // Without the cast a negative char would widen to eight hex digits.
      std::snprintf(hex, sizeof hex, "\\x%02X",
                    static_cast<unsigned char>(s[k]));
      out += hex;
      // One byte only, so that a valid character right after a bad byte still shows.
      k += 1;
    } else {
      out.append(s.substr(k, n));
      k += n;
    }
  }
  out += '"';
  return out;
}

std::string unicode_name(char32_t cp) {
  char buf[16];
  // Four digits are the minimum: 0x1F600 gives U+1F600.
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

}  // namespace gmdh
