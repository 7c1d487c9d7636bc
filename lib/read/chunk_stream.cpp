// Streaming the chunks larger than a slab: the calling thread finds the
// chunks in one walk of the index (the only HDF5 calls), then its stored bytes are read
// with plain reads and inflated into the slab buffers, and only the rows of
// the slab are handed on.
#include "read/chunk_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "access/access.h"
#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "access/messages.h"
#include "access/slab_walk.h"
#include "access/stored_types.h"
#include "read/chunk_walk.h"
#include "read/chunk_inflate.h"
#include "codec/damage.h"

namespace qv {

namespace {

// Says why the chunk at origin did not inflate, as the chunk reader says
// it of the chunks it reads whole.
void sayChunkDamaged(const hsize_t* origin, int rank) {
  std::string place;
  for (int d = 0; d < rank; ++d) {
    if (d > 0) place += ",";
    place += std::to_string(origin[d]);
  }
  const codec::Damage& damage = codec::lastDamage();
  reasonMessage("the gzip stream of chunk [%s] is damaged (%s)\n", place.c_str(),
                damage.why.empty() ? "it does not decode" : damage.why.c_str());
}

struct Streamed {
  StoredStream stream;
  ChunkBox box;  // the slab's part of the chunk
  hsize_t origin[QV_MAX_SLAB_RANK] = {};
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
// and come back to it, or the dataset is not chunked: it may pass chunk
// borders along one dimension only, with one index along every dimension
// before it.
int crossedDimension(const SlabSource& source, const hsize_t* start, const hsize_t* count) {
  int crossed = source.rank;
  for (int d = 0; d < source.rank; ++d) {
    if (source.chunk[d] == 0) return -1;  // not chunked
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

// The part of the chunk at origin that lies in the slab (start, count),
// which it meets.
ChunkBox boxOf(const SlabSource& source, const hsize_t* origin, const hsize_t* start,
               const hsize_t* count) {
  ChunkBox box;
  box.rank = source.rank;
  box.elementSize = source.elementSize;
  for (int d = 0; d < source.rank; ++d) {
    const hsize_t first = std::max(start[d], origin[d]);
    const hsize_t last = std::min(start[d] + count[d], origin[d] + source.chunk[d]);
    box.chunk[d] = source.chunk[d];
    box.start[d] = first - origin[d];
    box.count[d] = last - first;
  }
  return box;
}

// The chunks the slab touches, in the row-major order of their grid, each
// with the slab's part of it. Any slab shape where anyShape, else only
// those whose order crossedDimension allows.
bool planChunks(const SlabSource& source, const hsize_t* start, const hsize_t* count,
                std::size_t slabBytes, bool anyShape, std::vector<Streamed>* chunks) {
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
  if (!anyShape && crossedDimension(source, start, count) < 0) return false;
  Handle dcpl = plistHandle(H5Dget_create_plist(source.dataset.get()));
  if (!dcpl || !deflateOnly(source, dcpl.get())) return false;
  FileReadPlace place;
  if (!fileReadPlaceOf(source.dataset.get(), &place)) return false;
  hsize_t addressOrigin = 0;
  // The grid of chunks the slab touches.
  hsize_t top[QV_MAX_SLAB_RANK] = {};
  hsize_t across[QV_MAX_SLAB_RANK] = {};
  hsize_t last[QV_MAX_SLAB_RANK] = {};
  std::size_t total = 1;
  for (int d = 0; d < rank; ++d) {
    top[d] = start[d] / source.chunk[d];
    last[d] = start[d] + count[d] - 1;
    across[d] = last[d] / source.chunk[d] - top[d] + 1;
    if (__builtin_mul_overflow(total, across[d], &total)) return false;
  }
  auto slotOf = [&](const hsize_t* offset, std::size_t* slot) {
    std::size_t at = 0;
    for (int d = 0; d < rank; ++d) {
      const hsize_t place = offset[d] / source.chunk[d];
      if (offset[d] % source.chunk[d] != 0 || place < top[d] || place - top[d] >= across[d]) {
        return false;
      }
      at = at * across[d] + static_cast<std::size_t>(place - top[d]);
    }
    *slot = at;
    return true;
  };
  // What one walk of the index holds for those chunks.
  std::vector<StoredChunk> found;
  try {
    found.resize(total);
    chunks->reserve(total);
  } catch (const std::bad_alloc&) {
    return false;
  }
  WalkedChunks walked;
  const bool walkedOnce = walkStoredChunks(source.dataset.get(), start, last, &walked);
  hsize_t offset[QV_MAX_SLAB_RANK] = {};
  for (const WalkedChunk& chunk : walked.list) {
    walked.offsetOf(chunk.position, offset);
    std::size_t slot = 0;
    if (!slotOf(offset, &slot)) return false;
    StoredChunk& stored = found[slot];
    stored.written = true;
    stored.bytes = chunk.bytes;
    stored.filterMask = chunk.filterMask;
    stored.address = chunk.address;
  }
  hsize_t at[QV_MAX_SLAB_RANK] = {};  // the chunk's place in the grid
  for (std::size_t slot = 0; slot < total; ++slot) {
    hsize_t origin[QV_MAX_SLAB_RANK] = {};
    for (int d = 0; d < rank; ++d) origin[d] = (top[d] + at[d]) * source.chunk[d];
    for (int d = rank - 1; d >= 0 && ++at[d] == across[d]; --d) at[d] = 0;
    StoredChunk stored = found[slot];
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
    hsize_t address = 0;
    if (__builtin_add_overflow(addressOrigin, stored.address, &address) ||
        address > static_cast<hsize_t>(std::numeric_limits<long long>::max()) ||
        !withinAllocation(place, address, stored.bytes)) {
      return false;
    }
    Streamed chunk;
    chunk.stream.descriptor = place.descriptor;
    chunk.stream.offset = static_cast<long long>(address);
    chunk.stream.stored = static_cast<std::size_t>(stored.bytes);
    chunk.stream.chunkBytes = chunkBytes;
    std::copy(origin, origin + rank, chunk.origin);
    chunk.box = boxOf(source, origin, start, count);
    chunks->push_back(chunk);
  }
  return true;
}

// The bytes of one box of a chunk, handed on in the box's order, each put
// in its place in a region of the slab laid out in row-major order.
struct Scatter {
  unsigned char* region = nullptr;
  int rank = 0;
  std::size_t elementSize = 0;
  hsize_t extents[QV_MAX_SLAB_RANK] = {};  // the region's
  hsize_t first[QV_MAX_SLAB_RANK] = {};    // the box's first element in the region
  hsize_t count[QV_MAX_SLAB_RANK] = {};    // the box's extents
  std::uint64_t taken = 0;                 // the box's bytes put in place
};
int scatter(const void* data, size_t bytes, void* context) {
  auto* into = static_cast<Scatter*>(context);
  const auto* from = static_cast<const unsigned char*>(data);
  const int rank = into->rank;
  const std::size_t rowBytes = into->count[rank - 1] * into->elementSize;
  while (bytes > 0) {
    std::uint64_t row = into->taken / rowBytes;
    const std::size_t within = static_cast<std::size_t>(into->taken % rowBytes);
    // The row's first element in the region.
    std::uint64_t place = into->first[rank - 1];
    std::uint64_t stride = into->extents[rank - 1];
    for (int d = rank - 2; d >= 0; --d) {
      place += (into->first[d] + row % into->count[d]) * stride;
      row /= into->count[d];
      stride *= into->extents[d];
    }
    if (row != 0) return 0;  // more bytes than the box holds
    const std::size_t piece = std::min(bytes, rowBytes - within);
    std::memcpy(into->region + place * into->elementSize + within, from, piece);
    from += piece;
    bytes -= piece;
    into->taken += piece;
  }
  return 1;
}

// Inflates each chunk of chunks that meets the region (regionStart,
// regionCount) of the dataset and puts the region's part of it in place in
// region, laid out in row-major order.
ChunkStream scatterChunks(const SlabSource& source, const char* name,
                          const std::vector<Streamed>& chunks, const hsize_t* regionStart,
                          const hsize_t* regionCount, unsigned char* region,
                          std::size_t windowBytes, ChunkOutput* out, Scatter* into) {
  const int rank = source.rank;
  into->region = region;
  into->rank = rank;
  into->elementSize = source.elementSize;
  std::copy(regionCount, regionCount + rank, into->extents);
  for (const Streamed& chunk : chunks) {
    bool meets = true;
    for (int d = 0; d < rank && meets; ++d) {
      meets = chunk.origin[d] < regionStart[d] + regionCount[d] &&
              regionStart[d] < chunk.origin[d] + source.chunk[d];
    }
    if (!meets) continue;
    const ChunkBox box = boxOf(source, chunk.origin, regionStart, regionCount);
    // The sink of the chunk before has taken all it was given.
    if (!out->finish()) return ChunkStream::Failed;
    for (int d = 0; d < rank; ++d) {
      into->first[d] = chunk.origin[d] + box.start[d] - regionStart[d];
      into->count[d] = box.count[d];
    }
    into->taken = 0;
    out->startChunk(box);
    const StreamedChunk inflated = inflateStoredStream(chunk.stream, windowBytes, out);
    if (inflated != StreamedChunk::Done) {
      if (inflated == StreamedChunk::Damaged) {
        sayChunkDamaged(chunk.origin, source.rank);
        verboseMessage("Failed to read dataset\n");
      }
      if (inflated == StreamedChunk::NoMemory) {
        verboseMessage("Failed to allocate memory for the slabs of %s\n", name);
      }
      out->finish();
      return ChunkStream::Failed;
    }
  }
  return out->finish() ? ChunkStream::Streamed : ChunkStream::Failed;
}

// Streams a slab whose order passes chunk borders along more than one
// dimension: in regions of at most slabBytes in the slab's order (a range
// along one dimension, one index along each before it, the later ones
// whole), each gathered from the chunks it meets, inflated in windows,
// then handed on whole.
ChunkStream streamAnyShape(const SlabSource& source, const char* name,
                           const std::vector<Streamed>& chunks, const hsize_t* start,
                           const hsize_t* count, std::size_t slabBytes,
                           std::size_t windowBytes, QV_SlabSink sink, void* context) {
  const int rank = source.rank;
  // The dimension the regions range along: the first whose later
  // dimensions fit in slabBytes for one index of it.
  int along = rank - 1;
  std::size_t rowBytes = source.elementSize;
  while (along > 0 && rowBytes * count[along] <= slabBytes) {
    rowBytes *= count[along];
    --along;
  }
  const hsize_t perRegion =
      std::max<hsize_t>(1, std::min<hsize_t>(count[along], slabBytes / rowBytes));
  std::unique_ptr<unsigned char[]> region(
      new (std::nothrow) unsigned char[static_cast<std::size_t>(perRegion) * rowBytes]);
  Scatter into;
  ChunkOutput scattered(slabBytes, scatter, &into);
  if (!region || !scattered.make()) {
    verboseMessage("Failed to allocate memory for the slabs of %s\n", name);
    return ChunkStream::Failed;
  }
  hsize_t regionStart[QV_MAX_SLAB_RANK];
  hsize_t regionCount[QV_MAX_SLAB_RANK];
  for (int d = 0; d < rank; ++d) {
    regionStart[d] = start[d];
    regionCount[d] = d < along ? 1 : count[d];
  }
  for (;;) {
    for (hsize_t done = 0; done < count[along]; done += perRegion) {
      regionStart[along] = start[along] + done;
      regionCount[along] = std::min(perRegion, count[along] - done);
      const ChunkStream gathered = scatterChunks(source, name, chunks, regionStart, regionCount,
                                                 region.get(), windowBytes, &scattered, &into);
      if (gathered != ChunkStream::Streamed) return gathered;
      if (!sink(region.get(), static_cast<std::size_t>(regionCount[along]) * rowBytes, context)) {
        return ChunkStream::Failed;
      }
    }
    // The next index along the dimensions before.
    int d = along - 1;
    while (d >= 0 && ++regionStart[d] == start[d] + count[d]) {
      regionStart[d] = start[d];
      --d;
    }
    if (d < 0) return ChunkStream::Streamed;
  }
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
  if (crossedDimension(source, start, count) >= 0) {
    Filling filling{static_cast<unsigned char*>(buffer), bytes};
    const ChunkStream streamed = streamLargeChunks(source, "the dataset", start, count,
                                                   slabBytes, windowBytes, fill, &filling);
    return streamed == ChunkStream::Streamed && filling.left != 0 ? ChunkStream::Failed
                                                                  : streamed;
  }
  // Any other shape: each chunk put in its place in the buffer.
  std::uint64_t slabSize = source.elementSize;
  for (int d = 0; d < source.rank; ++d) slabSize *= count[d];
  std::vector<Streamed> chunks;
  {
    QuietProbe quiet;
    if (slabSize != bytes || !planChunks(source, start, count, slabBytes, true, &chunks)) {
      return ChunkStream::NotStreamed;
    }
  }
  Scatter into;
  ChunkOutput scattered(slabBytes, scatter, &into);
  if (!scattered.make()) {
    verboseMessage("Failed to allocate memory for the slabs of %s\n", "the dataset");
    return ChunkStream::Failed;
  }
  return scatterChunks(source, "the dataset", chunks, start, count,
                       static_cast<unsigned char*>(buffer), windowBytes, &scattered, &into);
}

ChunkStream streamLargeChunks(const SlabSource& source, const char* name, const hsize_t* start,
                              const hsize_t* count, std::size_t slabBytes,
                              std::size_t windowBytes, QV_SlabSink sink, void* context) {
  std::vector<Streamed> chunks;
  const bool anyShape = crossedDimension(source, start, count) < 0;
  {
    QuietProbe quiet;
    if (!planChunks(source, start, count, slabBytes, anyShape, &chunks)) {
      return ChunkStream::NotStreamed;
    }
  }
  if (anyShape) {
    return streamAnyShape(source, name, chunks, start, count, slabBytes, windowBytes, sink,
                          context);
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
      case StreamedChunk::Damaged:
        sayChunkDamaged(chunk.origin, source.rank);
        verboseMessage("Failed to read dataset\n");
        break;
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
