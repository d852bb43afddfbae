/*
 * Cuts a long listing into chunks of whole lines, has workers render each chunk into its own
 * buffer, and then copies the buffers to the output in chunk order on the calling thread. With one
 * thread, or values for a single chunk, the statement goes straight to the output. The buffers and
 * done flags belong to the object, so it can serve only one listing at a time.
 */
#include "value_listing.h"

#include <exception>

#include "workers.h"

namespace kerun2 {

void line_buffer::replay(line_output& out) const {
  const std::string_view text{text_};
  std::size_t start = 0;
  for (const std::size_t end : ends_) {
    out.put(text.substr(start, end - start));
    out.end_line();
    start = end;
  }
  if (start < text.size()) {
    out.put(text.substr(start));
  }
}

void value_listing::write(line_output& out, const line_description& lines,
                          std::span<const double> values, int per_line,
                          const first_chunk& first) {
  const auto chunk = static_cast<std::size_t>(per_line) * listing_chunk_lines;
  const auto write_part = [&](line_output& to, std::size_t k,
                              std::span<const double> part) {
    if (k == 0 && first) {
      first(to, part);
    } else {
      write_statement(to, lines, part);
    }
  };
  if (threads_ <= 1 || per_line < 1 || values.size() <= chunk) {
    write_part(out, 0, values);
    return;
  }
  // Rounded up, so the last chunk may be short: at 10 values a line a chunk is 1000 values, and
  // 2500 values make 3 chunks, the last of 500.
  const std::size_t chunks = (values.size() + chunk - 1) / chunk;
  if (buffers_.size() < chunks) {
    buffers_.resize(chunks);
  }
  done_.assign(chunks, 0);
  std::exception_ptr failed;
  try {
    for_each_item_in_order(
        threads_, static_cast<int>(chunks), [&](int item, int) {
          const auto k = static_cast<std::size_t>(item);
          line_buffer& to = buffers_[k];
          to.clear();
          const std::size_t from = k * chunk;
          const std::size_t count =
              values.size() - from < chunk ? values.size() - from : chunk;
          write_part(to, k, values.subspan(from, count));
          // Set only once the chunk is rendered whole, so the replay below knows where to stop.
          done_[k] = 1;
        });
  } catch (...) {
    failed = std::current_exception();
  }
  // In order up to and including a chunk that failed, as far as it got:
  // what one statement would have written before the failure.
  for (std::size_t k = 0; k < chunks; ++k) {
    buffers_[k].replay(out);
    if (done_[k] == 0) {
      break;
    }
  }
  if (failed) {
    std::rethrow_exception(failed);
  }
}

}  // namespace kerun2
