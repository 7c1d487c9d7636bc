// Reading a chunked dataset, whole or a slab of it: the calling thread lists
// the stored chunks that touch the slab from the chunk index; where the file
// is read through one descriptor, each worker thread reads its chunk's
// bytes itself with pread and decodes them straight into place, otherwise
// the calling thread reads the chunks in batches through HDF5 while the
// workers decode the batch before. Only the calling thread calls HDF5.
#include "read/stored_chunks.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "access/stored_types.h"
#include "access/messages.h"
#include "codec/codec.h"
#include "codec/damage.h"
#include "codec/filter_pipeline.h"
#include "read/chunk_grid.h"
#include "read/chunk_walk.h"
#include "read/filter_plan.h"
#include "read/node_value.h"

namespace qv {

namespace {

struct Plan {
  ChunkGrid grid;
  std::vector<codec::FilterStep> filters;  // in the order they were applied when writing
  std::size_t storedLimit = 0;  // a chunk stored in more bytes goes the HDF5 way
  bool fillMissing = false;     // chunks never written get fillValue, else zero
  bool missingUnknown = false;  // a chunk never written sends the read the HDF5 way
  std::vector<unsigned char> fillValue;
};

// What a read gives for a chunk never written. HDF5 leaves the caller's
// buffer alone when it is never to give fill values, or is to give them
// only if set and none is (here: zero, what a fresh buffer holds);
// otherwise it gives the fill value (zero when none was set).
void readFill(hid_t dcpl, hid_t memoryType, std::size_t elementSize, Plan* plan) {
  H5D_fill_time_t time = H5D_FILL_TIME_IFSET;
  H5D_fill_value_t status = H5D_FILL_VALUE_UNDEFINED;
  if (H5Pget_fill_time(dcpl, &time) < 0 || H5Pfill_value_defined(dcpl, &status) < 0) {
    plan->missingUnknown = true;
    return;
  }
  if (time == H5D_FILL_TIME_NEVER ||
      (time == H5D_FILL_TIME_IFSET && status != H5D_FILL_VALUE_USER_DEFINED)) {
    return;
  }
  plan->fillValue.assign(elementSize, 0);
  if (status == H5D_FILL_VALUE_UNDEFINED ||
      H5Pget_fill_value(dcpl, memoryType, plan->fillValue.data()) < 0) {
    plan->missingUnknown = true;
    return;
  }
  plan->fillMissing = true;
}

bool makePlan(hid_t dataset, hid_t memoryType, const hsize_t* start, const hsize_t* count,
              std::size_t bytes, Plan* plan) {
  Handle dcpl = plistHandle(H5Dget_create_plist(dataset));
  if (!dcpl || H5Pget_layout(dcpl.get()) != H5D_CHUNKED) return false;
  Handle storedType = typeHandle(H5Dget_type(dataset));
  if (!storedType || !storedAsIs(storedType.get(), memoryType)) return false;
  Handle space = spaceHandle(H5Dget_space(dataset));
  if (!space) return false;
  int rank = H5Sget_simple_extent_ndims(space.get());
  if (rank < 1 || rank > QV_MAX_SLAB_RANK) return false;
  hsize_t dims[QV_MAX_SLAB_RANK];
  hsize_t chunk[QV_MAX_SLAB_RANK];
  if (H5Sget_simple_extent_dims(space.get(), dims, nullptr) != rank ||
      H5Pget_chunk(dcpl.get(), rank, chunk) != rank) {
    return false;
  }
  std::size_t elementSize = H5Tget_size(memoryType);
  if (!plan->grid.init(rank, dims, chunk, elementSize, start, count) ||
      plan->grid.slabBytes() != bytes) {
    return false;
  }
  if (!planFilters(dcpl.get(), elementSize, &plan->filters)) return false;
  // A compressor may store a chunk it cannot shrink in a little more than
  // its own size (LZ4 in bitshuffle's small blocks in 0.4 % more, with
  // 16 bytes for each block).
  std::size_t chunkBytes = plan->grid.chunkBytes();
  if (__builtin_add_overflow(chunkBytes, chunkBytes / 64 + 65536, &plan->storedLimit)) {
    return false;
  }
  readFill(dcpl.get(), memoryType, elementSize, plan);
  if (!plan->fillMissing) plan->fillValue.assign(elementSize, 0);
  return true;
}

struct Chunk {
  std::size_t index = 0;   // in the grid's order, which gives its offset
  std::size_t stored = 0;  // bytes; 0 for a chunk never written, to be filled
  std::size_t at = 0;      // where its bytes start in its batch
  unsigned filterMask = 0;
  haddr_t address = HADDR_UNDEF;  // where the index says its bytes are
};

// A chunk's first element, worked out from its index when needed (a list
// of chunks holds no extents of its own, which would take as much room as
// the largest rank).
struct ChunkOffset {
  ChunkOffset(const ChunkGrid& grid, const Chunk& chunk) { grid.offsetOf(chunk.index, at); }
  hsize_t at[QV_MAX_SLAB_RANK] = {};
};

// The first chunk a read's workers prove damaged, with its decoder's
// reason, said once the workers are done.
class DamageRecord {
 public:
  // Keeps the chunk and the calling worker's last damage, unless another
  // chunk was kept first.
  void note(const ChunkGrid& grid, const Chunk& chunk) {
    std::lock_guard<std::mutex> hold(lock_);
    if (noted_) return;
    noted_ = true;
    const ChunkOffset offset(grid, chunk);
    for (int d = 0; d < grid.rank(); ++d) {
      if (d > 0) place_ += ",";
      place_ += std::to_string(offset.at[d]);
    }
    damage_ = codec::lastDamage();
  }
  bool noted() const {
    std::lock_guard<std::mutex> hold(lock_);
    return noted_;
  }
  // "the gzip stream of chunk [0,30] is damaged (inflate: ...)", as a reason.
  void say() const {
    if (!noted()) return;
    reasonMessage("the %s stream of chunk [%s] is damaged (%s)\n",
                  damage_.filter.empty() ? "stored" : damage_.filter.c_str(), place_.c_str(),
                  damage_.why.empty() ? "it does not decode" : damage_.why.c_str());
  }

 private:
  mutable std::mutex lock_;
  bool noted_ = false;
  std::string place_;
  codec::Damage damage_;
};

// Takes what the index holds for a chunk that was written.
bool takeStored(const Plan& plan, hsize_t bytes, unsigned filterMask, haddr_t address,
                Chunk* chunk) {
  if (bytes == 0 || bytes > plan.storedLimit) return false;
  chunk->stored = static_cast<std::size_t>(bytes);
  chunk->filterMask = filterMask;
  chunk->address = address;
  return true;
}

// The chunks from one walk of the index, put in the grid's order; false
// when the index cannot be walked so.
bool listWalkedChunks(hid_t dataset, const Plan& plan, const hsize_t* first,
                      const hsize_t* last, std::vector<Chunk>* chunks) {
  WalkedChunks walked;
  if (!walkStoredChunks(dataset, first, last, &walked)) return false;
  const ChunkGrid& grid = plan.grid;
  chunks->assign(grid.count(), Chunk());
  for (std::size_t i = 0; i < grid.count(); ++i) (*chunks)[i].index = i;
  std::size_t written = 0;
  hsize_t offset[QV_MAX_SLAB_RANK] = {};
  for (const WalkedChunk& found : walked.list) {
    walked.offsetOf(found.position, offset);
    const std::size_t i = grid.indexOf(offset);
    if (i == grid.count()) continue;
    Chunk& chunk = (*chunks)[i];
    if (chunk.stored != 0 ||
        !takeStored(plan, found.bytes, found.filterMask, found.address, &chunk)) {
      return false;
    }
    ++written;
  }
  return written == grid.count() || !plan.missingUnknown;
}

// The chunks whose places the read must write, in the grid's order.
bool listChunks(hid_t dataset, const Plan& plan, std::vector<Chunk>* chunks) {
  const ChunkGrid& grid = plan.grid;
  // The box from the first chunk's first element to the last chunk's.
  hsize_t first[QV_MAX_SLAB_RANK] = {};
  hsize_t last[QV_MAX_SLAB_RANK] = {};
  grid.offsetOf(0, first);
  grid.offsetOf(grid.count() - 1, last);
  if (listWalkedChunks(dataset, plan, first, last, chunks)) return true;
  // HDF5's lookup, one chunk at a time.
  chunks->clear();
  chunks->reserve(grid.count());
  for (std::size_t i = 0; i < grid.count(); ++i) {
    Chunk chunk;
    chunk.index = i;
    ChunkOffset offset(plan.grid, chunk);
    StoredChunk stored;
    if (!storedChunkAt(dataset, offset.at, &stored)) return false;
    if (!stored.written) {
      if (plan.missingUnknown) return false;
      // Every byte of the buffer is written: the caller's may hold an
      // earlier slab.
    } else if (!takeStored(plan, stored.bytes, stored.filterMask, stored.address, &chunk)) {
      return false;
    }
    chunks->push_back(chunk);
  }
  return true;
}

// The stored bytes of a run of chunks. The buffer is not cleared: every
// byte the decoders look at is read into it first.
struct Batch {
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t room = 0;
  std::size_t end = 0;  // one past its last chunk
};

// Reads the chunks from first on, up to batchBytes of them, into batch.
bool readBatch(hid_t dataset, const ChunkGrid& grid, std::vector<Chunk>& chunks, std::size_t first,
               std::size_t batchBytes, Batch* batch) {
  std::size_t total = 0;
  std::size_t end = first;
  while (end < chunks.size() && (end == first || total + chunks[end].stored <= batchBytes)) {
    chunks[end].at = total;
    total += chunks[end].stored;
    ++end;
  }
  if (total > batch->room) {
    batch->bytes.reset(new (std::nothrow) unsigned char[total]);
    batch->room = batch->bytes ? total : 0;
    if (!batch->bytes) return false;
  }
  for (std::size_t i = first; i < end; ++i) {
    Chunk& chunk = chunks[i];
    if (chunk.stored > 0 &&
        readStoredChunk(dataset, ChunkOffset(grid, chunk).at, batch->bytes.get() + chunk.at,
                        chunk.stored, &chunk.filterMask) < 0) {
      return false;
    }
  }
  batch->end = end;
  return true;
}

// A buffer that holds at least the bytes last asked for, made anew only
// when they are more than it holds.
class Room {
 public:
  unsigned char* of(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    if (bytes > size_) {
      bytes_.reset(new (std::nothrow) unsigned char[bytes]);
      size_ = bytes_ ? bytes : 0;
    }
    return bytes_.get();
  }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  std::size_t size_ = 0;
};

// A worker thread's own buffers, made when first needed and kept for the
// rest of the read.
class Scratch {
 public:
  unsigned char* chunk(std::size_t bytes) { return chunk_.of(bytes); }
  unsigned char* stored(std::size_t bytes) { return stored_.of(bytes); }
  codec::PipelineScratch* pipeline() { return &pipeline_; }

 private:
  Room chunk_;
  Room stored_;  // a chunk's bytes as read from the file
  codec::PipelineScratch pipeline_;
};

// Undoes the filters of one stored chunk (those its mask does not say were
// skipped), ending in target, which holds one whole chunk. Returns the
// decoded chunk (elsewhere than target when no filter writes it there), or
// nullptr when a sum fails or it does not decode to exactly one chunk (then
// *damaged is set: the chunk is proved damaged) or memory is short.
const unsigned char* decodeStored(const Plan& plan, const Chunk& chunk,
                                  const unsigned char* stored, unsigned char* target,
                                  Scratch* scratch, bool* damaged) {
  return codec::decodePipeline(plan.filters, chunk.filterMask, stored, chunk.stored, target,
                               plan.grid.chunkBytes(), scratch->pipeline(), damaged);
}

// Decodes one chunk into its place in out, or fills a chunk never written;
// false (with *damaged set when the chunk is proved damaged) when it cannot.
bool decodeChunk(const Plan& plan, const Chunk& chunk, const unsigned char* stored,
                 unsigned char* out, Scratch* scratch, bool* damaged) {
  const ChunkGrid& grid = plan.grid;
  const ChunkOffset offset(grid, chunk);
  if (chunk.stored == 0) {
    grid.fill(plan.fillValue.data(), offset.at, out);
    return true;
  }
  // A chunk that is one run of out is decoded right there.
  const bool run = grid.isRun(offset.at);
  unsigned char* target = run ? out + grid.runStart(offset.at) : scratch->chunk(grid.chunkBytes());
  if (target == nullptr) return false;
  const unsigned char* decoded =
      decodeStored(plan, chunk, stored, target, scratch, damaged);
  if (decoded == nullptr) return false;
  if (!run) {
    grid.place(decoded, offset.at, out);
  } else if (decoded != target) {
    std::memcpy(target, decoded, grid.chunkBytes());
  }
  return true;
}

// What a read by the workers came to: damaged (said as a reason) when they
// proved a chunk damaged.
ChunkRead outcome(bool failed, const DamageRecord& damage) {
  if (damage.noted()) {
    damage.say();
    return ChunkRead::Damaged;
  }
  return failed ? ChunkRead::NotRead : ChunkRead::Read;
}

// Maps in the pages of out[0, bytes), every byte of which the decoders
// write afterwards, by writing a zero to each.
void touchPages(unsigned char* out, std::size_t bytes) {
  constexpr std::size_t kPage = 4096;  // the smallest page size there is
  for (std::size_t at = 0; at < bytes; at += kPage) static_cast<volatile unsigned char*>(out)[at] = 0;
}

// The threads that decode count chunks: no more than there are chunks, so
// that a read of one chunk (or a few) wakes no idle workers: on a loaded
// machine waking them costs far more than the decoding.
int threadsFor(std::size_t count, std::size_t threads) {
  return static_cast<int>(std::max<std::size_t>(1, std::min(count, threads)));
}

// Reads batch after batch on this thread while the workers decode the one
// before.
ChunkRead decodeBatches(hid_t dataset, const Plan& plan, std::vector<Chunk>& chunks,
                        std::size_t batchBytes, unsigned char* out, std::size_t outBytes) {
  const int threads =
      threadsFor(chunks.size(), static_cast<std::size_t>(codec::workerThreads()));
  std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
  Batch batches[2];
  std::atomic<bool> failed{false};
  DamageRecord damage;
#pragma omp parallel num_threads(threads)
#pragma omp master
  {
    // The workers map the buffer in, one slice each, while the first batch
    // is read: chunks side by side share page tables, and threads that
    // fault their pages in at once wait on each other's locks.
    const std::size_t slice = outBytes / static_cast<std::size_t>(threads) + 1;
    for (std::size_t from = 0; from < outBytes; from += slice) {
#pragma omp task firstprivate(from) shared(out, outBytes, slice)
      touchPages(out + from, std::min(slice, outBytes - from));
    }
    std::size_t next = 0;
    int slot = 0;
    while (next < chunks.size() && !failed.load()) {
      Batch* batch = &batches[slot];
      if (!readBatch(dataset, plan.grid, chunks, next, batchBytes, batch)) {
        failed = true;
        break;
      }
      // The batch before is decoded once this wait ends, so its buffer is
      // free for the batch after this one.
#pragma omp taskwait
      for (std::size_t i = next; i < batch->end; ++i) {
#pragma omp task firstprivate(i, batch) shared(plan, chunks, out, scratch, failed, damage)
        {
          Scratch* own = &scratch[static_cast<std::size_t>(omp_get_thread_num())];
          bool proved = false;
          if (!failed.load() &&
              !decodeChunk(plan, chunks[i], batch->bytes.get() + chunks[i].at, out, own,
                           &proved)) {
            if (proved) damage.note(plan.grid, chunks[i]);
            failed = true;
          }
        }
      }
      next = batch->end;
      slot ^= 1;
    }
#pragma omp taskwait
  }
  return outcome(failed.load(), damage);
}

// Where plain reads find the chunks' stored bytes: the descriptor, and the
// offset in it that the index's addresses count from.
struct ChunkPlace {
  FileReadPlace file;
  hsize_t origin = 0;
};

// Reads the stored bytes of a chunk at its address in place; false when
// the address is out of reach, the chunk passes the file's end of
// allocation, a read fails or the file ends first.
bool readStoredAt(const ChunkPlace& place, haddr_t address, unsigned char* buffer,
                  std::size_t bytes) {
  hsize_t at = 0;
  return address != HADDR_UNDEF && !__builtin_add_overflow(place.origin, address, &at) &&
         withinAllocation(place.file, at, bytes) &&
         readFileBytes(place.file.descriptor, at, buffer, bytes);
}

// Chunks that lie one after another in the file, read with one call: small
// chunks (a few hundred bytes each) would otherwise cost a system call each.
struct ChunkRun {
  std::size_t first = 0;  // in the list of chunks
  std::size_t end = 0;    // one past its last
  std::size_t bytes = 0;  // stored, together
};

// A run grows to this many stored bytes at most (a larger chunk is a run
// of its own), to no more than a share of the whole that leaves every
// worker several runs, and to no more than the workers' share of two
// batches.
constexpr std::size_t kRunBytes = std::size_t{256} << 10;
constexpr std::size_t kRunsPerThread = 4;

// The chunks in runs, in the list's order; a chunk never written is a run
// of its own.
std::vector<ChunkRun> runsOf(const std::vector<Chunk>& chunks, int threads,
                             std::size_t batchBytes) {
  const std::size_t workers = static_cast<std::size_t>(threads);
  std::size_t total = 0;
  for (const Chunk& chunk : chunks) total += chunk.stored;
  const std::size_t most = std::min(
      {kRunBytes, total / (kRunsPerThread * workers) + 1, 2 * batchBytes / workers + 1});
  std::vector<ChunkRun> runs;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const Chunk& chunk = chunks[i];
    if (!runs.empty() && chunk.stored > 0) {
      ChunkRun& run = runs.back();
      const Chunk& last = chunks[run.end - 1];
      haddr_t next = 0;
      if (last.stored > 0 && last.address != HADDR_UNDEF && chunk.address != HADDR_UNDEF &&
          !__builtin_add_overflow(last.address, static_cast<haddr_t>(last.stored), &next) &&
          next == chunk.address && run.bytes + chunk.stored <= most) {
        run.end = i + 1;
        run.bytes += chunk.stored;
        continue;
      }
    }
    runs.push_back(ChunkRun{i, i + 1, chunk.stored});
  }
  return runs;
}

// Each worker reads the bytes of a run of chunks into its own buffer and
// decodes them into place, run after run. As many workers as there are
// threads, but no more than two batches' worth of stored bytes in memory at
// once (two runs, when one is larger than a batch).
ChunkRead decodeReadingOnWorkers(const ChunkPlace& place, const Plan& plan,
                                 const std::vector<Chunk>& chunks, std::size_t batchBytes,
                                 unsigned char* out, std::size_t outBytes) {
  std::size_t largestChunk = 1;
  for (const Chunk& chunk : chunks) largestChunk = std::max(largestChunk, chunk.stored);
  const std::size_t room = std::max<std::size_t>(2, 2 * (batchBytes / largestChunk));
  const int threads = threadsFor(
      chunks.size(), std::min(static_cast<std::size_t>(codec::workerThreads()), room));
  const std::vector<ChunkRun> runs = runsOf(chunks, threads, batchBytes);
  std::size_t largest = 1;
  for (const ChunkRun& run : runs) largest = std::max(largest, run.bytes);
  std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
  const long count = static_cast<long>(runs.size());
  std::atomic<bool> failed{false};
  DamageRecord damage;
#pragma omp parallel num_threads(threads)
  {
    Scratch* own = &scratch[static_cast<std::size_t>(omp_get_thread_num())];
    // Each worker maps its own slice of the buffer in first: threads that
    // fault in pages side by side wait on each other's page-table locks.
    const std::size_t slice = outBytes / static_cast<std::size_t>(omp_get_num_threads()) + 1;
    const std::size_t from = slice * static_cast<std::size_t>(omp_get_thread_num());
    if (from < outBytes) touchPages(out + from, std::min(slice, outBytes - from));
#pragma omp barrier
#pragma omp for schedule(dynamic, 1)
    for (long r = 0; r < count; ++r) {
      const ChunkRun& run = runs[static_cast<std::size_t>(r)];
      if (failed.load()) continue;
      unsigned char* stored = run.bytes > 0 ? own->stored(largest) : nullptr;
      if (run.bytes > 0 &&
          (stored == nullptr ||
           !readStoredAt(place, chunks[run.first].address, stored, run.bytes))) {
        failed = true;
        continue;
      }
      std::size_t at = 0;
      for (std::size_t i = run.first; i < run.end && !failed.load(); ++i) {
        const Chunk& chunk = chunks[i];
        bool proved = false;
        if (!decodeChunk(plan, chunk, chunk.stored > 0 ? stored + at : nullptr, out, own,
                         &proved)) {
          if (proved) damage.note(plan.grid, chunk);
          failed = true;
        }
        at += chunk.stored;
      }
    }
  }
  return outcome(failed.load(), damage);
}

// Whether the chunks can be read by address, checked with the first
// written one against HDF5's own read of it.
bool findChunkPlace(hid_t dataset, const Plan& plan, const std::vector<Chunk>& chunks,
                    ChunkPlace* place) {
  if (!fileReadPlaceOf(dataset, &place->file)) return false;
  for (const Chunk& chunk : chunks) {
    if (chunk.stored == 0) continue;
    StoredChunk stored;
    stored.written = true;
    stored.bytes = chunk.stored;
    stored.filterMask = chunk.filterMask;
    stored.address = chunk.address;
    const ChunkOffset offset(plan.grid, chunk);
    // The workers hold a chunk each anyway.
    return chunkAddressOrigin(dataset, place->file, offset.at, stored, chunk.stored,
                              &place->origin);
  }
  return true;  // nothing is read from the file
}

ChunkRead decodeAll(hid_t dataset, const Plan& plan, std::vector<Chunk>& chunks,
                    std::size_t batchBytes, unsigned char* out, std::size_t outBytes) {
  ChunkPlace place;
  if (findChunkPlace(dataset, plan, chunks, &place)) {
    return decodeReadingOnWorkers(place, plan, chunks, batchBytes, out, outBytes);
  }
  return decodeBatches(dataset, plan, chunks, batchBytes, out, outBytes);
}

}  // namespace

ChunkRead readStoredChunks(hid_t dataset, hid_t memoryType, void* buffer, std::size_t bytes,
                           std::size_t batchBytes, const hsize_t* start, const hsize_t* count) {
  QuietProbe quiet;
  ChunkRead outcome = ChunkRead::NotRead;
  try {
    Plan plan;
    std::vector<Chunk> chunks;
    if (!makePlan(dataset, memoryType, start, count, bytes, &plan) ||
        !listChunks(dataset, plan, &chunks)) {
      return ChunkRead::NotRead;
    }
    outcome =
        decodeAll(dataset, plan, chunks, batchBytes, static_cast<unsigned char*>(buffer), bytes);
    if (outcome == ChunkRead::Read) return outcome;
  } catch (const std::bad_alloc&) {
  }
  std::memset(buffer, 0, bytes);
  return outcome;
}

}  // namespace qv
