/*
 * Draws the page's plots and the model tree as self-contained SVG strings. The three plots share
 * one path: find the range of the drawable values, round it to ticks, lay out caption, legend and
 * frame from the top down, then map values to pixels and append axes, markers and a closing note.
 * The frame's left edge depends on the widest tick label and the total height on whether there is
 * a note, so both are settled before the opening tag is written. The tree has its own layout, in
 * columns by layer. The helpers for text, lines and markers return fragments, and the order of
 * appending is the order of painting.
 */
#include "svg.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "xml_text.h"

namespace gmdh::svg {

using text::decode_utf8;
using text::escape;

namespace {

std::string fixed(double v, int decimals = 1) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Rough advance of a text in the plots' font: the layout reserves room for
// tick labels and legend entries without measuring glyphs.
double text_width(std::string_view utf8, double font_px) {
  // Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), which gives
  // characters rather than bytes. Three Cyrillic letters take six bytes but count as 3, so at 14
  // px the width is 3 * 14 * 0.6 = 25.2.
  std::size_t chars = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++chars;
  return static_cast<double>(chars) * font_px * 0.6;
}

// Values beyond this magnitude are not drawn: the axes must stay finite.
constexpr double plot_limit = 1e300;
// NaN fails the comparison and infinity exceeds the limit, so this one test also rejects values
// that are not finite.
bool drawable(double v) { return std::fabs(v) <= plot_limit; }

constexpr double tick_font = 14;
constexpr double title_font = 15;
constexpr const char* font_family = "DejaVu Sans, Verdana, Arial, sans-serif";

// The entries of the table below are picked by the numeric value of a sample, so their order must
// follow that of the enumerators.
struct sample_style {
  const char* colour;
  const char* fill;
};
// Okabe-Ito colours, distinguishable with the common colour-vision
// deficiencies; the shapes differ as well.
constexpr std::array<sample_style, 3> styles{{
    {"#0060a0", "#56b4e9"},  // training: circle
    {"#a05a00", "#e69f00"},  // checking: square
    {"#006b4f", "#009e73"},  // examination: triangle
}};

// A marker shape centred on (x, y); `body` goes inside it (the tooltip).
std::string marker(sample s, double x, double y, const std::string& attrs,
                   const std::string& body) {
  // attrs and body are pasted unescaped: attrs must begin with a space when not empty, and text in
  // body must be escaped by the caller. The legend passes both empty and centres the shape on (0,
  // 0).
  const auto& st = styles[static_cast<int>(s)];
  std::string paint = std::string(" fill=\"") + st.fill +
                      "\" fill-opacity=\"0.75\" stroke=\"" + st.colour +
                      "\" stroke-width=\"1.5\"";
  std::string open;
  switch (s) {
    case sample::training:
      open =
          "<circle cx=\"" + fixed(x) + "\" cy=\"" + fixed(y) + "\" r=\"5.5\"";
      return open + paint + attrs + ">" + body + "</circle>";
    case sample::checking:
      open = "<rect x=\"" + fixed(x - 5) + "\" y=\"" + fixed(y - 5) +
             "\" width=\"10\" height=\"10\"";
      return open + paint + attrs + ">" + body + "</rect>";
    case sample::examination:
    default:
      open = "<polygon points=\"" + fixed(x) + "," + fixed(y - 7) + " " +
             fixed(x + 6.5) + "," + fixed(y + 5) + " " + fixed(x - 6.5) + "," +
             fixed(y + 5) + "\"";
      return open + paint + attrs + ">" + body + "</polygon>";
  }
}

// Linear map of an axis range onto pixels.
struct axis_map {
  // v0 lands on p0 and v1 on p1. The pixel ends may be reversed, which the y axes use because
  // SVG's y grows downward: with 0..10 on 400..100 the value 5 gives 250. v0 and v1 must differ,
  // or the map divides by zero.
  double v0, v1, p0, p1;
  double operator()(double v) const {
    return p0 + (v - v0) / (v1 - v0) * (p1 - p0);
  }
};

// Escapes content but pastes extra into the tag as it is, so extra must be well-formed attributes
// with a leading space.
std::string text(double x, double y, std::string_view content,
                 const char* anchor, double size,
                 const std::string& extra = {}) {
  return "<text x=\"" + fixed(x) + "\" y=\"" + fixed(y) + "\" text-anchor=\"" +
         anchor + "\" font-size=\"" + fixed(size, 0) + "\"" + extra + ">" +
         escape(content) + "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, const char* stroke,
                 double width, const std::string& extra = {}) {
  return "<line x1=\"" + fixed(x1) + "\" y1=\"" + fixed(y1) + "\" x2=\"" +
         fixed(x2) + "\" y2=\"" + fixed(y2) + "\" stroke=\"" + stroke +
         "\" stroke-width=\"" + fixed(width) + "\"" + extra + "/>\n";
}

// Grid, frame, ticks and tick labels of one plot area.
struct frame {
  double left, top, width, height;
};

// Grid and tick marks go through the same maps that place the points, so a marker at a tick's
// value sits exactly on its line. The axis title lies 46 px under the frame, within the 62 px that
// the plots add below it.
std::string draw_axes(const frame& f, const ticks& tx, const axis_map& mx,
                      const ticks& ty, const axis_map& my,
                      const std::string& x_title, const std::string& y_title,
                      double y_label_width) {
  std::string out;
  out += "<g class=\"grid\">\n";
  for (long k = 0; k < tx.count; ++k) {
    const double x = mx(tx.value(k));
    out += line(x, f.top, x, f.top + f.height, "#e3e3e3", 1);
  }
  for (long k = 0; k < ty.count; ++k) {
    const double y = my(ty.value(k));
    out += line(f.left, y, f.left + f.width, y, "#e3e3e3", 1);
  }
  out += "</g>\n<g class=\"axes\" fill=\"#222\">\n";
  out += "<rect x=\"" + fixed(f.left) + "\" y=\"" + fixed(f.top) +
         "\" width=\"" + fixed(f.width) + "\" height=\"" + fixed(f.height) +
         "\" fill=\"none\" stroke=\"#555\" stroke-width=\"1\"/>\n";
  const double bottom = f.top + f.height;
  for (long k = 0; k < tx.count; ++k) {
    const double x = mx(tx.value(k));
    out += line(x, bottom, x, bottom + 6, "#555", 1);
    out += text(x, bottom + 22, tx.label(k), "middle", tick_font);
  }
  for (long k = 0; k < ty.count; ++k) {
    const double y = my(ty.value(k));
    out += line(f.left - 6, y, f.left, y, "#555", 1);
    out += text(f.left - 9, y + 5, ty.label(k), "end", tick_font);
  }
  out += text(f.left + f.width / 2, bottom + 46, x_title, "middle", title_font,
              " font-weight=\"bold\"");
  // The plots put f.left at the widest label plus 48, so this comes to 26 whatever the labels'
  // width. The title thus stays clear of the labels and inside the drawing.
  const double yx = f.left - y_label_width - 22;
  const double yy = f.top + f.height / 2;
  out += text(yx, yy, y_title, "middle", title_font,
              " font-weight=\"bold\" transform=\"rotate(-90 " + fixed(yx) +
                  " " + fixed(yy) + ")\"");
  out += "</g>\n";
  return out;
}

// The result sets the left margin, so it must be measured on the same ticks that draw_axes later
// labels, and in the same font size.
double widest_label(const ticks& t) {
  double w = 0;
  for (long k = 0; k < t.count; ++k)
    w = std::max(w, text_width(t.label(k), tick_font));
  return w;
}

// `shown`: the width the drawing is shown at, when narrower than it is
// drawn (scaled down whole); 0: as drawn.
std::string svg_open(double width, double height, std::string_view label,
                     const char* cls, double shown = 0) {
  // Only shrinks, and only the width and height attributes: the viewBox keeps the drawn size, so
  // the browser scales the content and no coordinate changes. A drawing 1600 wide shown at 800
  // gets scale 0.5.
  const double scale = shown > 0 && shown < width ? shown / width : 1;
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"" +
         std::string(cls) + "\" width=\"" + fixed(width * scale, 0) +
         "\" height=\"" + fixed(height * scale, 0) + "\" viewBox=\"0 0 " +
         fixed(width, 0) + " " + fixed(height, 0) +
         "\" role=\"img\" aria-label=\"" + escape(label) + "\" font-family=\"" +
         font_family + "\">\n<title>" + escape(label) +
         "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
}

// A legend above the plot area: entries in `columns` aligned columns, row
// after row.  Each entry is a symbol drawn around (0, 0) and a text.
struct legend_entry {
  std::string symbol;
  std::string label;
};

// Returns the markup and reports the space it took through height, which callers need to place the
// frame below. Five entries in two columns fill three rows: y ends at top + 12 + 44, and height is
// 70. columns must be at least 1, since it is used as a divisor.
std::string legend(const std::vector<legend_entry>& entries, double left,
                   double top, double width, int columns, double& height) {
  std::string out = "<g class=\"legend\" fill=\"#222\">\n";
  const double column_w = width / columns;
  double y = top + 12;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const double x =
        left +
        static_cast<double>(k % static_cast<std::size_t>(columns)) * column_w;
    if (k > 0 && k % static_cast<std::size_t>(columns) == 0) y += 22;
    out += "<g transform=\"translate(" + fixed(x + 8) + " " + fixed(y) +
           ")\">" + entries[k].symbol + "</g>\n";
    out += text(x + 22, y + 5, entries[k].label, "start", tick_font);
  }
  out += "</g>\n";
  height = y - top + 14;
  return out;
}

// The ring around a point with an argument outside the fitted range.
std::string outside_ring(double x, double y) {
  // Its radius of 10 exceeds the reach of the markers, so the ring surrounds a marker without
  // hiding it.
  return "<circle class=\"outside-ring\" cx=\"" + fixed(x) + "\" cy=\"" +
         fixed(y) +
         "\" r=\"10\" fill=\"none\" stroke=\"#d00000\" stroke-width=\"2\"/>";
}

// One point of a plot at (x, y) in pixels: its marker and title, moved to
// the scale's edge when `off`, ringed when an argument is outside the
// fitted range.
std::string plotted_point(sample smp, double x, double y, bool off,
                          bool outside, const std::string& label) {
  // label arrives as raw text and is escaped here together with the remark about the scale,
  // because marker pastes its body unescaped. The classes and data-sample let a style or a test
  // find such points in the finished SVG.
  std::string out = marker(
      smp, x, y,
      std::string(" class=\"point") + (off ? " off-scale" : "") +
          (outside ? " outside" : "") + "\" data-sample=\"" + sample_name(smp) +
          "\"",
      "<title>" +
          escape(label + (off ? " (off the scale: drawn at its edge)" : "")) +
          "</title>");
  if (outside) out += outside_ring(x, y);
  out += '\n';
  return out;
}

// What a plot could not draw as it stands: the points left out and those
// with `what` far off the scale, drawn at its edge.
std::string points_note(std::size_t left_out, std::size_t off_scale,
                        const char* what) {
  // Either part may be missing, and the separator is added only when both are there. An empty
  // result means that nothing needs saying, and the callers then reserve no room for a note.
  std::string note =
      left_out == 0
          ? std::string()
          : std::to_string(left_out) + (left_out == 1 ? " point" : " points") +
                " not drawn: a value that is not a finite number or beyond "
                "1e300";
  if (off_scale > 0)
    note += (note.empty() ? "" : "; ") + std::to_string(off_scale) +
            (off_scale == 1 ? " point" : " points") + " with " + what +
            " far off the scale, drawn at its edge";
  return note;
}

// The end of a plot: its note, if any, under the frame.
std::string plot_end(const frame& f, double height, const std::string& note) {
  // The note's baseline lies 12 px above the bottom edge. Callers add 22 px to height when there
  // is a note, and have to do so before svg_open, since the height is written into the opening
  // tag.
  std::string out;
  if (!note.empty())
    out += text(f.left, height - 12, note, "start", tick_font,
                " fill=\"#a00\" class=\"note\"");
  return out + "</svg>\n";
}

// Adds nothing for a count of 0, so the legend explains the ring only when some point is outside.
void add_outside_entry(std::vector<legend_entry>& entries, std::size_t count) {
  if (count == 0) return;
  entries.push_back(
      {"<circle r=\"8\" fill=\"none\" stroke=\"#d00000\" stroke-width=\"2\"/>",
       "outside the fitted range (" + std::to_string(count) + ")"});
}

}  // namespace

const char* sample_name(sample s) {
  switch (s) {
    case sample::training:
      return "training";
    case sample::checking:
      return "checking";
    case sample::examination:
      return "examination";
  }
  // Reached only for a value that is none of the enumerators, which a cast can produce.
  return "training";
}

// Each tick is computed from a whole number rather than by adding steps, so errors do not build up
// along the axis. Negative powers divide, because small powers of ten are exact in a double while
// their inverses are not: 3 / 10 gives 0.3, but 3 * 0.1 gives 0.30000000000000004.
double ticks::value(long k) const {
  const double q = static_cast<double>((first_index + k) * digit);
  if (power >= 0) return q * std::pow(10.0, power);
  if (power >= -300) return q / std::pow(10.0, -power);
  // 10 to a power above 308 overflows a double, so the division is done in two steps: for power
  // -310, first by 1e300 and then by 1e10.
  return q / 1e300 / std::pow(10.0, -power - 300);
}

// Works on the decimal digits of a whole number and uses no floating-point formatting, so no
// rounding noise can appear in a label. The value is q * 10^power, and three ranges of power
// choose plain zeros, a decimal point or an exponent.
std::string ticks::label(long k) const {
  long q = (first_index + k) * digit;
  if (q == 0) return "0";
  std::string sign = q < 0 ? "-" : "";
  std::string digits = std::to_string(q < 0 ? -q : q);
  int p = power;
  // Appends the power as zeros: q = 25 with p = 3 gives 25000.
  if (p >= 0 && p <= 6)
    return sign + digits + std::string(static_cast<std::size_t>(p), '0');
  if (p < 0 && p >= -6) {
    const auto shift = static_cast<std::size_t>(-p);
    // Pads with zeros so that a digit is left before the point: q = 5 with p = -2 becomes 005 and
    // then 0.05.
    if (digits.size() <= shift)
      digits = std::string(shift - digits.size() + 1, '0') + digits;
    digits = digits.substr(0, digits.size() - shift) + "." +
             digits.substr(digits.size() - shift);
    while (digits.back() == '0') digits.pop_back();
    // Removing trailing zeros can leave a bare point: q = 20 with p = -1 goes from 2.0 to "2." and
    // then to 2.
    if (digits.back() == '.') digits.pop_back();
    return sign + digits;
  }
  // Far from 1: mantissa and exponent, trailing zeros moved into the exponent.
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++p;
  }
  // The point goes after the first digit, so the other digits add to the exponent. For q = 150 and
  // p = 7 the loop leaves 15 with p = 8, the exponent is 9, and the label reads 1.5e9.
  const int exponent = p + static_cast<int>(digits.size()) - 1;
  std::string mantissa = digits.substr(0, 1);
  if (digits.size() > 1) mantissa += "." + digits.substr(1);
  return sign + mantissa + "e" + std::to_string(exponent);
}

// Looks for the finest step of the form 1, 2 or 5 times a power of ten with which at most `most`
// intervals cover lo..hi, the ends rounded outward to ticks. For 0..7 and most = 5 a step of 1
// needs seven intervals and a step of 2 needs four, so the ticks are 0, 2, 4, 6 and 8. There can
// be one tick more than `most`, which counts intervals.
ticks round_ticks(double lo, double hi, int most) {
  if (most < 1) most = 1;
  if (!std::isfinite(lo) || !std::isfinite(hi)) lo = 0, hi = 1;
  // The margins that the plots add can push a bound of a drawable value a little past the limit.
  lo = std::clamp(lo, -plot_limit, plot_limit);
  hi = std::clamp(hi, -plot_limit, plot_limit);
  // Below 1e-300 steps would be too fine for doubles: such bounds count as 0.
  if (std::fabs(lo) < 1e-300) lo = 0;
  if (std::fabs(hi) < 1e-300) hi = 0;
  if (lo > hi) std::swap(lo, hi);
  // Far from 1 the bounds are brought near 1 first (in two factors, which
  // stay finite), and the power of ten goes back into the ticks.
  double magnitude = std::max(std::fabs(lo), std::fabs(hi));
  int shift = 0;
  if (magnitude > 0 && (magnitude > 1e100 || magnitude < 1e-100)) {
    // For a largest magnitude of 3e200 the shift is 200 and the search runs on numbers near 3. The
    // shift is added to the power of the ticks found, which takes them back to the caller's scale.
    shift = static_cast<int>(std::floor(std::log10(magnitude)));
    const double f1 = std::pow(10.0, -(shift / 2)),
                 f2 = std::pow(10.0, -(shift - shift / 2));
    lo = lo * f1 * f2;
    hi = hi * f1 * f2;
    magnitude = std::max(std::fabs(lo), std::fabs(hi));
  }
  // A range that is empty, or tiny beside its own size, would give a zero or meaninglessly small
  // step and break the logarithm below. It is widened by 5 % of the magnitude on each side, so a
  // single value of 200 becomes 190..210; a range of just 0 becomes -1..1.
  if (hi - lo <= magnitude * 1e-12) {
    const double pad = magnitude > 0 ? magnitude * 0.05 : 1;
    lo -= pad;
    hi += pad;
  }
  // The smallest step that could do, if the ends needed no rounding; base is its power of ten. For
  // 0..7 in five intervals raw is 1.4 and base 0.
  const double raw = (hi - lo) / most;
  const int base = static_cast<int>(std::floor(std::log10(raw)));
  ticks t;
  // Steps are tried in ascending order, so the first that fits is the finest. The start one decade
  // below base costs a few tries and allows for rounding in the logarithm.
  for (int power = base - 1; power <= base + 2; ++power) {
    for (int digit : {1, 2, 5}) {
      const double step = digit * std::pow(10.0, power);
      // A small allowance keeps a bound that is a tick (0.7 / 0.1) on it.
      const double first = std::floor(lo / step + 1e-9);
      const double last = std::ceil(hi / step - 1e-9);
      if (last - first <= most) {
        t.power = power + shift;
        t.digit = digit;
        t.first_index = static_cast<long>(first);
        t.count = static_cast<long>(last - first) + 1;
        // Taken from the finished ticks rather than from the local step, which lacks the shift.
        t.step = t.value(1) - t.value(0);
        return t;
      }
    }
  }
  // Not reached: one interval of 10^(base+2) always covers the range.
  t.power = base + 2 + shift;
  t.first_index = static_cast<long>(std::floor(lo / std::pow(10.0, base + 2)));
  t.count = 3;
  t.step = t.value(1) - t.value(0);
  return t;
}

namespace {

// The points a plot draws of those it can (`can_draw`): all up to
// max_drawn, else a fixed choice of max_drawn of them (a seeded shuffle's
// first max_drawn, in table order), the same for every page of the same run
// and for every plot of the same points.  `drawable_count`: how many it can.
std::vector<bool> drawn_points(const std::vector<bool>& can_draw,
                               std::size_t& drawable_count) {
  // Holds the table indices of the drawable points. The shuffle moves entries only in this list,
  // while the result is marked by table index, so callers that walk the points in order keep the
  // table's order.
  std::vector<std::size_t> candidates;
  for (std::size_t k = 0; k < can_draw.size(); ++k)
    if (can_draw[k]) candidates.push_back(k);
  drawable_count = candidates.size();
  std::vector<bool> drawn(can_draw.size(), false);
  if (candidates.size() <= max_drawn) {
    for (std::size_t k : candidates) drawn[k] = true;
    return drawn;
  }
  // The state is local and starts from a fixed value, so each call yields the same sequence. The
  // choice depends on can_draw alone: two plots agree on their points when the same ones are
  // drawable in both.
  std::uint64_t state = 0x5DEECE66Dull;
  const auto next = [&state] {  // splitmix64
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  // A partial shuffle: step k picks from the entries not yet taken, k to the end, and swaps the
  // pick into place k, so no point is taken twice. The remainder never divides by zero, because
  // this code runs only with more than max_drawn candidates.
  for (std::size_t k = 0; k < max_drawn; ++k) {
    const std::size_t pick =
        k + static_cast<std::size_t>(next() % (candidates.size() - k));
    std::swap(candidates[k], candidates[pick]);
    drawn[candidates[k]] = true;
  }
  return drawn;
}

// Says in a plot's note that it drew a choice of its points, when it did.
void note_choice(std::string& note, std::size_t drawable_count) {
  // Extends a note that may already hold other remarks, so it has to run before the caller tests
  // the note for emptiness to set the height.
  if (drawable_count > max_drawn)
    note += (note.empty() ? "" : "; ") + std::to_string(max_drawn) +
            " of the " + std::to_string(drawable_count) +
            " points drawn (a fixed random choice)";
}

}  // namespace

// Goes over the points several times: which can be drawn, the measured range, the common scale,
// the points beyond that scale, and at last the markers. Each pass needs the result of the one
// before; the count of points off the scale in particular has to wait for the rounded ticks.
std::string scatter(const std::vector<scatter_point>& points,
                    const scatter_text& txt) {
  std::vector<bool> can_draw(points.size());
  for (std::size_t k = 0; k < points.size(); ++k)
    can_draw[k] = drawable(points[k].measured) && drawable(points[k].model);
  std::size_t drawable_count = 0;
  const std::vector<bool> drawn = drawn_points(can_draw, drawable_count);
  std::array<std::size_t, 3> count{};
  std::size_t left_out = 0;
  // The scale follows the measured values and the model values near them
  // (within one measured range): a model value far outside, a wild
  // extrapolation at an examination point, would squash every other point
  // into one spot.  Such a point is drawn at the edge of the scale, and its
  // title and a note below say so.
  double mlo = INFINITY, mhi = -INFINITY;
  for (const auto& p : points) {
    if (drawable(p.measured) && drawable(p.model)) {
      mlo = std::min(mlo, p.measured);
      mhi = std::max(mhi, p.measured);
    }
  }
  const double span = mhi - mlo;
  // With measured values from 10 to 20 the span is 10, so model values from 0 to 30 widen the
  // scale and one of 95 does not. When all measured values are equal, or there are none, there is
  // no span to judge by and every value counts as near.
  const auto near = [&](double v) {
    return !(span > 0) || (v >= mlo - span && v <= mhi + span);
  };
  double lo = INFINITY, hi = -INFINITY;
  for (const auto& p : points) {
    if (!drawable(p.measured) || !drawable(p.model)) {
      ++left_out;
      continue;
    }
    // Counts the drawable points, including those that the choice for large tables leaves out, so
    // the numbers in the legend can exceed the markers shown.
    ++count[static_cast<int>(p.in)];
    lo = std::min(lo, p.measured);
    hi = std::max(hi, p.measured);
    if (near(p.model)) {
      lo = std::min(lo, p.model);
      hi = std::max(hi, p.model);
    }
  }
  if (lo > hi) lo = 0, hi = 1;
  // One scale for both axes, so that perfect agreement is the diagonal; a
  // margin keeps the extreme markers off the frame.
  const ticks t = round_ticks(lo - (hi - lo) * 0.03, hi + (hi - lo) * 0.03, 8);
  const double label_w = widest_label(t);
  const double plot = 430;
  const double left = label_w + 48;
  const double width = left + plot + 30;

  std::vector<legend_entry> entries;
  // Samples without points are listed too, with (0), so the legend keeps its form from run to run.
  for (int s = 0; s < 3; ++s) {
    const auto smp = static_cast<sample>(s);
    entries.push_back(
        {marker(smp, 0, 0, "", ""), std::string(sample_name(smp)) + " (" +
                                        std::to_string(count[s]) + ")"});
  }
  entries.push_back(
      {line(-9, 6, 9, -6, "#444", 1.5, " stroke-dasharray=\"5 3\""),
       "perfect agreement"});
  add_outside_entry(entries,
                    static_cast<std::size_t>(std::count_if(
                        points.begin(), points.end(),
                        [](const scatter_point& p) { return p.outside; })));
  // top moves down past each block as it is placed, caption first and legend next, and ends as the
  // frame's upper edge.
  double top = 10;
  std::string caption;
  if (!txt.caption.empty()) {
    caption = text(left, top + 15, txt.caption, "start", title_font,
                   " font-weight=\"bold\" fill=\"#222\"");
    top += 26;
  }
  double legend_h = 0;
  const std::string leg = legend(entries, left, top, plot, 2, legend_h);
  top += legend_h + 10;
  const frame f{left, top, plot, plot};
  double height = top + plot + 62;
  std::size_t off_scale = 0;
  // Compares with the rounded ends of the scale, not with the test in near: rounding outward can
  // bring a far value back inside, and such a point is drawn at its true place.
  for (const auto& p : points)
    if (drawable(p.measured) && drawable(p.model) &&
        (p.model < t.first() || p.model > t.last()))
      ++off_scale;
  std::string note = points_note(left_out, off_scale, "a model value");
  note_choice(note, drawable_count);
  if (!note.empty()) height += 22;

  // Both maps use the same ticks on a square frame, which makes the line of perfect agreement the
  // diagonal. The y map runs from the bottom up.
  const axis_map mx{t.first(), t.last(), f.left, f.left + f.width};
  const axis_map my{t.first(), t.last(), f.top + f.height, f.top};
  std::string out = svg_open(
      width, height, txt.y_title + " against " + txt.x_title, "plot scatter");
  out += caption + leg;
  out += draw_axes(f, t, mx, t, my, txt.x_title, txt.y_title, label_w);
  out += line(mx(t.first()), my(t.first()), mx(t.last()), my(t.last()), "#444",
              1.5, " stroke-dasharray=\"6 4\" class=\"agreement\"");
  out += "<g class=\"points\">\n";
  // One pass per sample, so the markers of a later sample lie over those of an earlier one and
  // examination points end on top.
  for (int s = 0; s < 3; ++s) {
    const auto smp = static_cast<sample>(s);
    for (std::size_t k = 0; k < points.size(); ++k) {
      const scatter_point& p = points[k];
      if (p.in != smp || !drawn[k]) continue;
      // Moves a value beyond the scale to its edge. The comparison y != p.model then holds for
      // just the moved points, which get the off-scale class and the remark in their title.
      const double y = std::clamp(p.model, t.first(), t.last());
      out += plotted_point(smp, mx(p.measured), my(y), y != p.model, p.outside,
                           p.label);
    }
  }
  out += "</g>\n";
  out += plot_end(f, height, note);
  return out;
}

// Row k of the vector is drawn at x = k + 1, since rows are numbered from 1 for the reader. The
// wording of axis, legend and tooltips comes from axis, so the drawing itself does not depend on
// what the rows stand for.
std::string criterion_plot(const std::vector<criterion_row>& rows,
                           const std::string& y_title,
                           const std::string& caption_text,
                           const criterion_axis& axis) {
  double lo = INFINITY, hi = -INFINITY;
  std::size_t left_out = 0;
  for (const auto& r : rows) {
    if (!drawable(r.value)) {
      ++left_out;
      continue;
    }
    lo = std::min(lo, r.value);
    hi = std::max(hi, r.value);
  }
  if (lo > hi) lo = 0, hi = 1;
  const ticks ty = round_ticks(lo - (hi - lo) * 0.05, hi + (hi - lo) * 0.05, 5);
  // Rows are whole numbers: every row up to 12, else round steps of at least 1.
  const long n = static_cast<long>(rows.size());
  ticks tx;
  // For an empty table the count is kept at 1, so the axis still has a tick.
  if (n <= 12) {
    tx.power = 0, tx.digit = 1, tx.step = 1, tx.first_index = 1,
    tx.count = std::max(n, 1L);
  } else {
    tx = round_ticks(1, static_cast<double>(n), 8);
    if (tx.power < 0) tx.power = 0, tx.digit = 1;
    tx.step = tx.value(1) - tx.value(0);
    // Row 0 does not exist, so the ticks start at the first multiple of the step that is at least
    // 1 and end at the last one within n. For 30 rows the step is 5, first_index 1 and count 6,
    // which gives 5, 10, up to 30.
    tx.first_index = static_cast<long>(std::ceil(1 / tx.step));
    tx.count = static_cast<long>(std::floor(n / tx.step)) - tx.first_index + 1;
  }
  const double label_w = widest_label(ty);
  const double plot_w = 430, plot_h = 250;
  const double left = label_w + 48;
  const double width = left + plot_w + 30;
  double top = 10;
  std::string caption;
  if (!caption_text.empty()) {
    caption = text(left, top + 15, caption_text, "start", title_font,
                   " font-weight=\"bold\" fill=\"#222\"");
    top += 26;
  }
  const std::string kept_symbol =
      "<circle r=\"5\" fill=\"#0060a0\" stroke=\"#0060a0\" "
      "stroke-width=\"1.5\"/>";
  const std::string stop_symbol =
      "<circle r=\"5\" fill=\"#fff\" stroke=\"#c03000\" stroke-width=\"2\"/>";
  std::vector<legend_entry> entries{{kept_symbol, axis.kept}};
  // One rejected row is enough for the legend to explain the hollow marker; break keeps the entry
  // from being repeated.
  for (const auto& r : rows)
    if (!r.kept) {
      entries.push_back({stop_symbol, axis.marked});
      break;
    }
  double legend_h = 0;
  const std::string leg = legend(entries, left, top, plot_w, 2, legend_h);
  top += legend_h + 10;
  const frame f{left, top, plot_w, plot_h};
  double height = top + plot_h + 62;
  const std::string note = left_out == 0
                               ? std::string()
                               : std::to_string(left_out) +
                                     (left_out == 1 ? " row" : " rows") +
                                     " not drawn: a criterion that is not a "
                                     "finite number or beyond 1e300";
  if (!note.empty()) height += 22;
  // Half a row is added at each end, so five rows span 0.5 to 5.5 and the first and last markers
  // stay off the frame. It also keeps the range from being empty when there is a single row.
  const axis_map mx{0.5, static_cast<double>(std::max(n, 1L)) + 0.5, f.left,
                    f.left + f.width};
  const axis_map my{ty.first(), ty.last(), f.top + f.height, f.top};

  std::string out = svg_open(width, height, y_title + " per " + axis.x_title,
                             "plot criterion");
  out += caption + leg;
  out += draw_axes(f, tx, mx, ty, my, axis.x_title, y_title, label_w);
  // The line joins consecutive drawn rows; it is dashed into a rejected row.
  out += "<g class=\"trace\" fill=\"none\">\n";
  // Index of the last row drawn, or -1 before the first. A row that cannot be drawn leaves it
  // unchanged, so the next segment bridges the gap.
  long prev = -1;
  for (long k = 0; k < n; ++k) {
    if (!drawable(rows[k].value)) continue;
    if (prev >= 0) {
      // The later row of a segment decides its look. When axis.dashed is off, a segment into a
      // rejected row is drawn like the others and only the marker tells them apart.
      out += line(mx(static_cast<double>(prev + 1)), my(rows[prev].value),
                  mx(static_cast<double>(k + 1)), my(rows[k].value),
                  rows[k].kept || !axis.dashed ? "#0060a0" : "#c03000", 2,
                  rows[k].kept || !axis.dashed
                      ? std::string()
                      : std::string(" stroke-dasharray=\"5 3\""));
    }
    prev = k;
  }
  out += "</g>\n<g class=\"points\">\n";
  for (long k = 0; k < n; ++k) {
    const auto& r = rows[k];
    if (!drawable(r.value)) continue;
    const std::string tip = axis.item + " " + std::to_string(k + 1) +
                            ": best criterion " + shortest(r.value) + " (" +
                            (r.kept ? axis.kept_tip : axis.marked_tip) + ")";
    out += std::string("<circle class=\"point\" data-row=\"") +
           (r.kept ? "kept" : "stop") + "\" cx=\"" +
           fixed(mx(static_cast<double>(k + 1))) + "\" cy=\"" +
           fixed(my(r.value)) + "\" r=\"5\"" +
           (r.kept ? " fill=\"#0060a0\" stroke=\"#0060a0\""
                   : " fill=\"#fff\" stroke=\"#c03000\"") +
           " stroke-width=\"2\"><title>" + escape(tip) + "</title></circle>\n";
  }
  out += "</g>\n";
  out += plot_end(f, height, note);
  return out;
}

// Built like scatter, but with separate scales: x takes in every drawable point, while the
// residual axis may leave extreme values out. Hence only residuals are moved to the edge when
// drawn.
std::string residual_plot(const std::vector<residual_point>& points,
                          const std::string& x_title,
                          const std::string& y_title, const std::string& cls,
                          const std::string& caption_text) {
  std::vector<bool> can_draw(points.size());
  for (std::size_t k = 0; k < points.size(); ++k)
    can_draw[k] = drawable(points[k].x) && drawable(points[k].residual);
  std::size_t drawable_count = 0;
  const std::vector<bool> drawn = drawn_points(can_draw, drawable_count);
  std::array<std::size_t, 3> count{};
  std::size_t left_out = 0, outside = 0;
  // The residual range starts at 0 rather than at infinity, so it contains zero even if all
  // residuals have one sign, and the zero line has a place on the axis.
  double xlo = INFINITY, xhi = -INFINITY, rlo = 0, rhi = 0;
  for (const auto& p : points) {
    if (!drawable(p.x) || !drawable(p.residual)) continue;
    xlo = std::min(xlo, p.x);
    xhi = std::max(xhi, p.x);
    // Only training and checking residuals set the basic range, so that a wild examination point
    // cannot squash the others.
    if (p.in != sample::examination) {
      rlo = std::min(rlo, p.residual);
      rhi = std::max(rhi, p.residual);
    }
  }
  // Examination residuals widen the scale up to once more its span.
  const double span = rhi - rlo;
  double lo = rlo, hi = rhi;
  for (const auto& p : points) {
    if (!drawable(p.x) || !drawable(p.residual)) {
      ++left_out;
      continue;
    }
    ++count[static_cast<int>(p.in)];
    if (p.outside) ++outside;
    // With basic residuals from -1 to 2 the span is 3, so values from -4 to 5 widen the scale and
    // one of 40 does not. If the basic range is just 0 there is nothing to measure by, and all
    // drawable values are taken in.
    if (!(span > 0) || (p.residual >= rlo - span && p.residual <= rhi + span)) {
      lo = std::min(lo, p.residual);
      hi = std::max(hi, p.residual);
    }
  }
  // No drawable point at all leaves the x range inverted; it then becomes 0..1, so the axes can
  // still be drawn.
  if (xlo > xhi) xlo = 0, xhi = 1;
  const ticks tx =
      round_ticks(xlo - (xhi - xlo) * 0.03, xhi + (xhi - xlo) * 0.03, 8);
  const ticks ty = round_ticks(lo - (hi - lo) * 0.05, hi + (hi - lo) * 0.05, 6);
  const double label_w = widest_label(ty);
  const double plot_w = 430, plot_h = 300;
  const double left = label_w + 48;
  const double width = left + plot_w + 30;
  double top = 10;
  std::string caption;
  if (!caption_text.empty()) {
    caption = text(left, top + 15, caption_text, "start", title_font,
                   " font-weight=\"bold\" fill=\"#222\"");
    top += 26;
  }
  std::vector<legend_entry> entries;
  for (int s = 0; s < 3; ++s) {
    const auto smp = static_cast<sample>(s);
    entries.push_back(
        {marker(smp, 0, 0, "", ""), std::string(sample_name(smp)) + " (" +
                                        std::to_string(count[s]) + ")"});
  }
  entries.push_back(
      {line(-9, 0, 9, 0, "#444", 1.5, " stroke-dasharray=\"5 3\""),
       "zero residual"});
  add_outside_entry(entries, outside);
  double legend_h = 0;
  const std::string leg = legend(entries, left, top, plot_w, 2, legend_h);
  top += legend_h + 10;
  const frame f{left, top, plot_w, plot_h};
  double height = top + plot_h + 62;
  // As in scatter, this waits for the rounded ticks, which may reach further than lo and hi.
  std::size_t off_scale = 0;
  for (const auto& p : points)
    if (drawable(p.x) && drawable(p.residual) &&
        (p.residual < ty.first() || p.residual > ty.last()))
      ++off_scale;
  std::string note = points_note(left_out, off_scale, "a residual");
  note_choice(note, drawable_count);
  if (!note.empty()) height += 22;
  const axis_map mx{tx.first(), tx.last(), f.left, f.left + f.width};
  const axis_map my{ty.first(), ty.last(), f.top + f.height, f.top};
  // cls is added to the class attribute unescaped, so it must be a plain class name. The temporary
  // string lives until svg_open has returned and built its own text from it.
  std::string out = svg_open(width, height, y_title + " against " + x_title,
                             ("plot residuals " + cls).c_str());
  out += caption + leg;
  out += draw_axes(f, tx, mx, ty, my, x_title, y_title, label_w);
  if (ty.first() <= 0 && ty.last() >= 0)
    out += line(f.left, my(0), f.left + f.width, my(0), "#444", 1.5,
                " stroke-dasharray=\"6 4\" class=\"zero\"");
  out += "<g class=\"points\">\n";
  for (int s = 0; s < 3; ++s) {
    const auto smp = static_cast<sample>(s);
    for (std::size_t k = 0; k < points.size(); ++k) {
      const residual_point& p = points[k];
      if (p.in != smp || !drawn[k]) continue;
      const double y = std::clamp(p.residual, ty.first(), ty.last());
      out += plotted_point(smp, mx(p.x), my(y), y != p.residual, p.outside,
                           p.label);
    }
  }
  out += "</g>\n";
  out += plot_end(f, height, note);
  return out;
}

// Places each node in the column of its layer, layer 0 on the left, and centres every column
// vertically. Sizes come first, then the centres of all boxes, then edges and boxes; the edges
// need every centre, because an input may stand anywhere in the list.
std::string model_tree(const std::vector<tree_node>& nodes) {
  // At least one layer even without nodes, since the room for a layer is found by dividing by this
  // number.
  int layers = 1;
  for (const auto& n : nodes) layers = std::max(layers, n.layer + 1);
  std::vector<std::vector<int>> by_layer(static_cast<std::size_t>(layers));
  for (std::size_t i = 0; i < nodes.size(); ++i)
    by_layer[static_cast<std::size_t>(std::max(nodes[i].layer, 0))].push_back(
        static_cast<int>(i));
  std::size_t tallest = 1;
  double widest = 40;
  for (const auto& l : by_layer) tallest = std::max(tallest, l.size());
  for (const auto& n : nodes)
    widest = std::max(widest, text_width(n.label, tick_font) + 20);
  // Caps the boxes at 220 px, so one long name does not stretch every column; longer labels are
  // cut when drawn.
  widest = std::min(widest, 220.0);
  const double box_h = 28, gap_y = 14;
  double gap_x = 56;
  // A model of many rows fits the page: the gaps between the rows narrow,
  // then the boxes (their labels cut, the titles whole), and past that the
  // drawing is shown scaled down to the page's width.
  const double room = (tree_page_width - 20) / layers;
  // With room = 150 and boxes of 120 the gap shrinks from 56 to 30 and the boxes stay. With room =
  // 60 the gap stops at 24 and the boxes at 48; the sum of 72 is still too wide, and svg_open
  // scales the drawing down.
  if (widest + gap_x > room) gap_x = std::max(24.0, room - widest);
  if (widest + gap_x > room) widest = std::max(48.0, room - gap_x);
  const double height =
      static_cast<double>(tallest) * (box_h + gap_y) + gap_y + 30;
  const double width = static_cast<double>(layers) * (widest + gap_x) + 20;
  std::vector<double> cx(nodes.size()), cy(nodes.size());
  for (int l = 0; l < layers; ++l) {
    const auto& ids = by_layer[static_cast<std::size_t>(l)];
    const double column_h =
        static_cast<double>(ids.size()) * (box_h + gap_y) - gap_y;
    for (std::size_t k = 0; k < ids.size(); ++k) {
      const auto i = static_cast<std::size_t>(ids[k]);
      cx[i] = 10 + widest / 2 + l * (widest + gap_x);
      // The 30 px at the top are kept for the column headings. A column shorter than the tallest
      // gets equal space above and below; in the tallest one the first box is centred at y = 51.
      cy[i] = 30 + (height - 30 - column_h) / 2 +
              static_cast<double>(k) * (box_h + gap_y) + box_h / 2 - gap_y / 2;
    }
  }
  std::string out = svg_open(
      width, height, "the final model as a tree of its partial descriptions",
      "tree", tree_page_width);
  for (int l = 0; l < layers; ++l)
    out += text(10 + widest / 2 + l * (widest + gap_x), 18,
                l == 0 ? "columns" : "row " + std::to_string(l), "middle",
                tick_font, " fill=\"#555\"");
  out += "<g class=\"edges\">\n";
  // Drawn before the boxes, which therefore lie over the lines. Each edge runs from the right side
  // of the input's box to the left side of the node that uses it.
  for (std::size_t i = 0; i < nodes.size(); ++i)
    for (int in : nodes[i].inputs) {
      // An input that names no node is skipped: it has no centre, and using it would read outside
      // the vectors.
      if (in < 0 || static_cast<std::size_t>(in) >= nodes.size()) continue;
      const auto j = static_cast<std::size_t>(in);
      out += line(cx[j] + widest / 2, cy[j], cx[i] - widest / 2, cy[i],
                  "#7a8a9a", 1.5);
    }
  out += "</g>\n<g class=\"nodes\">\n";
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto& n = nodes[i];
    const char* fill = n.final        ? "#fff1c9"
                       : n.layer == 0 ? "#eef6ee"
                                      : "#eef2f6";
    const char* stroke = n.final        ? "#b08000"
                         : n.layer == 0 ? "#4a8a4a"
                                        : "#5a7a9a";
    out += "<g class=\"node" + std::string(n.final ? " final" : "") +
           "\" data-layer=\"" + std::to_string(n.layer) + "\"><title>" +
           escape(n.title.empty() ? n.label : n.title) + "</title>";
    out += "<rect x=\"" + fixed(cx[i] - widest / 2) + "\" y=\"" +
           fixed(cy[i] - box_h / 2) + "\" width=\"" + fixed(widest) +
           "\" height=\"" + fixed(box_h) + "\" rx=\"6\" fill=\"" + fill +
           "\" stroke=\"" + stroke + "\" stroke-width=\"1.5\"/>";
    std::string label = n.label;
    // A long name is cut to the box (the title keeps it whole).
    if (text_width(label, tick_font) > widest - 12) {
      std::string cut;
      // Adds whole UTF-8 characters as long as they fit together with the ellipsis, so no
      // character is split. In a box of 48 px the text has 36 px; at 8.4 px a character that is
      // three letters and the ellipsis.
      for (std::size_t k = 0; k < label.size();) {
        char32_t cp;
        std::size_t len = decode_utf8(label, k, cp);
        // A length of 0 would leave k where it is and the loop would not end, so such a byte is
        // taken as one character.
        if (len == 0) len = 1;
        if (text_width(cut + label.substr(k, len) + "…", tick_font) >
            widest - 12)
          break;
        cut += label.substr(k, len);
        k += len;
      }
      label = cut + "…";
    }
    // text escapes the label after the cut; cutting an escaped label could break an entity in two.
    out += text(cx[i], cy[i] + 5, label, "middle", tick_font,
                n.final ? " font-weight=\"bold\"" : "");
    out += "</g>\n";
  }
  out += "</g>\n</svg>\n";
  return out;
}

}  // namespace gmdh::svg
