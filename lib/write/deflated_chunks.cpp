// Compressed datasets written chunk by chunk: the worker threads deflate a
// chunk's bytes, and this thread hands the result to HDF5 as a stored chunk.
#include <hdf5.h>

#include <algorithm>

#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "codec/codec.h"
#include "write/chunks.h"
#include "write/write_failure.h"

namespace qv {

namespace {

// The chunks of the rule's layout, as runs of whole rows: the dimensions
// before the split one have chunk extent 1, those after it their full
// extent, so every chunk is one stretch of the values.
struct ChunkRuns {
  int split = 0;               // the first dimension with a chunk extent above 1
  std::uint64_t outer = 1;     // chunks' positions in the dimensions before it
  std::uint64_t rows = 0;      // extent of the split dimension
  std::uint64_t perChunk = 1;  // its chunk extent
  std::size_t rowBytes = 0;    // bytes of one index of it, later dimensions whole
};

// False when chunk is not of the rule's shape.
bool chunkRuns(std::size_t elementSize, int ndims, const hsize_t* extents, const hsize_t* chunk,
               ChunkRuns* runs) {
  int split = 0;
  while (split < ndims - 1 && chunk[split] == 1) ++split;
  runs->split = split;
  runs->rows = extents[split];
  runs->perChunk = chunk[split];
  runs->rowBytes = elementSize;
  for (int d = 0; d < split; ++d) runs->outer *= extents[d];
  for (int d = split + 1; d < ndims; ++d) {
    if (chunk[d] != extents[d]) return false;
    runs->rowBytes *= extents[d];
  }
  return true;
}

// The coordinates of the chunk at position outer in the dimensions before
// the split one, starting at row first of it.
void chunkOffset(const ChunkRuns& runs, int ndims, const hsize_t* extents, std::uint64_t outer,
                 std::uint64_t first, hsize_t* offset) {
  for (int d = ndims - 1; d >= 0; --d) offset[d] = 0;
  for (int d = runs.split - 1; d >= 0; --d) {
    offset[d] = outer % extents[d];
    outer /= extents[d];
  }
  offset[runs.split] = first;
}

}  // namespace

bool writeDeflatedChunks(hid_t dataset, std::size_t elementSize, int ndims,
                         const hsize_t* extents, const hsize_t* chunk, const void* values,
                         int level) {
  for (int d = 0; d < ndims; ++d) {
    if (extents[d] == 0) return true;  // no values, so no chunk to store
  }
  ChunkRuns runs;
  if (!chunkRuns(elementSize, ndims, extents, chunk, &runs)) return false;
  const auto* bytes = static_cast<const unsigned char*>(values);
  const std::size_t chunkBytes = runs.perChunk * runs.rowBytes;
  hsize_t offset[H5S_MAX_RANK];
  for (std::uint64_t outer = 0; outer < runs.outer; ++outer) {
    for (std::uint64_t first = 0; first < runs.rows; first += runs.perChunk) {
      std::uint64_t count = std::min(runs.perChunk, runs.rows - first);
      const unsigned char* start = bytes + (outer * runs.rows + first) * runs.rowBytes;
      std::size_t size = count * runs.rowBytes;
      // The last chunk of a row runs past the extent: HDF5 keeps chunks
      // whole, and the part outside holds zero bytes, as it would write.
      codec::DeflatedBytes deflated;
      if (!codec::deflateParallel(start, size, chunkBytes - size, level, &deflated)) return false;
      chunkOffset(runs, ndims, extents, outer, first, offset);
      if (writeStoredChunk(dataset, 0, offset, deflated.size, deflated.bytes.get()) < 0) {
        noteWriteFailure();
        return false;
      }
    }
  }
  return true;
}

}  // namespace qv
