#include "qvlook/quick_look.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "access/access.h"
#include "access/handle.h"
#include "atomic_output/pending_output.h"
#include "fieldpair/fieldpair.h"
#include "leftout/listed_name.h"
#include "leftout/named_field.h"
#include "picture/picture.h"
#include "qvlook/field_choice.h"
#include "read/read.h"
#include "reasons/reasons.h"

namespace qvlook {

using namespace qv::picture;

namespace {

// Bytes of picture rows made at a time, between two hand-overs to libpng.
constexpr std::uint64_t kStripBytes = std::uint64_t(16) << 20;

// Makes the rows strip by strip and hands each strip to the writer.
bool writePicture(const PictureJob& job, std::vector<std::uint8_t>* strip, PngWriter* png) {
  const Geometry& geometry = job.geometry;
  std::uint64_t stripRows = strip->size() / (4 * geometry.width);
  if (!png->begin(static_cast<std::uint32_t>(geometry.width),
                  static_cast<std::uint32_t>(geometry.height))) {
    return false;
  }
  for (std::uint64_t first = 0; first < geometry.height; first += stripRows) {
    std::uint64_t count = std::min(stripRows, geometry.height - first);
    renderRows(job, first, count, strip->data());
    if (!png->writeRows(strip->data(), static_cast<std::uint32_t>(count))) return false;
  }
  return png->finish();
}

// Whether path names the very file that was read (a link or another
// spelling of its name included): writing the picture there would destroy
// the data it was made from.
bool isInputFile(const char* path, const char* input) {
  struct stat written, read;
  return stat(path, &written) == 0 && stat(input, &read) == 0 &&
         written.st_dev == read.st_dev && written.st_ino == read.st_ino;
}

// ", colours A to B (percentiles LOW to HIGH)": the range the colours span.
std::string percentileText(const Packing& packing, const ValueRange& colours,
                           const Percentiles& percentiles) {
  // Bounds between values are given to seven digits, as unpacked values are.
  Packing approximate = packing;
  approximate.scaled = true;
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

int reportNotPlaced(const std::string& output, int error) {
  std::fprintf(stderr, "Failed to write image file '%s': %s\n", output.c_str(),
               error != 0 ? std::strerror(error) : "it could not be put in place");
  return 1;
}

int lookAtField(const LookSettings& settings) {
  fieldpair::OwnedList list(scanFile(settings.inputFile.c_str()));
  if (!list) {
    std::fputs("Failed to open HDF file.\n", stderr);
    qvreasons::printReasonLine(qvreasons::hdf5FileReason(settings.inputFile));
    return 1;
  }
  // The steps below open the file each in turn; while this opening lasts,
  // HDF5 gives them the state it holds for it in place of a new one each.
  qv::Handle held = qv::fileHandle(openDataFile(settings.inputFile.c_str(), "r"));
  // A dataset is described only; its one plane is read below.
  const QV_Node* node = qvtools::fetchNamedField("qvlook", settings.inputFile.c_str(), list.get(),
                                                 settings.fieldName.c_str(), describeMarkedNodes);
  if (node == nullptr) return 1;
  FieldPlane plane;
  if (!chooseFieldPlane(*node, settings.plane, settings.planeText, &plane)) return 1;
  std::unique_ptr<unsigned char[]> planeValues;
  if (plane.data == nullptr) {
    const std::size_t bytes = plane.rows * plane.cols * H5Tget_size(node->typeId);
    planeValues.reset(new (std::nothrow) unsigned char[bytes]);
    if (!planeValues) {
      std::fprintf(stderr, "Not enough memory to make the picture of '%s'\n", node->name);
      return 1;
    }
    if (!readSlabFromFile(settings.inputFile.c_str(), node->name, node->ndims, plane.start,
                          plane.count, planeValues.get(), bytes)) {
      qvtools::reportFailedFetch(settings.inputFile.c_str(), node->name, false);
      return 1;
    }
    plane.data = planeValues.get();
  }
  NoData noData =
      settings.noData.present ? settings.noData : noDataFromAttributes(list.get(), *node);
  ValueRange range = valueRange(plane, noData);
  Packing packing = packingFromAttributes(list.get(), *node);
  // A negative scale_factor turns the stored order round: the unpacked
  // minimum is the stored maximum, and the percentiles count from the top.
  const bool descending = packing.scaled && packing.scale < 0;
  Percentiles stored = settings.percentiles;
  if (descending) {
    stored.low = 100 - settings.percentiles.high;
    stored.high = 100 - settings.percentiles.low;
  }
  ValueRange colours = settings.percentiles.given ? percentileRange(plane, noData, stored)
                                                  : range;

  Geometry geometry = pictureGeometry(plane.rows, plane.cols, settings.width);
  if (geometry.width > kMaxPngSide || geometry.height > kMaxPngSide) {
    std::fprintf(stderr,
                 "The picture of '%s' would be %llu x %llu pixels, more than a PNG file "
                 "holds.\n",
                 node->name, static_cast<unsigned long long>(geometry.width),
                 static_cast<unsigned long long>(geometry.height));
    return 1;
  }
  std::uint64_t rowBytes = 4 * geometry.width;
  std::uint64_t stripRows =
      std::max<std::uint64_t>(1, std::min(geometry.height, kStripBytes / rowBytes));
  std::vector<std::uint8_t> strip;
  try {
    strip.resize(stripRows * rowBytes);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "Not enough memory to make the picture of '%s'\n", node->name);
    return 1;
  }

  const char* output = settings.outputFile.c_str();
  if (isInputFile(output, settings.inputFile.c_str())) {
    std::fprintf(stderr, "Failed to open image file '%s' for writing: it is the input file\n",
                 output);
    return 1;
  }
  // The picture is written under a temporary name and put in place only
  // when complete, so that a failed run leaves an existing file as it was.
  qvtools::PendingOutput file;
  std::FILE* stream = file.prepare(output) ? file.stream("wb") : nullptr;
  if (stream == nullptr) {
    std::fprintf(stderr, "Failed to open image file '%s' for writing: %s\n", output,
                 std::strerror(errno));
    return 1;
  }
  PngWriter png(stream);
  PictureJob job{&plane, &noData, colours, geometry, settings.map, descending};
  if (!writePicture(job, &strip, &png)) {
    std::fprintf(stderr, "Failed to write image file '%s': %s\n", output, png.reason().c_str());
    return 1;
  }
  errno = 0;
  if (!qvtools::commitOutputs({&file})) return reportNotPlaced(output, errno);

  if (descending) {
    std::swap(range.lo, range.hi);
    std::swap(colours.lo, colours.hi);
  }

  // The name, the units and the description come from the file: escaped
  // as the listing escapes names.
  using qvtools::listedName;
  std::string lo = range.found ? quantityText(packing, plane.type, range.lo) : "none";
  std::string hi = range.found ? quantityText(packing, plane.type, range.hi) : "none";
  std::string colourRange = settings.percentiles.given
                                ? percentileText(packing, colours, settings.percentiles)
                                : "";
  std::printf("%s: %s, min %s, max %s%s, no-data %s -> %s (%llu x %llu)\n",
              listedName(node->name).c_str(), listedName(plane.description.c_str()).c_str(),
              listedName(lo.c_str()).c_str(), listedName(hi.c_str()).c_str(),
              listedName(colourRange.c_str()).c_str(), noDataText(noData, plane.type).c_str(), output,
              static_cast<unsigned long long>(geometry.width),
              static_cast<unsigned long long>(geometry.height));
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "Failed to write the summary of '%s'\n", node->name);
    return 1;
  }
  return 0;
}

}  // namespace qvlook
