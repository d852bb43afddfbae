/*
 * Draws a series and its forecast as one SVG string. It first finds the value range over the
 * points and the fan, then fixes two maps, from row index to x and from value to y, and last
 * appends the shapes in painting order, later ones covering earlier ones. Step k of the fan takes
 * index n + k, right after the n points, so series and forecast share one even spacing.
 */
#include "series_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "xml_text.h"

namespace gmdh::svg {

namespace {

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

}  // namespace

std::string series_plot(const std::vector<series_point>& points,
                        const std::vector<fan_step>& fan,
                        const std::string& y_title) {
  constexpr double width = 760, height = 340, left = 70, right = 20, top = 30,
                   bottom = 40;
  // Starts as an inverted range, so that the first finite value sets both ends. If there is none,
  // lo stays above hi and the range becomes 0..1.
  double lo = INFINITY, hi = -INFINITY;
  const auto take = [&](double v) {
    if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
  };
  for (const auto& p : points) take(p.measured), take(p.model);
  // The 80 % bounds do not widen the scale; they fit it as long as they lie within the 95 % ones.
  for (const auto& f : fan) take(f.lower95), take(f.upper95), take(f.forecast);
  if (!(lo <= hi)) lo = 0, hi = 1;
  // A constant series would make y divide by zero: a range of 5..5 becomes 4..6.
  if (lo == hi) lo -= 1, hi += 1;
  const double pad = (hi - lo) * 0.05;
  lo -= pad, hi += pad;
  const std::size_t count = points.size() + fan.size();
  // With a single point the divisor is 1 instead of 0, which puts the point on the left edge.
  const double span = count > 1 ? static_cast<double>(count - 1) : 1;
  const auto x = [&](std::size_t i) {
    return left + (width - left - right) * static_cast<double>(i) / span;
  };
  // SVG's y grows downward, so hi lands on top (30) and lo on height - bottom (300).
  const auto y = [&](double v) {
    return top + (height - top - bottom) * (hi - v) / (hi - lo);
  };
  const std::string title =
      "The series " + y_title + " by row, the model's values and the forecast";
  std::string s =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"series\" width=\"" +
      num(width) + "\" height=\"" + num(height) + "\" viewBox=\"0 0 " +
      num(width) + " " + num(height) + "\" role=\"img\" aria-label=\"" +
      text::escape(title) + "\" font-family=\"sans-serif\">\n<title>" +
      text::escape(title) +
      "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  // The frame and the scale at its ends.
  s += "<rect x=\"" + num(left) + "\" y=\"" + num(top) + "\" width=\"" +
       num(width - left - right) + "\" height=\"" + num(height - top - bottom) +
       "\" fill=\"none\" stroke=\"#999\"/>\n";
  char buf[64];
  // Takes the padding off again, so the labels show the data's own range: 0..100 is drawn as
  // -5..105 but labelled 0 and 100.
  for (double v : {lo + pad, hi - pad}) {
    std::snprintf(buf, sizeof buf, "%.6g", v);
    s += "<text x=\"" + num(left - 6) + "\" y=\"" + num(y(v) + 4) +
         "\" font-size=\"12\" text-anchor=\"end\">" + buf + "</text>\n";
  }
  s += "<text x=\"" + num(left) + "\" y=\"" + num(height - 12) +
       "\" font-size=\"12\">row 1 of the series</text>\n";
  s += "<text x=\"" + num(width - right) + "\" y=\"" + num(height - 12) +
       "\" font-size=\"12\" text-anchor=\"end\">" + std::to_string(fan.size()) +
       " steps past the last row</text>\n";
  const std::size_t n = points.size();
  if (!fan.empty()) {
    // The wide band comes first; in the other order it would cover the narrow one.
    for (const char* band : {"fan95", "fan80"}) {
      const bool wide = band[3] == '9';
      std::string pts;
      for (std::size_t k = 0; k < fan.size(); ++k)
        pts += num(x(n + k)) + "," +
               num(y(wide ? fan[k].upper95 : fan[k].upper80)) + " ";
      // The upper edge ran left to right; the lower one runs back, closing the outline without
      // crossing itself. The test k-- > 0 ends the loop before the unsigned index wraps.
      for (std::size_t k = fan.size(); k-- > 0;)
        pts += num(x(n + k)) + "," +
               num(y(wide ? fan[k].lower95 : fan[k].lower80)) + " ";
      s += std::string{"<polygon class=\""} + band + "\" points=\"" + pts +
           "\" fill=\"" + (wide ? "#c6dbef" : "#6baed6") +
           "\" stroke=\"none\"><title>" +
           (wide ? "95 % interval" : "80 % interval") + "</title></polygon>\n";
    }
  }
  // A value that is not finite is skipped without breaking the line, so its neighbours are joined
  // directly.
  const auto line = [&](const char* cls, const char* colour, auto value,
                        std::size_t from, std::size_t to) {
    std::string pts;
    for (std::size_t i = from; i < to; ++i) {
      const double v = value(i);
      if (std::isfinite(v)) pts += num(x(i)) + "," + num(y(v)) + " ";
    }
    s += std::string{"<polyline class=\""} + cls + "\" points=\"" + pts +
         "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.5\"/>\n";
  };
  line(
      "measured", "#333", [&](std::size_t i) { return points[i].measured; }, 0,
      n);
  line(
      "fitted", "#e6550d", [&](std::size_t i) { return points[i].model; }, 0,
      n);
  if (!fan.empty())
    line(
        "forecast", "#08519c",
        [&](std::size_t i) { return fan[i - n].forecast; }, n, n + fan.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (points[i].in != sample::examination ||
        !std::isfinite(points[i].measured))
      continue;
    s += "<circle class=\"exam-point\" cx=\"" + num(x(i)) + "\" cy=\"" +
         num(y(points[i].measured)) +
         "\" r=\"3\" fill=\"none\" stroke=\"#31a354\"><title>" +
         text::escape(points[i].label) + "</title></circle>\n";
  }
  s += "</svg>\n";
  return s;
}

}  // namespace gmdh::svg
