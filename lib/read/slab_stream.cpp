// Streaming a dataset's values in slabs: the calling thread reads (and the
// worker threads decode) the next slab into one of two reused buffers while
// a writer thread hands the finished one to the caller's sink. Only the
// calling thread calls HDF5; memory stays within the budget whatever the
// field's size.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "access/access.h"
#include "access/messages.h"
#include "read/read.h"
#include "read/slab_source.h"

namespace {

// The budget's share of each of the two slab buffers and of each of the two
// batches of stored chunks the chunk reader holds.
constexpr std::size_t kSlabShare = 4;
constexpr std::size_t kBatchShare = 8;

// Reads "N", "NK", "NM" or "NG" (bytes, KiB, MiB, GiB); 0 when it is not
// one of those.
std::size_t parseBudget(const char* text) {
  if (text == nullptr) return 0;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || errno != 0 || text[0] == '-') return 0;
  int shift = 0;
  if (*end == 'K' || *end == 'k') shift = 10;
  if (*end == 'M' || *end == 'm') shift = 20;
  if (*end == 'G' || *end == 'g') shift = 30;
  if (shift != 0) ++end;
  if (*end != '\0' || value > (static_cast<unsigned long long>(-1) >> shift)) return 0;
  return static_cast<std::size_t>(value << shift);
}

// The slabs of a region, in row-major order: the dimensions before split
// one index at a time, a run along split, the dimensions after it whole.
class SlabWalk {
 public:
  SlabWalk(const qv::SlabSource& source, const hsize_t* start, const hsize_t* count,
           std::size_t slabBytes)
      : rank_(source.rank) {
    for (int d = 0; d < rank_; ++d) {
      start_[d] = start[d];
      end_[d] = start[d] + count[d];
      at_[d] = start[d];
    }
    // A chunk larger than a slab would be decoded again for every slab that
    // touches it: such a field is read in one piece.
    std::size_t chunkBytes = source.elementSize;
    for (int d = 0; d < rank_ && source.chunk[0] != 0; ++d) chunkBytes *= source.chunk[d];
    if (rank_ == 0 || chunkBytes > slabBytes) {
      split_ = 0;
      step_ = rank_ > 0 ? count[0] : 1;
      return;
    }
    // The first dimension whose one step, with everything after it whole,
    // fits in a slab.
    std::size_t stepBytes = source.elementSize;
    split_ = rank_ - 1;
    for (int d = rank_ - 1; d > 0; --d) {
      if (stepBytes * count[d] > slabBytes) break;
      stepBytes *= count[d];
      split_ = d - 1;
    }
    step_ = slabBytes / stepBytes > 0 ? slabBytes / stepBytes : 1;
    chunk_ = source.chunk[split_];
    if (chunk_ != 0 && step_ >= chunk_) step_ -= step_ % chunk_;
  }

  // The next slab, or false when there is none.
  bool next(hsize_t* start, hsize_t* count) {
    if (done_) return false;
    for (int d = 0; d < rank_; ++d) {
      start[d] = d <= split_ ? at_[d] : start_[d];
      count[d] = d < split_ ? 1 : end_[d] - start[d];
    }
    if (rank_ == 0) {
      done_ = true;
      return true;
    }
    // Up to step along the split, ending on a chunk's border where it can.
    hsize_t stop = at_[split_] + step_;
    if (chunk_ != 0 && step_ >= chunk_ && stop % chunk_ != 0 && stop - stop % chunk_ > at_[split_]) {
      stop -= stop % chunk_;
    }
    if (stop > end_[split_]) stop = end_[split_];
    count[split_] = stop - at_[split_];
    at_[split_] = stop;
    // Count up the dimensions up to the split, the split fastest.
    int d = split_;
    while (d >= 0 && at_[d] == end_[d]) {
      at_[d] = start_[d];
      if (--d >= 0) ++at_[d];
    }
    if (d < 0) done_ = true;
    return true;
  }

 private:
  int rank_;
  int split_ = 0;
  hsize_t step_ = 1;
  hsize_t chunk_ = 0;
  hsize_t start_[QV_MAX_RANK] = {};
  hsize_t end_[QV_MAX_RANK] = {};
  hsize_t at_[QV_MAX_RANK] = {};
  bool done_ = false;
};

// Hands one slab to the sink on a thread of its own, one at a time.
class Writer {
 public:
  Writer(QV_SlabSink sink, void* context) : sink_(sink), context_(context) {}
  ~Writer() { wait(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Waits for the slab handed over before; false when the sink refused it.
  bool wait() {
    if (thread_.joinable()) thread_.join();
    return ok_;
  }
  void write(const unsigned char* data, std::size_t bytes) {
    thread_ = std::thread([this, data, bytes] { ok_ = sink_(data, bytes, context_) != 0; });
  }

 private:
  QV_SlabSink sink_;
  void* context_;
  std::thread thread_;
  bool ok_ = true;
};

}  // namespace

extern "C" size_t streamBudget(void) {
  std::size_t budget = parseBudget(std::getenv("QV_MEMORY_BUDGET"));
  return budget > 0 ? budget : QV_DEFAULT_BUDGET;
}

extern "C" int streamDatasetSlabs(hid_t file, const char* datasetName, int rank,
                                  const hsize_t* start, const hsize_t* count, size_t budget,
                                  QV_SlabSink sink, void* context) {
  if (datasetName == nullptr || sink == nullptr || rank < 0 || rank > QV_MAX_RANK) return 0;
  qv::SlabSource source;
  if (!qv::openSlabSource(file, datasetName, &source)) return 0;
  hsize_t whole[QV_MAX_RANK] = {};
  if (start == nullptr || count == nullptr) {
    if (rank != source.rank) return 0;
    start = whole;
    count = source.dims;
  }
  std::size_t regionBytes = 0;
  if (!qv::slabFits(source, datasetName, rank, start, count, &regionBytes)) return 0;
  if (budget == 0) budget = streamBudget();
  const std::size_t batchBytes = budget / kBatchShare > 0 ? budget / kBatchShare : 1;
  std::size_t slabBytes = budget / kSlabShare;
  if (slabBytes < source.elementSize) slabBytes = source.elementSize;
  SlabWalk walk(source, start, count, slabBytes);

  // Two buffers, made when first needed and reused.
  std::unique_ptr<unsigned char[]> buffers[2];
  std::size_t sizes[2] = {0, 0};
  Writer writer(sink, context);
  hsize_t slabStart[QV_MAX_RANK] = {};
  hsize_t slabCount[QV_MAX_RANK] = {};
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
    writer.write(buffers[slot].get(), bytes);
    slot ^= 1;
  }
  return writer.wait() ? 1 : 0;
}
