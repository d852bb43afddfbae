// Runs code written for a fixed number of terms: with_terms(l, f) calls
// f(std::integral_constant<int, l>{}) for l in lo..6, so that the hot loops
// over the terms of a partial description have constant bounds.  Other
// values of l do nothing.
#ifndef ENGINE_BASE_FIXED_TERMS_H
#define ENGINE_BASE_FIXED_TERMS_H

#include <type_traits>

namespace kerun2 {

template <int lo = 1, class F>
inline void with_terms(int l, F&& f) {
  switch (l) {
    case 1:
      if constexpr (lo <= 1) {
        f(std::integral_constant<int, 1>{});
      }
      break;
    case 2:
      if constexpr (lo <= 2) {
        f(std::integral_constant<int, 2>{});
      }
      break;
    case 3:
      f(std::integral_constant<int, 3>{});
      break;
    case 4:
      f(std::integral_constant<int, 4>{});
      break;
    case 5:
      f(std::integral_constant<int, 5>{});
      break;
    case 6:
      f(std::integral_constant<int, 6>{});
      break;
    default:
      break;
  }
}

}  // namespace kerun2

#endif
