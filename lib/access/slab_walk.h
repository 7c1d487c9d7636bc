/* Internal: how a stream cuts a region of a dataset into slabs, each one
   stretch of the region's row-major bytes. Plain arithmetic, no HDF5 call. */
#ifndef QV_ACCESS_SLAB_WALK_H
#define QV_ACCESS_SLAB_WALK_H

#include <hdf5.h>

#include <algorithm>
#include <cstddef>

namespace qv {

// The most dimensions a walk takes: as many as HDF5 gives a dataset.
constexpr int kSlabWalkRank = H5S_MAX_RANK;

// A stream of slabs holds two slab buffers, each this share of its memory
// budget (a writer also this much room for one slab's deflated blocks).
constexpr std::size_t kSlabShare = 4;

// The slabs of a region of a dataset, in row-major order, each at most
// slabBytes: the dimensions before the split one index at a time, a run
// along the split, the dimensions after it whole; runs end on the borders
// of chunks (chunk NULL or all zero: not chunked) where they can.
class SlabWalk {
 public:
  SlabWalk(int rank, std::size_t elementSize, const hsize_t* chunk, const hsize_t* start,
           const hsize_t* count, std::size_t slabBytes)
      : rank_(rank) {
    for (int d = 0; d < rank_; ++d) {
      start_[d] = start[d];
      end_[d] = start[d] + count[d];
      at_[d] = start[d];
    }
    if (rank_ == 0) return;
    // A chunk larger than a slab would be decoded again for every slab that
    // touches it: the slabs are then rows of chunks, one chunk high.
    std::size_t chunkBytes = elementSize;
    std::size_t chunkRowBytes = elementSize;
    const bool chunked = chunk != nullptr && chunk[0] != 0;
    for (int d = 0; d < rank_ && chunked; ++d) {
      chunkBytes *= chunk[d];
      chunkRowBytes *= d == 0 ? std::min<hsize_t>(chunk[0], count[0]) : count[d];
    }
    if (chunked && chunkBytes > slabBytes) slabBytes = chunkRowBytes;
    // The first dimension whose one step, with everything after it whole,
    // fits in a slab.
    std::size_t stepBytes = elementSize;
    split_ = rank_ - 1;
    for (int d = rank_ - 1; d > 0; --d) {
      if (stepBytes * count[d] > slabBytes) break;
      stepBytes *= count[d];
      split_ = d - 1;
    }
    step_ = slabBytes / stepBytes > 0 ? slabBytes / stepBytes : 1;
    chunk_ = chunk != nullptr ? chunk[split_] : 0;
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
  hsize_t start_[kSlabWalkRank] = {};
  hsize_t end_[kSlabWalkRank] = {};
  hsize_t at_[kSlabWalkRank] = {};
  bool done_ = false;
};

}  // namespace qv

#endif
