#include <string>

#include "access/access.h"
#include "picture/picture.h"

namespace qv::picture {

namespace {

// Why the node has no picture of its first plane, or "".
std::string refusal(const QV_Node& node, FieldPlane* plane) {
  const std::string name = node.name;
  if (node.kind != DATASET_NODE) return "'" + name + "' is not a dataset";
  if (!elementTypeOf(node.typeId, &plane->type)) {
    return "'" + name + "' is not numeric (its format is " + node.format + ")";
  }
  if (node.ndims < 2) {
    return "'" + name + "' has rank " + std::to_string(node.ndims) + "; a picture needs rank 2 or more";
  }
  for (int i = 0; i < node.ndims; ++i) {
    plane->start[i] = 0;
    plane->count[i] = i < node.ndims - 2 ? 1 : node.dims[i];
    if (node.dims[i] == 0) return "'" + name + "' holds no values";
  }
  plane->rows = node.dims[node.ndims - 2];
  plane->cols = node.dims[node.ndims - 1];
  plane->description = planeDescription(node, plane->start);
  return "";
}

// A stored value unpacked, as the summary gives the colours' range.
double unpacked(const Packing& packing, long double value) {
  return packing.scaled ? static_cast<double>(value) * packing.scale + packing.offset
                        : static_cast<double>(value);
}

}  // namespace

PlanePicture pictureOfDataset(hid_t file, QV_NodeList* list, const QV_Node& dataset,
                              const PictureRequest& request) {
  PlanePicture picture;
  FieldPlane plane;
  picture.reason = refusal(dataset, &plane);
  if (!picture.reason.empty()) return picture;
  const Geometry geometry = pictureGeometry(plane.rows, plane.cols, request.width);
  if (geometry.width > kMaxPngSide || geometry.height > kMaxPngSide) {
    picture.reason = "the picture would be " + std::to_string(geometry.width) + " x " +
                     std::to_string(geometry.height) + " pixels, more than a PNG file holds";
    return picture;
  }
  const NoData noData = noDataFromAttributes(list, dataset);
  const Packing packing = packingFromAttributes(list, dataset);
  // A negative scale_factor turns the stored order round: the unpacked
  // minimum is the stored maximum, and the percentiles count from the top.
  const bool descending = packing.scaled && packing.scale < 0;
  Percentiles stored = request.percentiles;
  if (descending) {
    stored.low = 100 - request.percentiles.high;
    stored.high = 100 - request.percentiles.low;
  }

  const std::size_t budget = request.budget != 0 ? request.budget : streamBudget();
  PlanePasses passes(file, dataset, plane.start, plane.count, H5Tget_size(dataset.typeId),
                     plane.rows * plane.cols, budget);
  // The first pass adds the values to their blocks as well, which gives
  // every colour where the block sums of the values are sure to give it.
  StreamedPicture pixels;
  PixelJob job{plane.type, plane.rows, plane.cols, geometry, &noData, {}, descending,
               request.map};
  pixels.prepare(job);
  ValueRange range, colours;
  if (!streamedRanges(&passes, plane.type, noData, &stored, budget / kKeptShare, &range,
                      &colours, pixels.rawSums())) {
    picture.reason = passes.why();
    return picture;
  }
  job.colours = colours;
  if (!pixels.read(&passes, job, &picture.reason) ||
      !pixels.writeToMemory(&picture.png, &picture.reason)) {
    return picture;
  }

  SummaryParts summary;
  summary.name = dataset.name;
  summary.plane = &plane;
  summary.packing = &packing;
  summary.range = range;
  summary.colours = colours;
  summary.descending = descending;
  summary.percentiles = &request.percentiles;
  summary.noData = &noData;
  summary.output = request.outputName;
  summary.geometry = geometry;
  summary.escape = request.escape;
  picture.summary = summaryLine(summary);

  picture.made = true;
  picture.reason.clear();
  picture.width = geometry.width;
  picture.height = geometry.height;
  picture.units = packing.units;
  picture.rangeFound = colours.found;
  if (colours.found) {
    const long double first = descending ? colours.hi : colours.lo;
    const long double last = descending ? colours.lo : colours.hi;
    // The texts as the summary gives the range: to seven digits, in units.
    Packing approximate = packing;
    approximate.scaled = request.percentiles.given || packing.scaled;
    picture.low = unpacked(packing, first);
    picture.high = unpacked(packing, last);
    picture.lowText = quantityText(approximate, request.percentiles.given ? ElementType::Double
                                                                        : plane.type,
                                   first);
    picture.highText = quantityText(approximate, request.percentiles.given ? ElementType::Double
                                                                         : plane.type,
                                    last);
  }
  return picture;
}

}  // namespace qv::picture
