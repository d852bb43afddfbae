#include "engine_rules.h"

#include <charconv>

namespace kerun2 {

std::string rule_value_text(float v) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  std::string out(text, end);
  // to_chars writes "1e-04": the exponent as the words write it, "1e-4".
  const std::size_t e = out.find('e');
  if (e != std::string::npos) {
    std::size_t digits = e + 1;
    std::string sign;
    if (digits < out.size() && (out[digits] == '-' || out[digits] == '+')) {
      if (out[digits] == '-') sign = "-";
      ++digits;
    }
    while (digits + 1 < out.size() && out[digits] == '0') ++digits;
    out = out.substr(0, e + 1) + sign + out.substr(digits);
  }
  return out;
}

}  // namespace kerun2
