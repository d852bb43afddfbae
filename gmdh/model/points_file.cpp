/*
 * Writes named blocks of values as one little-endian .npy record and reads such a file back.
 * write_points builds the header first, then sends header and values through one path that also
 * counts and checksums them. points_view goes the other way: its constructor parses the header
 * strictly and records where each block starts, and the reading methods rely on those offsets
 * without checking them again. The parser expects the wording that header_text produces, so a
 * change of that form must be made on both sides. The constructor does not compute the checksum;
 * points_checksum does that separately.
 */
#include "points_file.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>

#include "table.h"

namespace gmdh {
namespace {

// The length is given because the last byte is a zero, which would otherwise end the text one byte
// early.
constexpr std::string_view magic{"\x93NUMPY\x01\x00", 8};
constexpr std::size_t prefix = 10;  // the magic and the header's length
constexpr std::size_t align = 64;   // numpy's alignment of the values
constexpr std::string_view descr_open = "{'descr': [";
constexpr std::string_view descr_close =
    "], 'fortran_order': False, 'shape': (), }";

std::size_t width(block_kind k) { return k == block_kind::byte ? 1 : 8; }

const char* type_text(block_kind k) {
  switch (k) {
    case block_kind::real:
      return "<f8";
    case block_kind::integer:
      return "<i8";
    default:
      return "|u1";
  }
}

// The copy by memcpy allows any address, as a value in the file need not be aligned in memory. On
// a big-endian machine the loop reverses the eight bytes.
std::uint64_t load_le(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t s = 0;
    for (int k = 0; k < 8; ++k) s = (s << 8) | ((v >> (8 * k)) & 0xff);
    v = s;
  }
  return v;
}

void store_le(char* p, std::uint64_t v) {
  for (int k = 0; k < 8; ++k) p[k] = static_cast<char>((v >> (8 * k)) & 0xff);
}

std::string header_text(const std::vector<points_block>& blocks) {
  std::string h{descr_open};
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i) h += ", ";
    h += "('" + blocks[i].name + "', '" + type_text(blocks[i].kind) + "', (" +
         std::to_string(blocks[i].count) + ",))";
  }
  h += descr_close;
  // Blanks, then a line end, to the next multiple of the alignment.
  const std::size_t whole = (prefix + h.size() + 1 + align - 1) / align * align;
  h.append(whole - prefix - h.size() - 1, ' ');
  h += '\n';
  return h;
}

// FNV-1a over 64-bit words, continued piece by piece.
struct checksum_state {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  char tail[8] = {};
  std::size_t held = 0;
  static constexpr std::uint64_t prime = 0x100000001b3ULL;

  void add(std::string_view s) {
    // Bytes held from the last call are topped up to a full word first, so the result does not
    // depend on how the input was cut: pieces of 10 and 6 bytes hash the same two words as one
    // piece of 16.
    while (held > 0 && held < 8 && !s.empty()) {
      tail[held++] = s.front();
      s.remove_prefix(1);
    }
    if (held == 8) {
      h = (h ^ load_le(tail)) * prime;
      held = 0;
    }
    while (s.size() >= 8) {
      h = (h ^ load_le(s.data())) * prime;
      s.remove_prefix(8);
    }
    for (const char c : s) tail[held++] = c;
  }
  // Works on a copy of the hash and leaves the state as it was. Fewer than eight bytes are held
  // here, because add hashes a full tail at once.
  std::uint64_t end() const {
    std::uint64_t v = h;
    for (std::size_t k = 0; k < held; ++k)
      v = (v ^ static_cast<unsigned char>(tail[k])) * prime;
    return v;
  }
};

}  // namespace

points_stamp write_points(const std::vector<points_block>& blocks,
                          const std::function<void(std::string_view)>& put) {
  points_stamp stamp;
  checksum_state sum;
  // Everything written must pass through here, or the stamp would no longer describe the bytes
  // put. The text handed to put may lie in the buffer that the next piece overwrites, so put must
  // use or copy it before it returns.
  const auto out = [&](std::string_view s) {
    sum.add(s);
    stamp.bytes += s.size();
    put(s);
  };
  const std::string h = header_text(blocks);
  char head[prefix];
  std::memcpy(head, magic.data(), magic.size());
  head[8] = static_cast<char>(h.size() & 0xff);
  head[9] = static_cast<char>(h.size() >> 8);
  out({head, prefix});
  out(h);
  constexpr std::size_t piece = 8192;  // values a piece
  char buffer[piece * 8];
  for (const auto& b : blocks) {
    if (b.kind == block_kind::byte) {
      out({static_cast<const char*>(b.data), b.count});
      continue;
    }
    // 10000 values go out as pieces of 8192 and 1808. Reals and integers share this loop, since
    // just their 64 bits are moved, so every bit pattern of a double is kept.
    for (std::size_t first = 0; first < b.count; first += piece) {
      const std::size_t n = std::min(piece, b.count - first);
      for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t v;
        std::memcpy(&v, static_cast<const char*>(b.data) + 8 * (first + i), 8);
        store_le(buffer + 8 * i, v);
      }
      out({buffer, 8 * n});
    }
  }
  stamp.checksum = sum.end();
  return stamp;
}

std::string checksum_text(std::uint64_t checksum) {
  // Sixteen digits and the closing zero; leading zeros are kept, so the text has a fixed width.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx",
                static_cast<unsigned long long>(checksum));
  return text;
}

std::uint64_t points_checksum(std::string_view bytes) {
  checksum_state sum;
  sum.add(bytes);
  return sum.end();
}

points_view::points_view(std::string_view bytes, std::string shown)
    : file_{bytes}, shown_{std::move(shown)} {
  // Throws on every call, so each check below may rely on the ones before it; the size test, for
  // one, makes bytes 6 to 9 readable.
  const auto bad = [&](const std::string& cause) {
    throw input_error{shown_ + ": " + cause};
  };
  if (bytes.size() < prefix || bytes.substr(0, 6) != magic.substr(0, 6))
    bad("not a points file (no .npy magic at its start)");
  if (bytes.substr(6, 2) != magic.substr(6, 2))
    bad("a .npy file of version " +
        std::to_string(static_cast<unsigned char>(bytes[6])) + "." +
        std::to_string(static_cast<unsigned char>(bytes[7])) + ", not 1.0");
  // Low byte first: 118 and 0 give 118, 0 and 1 give 256. The casts keep a byte above 127 from
  // turning negative.
  const std::size_t length =
      static_cast<unsigned char>(bytes[8]) |
      static_cast<std::size_t>(static_cast<unsigned char>(bytes[9])) << 8;
  if (bytes.size() < prefix + length)
    bad("truncated in its header (" + std::to_string(bytes.size()) +
        " bytes, the header ends at " + std::to_string(prefix + length) + ")");
  std::string_view h = bytes.substr(prefix, length);
  const auto bad_header = [&](const std::string& what) {
    bad("a bad header: " + what);
  };
  if (h.empty() || h.back() != '\n') bad_header("it does not end a line");
  h.remove_suffix(1);
  while (!h.empty() && h.back() == ' ') h.remove_suffix(1);
  if (h.substr(0, descr_open.size()) != descr_open)
    bad_header("not a record of blocks (\"" + std::string{descr_open} +
               "\" expected)");
  h.remove_prefix(descr_open.size());
  if (h.size() < descr_close.size() ||
      h.substr(h.size() - descr_close.size()) != descr_close)
    bad_header("not a record of blocks (\"" + std::string{descr_close} +
               "\" expected at its end)");
  h.remove_suffix(descr_close.size());
  std::size_t offset = prefix + length;
  // Consumes the word when the text starts with it, and otherwise leaves the text untouched for
  // the caller to report.
  const auto take = [&](std::string_view word) {
    if (h.substr(0, word.size()) != word) return false;
    h.remove_prefix(word.size());
    return true;
  };
  // Each pass consumes one whole block from the front. The separator is demanded before every
  // block but the first, so a comma with no block after it is refused.
  while (!h.empty()) {
    if (!blocks_.empty() && !take(", ")) bad_header("\", \" expected");
    block b;
    if (!take("('")) bad_header("a block \"('NAME', 'TYPE', (COUNT,))\"");
    const auto name_end = h.find('\'');
    if (name_end == 0 || name_end == std::string_view::npos)
      bad_header("a block without a name");
    b.name = std::string{h.substr(0, name_end)};
    for (const char c : b.name)
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
        bad_header("block \"" + b.name + "\": a name of letters, digits, _");
    h.remove_prefix(name_end);
    if (!take("', '")) bad_header("block \"" + b.name + "\": no type");
    const std::string_view type = h.substr(0, 3);
    if (type == "<f8") {
      b.kind = block_kind::real;
    } else if (type == "<i8") {
      b.kind = block_kind::integer;
    } else if (type == "|u1") {
      b.kind = block_kind::byte;
    } else if (type == ">f8" || type == ">i8") {
      bad("block \"" + b.name + "\": big-endian values ('" + std::string{type} +
          "'); a points file holds little-endian ('<')");
    } else {
      bad_header("block \"" + b.name + "\": the type '" +
                 std::string{h.substr(0, h.find('\''))} +
                 "' (one of '<f8', '<i8', '|u1')");
    }
    h.remove_prefix(3);
    if (!take("', (")) bad_header("block \"" + b.name + "\": no count");
    // When digits run to the end of the text the search gives npos, which min cuts to the length
    // left.
    const std::string_view digits =
        h.substr(0, std::min(h.find_first_not_of("0123456789"), h.size()));
    if (digits.empty())
      bad_header("block \"" + b.name + "\": no count of values");
    if (digits.front() == '0')
      bad_header("block \"" + b.name + "\": the count " + std::string{digits} +
                 " (1 or more, without a leading 0)");
    // A count the file cannot hold is refused before any size is worked
    // out from it.
    const auto [end, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), b.count);
    // A number too big for the type shows in ec, and one above the file's size is refused even for
    // byte blocks. This bound is what keeps the multiplication by the width below from
    // overflowing.
    if (ec != std::errc{} || b.count > bytes.size())
      bad("block \"" + b.name + "\": " + std::string{digits} +
          " values, more than the file's " + std::to_string(bytes.size()) +
          " bytes hold");
    h.remove_prefix(digits.size());
    if (!take(",))")) bad_header("block \"" + b.name + "\": \",))\" expected");
    // Names must be unique because find returns the first match.
    for (const auto& o : blocks_)
      if (o.name == b.name) bad_header("block \"" + b.name + "\" twice");
    b.offset = offset;
    // No overflow: each block's bytes are at most eight times the file's,
    // and a header of 65535 bytes holds fewer than 4096 blocks.
    offset += b.count * width(b.kind);
    blocks_.push_back(std::move(b));
  }
  // The size must match exactly: a header ending at byte 128 and one block of 3 reals require 152
  // bytes. This lets the reading methods go without bounds checks.
  if (bytes.size() != offset)
    bad(std::string{bytes.size() < offset ? "truncated" : "too long"} + ": " +
        std::to_string(bytes.size()) + " bytes, where its header states " +
        std::to_string(offset));
}

// The pointer leads into this view's own list, so it must not be used after the view is gone.
const points_view::block* points_view::find(std::string_view name) const {
  for (const auto& b : blocks_)
    if (b.name == name) return &b;
  return nullptr;
}

// The block must come from this view and hold 8-byte values; its kind is not checked here. The
// bits are copied unchanged into each double.
std::vector<double> points_view::reals(const block& b) const {
  std::vector<double> v(b.count);
  for (std::size_t i = 0; i < b.count; ++i) {
    const std::uint64_t bits = load_le(file_.data() + b.offset + 8 * i);
    std::memcpy(&v[i], &bits, 8);
  }
  return v;
}

std::vector<long long> points_view::integers(const block& b) const {
  std::vector<long long> v(b.count);
  for (std::size_t i = 0; i < b.count; ++i)
    v[i] = static_cast<long long>(load_le(file_.data() + b.offset + 8 * i));
  return v;
}

// Returns a window on the caller's bytes, not a copy, so the buffer given to the constructor must
// outlive both the view and this result.
std::string_view points_view::bytes(const block& b) const {
  return file_.substr(b.offset, b.count);
}

}  // namespace gmdh
