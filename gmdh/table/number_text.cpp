#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace gmdh {

char* shortest_to(char* out, double v) {
  if (std::isnan(v)) {
    std::memcpy(out, "nan", 3);
    return out + 3;
  }
  return std::to_chars(out, out + shortest_room, v).ptr;
}

std::string shortest(double v) {
  char buf[shortest_room];
  return std::string(buf, shortest_to(buf, v));
}

std::string six_digits(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

}  // namespace gmdh
