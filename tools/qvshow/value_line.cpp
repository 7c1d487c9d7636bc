/*
 * Turns an envelope of least and greatest values into a piece of HTML: an inline SVG followed by a
 * bar of text. One pass over the columns finds the overall range, a second scales the usable
 * columns into point lists, and the markup is built around them. The two arrays are read in
 * parallel, so high needs at least as many entries as low.
 */
#include "qvshow/value_line.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "qvshow/html_text.h"

namespace qvshow {
namespace {

constexpr int kLineHeight = 48;

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::string coordinate(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

std::string lineSvg(const qv::picture::Envelope& envelope) {
  const std::size_t columns = envelope.low.size();
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  // A NaN fails both comparisons and leaves the range alone; with no usable column lo stays above
  // hi.
  for (std::size_t c = 0; c < columns; ++c) {
    if (envelope.low[c] < lo) lo = envelope.low[c];
    if (envelope.high[c] > hi) hi = envelope.high[c];
  }
  if (!(lo <= hi)) return "<p class=\"view p\">No finite values to draw.</p>\n";
  // A constant field would divide by zero; with a span of 1 it lies at the bottom, y 47.0.
  const double span = hi > lo ? hi - lo : 1;
  auto y = [&](double v) {
    // SVG's y grows downwards, hence the subtraction: for a range of 0 to 10, 10 lands at 1.0 and
    // 0 at 47.0.
    return coordinate(kLineHeight - 1 - (v - lo) / span * (kLineHeight - 2));
  };
  const bool band = envelope.values > columns;
  std::string upper, lower;
  for (std::size_t c = 0; c < columns; ++c) {
    if (!(envelope.low[c] <= envelope.high[c])) continue;
    const std::string x = std::to_string(c);
    upper += (upper.empty() ? "" : " ") + x + "," + y(envelope.high[c]);
    // Prepending makes the lower edge run right to left, so that upper followed by lower traces
    // the band's outline once round.
    if (band) lower = x + "," + y(envelope.low[c]) + (lower.empty() ? "" : " ") + lower;
  }
  // x runs from 0 to columns - 1, so 5 columns give a viewBox 4 wide; a single column gets 1,
  // since a zero width would stop the drawing.
  const std::string width = std::to_string(columns > 1 ? columns : 2);
  std::string svg = "<div class=\"view\"><svg class=\"line\" xmlns=\"http://www.w3.org/2000/svg\" "
                    "width=\"" + width + "\" height=\"" + std::to_string(kLineHeight) +
                    "\" viewBox=\"0 0 " + std::to_string(columns > 1 ? columns - 1 : 1) + " " +
                    std::to_string(kLineHeight) + "\" preserveAspectRatio=\"none\">";
  if (band) {
    svg += "<polygon fill=\"#3b6fb6\" stroke=\"#3b6fb6\" stroke-width=\"0.6\" points=\"" + upper +
           " " + lower + "\"/>";
  } else {
    svg += "<polyline fill=\"none\" stroke=\"#3b6fb6\" stroke-width=\"1\" points=\"" + upper +
           "\"/>";
  }
  std::string units;
  if (!envelope.units.empty()) {
    units = " ";
    appendFileText(&units, envelope.units);
  }
  svg += "</svg><div class=\"bar\">" + std::to_string(envelope.values) + " values from " +
         number(lo) + units + " to " + number(hi) + units +
         (band ? ", each column the least and greatest of its values" : "") + "</div></div>\n";
  return svg;
}

}  // namespace qvshow
