// The text-to-number cache: a text finds the value kept for it and no
// other, long texts are never kept, and a cache that finds too few repeats
// rests for a while and then finds its values again.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "value_cache.h"

namespace {

// find(), and on a miss keep(value): the value found, or -1 for a miss.
double look(gmdh::value_cache& c, const std::string& text, double value) {
  if (const double* v = c.find(text)) return *v;
  c.keep(value);
  return -1;
}

TEST(ValueCache, a_text_finds_the_value_kept_for_it_and_no_other) {
  gmdh::value_cache c;
  // Of every size a cell is kept at, texts that differ in one byte only
  // (the first, a middle one, the last), and texts with NUL bytes: each
  // misses once, then finds its own value.
  std::vector<std::string> texts;
  for (std::size_t n = 1; n <= gmdh::value_cache::key_room; ++n) {
    const std::string base(n, '7');
    texts.push_back(base);
    for (const std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
      std::string t = base;
      t[at] = '3';
      texts.push_back(t);
    }
  }
  texts.push_back(std::string(2, '7') + std::string(1, '\0'));
  texts.push_back(std::string(1, '\0'));
  // Fewer lookups than a window: the cache never rests here.
  ASSERT_LT(2 * texts.size(), gmdh::value_cache::window);
  std::vector<double> kept(texts.size(), -1);
  for (std::size_t k = 0; k < texts.size(); ++k) {
    const double found = look(c, texts[k], static_cast<double>(k));
    // A text already in the list (equal to an earlier one) finds that one's.
    if (kept[k] < 0)
      for (std::size_t j = 0; j < k; ++j)
        if (texts[j] == texts[k]) kept[k] = kept[j];
    EXPECT_EQ(found, kept[k]) << "text " << k << " \"" << texts[k] << "\"";
    if (found < 0) kept[k] = static_cast<double>(k);
  }
  for (std::size_t k = 0; k < texts.size(); ++k)
    EXPECT_EQ(look(c, texts[k], -2), kept[k])
        << "text " << k << " \"" << texts[k] << "\"";
}

TEST(ValueCache, empty_and_long_texts_are_never_kept) {
  gmdh::value_cache c;
  const std::string longest(gmdh::value_cache::key_room, '5');
  const std::string too_long(gmdh::value_cache::key_room + 1, '5');
  for (const std::string& t : {std::string{}, too_long}) {
    EXPECT_EQ(look(c, t, 1), -1);
    EXPECT_EQ(look(c, t, 2), -1) << t.size() << " bytes";
  }
  EXPECT_EQ(look(c, longest, 3), -1);
  EXPECT_EQ(look(c, longest, 4), 3);
}

TEST(ValueCache, rests_after_a_window_of_misses_then_finds_again) {
  gmdh::value_cache c;
  EXPECT_EQ(look(c, "1.25", 7), -1);
  // The rest of a window of lookups, every one a miss: the cache rests.
  for (std::size_t k = 1; k < gmdh::value_cache::window; ++k)
    look(c, std::to_string(100000 + k), 0);
  // Every lookup of the rest misses, and keeps nothing.
  EXPECT_EQ(look(c, "1.25", 8), -1);
  EXPECT_EQ(look(c, "2.5", 9), -1);
  for (std::size_t k = 2; k < gmdh::value_cache::rest; ++k) look(c, "1.25", 0);
  // After it, the values kept before are found again.
  EXPECT_EQ(look(c, "1.25", 10), 7);
  EXPECT_EQ(look(c, "2.5", 11), -1);
  EXPECT_EQ(look(c, "2.5", 12), 11);
}

}  // namespace
