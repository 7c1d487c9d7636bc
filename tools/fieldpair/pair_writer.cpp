// Writing a pair from a node whose data have been fetched.
#include <hdf5.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "atomic_output/write_back.h"
#include "fieldpair/fieldpair.h"
#include "progress/progress.h"

#include "access/access.h"
#include "read/read.h"

namespace fieldpair {

std::size_t bufferElementSize(const QV_Node& node) {
  if (node.typeId >= 0) {
    std::size_t size = H5Tget_size(node.typeId);
    // H5Tget_size gives 0 when it fails, so a type that cannot be asked falls through to the size
    // the node records.
    if (size > 0) return size;
  }
  return node.elementSize;
}

namespace {

// Extents past QV_MAX_RANK are neither copied nor counted in the rank. An ndims of 0 or less gives
// rank 0, which the counting below takes as one element.
FieldShape nodeShape(const QV_Node& node) {
  FieldShape shape;
  for (int i = 0; i < node.ndims && i < QV_MAX_RANK; ++i) shape.dims[i] = node.dims[i];
  shape.rank = node.ndims > 0 ? std::min(node.ndims, QV_MAX_RANK) : 0;
  return shape;
}

}  // namespace

bool fieldShape(const char* input, const QV_Node& node, FieldShape* shape) {
  if (node.kind != DATASET_NODE) {
    *shape = nodeShape(node);
    return true;
  }
  hid_t file = openDataFile(input, "r");
  // A file that did not open shares the -1 of a failed query, so one test covers both. dims may
  // already be written to by then; the shape is usable only after true.
  int rank = file >= 0 ? datasetExtents(file, node.name, shape->dims) : -1;
  if (file >= 0) closeDataFile(file);
  if (rank < 0) {
    std::fprintf(stderr, "Failed to get the extents of %s\n", node.name);
    return false;
  }
  shape->rank = rank;
  return true;
}

bool shapeElementCount(const char* name, const FieldShape& shape, std::uint64_t* count) {
  // Starting from 1 gives a scalar one element: rank 0 skips the loop, {3,4} goes 1, 3, 12, and an
  // extent of 0 makes the count 0.
  std::uint64_t product = 1;
  for (int i = 0; i < shape.rank; ++i) {
    if (!multiply(product, shape.dims[i], &product)) {
      std::fprintf(stderr, "The field %s has too many elements\n", name);
      return false;
    }
  }
  *count = product;
  return true;
}

bool nodeElementCount(const QV_Node& node, std::uint64_t* count) {
  return shapeElementCount(node.name, nodeShape(node), count);
}

bool nameFitsInfoLine(const QV_Node& node) {
  if (std::strpbrk(node.name, "\n\r#") == nullptr) return true;
  std::fprintf(stderr,
               "The field name %s holds a line break or '#', which an info file cannot carry\n",
               node.name);
  return false;
}

bool writeInfo(std::FILE* info, const QV_Node& node, std::size_t elementSize,
               const FieldShape* given) {
  const FieldShape shape = given != nullptr ? *given : nodeShape(node);
  std::fprintf(info, "DATATYPE: %s\n", node.kind == ATTRIBUTE_NODE ? "ATTRIBUTE" : "DATASET");
  std::fprintf(info, "FIELDNAME: %s\n", node.name);
  std::fprintf(info, "DATASIZE: %zu\n", elementSize);
  std::fprintf(info, "DATAFORMAT: %s\n", node.format);
  if (shape.rank > 0) {
    std::fputs("DIMS: [", info);
    for (int i = 0; i < shape.rank; ++i) {
      std::fprintf(info, i > 0 ? ",%llu" : "%llu", static_cast<unsigned long long>(shape.dims[i]));
    }
    std::fputs("]\n", info);
  } else {
    // A scalar has no extents to list; Extents::isScalar recognises it by this 0.
    std::fputs("DIMS: [0]\n", info);
  }
  // The fprintf results above go unchecked: ferror catches a failure among them, and the flush
  // brings out one still waiting in the buffer.
  return std::fflush(info) == 0 && !std::ferror(info);
}

bool writeData(std::FILE* data, const QV_Node& node, std::size_t elementSize,
               std::uint64_t count) {
  // fwrite returns 0 for elements of size 0, which would look like a short write. An empty field
  // may also have no buffer at all.
  if (count > 0 && elementSize > 0) {
    if (node.data == nullptr) return false;
    if (std::fwrite(node.data, elementSize, count, data) != count) return false;
  }
  return std::fflush(data) == 0;
}

namespace {

// The data file a stream writes to, and the reason its writing thread met
// when a write failed.
struct Output {
  std::FILE* file;
  qvtools::WriteBack* writeBack;  // nullptr: the pages are left to the system
  // Set by streamData, and valid only while its Progress object lives.
  qvtools::Progress* progress;
  off_t written = 0;  // bytes handed to the system so far
  int error = 0;
};

int writePiece(const void* bytes, size_t size, void* context) {
  auto* output = static_cast<Output*>(context);
  // Cleared so that an old value is not taken for this write's reason; EIO serves when the failure
  // sets none.
  errno = 0;
  // fdatasync sees only what the system has, not what stdio still buffers, so each piece is
  // flushed before its end is reported to the write-back thread.
  if (std::fwrite(bytes, 1, size, output->file) != size ||
      (output->writeBack != nullptr && std::fflush(output->file) != 0)) {
    output->error = errno != 0 ? errno : EIO;
    return 0;
  }
  if (output->writeBack != nullptr) {
    // The pages go to the disk on the write-back thread while the next
    // piece is read and written.
    output->written += static_cast<off_t>(size);
    output->writeBack->written(output->written);
  }
  output->progress->advance(size);
  return 1;
}

}  // namespace

Streamed streamData(std::FILE* data, const char* input, const QV_Node& node,
                    const FieldShape& shape, const hsize_t* start, const hsize_t* count,
                    bool writeBack) {
  hid_t file = openDataFile(input, "r");
  if (file < 0) return Streamed::ReadFailed;
  // The byte total serves the progress display only.
  std::uint64_t total = bufferElementSize(node);
  for (int d = 0; d < shape.rank; ++d) total *= count != nullptr ? count[d] : shape.dims[d];
  int streamed = 0;
  qvtools::WriteBack flusher(writeBack ? fileno(data) : -1);
  Output output{data, writeBack ? &flusher : nullptr, nullptr};
  {
    qvtools::Progress progress(total);  // cleared before any message
    output.progress = &progress;
    streamed = streamDatasetSlabs(file, node.name, shape.rank, start, count, 0, writePiece,
                                  &output);
  }
  // Joins the write-back thread, so no synchronising is under way once this returns. An error
  // writePiece met earlier is kept over the thread's.
  if (!flusher.finish() && output.error == 0) output.error = errno;
  closeDataFile(file);
  // Tested before streamed, so that a failed write is not reported as a failed read. errno is set
  // again because closing the file may have changed it.
  if (output.error != 0) {
    errno = output.error;
    return Streamed::WriteFailed;
  }
  if (streamed != 1) return Streamed::ReadFailed;
  errno = 0;
  // Without write-back, the last bytes may still be in the stream's buffer, and a full disk may
  // show only here.
  return std::fflush(data) == 0 ? Streamed::Done : Streamed::WriteFailed;
}

}  // namespace fieldpair
