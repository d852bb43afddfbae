// The field scanner of the table reader (internal to gmdh_table): a table's
// bytes, in memory or read from a descriptor a window at a time, split into
// records of fields as RFC 4180 quotes them, each numbered by its row.  It
// knows the separator and nothing of a header; the faults it finds are of a
// record's own form (a quote never closed, a NUL byte, a record past the
// bounds), named by row and field.
//
// The class is all here, its scans inline, and of internal linkage for the
// one file that uses it (table_reader.cpp): the row loop runs them for every
// record, and the compiler inlines them there as one function.
#ifndef GMDH_TABLE_FIELD_SCANNER_H
#define GMDH_TABLE_FIELD_SCANNER_H

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "input_messages.h"
#include "table.h"

namespace gmdh::detail {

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
class field_scanner {
 public:
  field_scanner(std::string_view bytes, const std::string& file)
      : s_{bytes}, file_{file}, eof_{true} {
    set_separator(',');
  }
  field_scanner(int fd, const std::string& file) : file_{file}, fd_{fd} {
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
      return field_named((*names_)[field - offset_]);
    }
    return "field " + std::to_string(field + 1);
  }

  // A fault of record `row` (its spreadsheet number), or of its field
  // `field` (from 0): `FILE row R[, LABEL]: CAUSE`.  Out of line: the
  // record's scan keeps none of a message's work.
  [[noreturn, gnu::cold, gnu::noinline]] void fail_record(
      long row, const std::string& cause) const {
    fail_input(record_place(file_, row) + ": " + cause);
  }
  [[noreturn, gnu::cold, gnu::noinline]] void fail_field(
      long row, std::size_t field, const std::string& cause) const {
    fail_input(field_place(file_, row, label(field)) + ": " + cause);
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
    const std::string row = record_place(file_, row_ + 1);
    const std::string bound = std::to_string(max_record_bytes >> 20) + " MiB";
    if (f.state == record_end_scan::quoted) {
      fail_input(row + ", " + label(f.quote_field - 1) +
                 ": the quote that opens the field is not closed within " +
                 bound + ", the most the reader takes in a row");
    }
    fail_input(row + ": a row longer than " + bound +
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
      fail_input(file_ + ": cannot read the file: " +
                 std::generic_category().message(e));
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
            fail_field(r.row, r.n - 1,
                       "the quote that opens the field is never closed");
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
          fail_field(r.row, r.n - 1,
                     shown_text(s_.substr(k_, 1)) +
                         " after the closing quote (a quote inside a quoted "
                         "field is written \"\")");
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
        fail_field(r.row, r.n - 1,
                   "a NUL byte (is this a text table? UTF-16 is not read: "
                   "save it as UTF-8)");
      }
      if (r.n > max_cells) {
        fail_record(r.row, "more than " + std::to_string(max_cells) +
                               " fields; the reader takes at most that many "
                               "in a row");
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

}  // namespace

}  // namespace gmdh::detail

#endif
