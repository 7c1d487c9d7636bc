// Where the chunks of a dataset lie in the buffer that holds it, or a slab of it.
#include "read/chunk_grid.h"

#include <algorithm>
#include <cstring>

namespace qv {

namespace {
// The first test matters where size_t is narrower than hsize_t: the cast below it would drop high
// bits unnoticed. a comes by value, so product may point at the same variable.
bool multiply(std::size_t a, hsize_t b, std::size_t* product) {
  if (b > static_cast<hsize_t>(static_cast<std::size_t>(-1))) return false;
  return !__builtin_mul_overflow(a, static_cast<std::size_t>(b), product);
}
}  // namespace

// Goes from the last dimension to the first, so that each stride is the product of what lies after
// it. After false some members are already overwritten, and the grid must not be used.
bool ChunkGrid::init(int rank, const hsize_t* dims, const hsize_t* chunk,
                     std::size_t elementSize, const hsize_t* start, const hsize_t* count) {
  if (rank < 1 || rank > QV_MAX_SLAB_RANK || elementSize == 0) return false;
  rank_ = rank;
  elementSize_ = elementSize;
  std::size_t outBytes = elementSize;
  std::size_t chunkBytes = elementSize;
  std::size_t chunks = 1;
  for (int d = rank - 1; d >= 0; --d) {
    if (dims[d] == 0 || chunk[d] == 0) return false;
    const hsize_t from = start != nullptr ? start[d] : 0;
    const hsize_t size = count != nullptr ? count[d] : dims[d];
    // from is checked first, so dims[d] - from cannot wrap, and from + size is never computed for
    // a slab that could overflow it.
    if (size == 0 || from >= dims[d] || size > dims[d] - from) return false;
    chunk_[d] = chunk[d];
    start_[d] = from;
    end_[d] = from + size;
    firstChunk_[d] = from / chunk[d];
    // With chunks of 10 and a slab of 10 from 25, end is 35, the first chunk is 2, the last 34 /
    // 10 = 3, so 2 are touched.
    across_[d] = (end_[d] - 1) / chunk[d] - firstChunk_[d] + 1;
    outStride_[d] = outBytes;
    chunkStride_[d] = chunkBytes;
    if (!multiply(outBytes, size, &outBytes) || !multiply(chunkBytes, chunk[d], &chunkBytes) ||
        !multiply(chunks, across_[d], &chunks)) {
      return false;
    }
  }
  chunkBytes_ = chunkBytes;
  slabBytes_ = outBytes;
  count_ = chunks;
  return true;
}

// The inverse of indexOf. With across_ {2, 3}, index 4 gives 4 % 3 = 1 in the last dimension, then
// 4 / 3 = 1 in the first.
void ChunkGrid::offsetOf(std::size_t index, hsize_t* offset) const {
  for (int d = rank_ - 1; d >= 0; --d) {
    offset[d] = (firstChunk_[d] + index % across_[d]) * chunk_[d];
    index /= across_[d];
  }
}

std::size_t ChunkGrid::indexOf(const hsize_t* offset) const {
  std::size_t index = 0;
  for (int d = 0; d < rank_; ++d) {
    const hsize_t place = offset[d] / chunk_[d];
    // The lower bound comes before the unsigned subtraction, which would wrap for a chunk before
    // the slab.
    if (offset[d] % chunk_[d] != 0 || place < firstChunk_[d] ||
        place - firstChunk_[d] >= across_[d]) {
      return count_;
    }
    index = index * across_[d] + static_cast<std::size_t>(place - firstChunk_[d]);
  }
  return index;
}

bool ChunkGrid::isRun(const hsize_t* offset) const {
  // A chunk that overhangs the dataset's edge fails here, as end_ never passes the extents.
  if (offset[0] < start_[0] || chunk_[0] > end_[0] - offset[0]) return false;
  for (int d = 1; d < rank_; ++d) {
    if (offset[d] != start_[d] || offset[d] + chunk_[d] != end_[d]) return false;
  }
  return true;
}

std::size_t ChunkGrid::runStart(const hsize_t* offset) const {
  std::size_t start = 0;
  for (int d = 0; d < rank_; ++d) start += (offset[d] - start_[d]) * outStride_[d];
  return start;
}

template <typename Row>
void ChunkGrid::forEachRow(const hsize_t* offset, Row row) const {
  // The part inside the slab runs from lo to lo + inside along each
  // dimension, counted from the chunk's first element.
  hsize_t lo[QV_MAX_SLAB_RANK];
  hsize_t inside[QV_MAX_SLAB_RANK];
  for (int d = 0; d < rank_; ++d) {
    // The chunk must touch the slab, or the differences wrap. For a chunk of 10 at 20 and a slab
    // from 25 to 35, from is 25, lo 5 and inside 30 - 25 = 5.
    const hsize_t from = std::max(offset[d], start_[d]);
    lo[d] = from - offset[d];
    inside[d] = std::min(offset[d] + chunk_[d], end_[d]) - from;
  }
  const int last = rank_ - 1;
  const std::size_t rowBytes = inside[last] * elementSize_;
  hsize_t at[QV_MAX_SLAB_RANK] = {};
  for (;;) {
    std::size_t from = lo[last] * chunkStride_[last];
    std::size_t to = (offset[last] + lo[last] - start_[last]) * outStride_[last];
    for (int d = 0; d < last; ++d) {
      from += (lo[d] + at[d]) * chunkStride_[d];
      to += (offset[d] + lo[d] + at[d] - start_[d]) * outStride_[d];
    }
    row(from, to, rowBytes);
    // The next row: count up the outer dimensions, last-but-one fastest.
    int d = last - 1;
    while (d >= 0 && ++at[d] == inside[d]) at[d--] = 0;
    // Every outer dimension has rolled over; with rank 1 there are none, so one row is all.
    if (d < 0) return;
  }
}

void ChunkGrid::place(const unsigned char* chunk, const hsize_t* offset,
                      unsigned char* out) const {
  forEachRow(offset, [&](std::size_t from, std::size_t to, std::size_t bytes) {
    std::memcpy(out + to, chunk + from, bytes);
  });
}

void ChunkGrid::fill(const unsigned char* value, const hsize_t* offset,
                     unsigned char* out) const {
  forEachRow(offset, [&](std::size_t, std::size_t to, std::size_t bytes) {
    // A row is a whole number of elements, so the last copy ends exactly at its end.
    for (std::size_t at = 0; at < bytes; at += elementSize_) {
      std::memcpy(out + to + at, value, elementSize_);
    }
  });
}

}  // namespace qv
