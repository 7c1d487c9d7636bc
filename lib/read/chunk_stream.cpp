// Streaming the chunks larger than a slab: the calling thread finds the
// chunks in one walk of the index (the only HDF5 calls), then its stored bytes are read
// with plain reads and inflated into the slab buffers, and only the rows of
// the slab are handed on.
#include "read/chunk_stream.h"

#include <algorithm>
#include <cstring>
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
  std::size_t from = 0;  // the slab's bytes within the chunk
  std::size_t to = 0;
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

bool planChunks(const SlabSource& source, const hsize_t* start, const hsize_t* count,
                std::size_t slabBytes, std::vector<Streamed>* chunks) {
  const int rank = source.rank;
  if (rank < 1 || source.chunk[0] == 0) return false;
  std::size_t chunkBytes = source.elementSize;
  for (int d = 0; d < rank; ++d) {
    if (__builtin_mul_overflow(chunkBytes, source.chunk[d], &chunkBytes)) return false;
    // Each chunk is a run of whole rows, and so is the slab.
    if (d > 0 && (source.chunk[d] != source.dims[d] || start[d] != 0 ||
                  count[d] != source.dims[d])) {
      return false;
    }
  }
  if (chunkBytes <= slabBytes) return false;
  Handle dcpl = plistHandle(H5Dget_create_plist(source.dataset.get()));
  if (!dcpl || !deflateOnly(source, dcpl.get())) return false;
  FileReadPlace place;
  if (!fileReadPlaceOf(source.dataset.get(), &place)) return false;
  const hsize_t height = source.chunk[0];
  const std::size_t rowBytes = chunkBytes / height;
  const hsize_t end = start[0] + count[0];
  const hsize_t top = start[0] - start[0] % height;
  // Each chunk is whole rows: the walk's chunks, by their first row.
  std::vector<StoredChunk> found(static_cast<std::size_t>((end - top + height - 1) / height));
  hsize_t last[QV_MAX_RANK] = {end - 1};
  std::vector<IndexedChunk> walked;
  const bool walkedOnce = walkStoredChunks(source.dataset.get(), start, last, &walked);
  for (const IndexedChunk& chunk : walked) {
    StoredChunk& stored = found[static_cast<std::size_t>((chunk.offset[0] - top) / height)];
    stored.written = true;
    stored.bytes = chunk.bytes;
    stored.filterMask = chunk.filterMask;
    stored.address = chunk.address;
  }
  for (hsize_t first = top; first < end; first += height) {
    hsize_t offset[QV_MAX_RANK] = {first};
    StoredChunk stored = found[static_cast<std::size_t>((first - top) / height)];
    if ((!walkedOnce && !storedChunkAt(source.dataset.get(), offset, &stored)) ||
        !stored.written || stored.filterMask != 0 || stored.bytes == 0 ||
        stored.address == HADDR_UNDEF) {
      return false;
    }
    Streamed chunk;
    chunk.stream.descriptor = place.descriptor;
    chunk.stream.offset = static_cast<long long>(place.base + stored.address);
    chunk.stream.stored = static_cast<std::size_t>(stored.bytes);
    chunk.stream.chunkBytes = chunkBytes;
    chunk.from = (std::max(first, start[0]) - first) * rowBytes;
    chunk.to = (std::min(first + height, end) - first) * rowBytes;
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
    out.startChunk(chunk.from, chunk.to);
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
