#include "table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "cp866.h"
#include "dos_file.h"
#include "shared_data.h"
#include "workers.h"

namespace gmdh {

namespace {

// One record as read: its fields and how it looked.
// The fields are views of the reader's window (an unquoted field) or of a
// string of `unquoted` (a quoted one, its quotes undone), valid until the
// next record is read.  The vectors are kept from record to record (only
// the first n are this record's), so that reading a row allocates nothing
// once the first rows are read.
struct record {
  std::vector<std::string_view> fields;
  std::deque<std::string>
      unquoted;              // by field number; a deque keeps them in place
  std::size_t n = 0;         // fields of this record
  long row = 0;              // spreadsheet row number
  bool blank = false;        // an unquoted line of nothing but blanks
  bool last_quoted = false;  // the last field was quoted
  // Read in one scan: the fields lie one after another in the window, one
  // separator between each two, and none holds a quote, CR or LF.
  bool plain = false;

  std::string_view& add() {
    if (n == fields.size()) {
      fields.emplace_back();
    }
    return fields[n++];
  }
  std::string& text_of(std::size_t field) {
    while (unquoted.size() <= field) {
      unquoted.emplace_back();
    }
    return unquoted[field];
  }
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Length of the valid UTF-8 sequence at s[k] (dosfile's decoder), or 0 when
// it is not one.
std::size_t utf8_length(std::string_view s, std::size_t k, char32_t& cp) {
  const dosfile::utf8_char ch = dosfile::decode_utf8(s, k);
  cp = ch.cp;
  return ch.fault != nullptr ? 0 : ch.length;
}

bool valid_utf8(std::string_view s) {
  char32_t cp;
  for (std::size_t k = 0; k < s.size();) {
    const std::size_t n = utf8_length(s, k, cp);
    if (n == 0) {
      return false;
    }
    k += n;
  }
  return true;
}

// A text for a message: quoted, control characters and invalid bytes as
// \xHH, cut after 40 characters.
std::string shown(std::string_view s) {
  std::string out = "\"";
  std::size_t chars = 0;
  char32_t cp;
  for (std::size_t k = 0; k < s.size();) {
    if (++chars > 40) {
      out += "...";
      break;
    }
    const std::size_t n = utf8_length(s, k, cp);
    if (n == 0 || cp < 0x20 || cp == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X",
                    static_cast<unsigned char>(s[k]));
      out += hex;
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
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

[[noreturn]] void fail(const std::string& message) {
  throw input_error{message};
}

// The window of a table's bytes the reader works on: all of them when they
// are in memory, else the bytes read so far from a descriptor and not yet
// consumed.  Reading a record past the window's end throws need_more, and
// the record is read again once more bytes are in.
struct need_more {};

constexpr std::size_t read_chunk = 256u << 10;
// The rows looked at, before the first is handed over, to decide whether
// every row ends in a separator (all of them when the table is smaller).
constexpr std::size_t look_ahead = 1u << 20;

// Splits the bytes into records.  Rows count records (a quoted line break
// does not start a new row).
class reader {
 public:
  reader(std::string_view bytes, const std::string& file)
      : s_{bytes}, file_{file}, eof_{true} {
    set_separator(',');
  }
  reader(int fd, const std::string& file) : file_{file}, fd_{fd} {
    set_separator(',');
  }

  void set_separator(char sep) {
    sep_ = sep;
    sep_bytes_ = static_cast<unsigned char>(sep) * every_byte;
  }

  // Reads until the window holds at least `want` bytes from the current
  // place, or the input is all in.
  void fill(std::size_t want) {
    if (!eof_ && s_.size() - k_ < want) {
      reserve(want + read_chunk);
    }
    while (!eof_ && s_.size() - k_ < want) {
      more(k_, want - (s_.size() - k_));
    }
  }

  // Room for `room` bytes from k_ on, the window's bytes from k_ at its
  // front: a window grown a read at a time would copy what it holds each
  // time it grows.
  void reserve(std::size_t room) {
    if (buf_room_ >= room) {
      return;
    }
    // At least twice the storage there was: asked again and again for a
    // little more, it grows a few times only.
    room = std::max(room, 2 * buf_room_);
    const std::size_t have = s_.size() - k_;
    std::unique_ptr<char[]> bigger{new char[room]};
    if (have != 0) {
      std::memcpy(bigger.get(), s_.data() + k_, have);
    }
    buf_ = std::move(bigger);
    buf_room_ = room;
    s_ = {buf_.get(), have};
    k_ = 0;
  }

  bool at_eof() const { return eof_; }
  std::string_view rest() const { return s_.substr(k_); }
  void skip(std::size_t n) { k_ += n; }

  // The next record; false at the end.
  bool next(record& r) {
    const std::size_t start = k_;
    try {
      return read_within_bound(r, start);
    } catch (const need_more&) {
      k_ = start;
      return read_long(r);
    }
  }

  // read() of the record at `start`, refused when longer than a row may be
  // (the window from a descriptor can hold more).
  bool read_within_bound(record& r, std::size_t start) {
    const bool done = read(r);
    if (k_ - start > max_record_bytes) {
      fail_long_record(record_end_scan{});
    }
    return done;
  }

  // The number of fields of the next record, counted roughly (separators
  // outside quotes up to the line end); 0 at the end.  Bytes read in
  // since the last look are the only ones looked at.
  std::size_t peek_fields() {
    std::size_t n = 1;
    bool in_quotes = false;
    std::size_t scanned = 0;  // from k_
    for (;;) {
      if (k_ >= s_.size() && eof_) {
        return 0;
      }
      std::size_t j = k_ + scanned;
      for (; j < s_.size(); ++j) {
        const char c = s_[j];
        if (c == '"') {
          in_quotes = !in_quotes;
        } else if (!in_quotes && (c == '\n' || c == '\r')) {
          break;
        } else if (!in_quotes && c == sep_) {
          ++n;
        }
      }
      if (j < s_.size() || eof_) {
        return n;
      }
      scanned = j - k_;
      if (scanned > max_record_bytes) {
        // The record's own form, for the message.
        record_end_scan form;
        scan_record_end(form, k_);
        fail_long_record(form);
      }
      more(k_);
    }
  }

  // Whether every record from here on that is not blank ends in a
  // separator (outside quotes, blanks after it aside); false when none is
  // left.  Only the records in the window count when the input is not all
  // in (see `partial`).
  bool every_row_ends_in_separator(bool& partial) {
    fill(look_ahead);
    partial = !eof_;
    std::string_view s = s_.substr(k_);
    if (partial) {
      const std::size_t last = s.find_last_of("\r\n");
      s = s.substr(0, last == std::string_view::npos ? 0 : last);
    }
    bool in_quotes = false;
    bool any_row = false;
    bool content = false;
    char last = 0;
    for (std::size_t j = 0; j <= s.size(); ++j) {
      const char c = j == s.size() ? '\n' : s[j];
      if (c == '"' && j < s.size()) {
        in_quotes = !in_quotes;
        content = true;
        last = c;
      } else if (!in_quotes && (c == '\n' || c == '\r')) {
        if (content) {
          if (last != sep_) {
            return false;
          }
          any_row = true;
        }
        content = false;
        last = 0;
      } else if (c == sep_ || (c != ' ' && c != '\t')) {
        content = true;
        last = c;
      }
    }
    return any_row;
  }

  // Names the fields of the data rows from now on (`offset`: row-name fields).
  void set_names(const std::vector<std::string>* names, std::size_t offset) {
    names_ = names;
    offset_ = offset;
  }

  std::string label(std::size_t field) const {
    // A kept column of row names has the empty name: it is a field.
    if (names_ != nullptr && field >= offset_ &&
        field - offset_ < names_->size() &&
        !(*names_)[field - offset_].empty()) {
      return "column " + shown((*names_)[field - offset_]);
    }
    return "field " + std::to_string(field + 1);
  }

  // Every field read so far, the header's included.
  std::size_t fields_read() const { return fields_read_; }

 private:
  // Whether s_[j] exists; at the window's end with more to come, need_more.
  bool has(std::size_t j) const {
    if (j < s_.size()) {
      return true;
    }
    if (!eof_) {
      throw need_more{};
    }
    return false;
  }

  // Where a record that runs past the window ends, found a piece at a time:
  // the scan of read() in small, resumed where it stopped when more bytes
  // are in, so that a long record is scanned once and read once, however
  // small the pieces a pipe gives.
  struct record_end_scan {
    enum state_t : unsigned char {
      field_start,
      unquoted,
      quoted,
      quote_in_quoted,  // a quote inside a quoted field: closing or doubled
      after_quote,      // after the closing quote
    };
    state_t state = field_start;
    std::size_t scanned = 0;      // bytes of the record looked at
    std::size_t fields = 1;       // the field being scanned, from 1
    std::size_t quote_field = 0;  // the field whose quote opened, from 1
    bool nul = false;             // a NUL byte in the field being scanned
  };

  // Scans the record from `start` on, from where `f` stopped: true once
  // read() can read it without more bytes (its line end is in, or a fault
  // read() reports is), false at the window's end.
  bool scan_record_end(record_end_scan& f, std::size_t start) const {
    using st = record_end_scan;
    const char* const p = s_.data() + start;
    const std::size_t size = s_.size() - start;
    std::size_t j = f.scanned;
    // A field ends here: a NUL byte in it, or one field too many, is a
    // fault read() gives now.
    const auto field_end = [&f] { return f.nul || f.fields > max_cells; };
    for (; j < size; ++j) {
      const char c = p[j];
      switch (f.state) {
        case st::field_start:
          if (c == ' ' && sep_ != ' ') {
            continue;
          }
          if (c == '"') {
            f.state = st::quoted;
            f.quote_field = f.fields;
            continue;
          }
          f.state = st::unquoted;
          [[fallthrough]];
        case st::unquoted:
        case st::after_quote:
          if (c == sep_) {
            if (field_end()) {
              f.scanned = j;
              return true;
            }
            ++f.fields;
            f.state = st::field_start;
          } else if (c == '\n') {
            f.scanned = j;
            return true;
          } else if (c == '\r') {
            // An LF may follow: read() looks at the byte after.
            if (j + 1 < size || eof_) {
              f.scanned = j;
              return true;
            }
            f.scanned = j;
            return false;
          } else if (f.state == st::after_quote) {
            if (c != ' ' || sep_ == ' ') {
              f.scanned = j;
              return true;  // text after the closing quote
            }
          } else if (c == '\0') {
            f.nul = true;
          }
          continue;
        case st::quoted:
          if (c == '"') {
            f.state = st::quote_in_quoted;
          } else if (c == '\0') {
            f.nul = true;
          }
          continue;
        case st::quote_in_quoted:
          if (c == '"') {
            f.state = st::quoted;
            continue;
          }
          f.state = st::after_quote;
          --j;  // the byte after the closing quote, again
          continue;
      }
    }
    f.scanned = j;
    return eof_;
  }

  // A record that runs past the window: more bytes read until its end is
  // in, then the record read once.
  bool read_long(record& r) {
    record_end_scan f;
    bool again_each_time = false;
    for (;;) {
      if (s_.size() - k_ > max_record_bytes) {
        scan_record_end(f, k_);
        fail_long_record(f);
      }
      more(k_);
      if (!again_each_time && !scan_record_end(f, k_)) {
        continue;
      }
      const std::size_t start = k_;
      try {
        return read_within_bound(r, start);
      } catch (const need_more&) {
        // The scan ended where read() does not: read again after each
        // piece, as read() itself decides.
        k_ = start;
        again_each_time = true;
      }
    }
  }

  // A record longer than a row may be: the row's number and, when a quoted
  // field is open there, that field.
  [[noreturn]] void fail_long_record(const record_end_scan& f) const {
    const std::string row = file_ + " row " + std::to_string(row_ + 1);
    const std::string bound = std::to_string(max_record_bytes >> 20) + " MiB";
    if (f.state == record_end_scan::quoted) {
      fail(row + ", " + label(f.quote_field - 1) +
           ": the quote that opens the field is not closed within " + bound +
           ", the most the reader takes in a row");
    }
    fail(row + ": a row longer than " + bound +
         "; the reader takes at most that");
  }

  // Reads more bytes, keeping those from `keep` on (`need`: the bytes the
  // caller needs beyond those, where it knows; they are read into room made
  // for them).  Without `need`, as much again as is kept is asked for, so
  // that a long record from a file is read again only a few times; from a
  // pipe, whose pieces are small, each piece goes into the room there is,
  // and the storage grows only when that is used up.
  void more(std::size_t keep, std::size_t need = 0) {
    if (eof_) {
      return;
    }
    const std::size_t have = s_.size() - keep;
    const std::size_t want =
        need != 0 ? std::max(read_chunk, need) : std::max(read_chunk, have);
    const std::size_t least = need != 0 ? want : read_chunk;
    // Where the storage has room after the window, the bytes are read there
    // and the window stays in its place.
    std::size_t at =
        buf_ ? static_cast<std::size_t>(s_.data() - buf_.get()) : 0;
    if (!buf_ || at + s_.size() + least > buf_room_) {
      // The kept bytes to the front, then room for more (new storage, left
      // uninitialised for the read, only when the window grows: to twice
      // the kept bytes, which then fill it before it grows again).
      if (have + want > buf_room_) {
        const std::size_t room = have + want;
        std::unique_ptr<char[]> bigger{new char[room]};
        if (have != 0) {
          std::memcpy(bigger.get(), s_.data() + keep, have);
        }
        buf_ = std::move(bigger);
        buf_room_ = room;
      } else if (have != 0 && keep + at != 0) {
        std::memmove(buf_.get(), s_.data() + keep, have);
      }
      k_ -= keep;
      s_ = {buf_.get(), have};
      at = 0;
    }
    read_into(s_.size(), std::min(want, buf_room_ - at - s_.size()), at);
  }

  // Up to `want` bytes read after the window's first `have` bytes, which
  // start at buf_[at].
  void read_into(std::size_t have, std::size_t want, std::size_t at) {
    ssize_t n = 0;
    do {
      n = ::read(fd_, buf_.get() + at + have, want);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      const int e = errno;
      fail(file_ +
           ": cannot read the file: " + std::generic_category().message(e));
    }
    eof_ = n == 0;
    s_ = {buf_.get() + at, have + static_cast<std::size_t>(n)};
  }

  // The bytes of `w` a plain record's scan stops at: the separator, a quote
  // and every control byte (the line ends and NUL among them), each marked
  // by its high bit, and no other (no carry runs from a byte into the next).
  static constexpr std::uint64_t every_byte = 0x0101010101010101u;
  std::uint64_t plain_stops(std::uint64_t w) const {
    constexpr std::uint64_t low7 = 0x7F * every_byte;
    constexpr std::uint64_t quote = '"' * every_byte;
    const std::uint64_t s = w ^ sep_bytes_;
    const std::uint64_t q = w ^ quote;
    // The high bit of a byte is clear in each term only for a byte below
    // 0x20, one equal to the separator, and one equal to the quote.
    const std::uint64_t control = ((w & low7) + 0x60 * every_byte) | w;
    const std::uint64_t separator = ((s & low7) + low7) | s;
    const std::uint64_t quotes = ((q & low7) + low7) | q;
    return ~(control & separator & quotes) & (0x80 * every_byte);
  }

  // The stops among the stop_block bytes from p, one bit each (the bit of
  // byte k at k << stop_shift): SSE2 compares sixteen bytes at once where
  // there is SSE2, the word's arithmetic takes eight elsewhere.
#if defined(__SSE2__)
  static constexpr std::size_t stop_block = 16;
  static constexpr int stop_shift = 0;
  std::uint64_t block_stops(const char* p) const {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A control byte: one the minimum with 0x1F leaves as it is.
    const __m128i control =
        _mm_cmpeq_epi8(_mm_min_epu8(w, _mm_set1_epi8(0x1F)), w);
    const __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8(sep_)),
                                  _mm_cmpeq_epi8(w, _mm_set1_epi8('"'))),
                     control);
    return static_cast<std::uint32_t>(_mm_movemask_epi8(stops));
  }
#else
  static constexpr std::size_t stop_block = 8;
  static constexpr int stop_shift = 3;
  std::uint64_t block_stops(const char* p) const {
    std::uint64_t w = 0;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) {
      w = __builtin_bswap64(w);
    }
    return plain_stops(w);
  }
#endif

  // The place of the first separator, quote or control byte from j on; the
  // window's end when there is none.
  std::size_t plain_stop(std::size_t j) const {
    const char* const p = s_.data();
    const std::size_t size = s_.size();
    for (; j + 8 <= size; j += 8) {
      std::uint64_t w = 0;
      std::memcpy(&w, p + j, 8);
      if constexpr (std::endian::native == std::endian::big) {
        w = __builtin_bswap64(w);
      }
      if (const std::uint64_t m = plain_stops(w); m != 0) {
        return j + static_cast<std::size_t>(std::countr_zero(m) >> 3);
      }
    }
    for (; j < size; ++j) {
      const char c = p[j];
      if (c == sep_ || c == '"' || static_cast<unsigned char>(c) < 0x20) {
        return j;
      }
    }
    return size;
  }

  // The common record, without a quote or a NUL byte, its line end in the
  // window (or the input all in): its fields are the bytes between
  // separators.  False, nothing read, for any other record, which read()
  // takes byte by byte.
  // The n-th field of a plain record; false past max_cells, whose message
  // read() gives.
  [[gnu::always_inline]] static bool add_field(record& r, std::size_t& n,
                                               std::string_view field) {
    if (n == r.fields.size() || n == max_cells) [[unlikely]] {
      if (n == max_cells) {
        return false;
      }
      r.fields.emplace_back();
    }
    r.fields[n++] = field;
    return true;
  }

  bool read_plain(record& r) {
    const char* const p = s_.data();
    const std::size_t size = s_.size();
    std::size_t start = k_;  // the field's first byte
    std::size_t n = 0;
    std::size_t next = 0;  // the place after the record
    // The fields go straight into the room the record has; past it,
    // add_field makes more.
    std::string_view* fields = r.fields.data();
    std::size_t room = std::min(r.fields.size(), max_cells);
    const auto put = [&](std::size_t end) __attribute__((always_inline)) {
      if (n == room) [[unlikely]] {
        if (!add_field(r, n, {p + start, end - start})) {
          return false;
        }
        fields = r.fields.data();
        room = std::min(r.fields.size(), max_cells);
        return true;
      }
      fields[n++] = {p + start, end - start};
      return true;
    };
    // A stop at j: 0 reads on, 1 ends the record, 2 leaves it to read().
    const auto stop = [&](std::size_t j) __attribute__((always_inline)) {
      const char c = p[j];
      if (c == sep_) {
        if (!put(j)) {
          return 2;
        }
        start = j + 1;
        return 0;
      }
      if (c == '\n' || c == '\r') {
        if (!put(j)) {
          return 2;
        }
        next = j + 1;
        if (c == '\r' && j + 1 < size && p[j + 1] == '\n') {
          next = j + 2;
        } else if (c == '\r' && j + 1 == size && !eof_) {
          return 2;  // an LF may follow
        }
        return 1;
      }
      if (c == '"' || c == '\0') {
        return 2;
      }
      return 0;  // a tab or another control byte inside the field
    };
    const int end = [&] {
      std::size_t j = k_;
      // A block at a time, every stop in it in turn; a separator, the
      // commonest, right here.
      for (; j + stop_block <= size; j += stop_block) {
        for (std::uint64_t m = block_stops(p + j); m != 0; m &= m - 1) {
          const std::size_t e =
              j + static_cast<std::size_t>(std::countr_zero(m) >> stop_shift);
          if (p[e] == sep_) {
            if (!put(e)) {
              return 2;
            }
            start = e + 1;
          } else if (const int to = stop(e); to != 0) {
            return to;
          }
        }
      }
      for (; j < size; ++j) {
        const char c = p[j];
        if (c == sep_ || c == '"' || static_cast<unsigned char>(c) < 0x20) {
          if (const int to = stop(j); to != 0) {
            return to;
          }
        }
      }
      return 0;
    }();
    if (end == 2) {
      return false;
    }
    if (end == 0) {
      // The window's end: the input's end, or more to read.
      if (!eof_ || !put(size)) {
        return false;
      }
      next = size;
    }
    k_ = next;
    r.n = n;
    r.row = row_ + 1;
    r.last_quoted = false;
    r.blank = n == 1 && trim(r.fields[0]).empty();
    row_ = r.row;
    fields_read_ += n;
    return true;
  }

  bool read(record& r) {
    if (!has(k_)) {
      return false;
    }
    if (sep_ != '\0' && read_plain(r)) {
      r.plain = true;
      return true;
    }
    r.plain = false;
    r.n = 0;
    r.row = row_ + 1;
    bool quoted_any = false;
    for (;;) {
      // One field.
      std::string_view& view = r.add();
      bool view_has_nul = false;
      std::size_t j = k_;
      while (sep_ != ' ' && has(j) && s_[j] == ' ') {
        ++j;
      }
      r.last_quoted = has(j) && s_[j] == '"';
      if (r.last_quoted) {
        quoted_any = true;
        std::string& field = r.text_of(r.n - 1);
        field.clear();
        k_ = j + 1;
        for (;;) {
          if (!has(k_)) {
            fail(file_ + " row " + std::to_string(r.row) + ", " +
                 label(r.n - 1) +
                 ": the quote that opens the field is never closed");
          }
          const char c = s_[k_];
          if (c == '"') {
            if (has(k_ + 1) && s_[k_ + 1] == '"') {
              field += '"';
              k_ += 2;
              continue;
            }
            ++k_;
            break;
          }
          if (c == '\r') {
            field += '\n';
            k_ += (has(k_ + 1) && s_[k_ + 1] == '\n') ? 2 : 1;
            continue;
          }
          field += c;
          ++k_;
        }
        while (sep_ != ' ' && has(k_) && s_[k_] == ' ') {
          ++k_;
        }
        if (has(k_) && s_[k_] != sep_ && s_[k_] != '\n' && s_[k_] != '\r') {
          fail(file_ + " row " + std::to_string(r.row) + ", " + label(r.n - 1) +
               ": " + shown(s_.substr(k_, 1)) +
               " after the closing quote (a quote inside a quoted field is "
               "written \"\")");
        }
        view = field;
      } else {
        // To the separator or the line end; a quote, a NUL or another
        // control byte on the way is part of the field.
        std::size_t e = k_;
        bool nul = false;
        for (;; ++e) {
          e = plain_stop(e);
          if (e == s_.size()) {
            break;
          }
          const char c = s_[e];
          if (c == '\0') {
            nul = true;
          } else if (c == sep_ || c == '\n' || c == '\r') {
            break;
          }
        }
        has(e);
        view = s_.substr(k_, e - k_);
        k_ = e;
        if (nul) {
          view_has_nul = true;
        }
      }
      if (view_has_nul ||
          (r.last_quoted && view.find('\0') != std::string_view::npos)) {
        fail(file_ + " row " + std::to_string(r.row) + ", " + label(r.n - 1) +
             ": a NUL byte (is this a text table? UTF-16 is not read: save it "
             "as UTF-8)");
      }
      if (r.n > max_cells) {
        fail(file_ + " row " + std::to_string(r.row) + ": more than " +
             std::to_string(max_cells) +
             " fields; the reader takes at most that many in a row");
      }
      if (!has(k_)) {
        break;
      }
      const char c = s_[k_++];
      if (c == sep_) {
        continue;
      }
      if (c == '\r' && has(k_) && s_[k_] == '\n') {
        ++k_;
      }
      break;  // line end
    }
    r.blank = !quoted_any && r.n == 1 && trim(r.fields[0]).empty();
    row_ = r.row;
    fields_read_ += r.n;
    return true;
  }

  std::string_view s_;
  std::unique_ptr<char[]> buf_;  // the window when reading from a descriptor
  std::size_t buf_room_ = 0;     // its storage
  const std::string& file_;
  int fd_ = -1;
  bool eof_ = false;
  char sep_ = ',';
  std::uint64_t sep_bytes_ = 0;  // the separator in every byte
  std::size_t k_ = 0;
  long row_ = 0;
  std::size_t fields_read_ = 0;
  const std::vector<std::string>* names_ = nullptr;
  std::size_t offset_ = 0;
};

// The separators the reader tells apart by itself, in the order that wins a
// tie.  A blank counts only where the header's names are quoted, as R's
// write.table writes them (a blank inside a name is otherwise too common).
constexpr char candidates[5] = {',', ';', '\t', ' ', '|'};
constexpr std::size_t sniffed_rows = 20;

bool quoted_header(std::string_view s) {
  const std::size_t k = s.find_first_not_of(' ');
  return k != std::string_view::npos && s[k] == '"';
}

// What a byte is to the sniffing: 0 an ordinary byte, 1 a quote, 2 a line
// end, 3 + k the candidate k.
constexpr auto sniff_kind = [] {
  std::array<unsigned char, 256> t{};
  t['"'] = 1;
  t['\n'] = 2;
  t['\r'] = 2;
  for (std::size_t k = 0; k < std::size(candidates); ++k) {
    t[static_cast<unsigned char>(candidates[k])] =
        static_cast<unsigned char>(3 + k);
  }
  return t;
}();

// How well one candidate fits the first lines: every data row with the same
// number of fields, that of the header or one more (row names, or a
// separator at the end of every row), and as many fields as possible.
struct separator_fit {
  std::size_t lines = 0;  // lines counted, at most the header and
                          // sniffed_rows data rows
  std::size_t header = 0;
  std::size_t width = 0;
  bool fails = false;

  bool open() const { return !fails && lines <= sniffed_rows; }
  // A line of `n` fields.
  void add(std::size_t n) {
    if (lines == 0) {
      header = n;
      fails = n < 2;
    } else if (lines == 1) {
      width = n;
      fails = n != header && n != header + 1;
    } else {
      fails = n != width;
    }
    ++lines;
  }
  std::size_t score() const { return fails || lines == 0 ? 0 : header; }
};

// The separator whose field counts fit the header and the first data rows
// (the most fields on a tie of two that fit; the first of the candidates
// on an equal count); 0 when none fits.  One pass over the lines serves
// every candidate: each counts its separators outside quotes, and counts a
// line that holds anything but blanks and tabs, or the candidate itself
// (blank lines are not counted).
char sniff_separator(std::string_view s) {
  constexpr std::size_t kinds = std::size(candidates);
  std::array<separator_fit, kinds> fit{};
  // A blank counts only where the header's names are quoted.
  fit[3].fails = !quoted_header(s);
  std::array<std::size_t, kinds> n{};
  n.fill(1);
  bool content = false;
  bool open_quote = false;  // a quote never closed: its line is not counted
  const auto line_end = [&] {
    bool any_open = false;
    for (std::size_t k = 0; k < kinds; ++k) {
      if (fit[k].open() && (content || n[k] > 1)) {
        fit[k].add(n[k]);
      }
      any_open = any_open || fit[k].open();
      n[k] = 1;
    }
    content = false;
    return any_open;
  };
  const char* p = s.data();
  const char* const end = p + s.size();
  for (; p != end; ++p) {
    const unsigned kind = sniff_kind[static_cast<unsigned char>(*p)];
    if (kind == 0) {
      content = true;
    } else if (kind >= 3) {
      ++n[kind - 3];
      // Blanks and tabs are no content of their own.
      content = content || (*p != ' ' && *p != '\t');
    } else if (kind == 2) {
      if (!line_end()) {
        break;
      }
    } else {
      // A quoted stretch: to the closing quote, line ends and all.
      content = true;
      const void* close = std::memchr(p + 1, '"', end - (p + 1));
      if (close == nullptr) {
        open_quote = true;
        break;
      }
      p = static_cast<const char*>(close);
    }
  }
  if (p == end && !open_quote) {
    line_end();
  }
  char best = 0;
  std::size_t best_score = 0;
  for (std::size_t k = 0; k < kinds; ++k) {
    if (fit[k].score() > best_score) {
      best = candidates[k];
      best_score = fit[k].score();
    }
  }
  return best;
}

// Without a fit: the most frequent of , ; TAB outside quotes on the header
// line, comma on a tie or when none occurs.
char detect_separator(std::string_view s) {
  if (const char c = sniff_separator(s)) {
    return c;
  }
  std::size_t counts[3] = {0, 0, 0};
  bool in_quotes = false;
  for (const char c : s) {
    if (c == '"') {
      in_quotes = !in_quotes;
    } else if (!in_quotes && (c == '\n' || c == '\r')) {
      break;
    } else if (!in_quotes) {
      counts[0] += c == ',';
      counts[1] += c == ';';
      counts[2] += c == '\t';
    }
  }
  static constexpr char seps[3] = {',', ';', '\t'};
  int best = 0;
  for (int k = 1; k < 3; ++k) {
    if (counts[k] > counts[best]) {
      best = k;
    }
  }
  return seps[best];
}

std::string separator_option(char c) {
  switch (c) {
    case '\t':
      return "tab (--sep tab)";
    case ' ':
      return "blank (--sep blank)";
    default:
      return std::string{"\""} + c + "\" (--sep " + c + ")";
  }
}

// What the first bytes say a file is when it is no text table: a zip
// archive (.xlsx, .ods), an old Excel file, or UTF-16 text without a byte
// order mark (every other byte zero).  Empty for anything else.
std::string not_a_text_table(std::string_view b) {
  if (b.substr(0, 4) == std::string_view{"PK\x03\x04", 4}) {
    return "a zip archive (a spreadsheet file as .xlsx or .ods writes it), not "
           "a text table; save the sheet "
           "as CSV (File > Save As, \"Text CSV\" or \"CSV UTF-8\") and give "
           "that file";
  }
  if (b.substr(0, 4) == std::string_view{"\xD0\xCF\x11\xE0", 4}) {
    return "an Excel .xls workbook, not a text table; save the sheet as CSV "
           "(File > Save As, \"CSV UTF-8\") "
           "and give that file";
  }
  const std::size_t n = std::min<std::size_t>(b.size(), 256) & ~std::size_t{1};
  if (n >= 4) {
    std::size_t even_zero = 0;
    std::size_t odd_zero = 0;
    for (std::size_t k = 0; k < n; k += 2) {
      even_zero += b[k] == '\0';
      odd_zero += b[k + 1] == '\0';
    }
    const std::size_t pairs = n / 2;
    const char* order =
        odd_zero * 10 >= pairs * 9 && even_zero == 0   ? "little-endian"
        : even_zero * 10 >= pairs * 9 && odd_zero == 0 ? "big-endian"
                                                       : nullptr;
    if (order != nullptr) {
      return std::string{"UTF-16 text ("} + order +
             ", without a byte order mark); save the table as UTF-8 (in R: "
             "write.csv(..., fileEncoding = "
             "\"UTF-8\"); in a spreadsheet: CSV UTF-8)";
    }
  }
  return {};
}

// The decimal mark the numbers use, from the cells of the first rows
// (`s`, the header line on): a comma when some cell is a number only with a
// comma for its mark (12,5) and none only with a point (12.5), a point in
// the opposite case; otherwise, with no such cell or both, a comma exactly
// when the separator is a semicolon.  A comma-separated table always has
// points: a quoted "1,234" there is no number.
bool decimal_comma_in(std::string_view s, char sep) {
  const bool by_separator = sep == ';';
  if (sep == ',') {
    return false;
  }
  bool comma = false;
  bool point = false;
  bool in_quotes = false;
  std::size_t begin = 0;
  double v = 0;
  for (std::size_t j = 0; j <= s.size(); ++j) {
    const char c = j == s.size() ? '\n' : s[j];
    if (c == '"') {
      in_quotes = !in_quotes;
      continue;
    }
    if (in_quotes || (c != sep && c != '\n' && c != '\r')) {
      continue;
    }
    std::string_view cell = trim(s.substr(begin, j - begin));
    begin = j + 1;
    if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') {
      cell = cell.substr(1, cell.size() - 2);
    }
    if (cell.find_first_of(",.") == std::string_view::npos) {
      continue;
    }
    const bool as_point = parse_number(cell, false, v);
    point = point || (as_point && cell.find('.') != std::string_view::npos);
    comma = comma || (!as_point && parse_number(cell, true, v));
    if (comma && point) {
      return by_separator;
    }
  }
  return comma ? true : point ? false : by_separator;
}

std::string column_label(const table& t, std::size_t col) {
  if (col < t.names.size()) {
    return "column " + shown(t.names[col]);
  }
  return "column " +
         std::to_string(col + 1 + (t.row_names && !t.row_names_kept ? 1 : 0));
}

}  // namespace

std::string_view detail::trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && is_blank(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && s.back() == ' ') {
    s.remove_suffix(1);
  }
  return s;
}

int table::column(std::string_view name) const {
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (names[k] == name) {
      return static_cast<int>(k);
    }
  }
  return -1;
}

std::string where_row(const table& t, long row, std::size_t col) {
  return t.file + " row " + std::to_string(row) + ", " + column_label(t, col);
}

std::string where(const table& t, std::size_t row, std::size_t col) {
  return where_row(t, row < t.row.size() ? t.row[row] : 0, col);
}

std::string where_column(const table& t, std::size_t col) {
  return t.file + " " + column_label(t, col);
}

std::string read_whole_file(const std::string& path, int dir_fd,
                            const std::string& shown, std::size_t limit) {
  try {
    return dosfile::read_whole(path, limit, dir_fd, shown);
  } catch (const dosfile::io_error& e) {
    const std::string& c = e.cause();
    if (c == "not a regular file" || c == "is a directory" ||
        c.rfind("larger than ", 0) == 0)
      throw input_error{e.what()};
    throw input_error{e.file() + ": cannot be read: " + c};
  }
}

struct table_reader::impl {
  impl(std::string_view bytes, const std::string& file)
      : head{}, rd{bytes, head.file} {
    head.file = file;
  }
  impl(int fd, const std::string& file) : head{}, rd{fd, head.file} {
    head.file = file;
  }

  void read_header(const table_format& format);
  void read_encoding_and_separator(const table_format& format);
  std::size_t read_shape(std::vector<std::string>& header);
  void read_names(const std::vector<std::string>& header, std::size_t skip,
                  bool keep_row_names);
  bool next();
  bool next_row();

  table head;
  reader rd;
  record r;
  std::size_t width = 0;  // fields of every data row as read
  std::size_t drop = 0;   // leading fields not handed over (row names)
  bool check_trailing =
      false;  // the trailing separator was decided on the first rows only
  std::string hint;  // a separator given that the first rows do not fit: the
                     // one that does
  table_reader::row_view view;  // the row last read
};

// The header: the encoding and the separator, the header row, the form of
// the rows (a separator at the end of each, row names) and the names.
void table_reader::impl::read_header(const table_format& format) {
  read_encoding_and_separator(format);
  try {
    record row1;
    rd.next(row1);
    std::vector<std::string> header{
        row1.fields.begin(),
        row1.fields.begin() + static_cast<std::ptrdiff_t>(row1.n)};
    const std::size_t skip = read_shape(header);
    read_names(header, skip, format.keep_row_names);
  } catch (const input_error& e) {
    fail(e.what() + hint);
  }
  // One column of the table's own: a kept column of row names is none.
  if (head.names.size() - (head.row_names_kept ? 1 : 0) == 1 && !hint.empty()) {
    fail(head.file + " row 1: one column with the separator " +
         separator_option(format.sep) + hint);
  }
}

// A UTF-16 file refused, the byte order mark skipped, an empty file
// refused, the separator given or detected from the header line.
void table_reader::impl::read_encoding_and_separator(
    const table_format& format) {
  table& t = head;
  const std::string& file = t.file;
  rd.fill(look_ahead);
  std::string_view bytes = rd.rest();
  if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                            (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
    const bool utf32 = bytes.size() >= 4 && bytes[0] == '\xFF' &&
                       bytes[2] == '\0' && bytes[3] == '\0';
    fail(file +
         (utf32 ? ": the file is UTF-32 text" : ": the file is UTF-16 text") +
         "; save the table as UTF-8");
  }
  if (bytes.size() >= 4 &&
      bytes.substr(0, 4) == std::string_view{"\0\0\xFE\xFF", 4}) {
    fail(file + ": the file is UTF-32 text; save the table as UTF-8");
  }
  if (const std::string what = not_a_text_table(bytes); !what.empty()) {
    fail(file + ": " + what);
  }
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    t.bom = true;
    rd.skip(3);
  }
  // Blank to the end: read on while the window holds nothing else (only
  // the bytes read in since are looked at), up to a row's bound, past which
  // the header's own faults say what the blanks are.
  for (std::size_t blank = 0; !rd.at_eof() && blank <= max_record_bytes;) {
    const std::string_view rest = rd.rest();
    if (rest.find_first_not_of(" \t\r\n", blank) != std::string_view::npos) {
      break;
    }
    blank = rest.size();
    rd.fill(blank + read_chunk);
  }
  bytes = rd.rest();
  if (bytes.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    fail(file + ": the file is empty");
  }
  t.sep = format.sep != 0 ? format.sep : detect_separator(bytes);
  if (t.sep == '"' || t.sep == '\n' || t.sep == '\r') {
    fail(file + ": the separator cannot be a quote or a line end");
  }
  if (format.decimal_comma < 0) {
    // The rows of the first MiB, whole lines only: the same for a table in
    // memory and one read from a descriptor.
    std::string_view first = bytes.substr(0, look_ahead);
    if (first.size() < bytes.size()) {
      first = first.substr(0, first.find_last_of("\r\n") + 1);
    }
    t.decimal_comma = decimal_comma_in(first, t.sep);
  } else {
    t.decimal_comma = format.decimal_comma != 0;
  }
  rd.set_separator(t.sep);
  if (format.sep != 0) {
    // A separator given that does not fit the first rows: the faults below
    // say which one would.
    const char fits = sniff_separator(bytes);
    if (fits != 0 && fits != format.sep) {
      hint = "; the first rows fit the separator " + separator_option(fits);
    }
  }
}

// Whether every row ends in a separator (the header's own then dropped) and
// whether the first column is row names; sets the width of the data rows.
// Returns the header fields before the first name (1 for an empty first
// name over row names).
std::size_t table_reader::impl::read_shape(std::vector<std::string>& fields) {
  table& t = head;

  // A separator at the end of every data row: an empty last column that
  // is no column, whether the header line ends in one too or not.
  std::size_t first = rd.peek_fields();
  bool partial = false;
  if (first >= 2 && rd.every_row_ends_in_separator(partial)) {
    if (first == fields.size() + 1) {
      t.trailing_separator = true;
    } else if (first == fields.size() && fields.size() >= 2 &&
               trim(fields.back()).empty()) {
      t.trailing_separator = true;
      fields.pop_back();
    }
  }
  check_trailing = t.trailing_separator && partial;
  if (t.trailing_separator) {
    --first;
  }

  // Row names: one header field fewer than the first data row, or an empty
  // first header name.
  std::size_t skip = 0;
  if (first == fields.size() + 1) {
    t.row_names = true;
  } else if (fields.size() >= 2 && trim(fields[0]).empty()) {
    t.row_names = true;
    skip = 1;
  }
  width = fields.size() + (t.row_names && skip == 0 ? 1 : 0) +
          (t.trailing_separator ? 1 : 0);
  return skip;
}

// The column names: at least one, each non-empty, UTF-8 and unique.
void table_reader::impl::read_names(const std::vector<std::string>& fields,
                                    std::size_t skip, bool keep_row_names) {
  table& t = head;
  const std::string& file = t.file;

  bool any_name = false;
  for (std::size_t k = skip; k < fields.size(); ++k) {
    any_name = any_name || !trim(fields[k]).empty();
  }
  if (!any_name) {
    fail(file + " row 1: the header row has no column names");
  }
  t.row_names_kept = t.row_names && keep_row_names;
  if (t.row_names_kept) {
    t.names.emplace_back();
  }
  std::unordered_map<std::string_view, std::size_t> seen;
  for (std::size_t k = skip; k < fields.size(); ++k) {
    const std::string_view name = trim(fields[k]);
    const std::size_t col = t.names.size() - (t.row_names_kept ? 1 : 0);
    t.names.emplace_back(name);
    if (!valid_utf8(name)) {
      fail(file + " row 1, column " + std::to_string(k + 1) + ": the name " +
           shown(name) + " is not UTF-8 text");
    }
    if (name.empty()) {
      fail(file + " row 1, column " + std::to_string(k + 1) +
           ": the column has no name");
    }
    const auto [at, fresh] = seen.emplace(name, col);
    if (!fresh) {
      fail(file + " row 1: two columns are named " + shown(name) +
           " (columns " + std::to_string(at->second + 1 + skip) + " and " +
           std::to_string(k + 1) + ")");
    }
  }
  drop = t.row_names && !t.row_names_kept ? 1 : 0;
  rd.set_names(&t.names, drop);
}

bool table_reader::impl::next() {
  if (hint.empty()) {
    return next_row();
  }
  try {
    return next_row();
  } catch (const input_error& e) {
    fail(e.what() + hint);
  }
}

bool table_reader::impl::next_row() {
  // A blank record is an error when a row follows it, and ignored at the end.
  long blank_row = 0;
  for (;;) {
    if (!rd.next(r)) {
      return false;
    }
    if (r.blank) {
      blank_row = blank_row == 0 ? r.row : blank_row;
      continue;
    }
    break;
  }
  const std::string& file = head.file;
  if (blank_row != 0) {
    fail(file + " row " + std::to_string(blank_row) +
         ": an empty row between data rows (the header has " +
         std::to_string(width) + " columns); delete the row or fill it in");
  }
  if (r.n != width) {
    fail(file + " row " + std::to_string(r.row) + ": " + std::to_string(r.n) +
         (r.n == 1 ? " field" : " fields") + " where the header has " +
         std::to_string(width));
  }
  if (check_trailing && (r.last_quoted || !trim(r.fields[r.n - 1]).empty())) {
    fail(file + " row " + std::to_string(r.row) +
         ": the rows before end in a separator and this one does not; give "
         "every row the "
         "same form");
  }
  view.row = r.row;
  view.cells = {r.fields.data() + drop,
                width - drop - (head.trailing_separator ? 1 : 0)};
  view.name = drop == 1 ? trim(r.fields[0]) : std::string_view{};
  view.plain = r.plain;
  return true;
}

table_reader::table_reader(int fd, const std::string& file,
                           const table_format& format)
    : p_{std::make_unique<impl>(fd, file)} {
  p_->read_header(format);
}

table_reader::table_reader(std::string_view bytes, const std::string& file,
                           const table_format& format)
    : p_{std::make_unique<impl>(bytes, file)} {
  p_->read_header(format);
}

table_reader::~table_reader() = default;

const table& table_reader::header() const { return p_->head; }

bool table_reader::next() { return p_->next(); }

long table_reader::row() const { return p_->view.row; }

std::span<const std::string_view> table_reader::cells() const {
  return p_->view.cells;
}

bool table_reader::plain_row() const { return p_->view.plain; }

const table_reader::row_view& table_reader::current() const { return p_->view; }

std::size_t table_reader::fields_read() const { return p_->rd.fields_read(); }

std::string_view table_reader::row_name() const { return p_->view.name; }

namespace {

// A table file opened once, without waiting on a pipe; what it is is asked
// of the open file: a regular file only (a stream comes through standard
// input).  `as_read_table`: the messages of read_table, whose bound on the
// size is checked too; else those of table_input.
int open_table_file(const std::string& path, bool as_read_table) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int e = errno;
    if (!as_read_table) {
      fail(path +
           ": cannot open the file: " + std::generic_category().message(e));
    }
    fail(path + (e == EINVAL ? ": not a regular file"
                             : ": cannot be read: " + dosfile::cause_text(e)));
  }
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fail(path + (known && S_ISDIR(st.st_mode)
                     ? ": a directory, not a table file"
                     : ": not a regular file"));
  }
  if (as_read_table &&
      static_cast<unsigned long long>(st.st_size) > max_file_bytes) {
    ::close(fd);
    fail(path + ": larger than " + std::to_string(max_file_bytes >> 20) +
         " MiB; the reader takes at most that");
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) {
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

}  // namespace

table_input::table_input(const std::string& path) {
  if (path == "-") {
    fd_ = 0;
    name_ = "standard input";
    return;
  }
  name_ = path;
  fd_ = open_table_file(path, false);
}

table_input::~table_input() {
  if (fd_ > 0) {
    ::close(fd_);
  }
}

table read_table(const std::string& path, const table_format& format) {
  std::string bytes;
  try {
    bytes = read_whole_file(path);
  } catch (const input_error& e) {
    if (std::string{e.what()} == path + ": is a directory")
      fail(path + ": a directory, not a table file");
    throw;
  }
  return parse_table(bytes, path, format);
}

namespace {

// The cells read so far within the reader's bound.  Past the header
// (`header_fields` its fields, `t` the table it began) the bound is said in
// rows of the table's columns: the most rows the reader takes of it.
void check_cells_read(const table_reader& rd, const std::string& file,
                      const table* t = nullptr, std::size_t header_fields = 0) {
  if (rd.fields_read() <= max_cells) {
    return;
  }
  if (t == nullptr || t->names.empty()) {
    fail(file + ": more than " + std::to_string(max_cells) +
         " cells; the reader takes at most that many");
  }
  const std::size_t per_row = t->names.size() + (t->row_names ? 1 : 0);
  const std::size_t rows = (max_cells - header_fields) / per_row;
  fail(file + ": more than " + std::to_string(rows) + " rows of " +
       std::to_string(t->names.size()) + " columns" +
       (t->row_names ? " and a row name" : "") +
       "; the reader takes at most that many (" + std::to_string(max_cells) +
       " cells)");
}

}  // namespace

table parse_table(std::string_view bytes, const std::string& file,
                  const table_format& format) {
  if (bytes.size() > max_file_bytes) {
    fail(file + ": larger than " + std::to_string(max_file_bytes >> 20) +
         " MiB; the reader takes at most that");
  }
  table_reader rd{bytes, file, format};
  check_cells_read(rd, file);
  table t = rd.header();
  const std::size_t header_fields = rd.fields_read();
  const auto too_many = [&] { check_cells_read(rd, file, &t, header_fields); };
  while (rd.next()) {
    too_many();
    const std::span<const std::string_view> cells = rd.cells();
    t.cells.emplace_back(cells.begin(), cells.end());
    t.row.push_back(rd.row());
    if (t.row_names && !t.row_names_kept) {
      t.row_name.emplace_back(rd.row_name());
    }
  }
  too_many();
  return t;
}

// is_missing on a trimmed cell.
bool detail::is_missing_trimmed(std::string_view s) {
  if (s.size() > 3) {
    return false;
  }
  if (s.empty() || s == "." || s == "?") {
    return true;
  }
  const auto is = [&](std::size_t k, char lower) {
    return (s[k] | 0x20) == lower;
  };
  return s.size() >= 2 && is(0, 'n') && is(1, 'a') &&
         (s.size() == 2 || is(2, 'n'));
}

namespace {

constexpr double exact_power[23] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

using u128 = unsigned __int128;

// 5^0 .. 5^27 (5^27 < 2^63).
constexpr int max_exact_place = 27;
constexpr auto power5 = [] {
  std::array<std::uint64_t, max_exact_place + 1> t{};
  t[0] = 1;
  for (std::size_t k = 1; k < t.size(); ++k) {
    t[k] = t[k - 1] * 5;
  }
  return t;
}();

int leading_zero_bits(u128 n) {
  const auto high = static_cast<std::uint64_t>(n >> 64);
  return high != 0 ? std::countl_zero(high)
                   : 64 + std::countl_zero(static_cast<std::uint64_t>(n));
}

// m * 10^q rounded to the nearest double, ties to even, for 0 < m < 2^64
// and |q| <= max_exact_place, whose values are all normal doubles.  The
// product m * 5^q is exact in 128 bits; a quotient m * 2^s / 5^-q keeps at
// least 64 bits, its remainder saying whether anything was cut.
double exact_decimal(std::uint64_t m, int q) {
  u128 n = 0;
  int exp2 = q;  // value = (n + cut) * 2^exp2
  bool cut = false;
  if (q >= 0) {
    n = static_cast<u128>(m) * power5[static_cast<std::size_t>(q)];
  } else {
    const int s = 64 + std::countl_zero(m);  // top bit of m to bit 127
    const u128 scaled = static_cast<u128>(m) << s;
    const std::uint64_t d = power5[static_cast<std::size_t>(-q)];
    n = scaled / d;
    cut = scaled % d != 0;
    exp2 -= s;
  }
  const int bits = 128 - leading_zero_bits(n);
  std::uint64_t kept = 0;
  if (bits <= 53) {
    kept = static_cast<std::uint64_t>(n) << (53 - bits);
    exp2 -= 53 - bits;
  } else {
    const int drop = bits - 53;
    kept = static_cast<std::uint64_t>(n >> drop);
    const u128 rest = n & ((static_cast<u128>(1) << drop) - 1);
    const u128 half = static_cast<u128>(1) << (drop - 1);
    if (rest > half || (rest == half && (cut || (kept & 1) != 0))) {
      ++kept;
    }
    exp2 += drop;
    if (kept == std::uint64_t{1} << 53) {
      kept >>= 1;
      ++exp2;
    }
  }
  // kept in [2^52, 2^53): the double kept * 2^exp2.
  const auto biased = static_cast<std::uint64_t>(exp2 + 52 + 1023);
  return std::bit_cast<double>((biased << 52) |
                               (kept & ((std::uint64_t{1} << 52) - 1)));
}

// m followed by the digits from p on, eight at a time while they are all
// digits (one step of arithmetic on the eight bytes), the rest one by one;
// returns the place after them.  m wraps past 19 digits, which the caller
// refuses by their count.
const char* read_digits(const char* p, const char* end, std::uint64_t& m) {
  constexpr std::uint64_t every_byte = 0x0101010101010101u;
  while (end - p >= 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) {
      w = __builtin_bswap64(w);
    }
    // Every byte from '0' to '9': neither below '0' nor above '9'.
    if ((((w + 0x46 * every_byte) | (w - 0x30 * every_byte)) &
         (0x80 * every_byte)) != 0) {
      break;
    }
    w -= 0x30 * every_byte;
    w = w * 10 + (w >> 8);  // pairs of digits in every other byte
    constexpr std::uint64_t pairs = 0x000000FF000000FFu;
    w = (((w & pairs) * (100 + (1000000ull << 32))) +
         (((w >> 16) & pairs) * (1 + (10000ull << 32)))) >>
        32;
    m = m * 100000000 + static_cast<std::uint32_t>(w);
    p += 8;
  }
  for (unsigned d = 0;
       p != end &&
       (d = static_cast<unsigned>(static_cast<unsigned char>(*p) - '0')) < 10;
       ++p) {
    m = m * 10 + d;
  }
  return p;
}

// The text of at most eight bytes at p, in the low bytes of a word in the
// order of the text (the first byte lowest), zeros above: two overlapping
// loads of four bytes, or the bytes one by one below four.
std::uint64_t short_text_word(const char* p, std::size_t size) {
  if (size < 4) {
    std::uint64_t w = 0;
    for (std::size_t k = 0; k < size; ++k) {
      w |= std::uint64_t{static_cast<unsigned char>(p[k])} << (8 * k);
    }
    return w;
  }
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  std::memcpy(&low, p, 4);
  std::memcpy(&high, p + size - 4, 4);
  if constexpr (std::endian::native == std::endian::big) {
    low = __builtin_bswap32(low);
    high = __builtin_bswap32(high);
  }
  // The bytes both loads hold are alike: or-ing them keeps them.
  return low | (std::uint64_t{high} << (8 * (size - 4)));
}

// The commonest cell, "-0.201" or "12.5": a sign, then at most eight
// digits with at most one decimal mark among them, the whole text at most
// eight bytes; every byte checked and the digits read in one step each.
// The value is M / 10^scale with M < 10^8 and scale < 8, both exact
// doubles, as parse_short_number makes it.  False for any other text, which
// parse_short_number takes.
inline bool parse_word_number(std::string_view s, bool decimal_comma,
                              double& v) {
  constexpr std::uint64_t every_byte = 0x0101010101010101u;
  constexpr std::uint64_t low7 = 0x7F * every_byte;
  constexpr std::uint64_t high_bits = 0x80 * every_byte;
  std::size_t size = s.size();
  if (size == 0 || size > 8) {
    return false;
  }
  std::uint64_t w = short_text_word(s.data(), size);
  const auto first = static_cast<char>(w & 0xFF);
  const bool negative = first == '-';
  if (negative || first == '+') {
    w >>= 8;
    --size;
  }
  if (size == 0) {
    return false;
  }
  // The high bit of each byte of the text that is no digit (exactly: no
  // carry runs from a byte into the next).
  const std::uint64_t at_least_0 = (w & low7) + (0x80 - '0') * every_byte;
  const std::uint64_t above_9 = (w & low7) + (0x80 - '9' - 1) * every_byte;
  const std::uint64_t digit = at_least_0 & ~above_9 & ~w & high_bits;
  // The high bits of the text's bytes (size is 1 to 8).
  const std::uint64_t text = high_bits >> (64 - 8 * size);
  const std::uint64_t other = text & ~digit;
  std::size_t digits = size;
  int scale = 0;
  if (other != 0) {
    // One decimal mark, no other byte.
    if ((other & (other - 1)) != 0) {
      return false;
    }
    const int at = std::countr_zero(other) >> 3;
    const auto mark = static_cast<char>((w >> (8 * at)) & 0xFF);
    if (mark != '.' && !(decimal_comma && mark == ',')) {
      return false;
    }
    // The mark taken out, the digits after it moved down one byte.
    const std::uint64_t below = (std::uint64_t{1} << (8 * at)) - 1;
    w = (w & below) | ((w >> 8) & ~below);
    --digits;
    scale = static_cast<int>(digits) - at;
    if (digits == 0) {
      return false;
    }
  }
  // The digits' values, the first digit in the top byte.
  // The digits moved up to the top bytes (digits is 1 to 8), their values
  // in place of their characters.
  const int up = 64 - 8 * static_cast<int>(digits);
  w = (w << up) ^ (('0' * every_byte) << up);
  w = w * 10 + (w >> 8);  // pairs of digits in every other byte
  constexpr std::uint64_t pairs = 0x000000FF000000FFu;
  w = (((w & pairs) * (100 + (1000000ull << 32))) +
       (((w >> 16) & pairs) * (1 + (10000ull << 32)))) >>
      32;
  const double x =
      static_cast<double>(static_cast<std::uint32_t>(w)) / exact_power[scale];
  v = negative ? -x : x;
  return true;
}

// The common number of a table, "-12.345" or "1.5e-3", and those of up to
// 19 significant digits ("0.12345678901234567") with a power of ten of at
// most 27 either way: read exactly, without from_chars.  Digits that make an
// integer M <= 2^53 with a power of ten of at most 22 either way are both
// exact doubles, so that one multiplication or division rounds as
// from_chars does; the others are rounded from 128-bit integers.  False for
// anything else, which the full reading takes.
bool parse_short_number(std::string_view s, bool decimal_comma, double& v) {
  const char* p = s.data();
  const char* const end = p + s.size();
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '+' || *p == '-')) {
    ++p;
  }
  // Leading zeros, then the integer's digits; past 19 digits M may wrap,
  // and the count refuses it.
  const char* const first = p;
  while (p != end && *p == '0') {
    ++p;
  }
  const char* significant = p;
  std::uint64_t m = 0;
  p = read_digits(p, end, m);
  std::ptrdiff_t digits = p - significant;
  bool any = p != first;
  int scale = 0;  // digits after the decimal mark
  if (p != end && (*p == '.' || (decimal_comma && *p == ','))) {
    const char* const fraction = ++p;
    if (m == 0) {
      while (p != end && *p == '0') {
        ++p;
      }
    }
    significant = p;
    p = read_digits(p, end, m);
    digits += p - significant;
    scale = static_cast<int>(p - fraction);
    any = any || p != fraction;
  }
  if (!any || digits > 19) {
    return false;
  }
  int e = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool e_negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
      e_negative = *p == '-';
      ++p;
    }
    const char* const start = p;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
      if (p - start >= 4) {
        return false;
      }
      e = e * 10 + (*p - '0');
    }
    if (p == start) {
      return false;
    }
    e = e_negative ? -e : e;
  }
  if (p != end) {
    return false;
  }
  const int q = e - scale;
  double x = 0;
  if (m <= (std::uint64_t{1} << 53) && q >= -22 && q <= 22) {
    x = static_cast<double>(m);
    x = q >= 0 ? x * exact_power[q] : x / exact_power[-q];
  } else if (m != 0 && q >= -max_exact_place && q <= max_exact_place) {
    x = exact_decimal(m, q);
  } else {
    return false;
  }
  v = negative ? -x : x;
  return true;
}

// parse_number on a trimmed text that parse_short_number does not take: the
// form checked here, the value from from_chars, which reads the text as it
// stands but for a leading '+' and a decimal comma.
[[gnu::noinline]] bool parse_long_number(std::string_view s, bool decimal_comma,
                                         double& v, bool* out_of_range) {
  std::size_t k = 0;
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) {
    ++k;
  }
  const std::size_t begin = !s.empty() && s[0] == '+' ? 1 : 0;
  bool digits = false;
  bool nonzero = false;
  std::size_t comma = std::string_view::npos;  // a decimal comma's place
  bool point = false;
  for (; k < s.size(); ++k) {
    const char c = s[k];
    if (c >= '0' && c <= '9') {
      digits = true;
      nonzero = nonzero || c != '0';
    } else if ((c == '.' || (decimal_comma && c == ',')) && !point) {
      point = true;
      comma = c == ',' ? k : comma;
    } else {
      break;
    }
  }
  if (!digits) {
    return false;
  }
  if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
    ++k;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) {
      ++k;
    }
    bool exp_digits = false;
    for (; k < s.size() && s[k] >= '0' && s[k] <= '9'; ++k) {
      exp_digits = true;
    }
    if (!exp_digits) {
      return false;
    }
  }
  if (k != s.size()) {
    return false;
  }
  // The text from_chars reads: as it stands, or with a point for the comma
  // (on the stack; a longer text than any number a table holds in full
  // precision on the heap).
  std::string_view n = s.substr(begin);
  char room[128];
  std::string long_text;
  if (comma != std::string_view::npos) {
    char* text = room;
    if (n.size() > sizeof room) {
      long_text.assign(n);
      text = long_text.data();
    } else {
      std::memcpy(room, n.data(), n.size());
    }
    text[comma - begin] = '.';
    n = {text, n.size()};
  }
  double x = 0;
  const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), x);
  if (end != n.data() + n.size()) {
    return false;
  }
  if (ec == std::errc::result_out_of_range) {
    // Out of range: beyond the largest double, or below the smallest from
    // digits that are not all zero, is no value a double holds.
    if (nonzero) {
      if (out_of_range != nullptr) {
        *out_of_range = true;
      }
      return false;
    }
    x = s[0] == '-' ? -0.0 : 0.0;
  } else if (ec != std::errc{} || !std::isfinite(x)) {
    return false;
  }
  v = x;
  return true;
}

// parse_number on a trimmed text that parse_word_number does not take (out
// of line: the common cell's path saves no registers for these).
[[gnu::noinline]] bool parse_other_number(std::string_view s,
                                          bool decimal_comma, double& v,
                                          bool* out_of_range) {
  return parse_short_number(s, decimal_comma, v) ||
         parse_long_number(s, decimal_comma, v, out_of_range);
}

// parse_number on a trimmed text.
inline bool parse_trimmed(std::string_view s, bool decimal_comma, double& v,
                          bool* out_of_range) {
  return parse_word_number(s, decimal_comma, v) ||
         parse_other_number(s, decimal_comma, v, out_of_range);
}

}  // namespace

bool parse_number(std::string_view text, bool decimal_comma, double& v,
                  bool* out_of_range) {
  return parse_trimmed(trim(text), decimal_comma, v, out_of_range);
}

namespace {

// A number past the range of a double is no text: it is refused wherever
// it stands.
[[noreturn]] void fail_out_of_range(const table& t, long row, std::size_t col,
                                    std::string_view cell) {
  fail(where_row(t, row, col) + ": " + shown(cell) +
       " is beyond the range of a double (magnitudes 4.9e-324 to 1.8e308)");
}

// The message for a cell that is not a number; apart, so that reading one
// that is stays short.
[[noreturn, gnu::cold, gnu::noinline]] void fail_not_a_number(
    const table& t, long row, std::size_t col, std::string_view cell,
    bool out_of_range) {
  if (out_of_range) fail_out_of_range(t, row, col, cell);
  fail(where_row(t, row, col) + ": " + shown(cell) + " is not a number");
}

}  // namespace

double number_at(const table& t, long row, std::size_t col,
                 std::string_view cell) {
  double v = 0;
  bool out_of_range = false;
  if (!parse_number(cell, t.decimal_comma, v, &out_of_range)) [[unlikely]] {
    fail_not_a_number(t, row, col, cell, out_of_range);
  }
  return v;
}

double cell_number(const table& t, std::size_t row, std::size_t col) {
  return number_at(t, row < t.row.size() ? t.row[row] : 0, col,
                   t.cells.at(row).at(col));
}

std::string deck_name(const table& t, std::size_t col, bool& cut) {
  const std::string& name = t.names.at(col);
  std::string out;
  cut = false;
  char32_t cp = 0;
  std::size_t chars = 0;
  for (std::size_t k = 0; k < name.size();) {
    const std::size_t n = utf8_length(name, k, cp);
    if (n == 0) {
      fail(where_column(t, col) + ": the name is not UTF-8 text");
    }
    unsigned char byte = 0;
    if (cp < 0x20 || cp == 0x7F) {
      fail(where_column(t, col) + ": the name holds a control character (" +
           unicode_name(cp) + ")");
    }
    if (!dosfile::cp866_byte(cp, byte)) {
      fail(where_column(t, col) + ": the name holds \"" + name.substr(k, n) +
           "\" (" + unicode_name(cp) +
           "), which code page 866 lacks; rename the column");
    }
    if (chars == deck_name_length) {
      cut = true;
    } else {
      out += static_cast<char>(byte);
      ++chars;
    }
    k += n;
  }
  while (!out.empty() && out.back() == ' ') {
    out.pop_back();
  }
  return out;
}

std::vector<std::string> deck_names(const table& t,
                                    const std::vector<int>& columns,
                                    std::vector<int>& cut) {
  std::vector<std::string> out;
  std::unordered_map<std::string, std::size_t> seen;
  cut.clear();
  for (std::size_t j = 0; j < columns.size(); ++j) {
    const int col = columns[j];
    bool c = false;
    out.push_back(deck_name(t, static_cast<std::size_t>(col), c));
    if (c) {
      cut.push_back(col);
    }
    const auto [at, fresh] = seen.emplace(out.back(), j);
    if (!fresh) {
      fail(t.file + ": the columns " +
           shown(t.names[static_cast<std::size_t>(columns[at->second])]) +
           " and " + shown(t.names[static_cast<std::size_t>(col)]) +
           " have the same name in the deck, " +
           shown(dosfile::cp866_to_utf8(out.back())) + " (names are cut to " +
           std::to_string(deck_name_length) + " characters)");
    }
  }
  return out;
}

namespace {

// select_columns's work a data row at a time: the columns chosen from the
// header when constructed, each row's cells read as they come, and the
// checks that need every row made by finish().  A used column holds one
// value per data row, NaN where a cell is missing (no number reads as NaN),
// until its first cell that is not a number; its values are then dropped.
class column_collector {
 public:
  column_collector(const table& t, const column_request& request)
      : t_{t}, request_{request} {
    choose_columns();
  }

  // The cells of data row `rows_` (as table::cells holds them).
  void add(std::span<const std::string_view> cells) {
    for (used& u : used_) {
      take(u, cells[u.col], rows_);
    }
    ++rows_;
  }

  // The used columns' cells of a few data rows, kept until they are read
  // into the columns, one column at a time.
  class row_block {
   public:
    std::size_t rows() const { return rows_; }
    void clear() {
      bytes_.clear();
      cells_.clear();
      rows_ = 0;
    }

   private:
    friend class column_collector;
    std::string bytes_;
    std::vector<std::pair<std::size_t, std::size_t>> cells_;  // in bytes_
    std::size_t rows_ = 0;
  };
  // Keeps the used columns' cells of the next data row in `b`; `plain`:
  // the cells lie one after another in one text (table_reader::plain_row),
  // copied at once.
  void keep(std::span<const std::string_view> cells, bool plain,
            row_block& b) const {
    if (plain && !cells.empty()) {
      const char* const first = cells.front().data();
      const std::size_t at = b.bytes_.size();
      b.bytes_.append(first,
                      static_cast<std::size_t>(cells.back().data() +
                                               cells.back().size() - first));
      for (const used& u : used_) {
        const std::string_view cell = cells[u.col];
        b.cells_.emplace_back(
            at + static_cast<std::size_t>(cell.data() - first), cell.size());
      }
    } else {
      for (const used& u : used_) {
        const std::string_view cell = cells[u.col];
        b.cells_.emplace_back(b.bytes_.size(), cell.size());
        b.bytes_.append(cell);
      }
    }
    ++b.rows_;
  }
  std::size_t columns() const { return used_.size(); }
  // Used column j's cells of the rows in `b`, which follow data row rows_ - 1.
  // Columns of one block may be read side by side, on threads of their own.
  void add_column(std::size_t j, const row_block& b) {
    used& u = used_[j];
    for (std::size_t r = 0; r < b.rows_; ++r) {
      const auto [at, size] = b.cells_[r * used_.size() + j];
      take(u, {b.bytes_.data() + at, size}, rows_ + r);
    }
  }
  // The rows of `b` are read into every column.
  void added(const row_block& b) { rows_ += b.rows_; }

  // The selection, its values left out: they go to `columns`, [used
  // column][kept row].
  selection finish(std::vector<std::vector<double>>& columns);

 private:
  struct used {
    std::size_t col = 0;  // table column
    std::vector<double> values;
    bool any_value = false;
    bool missing = false;  // its first missing cell
    std::size_t missing_row = 0;
    std::string missing_text;
    bool bad = false;  // its first cell neither a number nor missing
    bool out_of_range = false;
    std::size_t bad_row = 0;
    std::string bad_text;
  };

  void choose_columns();
  int find(const std::string& name) const;
  // Cell `cell` of data row `row` into column u.
  void take(used& u, std::string_view cell, std::size_t row) const {
    if (u.bad) {
      return;
    }
    const std::string_view s = trim(cell);
    double v = 0;
    if (detail::is_missing_trimmed(s)) {
      u.values.push_back(std::numeric_limits<double>::quiet_NaN());
      if (!u.missing) {
        u.missing = true;
        u.missing_row = row;
        u.missing_text = cell;
      }
    } else if (parse_trimmed(s, t_.decimal_comma, v, &u.out_of_range)) {
      u.values.push_back(v);
      u.any_value = true;
    } else {
      u.bad = true;
      u.bad_row = row;
      u.bad_text = cell;
      std::vector<double>{}.swap(u.values);
    }
  }

  const table& t_;
  const column_request& request_;
  int output_ = -1;
  std::vector<used> used_;  // arguments in order, then the output
  std::size_t rows_ = 0;
};

int column_collector::find(const std::string& name) const {
  const int c = t_.column(name);
  if (c < 0) {
    std::string known;
    for (std::size_t k = 0; k < t_.names.size(); ++k) {
      if (k == 20) {
        known += ", ...";
        break;
      }
      known += (k == 0 ? "" : ", ") + shown(t_.names[k]);
    }
    fail(t_.file + ": no column is named " + shown(name) +
         " (the columns are " + known + ")");
  }
  return c;
}

void column_collector::choose_columns() {
  std::vector<int> columns;
  if (request_.with_output) {
    output_ = request_.output.empty() ? static_cast<int>(t_.names.size()) - 1
                                      : find(request_.output);
  }
  if (request_.arguments.empty()) {
    for (int c = 0; c < static_cast<int>(t_.names.size()); ++c) {
      if (c != output_) {
        columns.push_back(c);
      }
    }
  } else {
    for (const std::string& a : request_.arguments) {
      const int c = find(a);
      if (c == output_) {
        fail(t_.file + ": the column " + shown(a) +
             " is the output and cannot also be an argument");
      }
      if (std::find(columns.begin(), columns.end(), c) != columns.end()) {
        fail(t_.file + ": the column " + shown(a) +
             " is named twice among the arguments");
      }
      columns.push_back(c);
    }
  }
  if (output_ >= 0) {
    columns.push_back(output_);
  }
  used_.resize(columns.size());
  for (std::size_t j = 0; j < columns.size(); ++j) {
    used_[j].col = static_cast<std::size_t>(columns[j]);
  }
}

selection column_collector::finish(std::vector<std::vector<double>>& columns) {
  selection s;
  // A column's first cell that is not a number: an error, or with
  // skip_text the column left out; a number beyond a double is an error.
  std::vector<used> kept;
  for (used& u : used_) {
    const auto col = static_cast<int>(u.col);
    if (!u.bad) {
      s.columns.push_back(col);
      kept.push_back(std::move(u));
      continue;
    }
    if (u.out_of_range) {
      fail_out_of_range(t_, t_.row[u.bad_row], u.col, u.bad_text);
    }
    const std::string at = where(t_, u.bad_row, u.col) + ": " +
                           shown(u.bad_text) + " is not a number";
    if (col == output_) {
      fail(at +
           "; the output column must hold numbers (choose another with "
           "--output)");
    }
    if (!request_.arguments.empty()) {
      fail(at + "; name only columns of numbers in --arguments");
    }
    if (!request_.skip_text) {
      fail(at);
    }
    s.skipped.push_back({col, u.bad_row, std::move(u.bad_text)});
  }
  used_.clear();
  // The first missing value by rows, then columns.
  if (request_.strict) {
    const used* first = nullptr;
    for (const used& u : kept) {
      if (u.missing &&
          (first == nullptr || u.missing_row < first->missing_row)) {
        first = &u;
      }
    }
    if (first != nullptr) {
      fail(where(t_, first->missing_row, first->col) + ": a missing value (" +
           shown(first->missing_text) + ")");
    }
  }
  for (std::size_t r = 0; r < rows_; ++r) {
    bool missing = false;
    for (const used& u : kept) {
      missing = missing || std::isnan(u.values[r]);
    }
    if (missing) {
      s.dropped.push_back(t_.row[r]);
    } else {
      s.rows.push_back(r);
    }
  }
  if (s.rows.size() < 2 && rows_ > 0) {
    for (const used& u : kept) {
      if (!u.any_value) {
        fail(where_column(t_, u.col) +
             ": no row has a value in the column; leave it out" +
             (static_cast<int>(u.col) == output_
                  ? std::string{" (choose another output with --output)"}
                  : std::string{" (name the other columns in --arguments)"}));
      }
    }
  }
  columns.clear();
  for (used& u : kept) {
    std::vector<double>& v = u.values;
    if (s.rows.size() != rows_) {
      for (std::size_t i = 0; i < s.rows.size(); ++i) {
        v[i] = v[s.rows[i]];
      }
      v.resize(s.rows.size());
    }
    columns.push_back(std::move(v));
  }
  return s;
}

}  // namespace

selection select_columns(const table& t, const column_request& request) {
  column_collector c{t, request};
  std::vector<std::string_view> cells;
  for (const std::vector<std::string>& row : t.cells) {
    cells.assign(row.begin(), row.end());
    c.add(cells);
  }
  std::vector<std::vector<double>> columns;
  selection s = c.finish(columns);
  s.values.assign(s.rows.size(), std::vector<double>(columns.size()));
  for (std::size_t j = 0; j < columns.size(); ++j) {
    for (std::size_t i = 0; i < s.rows.size(); ++i) {
      s.values[i][j] = columns[j][i];
    }
  }
  return s;
}

column_table read_columns(const std::string& path, const table_format& format,
                          const column_request& request) {
  const int fd = open_table_file(path, true);
  struct closer {
    int fd;
    ~closer() { ::close(fd); }
  } close_at_end{fd};
  table_reader rd{fd, path, format};
  check_cells_read(rd, path);
  column_table out;
  out.t = rd.header();
  table& t = out.t;
  const std::size_t header_fields = rd.fields_read();
  const auto too_many = [&] { check_cells_read(rd, path, &t, header_fields); };
  // A fault of the selection (a column name) comes after every fault of the
  // file's form, as when the whole table is read first.
  std::optional<column_collector> collector;
  std::exception_ptr fault;
  try {
    collector.emplace(t, request);
  } catch (const input_error&) {
    fault = std::current_exception();
  }
  const bool names = t.row_names && !t.row_names_kept;
  // The rows are read a block at a time; the used columns' cells of one
  // block are read into the columns on the workers, a column each, while
  // the next block is read.
  constexpr std::size_t block_rows = 2048;
  column_collector::row_block blocks[2];
  bool more = true;
  const auto read_block = [&](column_collector::row_block& b) {
    b.clear();
    while (b.rows() < block_rows && (more = rd.next())) {
      too_many();
      t.row.push_back(rd.row());
      if (names) {
        t.row_name.emplace_back(rd.row_name());
      }
      if (collector) {
        collector->keep(rd.cells(), rd.plain_row(), b);
      }
    }
  };
  read_block(blocks[0]);
  const int columns = collector ? static_cast<int>(collector->columns()) : 0;
  for (int ready = 0; blocks[ready].rows() > 0; ready = 1 - ready) {
    column_collector::row_block& next = blocks[1 - ready];
    next.clear();
    const bool read_next = more;
    kerun2::for_each_item(request.threads, 1 + columns, [&](int item, int) {
      if (item == 0) {
        if (read_next) {
          read_block(next);
        }
        return;
      }
      collector->add_column(static_cast<std::size_t>(item - 1), blocks[ready]);
    });
    if (collector) {
      collector->added(blocks[ready]);
    }
  }
  too_many();
  if (fault) {
    std::rethrow_exception(fault);
  }
  out.sel = collector->finish(out.columns);
  return out;
}

static_assert(max_fit_points == kerun2::deck_field_limits.points &&
              max_fit_variables == kerun2::deck_field_limits.variables &&
              kerun2::deck_field_limits.x_values == 0);

void check_engine_limits(const std::string& file, std::size_t points,
                         std::size_t variables) {
  const std::size_t max_points = max_fit_points;
  const std::size_t max_variables = max_fit_variables;
  if (variables < 3) {
    fail(file + ": " + std::to_string(variables) +
         (variables == 1 ? " column" : " columns") +
         " used; the engine needs at least two arguments and the output");
  }
  if (variables > max_variables) {
    fail(file + ": " + std::to_string(variables) +
         " columns used; the engine takes at most " +
         std::to_string(max_variables) + " (" +
         std::to_string(max_variables - 1) + " arguments and the output)");
  }
  if (points < 2) {
    fail(file + ": " + std::to_string(points) +
         (points == 1 ? " point" : " points") +
         " (rows with values); the engine needs at least 2, one to train on "
         "and one to check");
  }
  if (points > max_points) {
    fail(file + ": " + std::to_string(points) +
         " points (rows with values); the engine takes at most " +
         std::to_string(max_points));
  }
}

}  // namespace gmdh
