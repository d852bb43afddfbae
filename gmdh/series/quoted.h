// A name in double quotes, as the series' messages show it, and a text
// without the blanks around it, as the series' readers take it.
#ifndef GMDH_SERIES_QUOTED_H
#define GMDH_SERIES_QUOTED_H

#include <string>
#include <string_view>

namespace gmdh::series {

// (Appended piecewise: gcc 12 warns falsely of "\"" + s + "\"".)
inline std::string quoted(std::string_view s) {
  std::string q(1, '"');
  q.append(s);
  q += '"';
  return q;
}

// Without leading and trailing blanks and tabs.
inline std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

}  // namespace gmdh::series

#endif
