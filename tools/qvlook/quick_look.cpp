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

// Whether path names the very file that was read (a link or another
// spelling of its name included): writing the picture there would destroy
// the data it was made from.
bool isInputFile(const char* path, const char* input) {
  struct stat written, read;
  // Device and inode together identify a file whatever its spelling. An output that does not exist
  // yet fails the first stat and so counts as a different file.
  return stat(path, &written) == 0 && stat(input, &read) == 0 &&
         written.st_dev == read.st_dev && written.st_ino == read.st_ino;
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
  NoData noData =
      settings.noData.present ? settings.noData : noDataFromAttributes(list.get(), *node);
  Packing packing = packingFromAttributes(list.get(), *node);
  // A negative scale_factor turns the stored order round: the unpacked
  // minimum is the stored maximum, and the percentiles count from the top.
  const bool descending = packing.scaled && packing.scale < 0;
  Percentiles stored = settings.percentiles;
  if (descending) {
    stored.low = 100 - settings.percentiles.high;
    stored.high = 100 - settings.percentiles.low;
  }
  // The plane is never held whole: the ranges and the pixels are found in
  // passes over it, each streamed slab by slab within the budget (an
  // attribute's values are in memory already).
  const std::size_t elementSize = H5Tget_size(node->typeId);
  const std::uint64_t total = plane.rows * plane.cols;
  std::unique_ptr<PlanePasses> passes(
      plane.data != nullptr
          ? new PlanePasses(plane.data, elementSize, total)
          : new PlanePasses(held.get(), *node, plane.start, plane.count, elementSize, total, 0));
  auto failedRead = [&settings, node] {
    qvtools::reportFailedFetch(settings.inputFile.c_str(), node->name, false);
    return 1;
  };
  // The first pass adds the values to their blocks as well, which gives
  // every colour where the block sums of the values are sure to give it.
  Geometry geometry = pictureGeometry(plane.rows, plane.cols, settings.width);
  const bool fits = geometry.width <= kMaxPngSide && geometry.height <= kMaxPngSide;
  StreamedPicture pixels;
  PixelJob job{plane.type, plane.rows, plane.cols, geometry, &noData, {}, descending,
               settings.map};
  if (fits) pixels.prepare(job);
  ValueRange range, colours;
  if (!streamedRanges(passes.get(), plane.type, noData, &stored, streamBudget() / kKeptShare,
                      &range, &colours, pixels.rawSums())) {
    return failedRead();
  }
  if (!fits) {
    std::fprintf(stderr,
                 "The picture of '%s' would be %llu x %llu pixels, more than a PNG file "
                 "holds.\n",
                 node->name, static_cast<unsigned long long>(geometry.width),
                 static_cast<unsigned long long>(geometry.height));
    return 1;
  }
  std::string why;
  job.colours = colours;
  if (!pixels.read(passes.get(), job, &why)) {
    if (why == kNoRoomForPicture) {
      std::fprintf(stderr, "Not enough memory to make the picture of '%s'\n", node->name);
      return 1;
    }
    return failedRead();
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
  if (!pixels.write(&png)) {
    std::fprintf(stderr, "Failed to write image file '%s': %s\n", output, png.reason().c_str());
    return 1;
  }
  errno = 0;
  if (!qvtools::commitOutputs({&file})) return reportNotPlaced(output, errno);

  // The name, the units and the description come from the file: escaped
  // as the listing escapes names.
  SummaryParts summary;
  summary.name = node->name;
  summary.plane = &plane;
  summary.packing = &packing;
  summary.range = range;
  summary.colours = colours;
  summary.descending = descending;
  summary.percentiles = &settings.percentiles;
  summary.noData = &noData;
  summary.output = output;
  summary.geometry = geometry;
  summary.escape = qvtools::listedName;
  std::printf("%s\n", summaryLine(summary).c_str());
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "Failed to write the summary of '%s'\n", node->name);
    return 1;
  }
  return 0;
}

}  // namespace qvlook
