/*
 * Builds the one-line text that reports a finished picture, and the text that describes the plane
 * it came from. summaryLine works on copies of the two ranges, turns their bounds into text, and
 * joins the pieces in a fixed order. The colour range goes through percentileText, and appears
 * only when percentiles were given.
 */
#include <cstdio>
#include <utility>

#include "picture/picture.h"

namespace qv::picture {

namespace {

// ", colours A to B (percentiles LOW to HIGH)": the range the colours span.
std::string percentileText(const Packing& packing, const ValueRange& colours,
                           const Percentiles& percentiles) {
  // Bounds between values are given to seven digits, as unpacked values are.
  Packing approximate = packing;
  approximate.scaled = true;
  // Both bounds read "none" when no colour range was found, so lo and hi are not used then.
  auto bound = [&approximate, &colours](long double value) {
    if (!colours.found) return std::string("none");
    return quantityText(approximate, ElementType::Double, value);
  };
  char wanted[96];
  std::snprintf(wanted, sizeof wanted, " (percentiles %g to %g)", percentiles.low,
                percentiles.high);
  return ", colours " + bound(colours.lo) + " to " + bound(colours.hi) + wanted;
}

}  // namespace

std::string summaryLine(const SummaryParts& parts) {
  ValueRange range = parts.range;
  ValueRange colours = parts.colours;
  // Only the local copies are swapped: a range of 2 to 9 then reads "min 9, max 2".
  if (parts.descending) {
    std::swap(range.lo, range.hi);
    std::swap(colours.lo, colours.hi);
  }
  auto escaped = [&parts](const std::string& text) {
    return parts.escape != nullptr ? parts.escape(text.c_str()) : text;
  };
  const FieldPlane& plane = *parts.plane;
  std::string lo = range.found ? quantityText(*parts.packing, plane.type, range.lo) : "none";
  std::string hi = range.found ? quantityText(*parts.packing, plane.type, range.hi) : "none";
  std::string colourRange = parts.percentiles != nullptr && parts.percentiles->given
                                ? percentileText(*parts.packing, colours, *parts.percentiles)
                                : "";
  // Two 20-digit numbers, six other characters and the ending zero take 47 bytes, so 64 are
  // enough.
  char size[64];
  std::snprintf(size, sizeof size, " (%llu x %llu)",
                static_cast<unsigned long long>(parts.geometry.width),
                static_cast<unsigned long long>(parts.geometry.height));
  return escaped(parts.name) + ": " + escaped(plane.description) + ", min " + escaped(lo) +
         ", max " + escaped(hi) + escaped(colourRange) + ", no-data " +
         noDataText(*parts.noData, plane.type) + " -> " + parts.output + size;
}

// Dimensions 4, 100, 200 of format float with start[0] = 2 give "4 x 100 x 200 float, plane
// [2,:,:]". start is read only above two dimensions, and then needs ndims - 2 entries.
std::string planeDescription(const QV_Node& node, const hsize_t* start) {
  std::string text;
  for (int i = 0; i < node.ndims; ++i) {
    if (i > 0) text += " x ";
    text += std::to_string(node.dims[i]);
  }
  text += " ";
  text += node.format;
  if (node.ndims > 2) {
    text += ", plane [";
    for (int i = 0; i < node.ndims - 2; ++i) text += std::to_string(start[i]) + ",";
    text += ":,:]";
  }
  return text;
}

}  // namespace qv::picture
