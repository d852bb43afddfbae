/*
 * Opens and closes the units kept as files, and splits a deck held in memory into lines.
 */
#include "engine_files.h"

#include <algorithm>
#include <cstring>

namespace kerun2 {

void engine_files::open() {
  records.file.open("ftn3", dosfile::text_writer::mode::create_new, dir);
  report.file.open("ftn6", dosfile::text_writer::mode::create_new, dir);
  deck.reader.open_existing("ftn2", dir);
}

void engine_files::close() {
  records.file.close();
  report.file.close();
}

void engine_files::close_quietly() noexcept {
  records.file.close_quietly();
  report.file.close_quietly();
  deck.reader.close();
}

bool memory_input::next_line(std::string& line) {
  line.clear();
  if (at_end_ || pos_ >= text_.size()) {
    at_end_ = true;
    return false;
  }
  const std::string_view rest = text_.substr(pos_);
  std::size_t n = std::min(rest.find('\n'), rest.size());
  const bool at_lf = n < rest.size();
  // Searched only up to the LF, so a 0x1A in a later line does not cut this one short.
  const std::size_t sub = rest.substr(0, n).find('\x1A');
  if (sub != std::string_view::npos) {
    // 0x1A ends the text: what stands before it is the last line, if any.
    at_end_ = true;
    if (sub == 0) {
      return false;
    }
    line.assign(rest.data(), std::min(sub, keep_));
    ++line_no_;
    return true;
  }
  line.assign(rest.data(), std::min(n, keep_));
  if (!at_lf) {
    at_end_ = true;
    ++line_no_;
    return true;
  }
  // Steps over the whole line, including bytes beyond keep_ that were not copied.
  pos_ += n + 1;
  // A CR is removed only if it was copied: with keep_ at 1024, a CR as byte 1025 is already cut
  // off, and pop_back would take a byte of text.
  if (n > 0 && n <= keep_ && rest[n - 1] == '\r') {
    line.pop_back();
  }
  ++line_no_;
  return true;
}

}  // namespace kerun2
