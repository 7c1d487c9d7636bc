// Streaming a dataset's values in slabs: the calling thread reads (and the
// worker threads decode) the next slab into one of two reused buffers while
// a writer thread hands the finished one to the caller's sink. Only the
// calling thread calls HDF5; memory stays within the budget whatever the
// field's size.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "access/access.h"
#include "access/messages.h"
#include "access/side_thread.h"
#include "access/slab_walk.h"
#include "read/chunk_stream.h"
#include "read/read.h"
#include "read/slab_source.h"

namespace {

// The budget's share of each of the two batches of stored chunks the chunk
// reader holds (each slab buffer takes kSlabShare of it).
constexpr std::size_t kBatchShare = 8;
// A contiguous field goes in slabs of at most this many bytes, which stay in
// the processor's cache from their read to their write (larger ones are
// slower: each byte comes from memory twice, and a fresh buffer faults in).
constexpr std::size_t kContiguousSlabBytes = std::size_t{8} << 20;

}  // namespace

extern "C" int streamDatasetSlabs(hid_t file, const char* datasetName, int rank,
                                  const hsize_t* start, const hsize_t* count, size_t budget,
                                  QV_SlabSink sink, void* context) {
  if (datasetName == nullptr || sink == nullptr || rank < 0 || rank > QV_MAX_SLAB_RANK) return 0;
  qv::SlabSource source;
  if (!qv::openSlabSource(file, datasetName, &source)) return 0;
  hsize_t whole[QV_MAX_SLAB_RANK] = {};
  if (start == nullptr || count == nullptr) {
    if (rank != source.rank) return 0;
    start = whole;
    count = source.dims;
  }
  std::size_t regionBytes = 0;
  if (!qv::slabFits(source, datasetName, rank, start, count, &regionBytes)) return 0;
  if (budget == 0) budget = streamBudget();
  const std::size_t batchBytes = budget / kBatchShare > 0 ? budget / kBatchShare : 1;
  std::size_t slabBytes = budget / qv::kSlabShare;
  if (source.chunk[0] == 0) slabBytes = std::min(slabBytes, kContiguousSlabBytes);
  if (slabBytes < source.elementSize) slabBytes = source.elementSize;
  switch (qv::streamLargeChunks(source, datasetName, start, count, slabBytes, batchBytes, sink,
                                context)) {
    case qv::ChunkStream::Streamed: return 1;
    case qv::ChunkStream::Failed: return 0;
    case qv::ChunkStream::NotStreamed: break;
  }
  qv::SlabWalk walk(source.rank, source.elementSize, source.chunk, start, count, slabBytes);

  // Two buffers, made when first needed and reused.
  std::unique_ptr<unsigned char[]> buffers[2];
  std::size_t sizes[2] = {0, 0};
  qv::SideThread writer;
  hsize_t slabStart[QV_MAX_SLAB_RANK] = {};
  hsize_t slabCount[QV_MAX_SLAB_RANK] = {};
  int slot = 0;
  while (walk.next(slabStart, slabCount)) {
    std::size_t bytes = source.elementSize;
    for (int d = 0; d < rank; ++d) bytes *= slabCount[d];
    if (bytes > sizes[slot]) {
      // Every slab but the last is of the first one's size or the budget's.
      const std::size_t size = bytes > slabBytes ? bytes : std::min(slabBytes, regionBytes);
      buffers[slot].reset(new (std::nothrow) unsigned char[size]);
      sizes[slot] = buffers[slot] ? size : 0;
      if (!buffers[slot]) {
        qv::verboseMessage("Failed to allocate memory for the slabs of %s\n", datasetName);
        writer.wait();
        return 0;
      }
    }
    if (!qv::readSourceSlab(source, slabStart, slabCount, buffers[slot].get(), bytes, batchBytes)) {
      writer.wait();
      return 0;
    }
    // The slab before is written once this wait ends, so its buffer is free
    // for the next slab.
    if (!writer.wait()) return 0;
    const unsigned char* piece = buffers[slot].get();
    // A region read in one slab has nothing to overlap its writing with: it
    // is written here, without starting a thread.
    if (bytes == regionBytes) return sink(piece, bytes, context) != 0 ? 1 : 0;
    writer.start([sink, context, piece, bytes] { return sink(piece, bytes, context) != 0; });
    slot ^= 1;
  }
  return writer.wait() ? 1 : 0;
}
