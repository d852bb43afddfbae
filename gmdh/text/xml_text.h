// Text for XML and for the writers of other languages: UTF-8 decoded one
// character at a time, and text escaped for XML character data and
// attribute values.  Used by the report page and by the exports.
#ifndef GMDH_TEXT_XML_TEXT_H
#define GMDH_TEXT_XML_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace gmdh::text {

// Text escaped for XML character data and attribute values: & < > " ' are
// replaced by entities, invalid UTF-8 and control characters other than tab
// and line feed by U+FFFD (a carriage return before a line feed is dropped).
std::string escape(std::string_view utf8);

// Decodes one UTF-8 sequence at s[i] (i < s.size()); returns its length, or
// 0 when it is not a valid, shortest-form encoding of a character XML allows
// (dosfile's decoder, without U+FFFE and U+FFFF).
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp);

}  // namespace gmdh::text

#endif
