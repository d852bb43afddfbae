// The text-to-number cache of a column read row by row: tables repeat
// values (a setting, a reading of few digits), and a hit spares reading the
// number (and whatever the caller makes of it: predict rounds it to the
// deck's six characters).  Two places for each hash of the text; cells of
// more than 23 bytes are not kept.  Where a window of lookups finds too few
// hits (values of full precision never repeat) the cache rests for a while,
// and is then tried again.
//
// The cache keeps whatever value the caller gives for a text: find(), then
// on a miss keep() with the value of that text.  Equal texts only ever give
// the value kept for them.
#ifndef GMDH_TABLE_VALUE_CACHE_H
#define GMDH_TABLE_VALUE_CACHE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace gmdh {

class value_cache {
 public:
  value_cache();
  // The value kept for `text`, or null; after null, keep() may keep the
  // text's value.
  const double* find(std::string_view text) {
    const std::size_t n = text.size();
    if (resting_) return rest_lookup();
    if (n - 4 < 4) [[likely]] {
      // 4..7 bytes, as numbers of a few digits are: a key's size tells
      // that its middle word is zero.
      const std::uint64_t w = load4(text.data()) | load4(text.data() + n - 4)
                                                       << 32;
      const std::size_t at = index(key{w, 0, n});
      const slot& first = slots_[at];
      if (first.k.w0 == w && first.k.w2 == n) return ++hits_, &first.value;
      const slot& second = slots_[at ^ 1];
      if (second.k.w0 == w && second.k.w2 == n) return ++hits_, &second.value;
    }
    return find_other(text);
  }
  // The value of the text the last find() missed (nothing when it was not
  // to be kept).
  void keep(double value) {
    if (pending_ == nullptr) return;
    pending_->k = pending_key_;
    pending_->value = value;
    pending_ = nullptr;
  }

  // The lookups of a window, and of a rest after a window of too few hits.
  static constexpr std::size_t window = 1024;
  static constexpr std::size_t rest = 15 * window;
  // The longest text kept.
  static constexpr std::size_t key_room = 23;

 private:
  // A lookup in a rest: none is kept or found.
  const double* rest_lookup() {
    pending_ = nullptr;
    if (--left_ == 0) next_window();
    return nullptr;
  }
  // The other sizes, and a miss.
  [[gnu::noinline]] const double* find_other(std::string_view text);
  static constexpr std::size_t size = 16384;
  // A text of 1..23 bytes as three words, every byte in one of them
  // (overlapping loads where the size is not a multiple of the word) and
  // the size in the last: equal keys are equal texts, and no key is all
  // zero.
  struct key {
    std::uint64_t w0 = 0, w1 = 0, w2 = 0;  // all zero: an empty place
    bool operator==(const key& o) const {
      return ((w0 ^ o.w0) | (w1 ^ o.w1) | (w2 ^ o.w2)) == 0;
    }
  };
  struct slot {
    key k;
    double value = 0;
  };
  static std::uint64_t load4(const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }
  static key key_of(const char* p, std::size_t n);
  // The size goes in unmixed: values of one size, as a column's mostly
  // are, then spread over the places better than a random hash would.
  static std::size_t index(const key& k) {
    std::uint64_t h =
        (k.w0 ^ (k.w1 * 0x9e3779b97f4a7c15ull) ^ k.w2) * 0xff51afd7ed558ccdull;
    return static_cast<std::size_t>(h >> 50);  // 14 bits: `size` places
  }
  static_assert(size == std::size_t{1} << 14);
  void next_window();
  // All zero, as calloc gives them: empty places (fresh pages of the
  // system, most never touched where few values repeat).
  struct release {
    void operator()(slot* p) const { std::free(p); }
  };
  std::unique_ptr<slot[], release> slots_{
      static_cast<slot*>(std::calloc(size, sizeof(slot)))};
  slot* pending_ = nullptr;
  key pending_key_;
  std::size_t turn_ = 0;
  std::size_t hits_ = 0, misses_ = 0;  // in the window
  std::size_t left_ = 0;               // lookups left in a rest
  bool resting_ = false;
};

}  // namespace gmdh

#endif
