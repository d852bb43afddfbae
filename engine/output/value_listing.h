// Long listings of values, ten or so to a line, formatted by several
// workers at once: each worker renders whole lines of one chunk of the
// values into a buffer of its own, and the buffers are then written in
// order, so the lines are those of one statement over all the values.
#ifndef ENGINE_OUTPUT_VALUE_LISTING_H
#define ENGINE_OUTPUT_VALUE_LISTING_H

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "field_statements.h"
#include "line_description.h"

namespace kerun2 {

// Lines held in memory until written on: put() and end_line() as a
// line_output, replay() passes them on to another in the same calls.
class line_buffer : public line_output {
 public:
  void put(std::string_view bytes) override { text_.append(bytes); }
  void end_line() override { ends_.push_back(text_.size()); }
  // The lines ended so far, then any bytes of a line not ended.
  void replay(line_output& out) const;
  void clear() {
    text_.clear();
    ends_.clear();
  }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

// Lines per chunk of a listing (and of a deck's column read in chunks).
inline constexpr int listing_chunk_lines = 100;

// Writes one statement's listing of `values` by `lines`, a description
// whose data items put `per_line` values to a line and repeat from the
// start of a line; the first chunk of values by `first` instead when it is
// given (a heading before the values; it too must end its last value line
// after per_line values).  With one thread, or values for one chunk only,
// the statement is written as it stands.  The buffers are kept for the next
// listing.
class value_listing {
 public:
  using first_chunk =
      std::function<void(line_output&, std::span<const double>)>;

  explicit value_listing(int threads) : threads_{threads} {}
  void write(line_output& out, const line_description& lines,
             std::span<const double> values, int per_line,
             const first_chunk& first = {});

 private:
  int threads_;
  std::vector<line_buffer> buffers_;
  std::vector<char> done_;
};

}  // namespace kerun2

#endif
