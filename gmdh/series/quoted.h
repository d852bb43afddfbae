// A name in double quotes, as the series' messages show it.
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

}  // namespace gmdh::series

#endif
