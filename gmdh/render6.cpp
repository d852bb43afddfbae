// Placeholder six-character rendering until branch `table` lands (replaced by
// its gmdh/render6.cpp).
#include "render6.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace gmdh {

// Fits numbers into at most six characters, giving up decimals until the text is short enough, and
// picks one power of ten for a whole column. The column search renders each value divided by that
// power, reads the text back and measures what the rounding cost.
std::string render6(double v) {
  char buf[64];
  for (int d = 5; d >= 0; --d) {
    std::snprintf(buf, sizeof buf, "%.*f", d, v);
    std::string s = buf;
    if (s.rfind("0.", 0) == 0) s.erase(0, 1);
    if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
    // Only fractional zeros may go; at d = 0 the same loop would turn 1000000 into 100000.
    if (d > 0)
      while (s.back() == '0' && s.size() > 6) s.pop_back();
    if (s.size() <= 6) return s;
  }
  return "******";
}

double read_back(std::string_view f) {
  std::string s;
  for (char c : f)
    if (c != ' ') s += c;
  return s.empty() ? 0.0 : std::strtod(s.c_str(), nullptr);
}

column_scale scale_column(const std::vector<double>& values) {
  double big = 0;
  for (double v : values) big = std::fmax(big, std::fabs(v));
  column_scale best;
  bool have = false;
  for (int p : {0, 1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7, 8, -8, 9, -9}) {
    column_scale c;
    c.power = p;
    const double f = std::pow(10.0, p);
    bool ok = true;
    for (double v : values) {
      std::string t = render6(v / f);
      if (t == "******") { ok = false; break; }
      c.text.push_back(t);
      c.deck.push_back(read_back(t));
      const double ch = big > 0 ? std::fabs(v - c.deck.back() * f) / big : 0;
      c.max_change = std::fmax(c.max_change, ch);
    }
    if (!ok) continue;
    // Strict < keeps the power tried first on a tie. 1234567 does not fit at power 0 and wins at
    // power 1 as 123457.
    if (!have || c.max_change < best.max_change) { best = c; have = true; }
    if (p == 0 && c.max_change <= 1e-3) return c;
  }
  return best;
}

}  // namespace gmdh
