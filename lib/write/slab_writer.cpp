// Writing a dataset's values in slabs: one slab at a time, or a stream in
// which a reader thread fills the next slab from the caller's source while
// the calling thread hands the one before to HDF5, or, for the writer's own
// deflated chunks, to the worker threads that compress it into the chunk
// being made. Memory stays within about the budget whatever the field's
// size: a deflated chunk past a share of it goes on to a temporary file.
#include <hdf5.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

#include "access/access.h"
#include "access/handle.h"
#include "access/messages.h"
#include "access/side_thread.h"
#include "access/slab_walk.h"
#include "codec/codec.h"
#include "write/chunks.h"
#include "write/write.h"
#include "write/write_failure.h"

namespace {

// The extents of dataset and its chunk extents (all zero when not chunked).
int shapeOf(hid_t dataset, hsize_t* dims, hsize_t* chunk) {
  qv::Handle space = qv::spaceHandle(H5Dget_space(dataset));
  int rank = space ? H5Sget_simple_extent_ndims(space.get()) : -1;
  if (rank < 0 || rank > qv::kSlabWalkRank ||
      H5Sget_simple_extent_dims(space.get(), dims, nullptr) != rank) {
    return -1;
  }
  qv::Handle dcpl = qv::plistHandle(H5Dget_create_plist(dataset));
  if (rank > 0 && dcpl && H5Pget_layout(dcpl.get()) == H5D_CHUNKED &&
      H5Pget_chunk(dcpl.get(), rank, chunk) != rank) {
    std::fill(chunk, chunk + rank, 0);
  }
  return rank;
}

// Reports a write that failed as writeDatasetSlab reports it.
int writeFailed() {
  qv::verboseMessage("Failed to write dataset\n");
  if (qv::writeFailureReason() != 0) errno = qv::writeFailureReason();
  return -1;
}

}  // namespace

extern "C" int writeDatasetSlab(hid_t dataset, hid_t type, int rank, const hsize_t* start,
                                const hsize_t* count, const void* values) {
  qv::forgetWriteFailure();
  qv::Handle fileSpace = qv::spaceHandle(H5Dget_space(dataset));
  if (!fileSpace || values == nullptr || H5Sget_simple_extent_ndims(fileSpace.get()) != rank ||
      rank < 1 || start == nullptr || count == nullptr) {
    qv::verboseMessage("Failed to write dataset\n");
    return -1;
  }
  qv::Handle memorySpace = qv::spaceHandle(H5Screate_simple(rank, count, nullptr));
  if (!memorySpace ||
      H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, start, nullptr, count, nullptr) < 0 ||
      H5Sselect_valid(fileSpace.get()) <= 0 ||
      H5Dwrite(dataset, type, memorySpace.get(), fileSpace.get(), H5P_DEFAULT, values) < 0) {
    qv::noteWriteFailure();
    return writeFailed();
  }
  return 0;
}

extern "C" int streamSlabsToDataset(hid_t dataset, hid_t type, size_t budget, QV_SlabFill fill,
                                    void* context) {
  hsize_t dims[qv::kSlabWalkRank] = {};
  hsize_t chunk[qv::kSlabWalkRank] = {};
  const int rank = shapeOf(dataset, dims, chunk);
  const std::size_t elementSize = H5Tget_size(type);
  if (rank < 1 || elementSize == 0 || fill == nullptr) return -1;
  std::size_t regionBytes = elementSize;
  for (int d = 0; d < rank; ++d) {
    if (dims[d] == 0) return 0;  // no values to write
    regionBytes *= dims[d];
  }
  if (budget == 0) budget = streamBudget();
  std::size_t slabBytes = std::max(budget / qv::kSlabShare, elementSize);
  const hsize_t origin[qv::kSlabWalkRank] = {};
  // The writer's own deflated chunks are made from the slabs in turn, so
  // the slabs need not keep to their borders.
  qv::forgetWriteFailure();
  const int level = qv::ownDeflateLevel(dataset, type);
  std::unique_ptr<qv::DeflatedChunkWriter> deflated;
  if (level > 0) {
    deflated.reset(new (std::nothrow)
                       qv::DeflatedChunkWriter(dataset, elementSize, rank, dims, chunk, level,
                                                budget));
    if (!deflated || !deflated->ready()) return writeFailed();
    // Whole rounds of blocks for the worker threads, where the budget has
    // room for one: no thread waits idle at the end of a slab.
    const std::size_t round =
        qv::codec::kDeflateBlockSize * static_cast<std::size_t>(qv::codec::workerThreads());
    if (slabBytes >= round) slabBytes -= slabBytes % round;
  }
  qv::SlabWalk walk(rank, elementSize, deflated ? nullptr : chunk, origin, dims, slabBytes);

  // Two buffers, made when first needed and reused: one filled while the
  // other is written.
  std::unique_ptr<unsigned char[]> buffers[2];
  std::size_t sizes[2] = {0, 0};
  std::size_t lengths[2] = {0, 0};
  hsize_t starts[2][qv::kSlabWalkRank] = {};
  hsize_t counts[2][qv::kSlabWalkRank] = {};
  qv::SideThread filler;
  int slot = 0;
  bool filled = false;  // buffers[slot ^ 1] holds a slab filled and not yet written
  for (;;) {
    const bool more = walk.next(starts[slot], counts[slot]);
    if (more) {
      std::size_t bytes = elementSize;
      for (int d = 0; d < rank; ++d) bytes *= counts[slot][d];
      if (bytes > sizes[slot]) {
        const std::size_t size = bytes > slabBytes ? bytes : std::min(slabBytes, regionBytes);
        buffers[slot].reset(new (std::nothrow) unsigned char[size]);
        sizes[slot] = buffers[slot] ? size : 0;
        if (!buffers[slot]) {
          qv::verboseMessage("Failed to allocate memory for the slabs of the dataset\n");
          return -1;
        }
      }
      lengths[slot] = bytes;
      unsigned char* piece = buffers[slot].get();
      filler.start([fill, context, piece, bytes] { return fill(piece, bytes, context) != 0; });
    }
    // The slab before goes to HDF5 (or its chunk) while this one fills.
    const int before = slot ^ 1;
    if (filled && deflated && !deflated->add(buffers[before].get(), lengths[before])) {
      return writeFailed();
    }
    if (filled && !deflated && writeDatasetSlab(dataset, type, rank, starts[before],
                                                counts[before], buffers[before].get()) < 0) {
      return -1;
    }
    if (!more) return deflated && !deflated->complete() ? writeFailed() : 0;
    if (!filler.wait()) return -1;
    filled = true;
    slot ^= 1;
  }
}
