// Streaming the chunks larger than a slab: the calling thread finds the
// chunks in one walk of the index (the only HDF5 calls), then its stored bytes are read
// with plain reads and inflated into the slab buffers, and only the rows of
// the slab are handed on.
#include "read/chunk_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "access/access.h"
#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "access/messages.h"
#include "access/slab_walk.h"
#include "access/stored_types.h"
#include "read/chunk_walk.h"
#include "read/chunk_inflate.h"

namespace qv {

namespace {

struct Streamed {
  StoredStream stream;
  ChunkBox box;  // the slab's part of the chunk
};

// Whether the dataset's filters are deflate alone and its values are read
// as they are stored.
bool deflateOnly(const SlabSource& source, hid_t dcpl) {
  if (H5Pget_nfilters(dcpl) != 1) return false;
  unsigned flags = 0;
  std::size_t valueCount = 0;
  if (H5Pget_filter2(dcpl, 0, &flags, &valueCount, nullptr, 0, nullptr, nullptr) !=
      H5Z_FILTER_DEFLATE) {
    return false;
  }
  Handle storedType = typeHandle(H5Dget_type(source.dataset.get()));
  return storedType && storedAsIs(storedType.get(), source.nativeType.get());
}

// The one dimension along which the slab passes from chunk to chunk,
// rank when it lies in one chunk, or -1 when its order would leave a chunk
// and come back to it: it may pass chunk borders along one dimension only,
// with one index along every dimension before it.
int crossedDimension(const SlabSource& source, const hsize_t* start, const hsize_t* count) {
  int crossed = source.rank;
  for (int d = 0; d < source.rank; ++d) {
    const hsize_t first = start[d] / source.chunk[d];
    const hsize_t last = (start[d] + count[d] - 1) / source.chunk[d];
    if (first == last) continue;
    if (crossed != source.rank) return -1;
    crossed = d;
  }
  for (int d = 0; d < crossed && crossed < source.rank; ++d) {
    if (count[d] != 1) return -1;
  }
  return crossed;
}

bool planChunks(const SlabSource& source, const hsize_t* start, const hsize_t* count,
                std::size_t slabBytes, std::vector<Streamed>* chunks) {
  const int rank = source.rank;
  if (rank < 1 || rank > QV_MAX_RANK) return false;
  std::size_t chunkBytes = source.elementSize;
  for (int d = 0; d < rank; ++d) {
    if (source.chunk[d] == 0 ||
        __builtin_mul_overflow(chunkBytes, source.chunk[d], &chunkBytes)) {
      return false;
    }
  }
  if (chunkBytes <= slabBytes) return false;
  const int crossed = crossedDimension(source, start, count);
  if (crossed < 0) return false;
  Handle dcpl = plistHandle(H5Dget_create_plist(source.dataset.get()));
  if (!dcpl || !deflateOnly(source, dcpl.get())) return false;
  FileReadPlace place;
  if (!fileReadPlaceOf(source.dataset.get(), &place)) return false;
  hsize_t addressOrigin = 0;
  // The chunks in the slab's order: along the crossed dimension.
  hsize_t origin[QV_MAX_SLAB_RANK] = {};
  hsize_t last[QV_MAX_SLAB_RANK] = {};
  for (int d = 0; d < rank; ++d) {
    origin[d] = start[d] - start[d] % source.chunk[d];
    last[d] = start[d] + count[d] - 1;
  }
  const int along = crossed < rank ? crossed : 0;
  const hsize_t top = origin[along];
  const hsize_t end = start[along] + count[along];
  const hsize_t step = source.chunk[along];
  // What one walk of the index holds for those chunks, by their place along
  // the crossed dimension.
  std::vector<StoredChunk> found(static_cast<std::size_t>((end - top + step - 1) / step));
  WalkedChunks walked;
  const bool walkedOnce = walkStoredChunks(source.dataset.get(), start, last, &walked);
  hsize_t offset[QV_MAX_SLAB_RANK] = {};
  for (const WalkedChunk& chunk : walked.list) {
    walked.offsetOf(chunk.position, offset);
    const std::size_t slot = static_cast<std::size_t>((offset[along] - top) / step);
    if (offset[along] < top || slot >= found.size()) return false;
    StoredChunk& stored = found[slot];
    stored.written = true;
    stored.bytes = chunk.bytes;
    stored.filterMask = chunk.filterMask;
    stored.address = chunk.address;
  }
  for (; origin[along] < end; origin[along] += step) {
    StoredChunk stored = found[static_cast<std::size_t>((origin[along] - top) / step)];
    if ((!walkedOnce && !storedChunkAt(source.dataset.get(), origin, &stored)) ||
        !stored.written || stored.filterMask != 0 || stored.bytes == 0 ||
        stored.address == HADDR_UNDEF) {
      return false;
    }
    // The addresses are trusted once the first chunk reads as HDF5 reads it.
    if (chunks->empty() &&
        !chunkAddressOrigin(source.dataset.get(), place, origin, stored, slabBytes,
                            &addressOrigin)) {
      return false;
    }
    hsize_t at = 0;
    if (__builtin_add_overflow(addressOrigin, stored.address, &at) ||
        at > static_cast<hsize_t>(std::numeric_limits<long long>::max()) ||
        !withinAllocation(place, at, stored.bytes)) {
      return false;
    }
    Streamed chunk;
    chunk.stream.descriptor = place.descriptor;
    chunk.stream.offset = static_cast<long long>(at);
    chunk.stream.stored = static_cast<std::size_t>(stored.bytes);
    chunk.stream.chunkBytes = chunkBytes;
    chunk.box.rank = rank;
    chunk.box.elementSize = source.elementSize;
    for (int d = 0; d < rank; ++d) {
      const hsize_t first = std::max(start[d], origin[d]);
      const hsize_t last = std::min(start[d] + count[d], origin[d] + source.chunk[d]);
      chunk.box.chunk[d] = source.chunk[d];
      chunk.box.start[d] = first - origin[d];
      chunk.box.count[d] = last - first;
    }
    chunks->push_back(chunk);
  }
  return true;
}

// A sink that lays the pieces one after the other into a buffer.
struct Filling {
  unsigned char* at;
  std::size_t left;
};
int fill(const void* data, size_t bytes, void* context) {
  auto* filling = static_cast<Filling*>(context);
  if (bytes > filling->left) return 0;
  std::memcpy(filling->at, data, bytes);
  filling->at += bytes;
  filling->left -= bytes;
  return 1;
}

}  // namespace

ChunkStream readLargeChunks(const SlabSource& source, const hsize_t* start,
                            const hsize_t* count, void* buffer, std::size_t bytes,
                            std::size_t windowBytes) {
  const std::size_t slabBytes = std::max<std::size_t>(streamBudget() / kSlabShare, 1);
  Filling filling{static_cast<unsigned char*>(buffer), bytes};
  const ChunkStream streamed = streamLargeChunks(source, "the dataset", start, count, slabBytes,
                                                 windowBytes, fill, &filling);
  return streamed == ChunkStream::Streamed && filling.left != 0 ? ChunkStream::Failed : streamed;
}

ChunkStream streamLargeChunks(const SlabSource& source, const char* name, const hsize_t* start,
                              const hsize_t* count, std::size_t slabBytes,
                              std::size_t windowBytes, QV_SlabSink sink, void* context) {
  std::vector<Streamed> chunks;
  {
    QuietProbe quiet;
    if (!planChunks(source, start, count, slabBytes, &chunks)) return ChunkStream::NotStreamed;
  }
  ChunkOutput out(slabBytes, sink, context);
  if (!out.make()) {
    verboseMessage("Failed to allocate memory for the slabs of %s\n", name);
    return ChunkStream::Failed;
  }
  for (const Streamed& chunk : chunks) {
    out.startChunk(chunk.box);
    switch (inflateStoredStream(chunk.stream, windowBytes, &out)) {
      case StreamedChunk::Done: continue;
      case StreamedChunk::Damaged: verboseMessage("Failed to read dataset\n"); break;
      case StreamedChunk::NoMemory:
        verboseMessage("Failed to allocate memory for the slabs of %s\n", name);
        break;
      case StreamedChunk::SinkFailed: break;
    }
    out.finish();
    return ChunkStream::Failed;
  }
  return out.finish() ? ChunkStream::Streamed : ChunkStream::Failed;
}

}  // namespace qv
