// Compressed datasets written chunk by chunk: the worker threads deflate a
// chunk's bytes as they come, and this thread hands the result to HDF5 as a
// stored chunk.
#include <hdf5.h>

#include <algorithm>
#include <new>

#include "access/access.h"
#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "access/stored_types.h"
#include "write/chunks.h"
#include "write/spilled_chunk.h"
#include "write/write_failure.h"

namespace qv {

int ownDeflateLevel(hid_t dataset, hid_t type) {
  Handle space = spaceHandle(H5Dget_space(dataset));
  Handle dcpl = plistHandle(H5Dget_create_plist(dataset));
  Handle stored = typeHandle(H5Dget_type(dataset));
  const int rank = space ? H5Sget_simple_extent_ndims(space.get()) : -1;
  if (!dcpl || !stored || rank < 1 || rank > H5S_MAX_RANK ||
      H5Pget_layout(dcpl.get()) != H5D_CHUNKED || H5Pget_nfilters(dcpl.get()) != 1 ||
      !storedAsIs(stored.get(), type)) {
    return 0;
  }
  unsigned flags = 0;
  unsigned level = 0;
  std::size_t values = 1;
  unsigned filterConfig = 0;
  if (H5Pget_filter2(dcpl.get(), 0, &flags, &values, &level, 0, nullptr, &filterConfig) !=
          H5Z_FILTER_DEFLATE ||
      values < 1 || level < 1 || level > 9) {
    return 0;
  }
  hsize_t dims[H5S_MAX_RANK];
  hsize_t chunk[H5S_MAX_RANK];
  hsize_t own[H5S_MAX_RANK];
  if (H5Sget_simple_extent_dims(space.get(), dims, nullptr) != rank ||
      H5Pget_chunk(dcpl.get(), rank, chunk) != rank ||
      !chunkExtents(rank, dims, H5Tget_size(type), kChunkByteLimit, own) ||
      !std::equal(chunk, chunk + rank, own)) {
    return 0;
  }
  return static_cast<int>(level);
}

// The chunks of the rule's layout are runs of whole rows: the dimensions
// before the split one have chunk extent 1, those after it their full
// extent, so every chunk is one stretch of the values.
// The share of the budget the deflated chunk being made may hold in memory
// before it goes on to the temporary file: small, so that what is held is
// about one batch of blocks (handed on after each), whatever they deflate
// to.
constexpr std::size_t kHeldShare = 32;

DeflatedChunkWriter::DeflatedChunkWriter(hid_t dataset, std::size_t elementSize, int ndims,
                                         const hsize_t* extents, const hsize_t* chunk, int level,
                                         std::size_t budget)
    : dataset_(dataset),
      heldBytes_((budget > 0 ? budget : streamBudget()) / kHeldShare),
      stream_(level) {
  if (ndims < 1 || ndims > H5S_MAX_RANK) return;
  // No values, so no chunk to store.
  if (std::find(extents, extents + ndims, hsize_t{0}) != extents + ndims) {
    runs_.outer = 0;
    ready_ = true;
    return;
  }
  std::copy(extents, extents + ndims, extents_);
  int split = 0;
  while (split < ndims - 1 && chunk[split] == 1) ++split;
  runs_.split = split;
  runs_.rows = extents[split];
  runs_.perChunk = chunk[split];
  runs_.rowBytes = elementSize;
  for (int d = 0; d < split; ++d) runs_.outer *= extents[d];
  for (int d = split + 1; d < ndims; ++d) {
    if (chunk[d] != extents[d]) return;
    runs_.rowBytes *= extents[d];
  }
  ready_ = true;
  if (!beginChunk()) failed_ = true;
}

DeflatedChunkWriter::~DeflatedChunkWriter() = default;

bool DeflatedChunkWriter::beginChunk() {
  std::uint64_t count = std::min(runs_.perChunk, runs_.rows - first_);
  left_ = count * runs_.rowBytes;
  padding_ = (runs_.perChunk - count) * runs_.rowBytes;
  return stream_.begin(left_ + padding_);
}

// Hands the deflated bytes held on to the spilled chunk once they pass
// their share of the budget, where the file takes a spilled chunk (else
// they stay in memory).
bool DeflatedChunkWriter::handOnPastBudget() {
  if (stream_.held() <= heldBytes_) return true;
  if (!spilled_) {
    spilled_.reset(new (std::nothrow) SpilledChunk(dataset_));
    if (!spilled_) return false;
  }
  if (!spilled_->usable()) return true;
  // One write at a time, in order: the bytes handed on before are in first.
  if (!spillingWritten() || !stream_.handOn(&handedOn_)) return false;
  spilling_.start([this] { return spilled_->append(handedOn_.bytes.get(), handedOn_.size); });
  return true;
}

bool DeflatedChunkWriter::spillingWritten() {
  if (spilling_.wait()) return true;
  spilled_->noteFailure();
  return false;
}

// Stores the chunk whose values are all in, then begins the next.
bool DeflatedChunkWriter::storeChunk() {
  codec::DeflatedBytes deflated;
  if (!stream_.addZeros(padding_) || !stream_.finish(&deflated)) return false;
  hsize_t offset[H5S_MAX_RANK] = {};
  std::uint64_t outer = outer_;
  for (int d = runs_.split - 1; d >= 0; --d) {
    offset[d] = outer % extents_[d];
    outer /= extents_[d];
  }
  offset[runs_.split] = first_;
  if (spilled_ && !spillingWritten()) return false;
  if (spilled_ && spilled_->size() > 0) {
    if (!spilled_->append(deflated.bytes.get(), deflated.size) || !spilled_->store(offset)) {
      return false;
    }
  } else if (writeStoredChunk(dataset_, 0, offset, deflated.size, deflated.bytes.get()) < 0) {
    noteWriteFailure();
    return false;
  }
  first_ += runs_.perChunk;
  if (first_ >= runs_.rows) {
    first_ = 0;
    ++outer_;
  }
  return outer_ == runs_.outer || beginChunk();
}

bool DeflatedChunkWriter::add(const unsigned char* bytes, std::size_t size) {
  while (size > 0 && !failed_) {
    std::size_t piece = std::min(size, left_);
    if (!ready_ || outer_ == runs_.outer || !stream_.add(bytes, piece)) {
      failed_ = true;
      break;
    }
    if (!handOnPastBudget()) {
      failed_ = true;
      break;
    }
    bytes += piece;
    size -= piece;
    left_ -= piece;
    if (left_ == 0 && !storeChunk()) failed_ = true;
  }
  return !failed_;
}

// The fewest blocks of values given whole that go to the stream at once.
constexpr std::size_t kWholeValuesBlocks = 64;

// Those blocks made whole rounds of the worker threads, so that no thread
// waits idle at the end of each batch but the last.
std::size_t wholeValuesPiece() {
  const auto threads = static_cast<std::size_t>(std::max(codec::workerThreads(), 1));
  return (kWholeValuesBlocks + threads - 1) / threads * threads * codec::kDeflateBlockSize;
}

bool writeDeflatedChunks(hid_t dataset, std::size_t elementSize, int ndims,
                         const hsize_t* extents, const hsize_t* chunk, const void* values,
                         int level) {
  DeflatedChunkWriter writer(dataset, elementSize, ndims, extents, chunk, level, 0);
  std::size_t total = elementSize;
  for (int d = 0; d < ndims; ++d) total *= extents[d];
  if (!writer.ready()) return false;
  // Added a batch of blocks at a time: each batch is deflated into room of
  // its blocks' bound, so that values given whole in one piece would hold
  // about their own size again besides the deflated chunk. The blocks, and
  // so the bytes, are the same whatever the pieces.
  const auto* bytes = static_cast<const unsigned char*>(values);
  const std::size_t piece = wholeValuesPiece();
  for (std::size_t at = 0; at < total; at += piece) {
    if (!writer.add(bytes + at, std::min(piece, total - at))) return false;
  }
  return writer.complete();
}

}  // namespace qv
