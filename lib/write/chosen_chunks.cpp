// Datasets in chunks of the caller's extents, shuffled or not: the values
// come from a source that can be read at any place, a group of chunks at a
// time; the worker threads gather each chunk's values from it, shuffle and
// deflate them, and this thread hands each chunk to HDF5 with one direct
// chunk write. Memory holds the group (the budget's share of a slab, or
// one chunk, or one chunk for each thread), never the field.
#include <hdf5.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "access/access.h"
#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "access/slab_walk.h"
#include "access/stored_types.h"
#include "codec/codec.h"
#include "write/chunks.h"
#include "write/write_failure.h"

namespace qv {

namespace {

// The most bytes HDF5 stores of one chunk.
constexpr std::size_t kMostStoredChunkBytes = 0xffffffffULL;

// A dataset's chunks and the filters its chunks go through.
struct ChunkPlan {
  int rank = 0;
  std::size_t elementSize = 0;
  hsize_t dims[H5S_MAX_RANK] = {};
  hsize_t chunk[H5S_MAX_RANK] = {};
  hsize_t grid[H5S_MAX_RANK] = {};  // chunks along each dimension
  std::uint64_t chunkCount = 1;
  std::size_t chunkBytes = 0;
  bool shuffled = false;
  int level = 0;
  // The filter mask of a chunk stored without deflate (where its deflated
  // form is more than HDF5 stores of one chunk).
  std::uint32_t rawMask = 1;
};

bool planOf(hid_t dataset, hid_t type, ChunkPlan* plan) {
  Handle space = spaceHandle(H5Dget_space(dataset));
  Handle dcpl = plistHandle(H5Dget_create_plist(dataset));
  Handle stored = typeHandle(H5Dget_type(dataset));
  const int rank = space ? H5Sget_simple_extent_ndims(space.get()) : -1;
  const std::size_t elementSize = H5Tget_size(type);
  if (!dcpl || !stored || !storedAsIs(stored.get(), type) || rank < 1 ||
      rank > H5S_MAX_RANK || elementSize == 0 ||
      H5Pget_layout(dcpl.get()) != H5D_CHUNKED ||
      H5Sget_simple_extent_dims(space.get(), plan->dims, nullptr) != rank ||
      H5Pget_chunk(dcpl.get(), rank, plan->chunk) != rank) {
    return false;
  }
  const int filters = H5Pget_nfilters(dcpl.get());
  if (filters < 1 || filters > 2) return false;
  for (int f = 0; f < filters; ++f) {
    unsigned flags = 0;
    unsigned values[1] = {0};
    std::size_t count = 1;
    const H5Z_filter_t id =
        H5Pget_filter2(dcpl.get(), static_cast<unsigned>(f), &flags, &count, values, 0, nullptr,
                       nullptr);
    if (f + 1 < filters && id == H5Z_FILTER_SHUFFLE) {
      plan->shuffled = true;
    } else if (f + 1 == filters && id == H5Z_FILTER_DEFLATE && count >= 1 && values[0] >= 1 &&
               values[0] <= 9) {
      plan->level = static_cast<int>(values[0]);
      plan->rawMask = std::uint32_t{1} << f;
    } else {
      return false;
    }
  }
  plan->rank = rank;
  plan->elementSize = elementSize;
  std::uint64_t bytes = elementSize;
  for (int d = 0; d < rank; ++d) {
    if (plan->chunk[d] == 0) return false;
    plan->grid[d] = (plan->dims[d] + plan->chunk[d] - 1) / plan->chunk[d];
    plan->chunkCount *= plan->grid[d];
    if (__builtin_mul_overflow(bytes, plan->chunk[d], &bytes)) return false;
  }
  if (bytes > kMostStoredChunkBytes) return false;
  plan->chunkBytes = static_cast<std::size_t>(bytes);
  return true;
}

// The first element of chunk number index (row-major over the grid).
void chunkOrigin(const ChunkPlan& plan, std::uint64_t index, hsize_t* origin) {
  for (int d = plan.rank - 1; d >= 0; --d) {
    origin[d] = (index % plan.grid[d]) * plan.chunk[d];
    index /= plan.grid[d];
  }
}

// Reads the values of the chunk at origin into bytes (chunkBytes long),
// the part of an edge chunk past the field's extents zero, as HDF5 keeps
// it. Each run of values that lies in one stretch both in the field and
// in the chunk is read in one piece.
bool gatherChunk(const ChunkPlan& plan, const hsize_t* origin, const ChunkSource& read,
                 unsigned char* bytes) {
  const int rank = plan.rank;
  hsize_t inside[H5S_MAX_RANK] = {};
  bool edge = false;
  for (int d = 0; d < rank; ++d) {
    inside[d] = std::min(plan.chunk[d], plan.dims[d] - origin[d]);
    edge = edge || inside[d] < plan.chunk[d];
  }
  if (edge) std::memset(bytes, 0, plan.chunkBytes);
  // The run: the last dimension, and the ones before it while the chunk
  // spans the field's rows whole.
  int first = rank - 1;
  std::size_t runBytes = plan.elementSize * inside[rank - 1];
  while (first > 0 && plan.chunk[first] == plan.dims[first]) {
    --first;
    runBytes *= inside[first];
  }
  // Strides in bytes of the field and of the chunk.
  std::uint64_t fieldStride[H5S_MAX_RANK];
  std::uint64_t chunkStride[H5S_MAX_RANK];
  fieldStride[rank - 1] = plan.elementSize;
  chunkStride[rank - 1] = plan.elementSize;
  for (int d = rank - 2; d >= 0; --d) {
    fieldStride[d] = fieldStride[d + 1] * plan.dims[d + 1];
    chunkStride[d] = chunkStride[d + 1] * plan.chunk[d + 1];
  }
  hsize_t at[H5S_MAX_RANK] = {};  // the run's index in the dimensions before first
  for (;;) {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    for (int d = 0; d < rank; ++d) {
      const hsize_t i = d < first ? at[d] : 0;
      from += (origin[d] + i) * fieldStride[d];
      to += i * chunkStride[d];
    }
    if (!read(bytes + to, runBytes, from)) return false;
    int d = first - 1;
    while (d >= 0 && ++at[d] == inside[d]) at[d--] = 0;
    if (d < 0) return true;
  }
}

// One chunk of a group, made ready for its write.
struct Slot {
  std::unique_ptr<unsigned char[]> values;
  std::unique_ptr<unsigned char[]> shuffled;
  codec::DeflatedBytes deflated;
  const unsigned char* stored = nullptr;  // what goes to the file
  std::size_t storedBytes = 0;
  std::uint32_t mask = 0;
  bool ok = false;
};

// Gathers, shuffles and deflates the chunk at origin into slot. Deflate
// runs on the worker threads when called outside a parallel loop.
bool prepareChunk(const ChunkPlan& plan, const hsize_t* origin, const ChunkSource& read,
                  Slot* slot) {
  if (!slot->values) slot->values.reset(new (std::nothrow) unsigned char[plan.chunkBytes]);
  if (plan.shuffled && !slot->shuffled) {
    slot->shuffled.reset(new (std::nothrow) unsigned char[plan.chunkBytes]);
  }
  if (!slot->values || (plan.shuffled && !slot->shuffled) ||
      !gatherChunk(plan, origin, read, slot->values.get())) {
    return false;
  }
  const unsigned char* input = slot->values.get();
  if (plan.shuffled) {
    codec::shuffle(input, slot->shuffled.get(), plan.chunkBytes, plan.elementSize);
    input = slot->shuffled.get();
  }
  if (!codec::deflateParallel(input, plan.chunkBytes, 0, plan.level, &slot->deflated)) {
    return false;
  }
  // Deflated as HDF5's filter stores it, even where it grew; a chunk whose
  // deflated form passes what HDF5 stores of one chunk is stored as it is,
  // with deflate marked as skipped, as HDF5 does when an optional filter
  // fails.
  if (slot->deflated.size > kMostStoredChunkBytes) {
    slot->deflated = codec::DeflatedBytes();
    slot->stored = input;
    slot->storedBytes = plan.chunkBytes;
    slot->mask = plan.rawMask;
  } else {
    slot->stored = slot->deflated.bytes.get();
    slot->storedBytes = slot->deflated.size;
    slot->mask = 0;
  }
  return true;
}

// The chunks of a dataset made on the worker threads and written by this
// thread in their order as they come ready, each in one of a ring of
// slots: a worker takes the next chunk as soon as its slot has been
// written, so that no worker waits for the others at the end of a group
// and the writes run beside the deflating. Where the team has no worker
// besides this thread, it makes the chunks itself.
class ChunkPipeline {
 public:
  ChunkPipeline(const ChunkPlan& plan, const ChunkSource& read, std::vector<Slot>* slots,
                hid_t dataset)
      : plan_(plan), read_(read), slots_(*slots), ready_(slots->size(), 0), dataset_(dataset) {}

  // Runs the team; false when a chunk could not be made or written
  // (writeFailed then tells which).
  bool run(int threads) {
#pragma omp parallel num_threads(threads + 1)
    {
      if (omp_get_thread_num() == 0) {
        writeAll(omp_get_num_threads() == 1);
      } else {
        makeChunks();
      }
    }
    return written_ == plan_.chunkCount;
  }
  bool writeFailed() const { return writeFailed_; }

 private:
  // Claims the next chunk whose slot is free, waiting for one unless
  // wait is false; false when there is none to claim.
  bool claim(std::unique_lock<std::mutex>& lock, bool wait, std::uint64_t* index) {
    const std::uint64_t ring = slots_.size();
    auto claimable = [this, ring] { return stop_ || next_ >= plan_.chunkCount || next_ < written_ + ring; };
    if (wait) {
      freed_.wait(lock, claimable);
    } else if (!claimable()) {
      return false;
    }
    if (stop_ || next_ >= plan_.chunkCount) return false;
    *index = next_++;
    return true;
  }

  void make(std::uint64_t index) {
    Slot& slot = slots_[index % slots_.size()];
    hsize_t origin[H5S_MAX_RANK];
    chunkOrigin(plan_, index, origin);
    slot.ok = prepareChunk(plan_, origin, read_, &slot);
  }

  void finish(std::unique_lock<std::mutex>& lock, std::uint64_t index) {
    ready_[index % slots_.size()] = 1;
    lock.unlock();
    madeOne_.notify_one();
    lock.lock();
  }

  void makeChunks() {
    std::unique_lock<std::mutex> lock(mutex_);
    std::uint64_t index = 0;
    while (claim(lock, true, &index)) {
      lock.unlock();
      make(index);
      lock.lock();
      finish(lock, index);
    }
  }

  void writeAll(bool alone) {
    const std::uint64_t ring = slots_.size();
    std::unique_lock<std::mutex> lock(mutex_);
    for (std::uint64_t i = 0; i < plan_.chunkCount; ++i) {
      Slot& slot = slots_[i % ring];
      std::uint64_t index = 0;
      while (!ready_[i % ring]) {
        if (alone && claim(lock, false, &index)) {
          lock.unlock();
          make(index);
          lock.lock();
          ready_[index % ring] = 1;
        } else {
          madeOne_.wait(lock);
        }
      }
      ready_[i % ring] = 0;
      lock.unlock();
      bool ok = slot.ok;
      if (ok) {
        hsize_t origin[H5S_MAX_RANK];
        chunkOrigin(plan_, i, origin);
        ok = writeStoredChunk(dataset_, slot.mask, origin, slot.storedBytes, slot.stored) >= 0;
        if (!ok) {
          noteWriteFailure();
          writeFailed_ = true;
        }
      }
      slot.deflated = codec::DeflatedBytes();
      lock.lock();
      if (!ok) {
        stop_ = true;
        lock.unlock();
        freed_.notify_all();
        return;
      }
      written_ = i + 1;
      lock.unlock();
      freed_.notify_all();
      lock.lock();
    }
    stop_ = true;
    lock.unlock();
    freed_.notify_all();
  }

  const ChunkPlan& plan_;
  const ChunkSource& read_;
  std::vector<Slot>& slots_;
  std::vector<char> ready_;  // by slot: made and not yet written
  hid_t dataset_;
  std::mutex mutex_;
  std::condition_variable freed_;    // a slot written, or the work stopped
  std::condition_variable madeOne_;  // a slot made
  std::uint64_t next_ = 0;           // the next chunk to claim
  std::uint64_t written_ = 0;        // chunks written
  bool stop_ = false;
  bool writeFailed_ = false;
};

}  // namespace

ChosenChunks writeChosenChunks(hid_t dataset, hid_t type, std::size_t budget,
                               const ChunkSource& read) {
  forgetWriteFailure();
  ChunkPlan plan;
  if (!planOf(dataset, type, &plan)) return ChosenChunks::NotWritten;
  for (int d = 0; d < plan.rank; ++d) {
    if (plan.dims[d] == 0) return ChosenChunks::Written;  // no values, no chunks
  }
  if (budget == 0) budget = streamBudget();
  const std::size_t ringBytes = std::max<std::size_t>(budget / kSlabShare, 1);
  const std::size_t threads = static_cast<std::size_t>(codec::workerThreads());
  // Chunks small enough for one on each thread within the ring's bytes are
  // made side by side; larger ones one at a time, each deflated on all
  // threads. A chunk's bytes do not depend on which.
  const bool sideBySide = threads > 1 && plan.chunkBytes <= ringBytes / threads;
  const std::uint64_t ring =
      sideBySide ? std::min<std::uint64_t>(ringBytes / plan.chunkBytes, plan.chunkCount) : 1;
  std::vector<Slot> slots;
  try {
    slots.resize(static_cast<std::size_t>(ring));
  } catch (const std::bad_alloc&) {
    return ChosenChunks::Failed;
  }
  std::atomic<bool> readFailed{false};
  ChunkSource counted = [&read, &readFailed](void* into, std::size_t bytes, std::uint64_t at) {
    if (read(into, bytes, at)) return true;
    readFailed = true;
    return false;
  };
  if (sideBySide) {
    ChunkPipeline pipeline(plan, counted, &slots, dataset);
    if (pipeline.run(static_cast<int>(threads))) return ChosenChunks::Written;
    if (pipeline.writeFailed()) return ChosenChunks::Failed;
    return readFailed ? ChosenChunks::ReadFailed : ChosenChunks::Failed;
  }
  Slot& slot = slots[0];
  for (std::uint64_t index = 0; index < plan.chunkCount; ++index) {
    hsize_t origin[H5S_MAX_RANK];
    chunkOrigin(plan, index, origin);
    if (!prepareChunk(plan, origin, counted, &slot)) {
      return readFailed ? ChosenChunks::ReadFailed : ChosenChunks::Failed;
    }
    if (writeStoredChunk(dataset, slot.mask, origin, slot.storedBytes, slot.stored) < 0) {
      noteWriteFailure();
      return ChosenChunks::Failed;
    }
    slot.deflated = codec::DeflatedBytes();
  }
  return ChosenChunks::Written;
}

}  // namespace qv
