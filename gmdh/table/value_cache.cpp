#include "value_cache.h"

#include <new>

namespace gmdh {

namespace {

std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

}  // namespace

value_cache::value_cache() {
  if (!slots_) throw std::bad_alloc{};
}

// A window ends at a miss: one of hits alone never needs to rest.
const double* value_cache::find_other(std::string_view text) {
  pending_ = nullptr;
  if (++misses_ + hits_ >= window) next_window();
  const std::size_t n = text.size();
  if (resting_ || n - 1 >= key_room) return nullptr;  // n - 1 wraps at 0
  const key k = key_of(text.data(), n);
  const std::size_t at = index(k);
  slot& first = slots_[at];
  slot& second = slots_[at ^ 1];
  if (first.k == k) return ++hits_, &first.value;
  if (second.k == k) return ++hits_, &second.value;
  // The first place, or the second when the first is taken: the older
  // of the two makes room.
  pending_ = first.k == key{}    ? &first
             : second.k == key{} ? &second
                                 : &slots_[at ^ (turn_ ^= 1)];
  pending_key_ = k;
  return nullptr;
}

value_cache::key value_cache::key_of(const char* p, std::size_t n) {
  if (n > 16) {
    // The 1..7 bytes after the first 16 in the low bytes of the last
    // word, the size above them.
    const std::size_t m = n - 16;
    const char* q = p + 16;
    std::uint64_t w = std::uint64_t{n} << 56;
    if (m >= 4) {
      w |= load4(q) | load4(q + m - 4) << (8 * (m - 4));
    } else {
      w |= static_cast<unsigned char>(q[0]) |
           std::uint64_t{static_cast<unsigned char>(q[m / 2])} << 8 * (m / 2) |
           std::uint64_t{static_cast<unsigned char>(q[m - 1])} << 8 * (m - 1);
    }
    return {load8(p), load8(p + 8), w};
  }
  if (n >= 8) return {load8(p), load8(p + n - 8), n};
  if (n >= 4) return {load4(p) | load4(p + n - 4) << 32, 0, n};
  return {static_cast<unsigned char>(p[0]) |
              std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
              std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16,
          0, n};
}

// At the end of a window of lookups, or of a rest: a window that found
// fewer than one hit in sixteen (a miss costs a number read and rendered,
// some ten lookups) starts a rest.  A cold cache still hits more than that
// where values repeat.
void value_cache::next_window() {
  resting_ = !resting_ && hits_ * 16 < window;
  left_ = rest;
  hits_ = 0;
  misses_ = 0;
}

}  // namespace gmdh
