/* Internal: the geometry of a chunked dataset read into one buffer, whole
   or a slab of it: which chunks touch the slab, where each lies and which
   of its bytes land where. Plain arithmetic on bytes, safe on any thread. */
#ifndef QV_READ_CHUNK_GRID_H
#define QV_READ_CHUNK_GRID_H

#include <hdf5.h>

#include <cstddef>

#include "read/read.h"

namespace qv {

class ChunkGrid {
 public:
  /* Sets up a grid of chunk-shaped chunks over a dataset of rank
     dimensions (1 to QV_MAX_SLAB_RANK) and extents dims, elements of
     elementSize bytes, for a buffer that holds the slab of count elements
     from start along each dimension (both NULL: the whole dataset).
     Returns false when an extent or a count is zero, the slab reaches past
     the extents, or a size overflows. */
  bool init(int rank, const hsize_t* dims, const hsize_t* chunk, std::size_t elementSize,
            const hsize_t* start = nullptr, const hsize_t* count = nullptr);

  int rank() const { return rank_; }
  std::size_t count() const { return count_; }            // chunks that touch the slab
  std::size_t chunkBytes() const { return chunkBytes_; }  // bytes of one whole chunk
  std::size_t elementSize() const { return elementSize_; }
  std::size_t slabBytes() const { return slabBytes_; }    // bytes of the buffer

  /* The first element of chunk number index among those that touch the
     slab (row-major over them). */
  void offsetOf(std::size_t index, hsize_t* offset) const;

  /* The number of the chunk whose first element is at offset among those
     that touch the slab, or count() when it touches none. */
  std::size_t indexOf(const hsize_t* offset) const;

  /* Whether the chunk at offset lies inside the slab and is whole along
     every dimension but the first, so that it is one unbroken run of the
     slab's buffer, starting at runStart(offset). */
  bool isRun(const hsize_t* offset) const;
  std::size_t runStart(const hsize_t* offset) const;

  /* Copies the part of the decoded chunk at offset that lies inside the
     slab to its place in out, the slab's buffer. */
  void place(const unsigned char* chunk, const hsize_t* offset, unsigned char* out) const;

  /* Fills that part of out with value, one element, repeated. */
  void fill(const unsigned char* value, const hsize_t* offset, unsigned char* out) const;

 private:
  // Calls row(chunk byte, out byte, bytes) for each row of the part of the
  // chunk at offset that lies inside the slab.
  template <typename Row>
  void forEachRow(const hsize_t* offset, Row row) const;

  int rank_ = 0;
  hsize_t chunk_[QV_MAX_SLAB_RANK] = {};
  hsize_t start_[QV_MAX_SLAB_RANK] = {};       // the slab's first element
  hsize_t end_[QV_MAX_SLAB_RANK] = {};         // one past its last
  hsize_t firstChunk_[QV_MAX_SLAB_RANK] = {};  // grid index of the first chunk touching it
  hsize_t across_[QV_MAX_SLAB_RANK] = {};      // chunks touching it along each dimension
  std::size_t outStride_[QV_MAX_SLAB_RANK] = {};    // bytes between neighbours in out
  std::size_t chunkStride_[QV_MAX_SLAB_RANK] = {};  // and in a chunk
  std::size_t elementSize_ = 0;
  std::size_t chunkBytes_ = 0;
  std::size_t slabBytes_ = 0;
  std::size_t count_ = 0;
};

}  // namespace qv

#endif
