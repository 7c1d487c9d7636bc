/* Internal: the geometry of a chunked dataset read whole into one buffer:
   where each chunk lies and which of its bytes land where. Plain arithmetic
   on bytes, safe on any thread. */
#ifndef QV_READ_CHUNK_GRID_H
#define QV_READ_CHUNK_GRID_H

#include <hdf5.h>

#include <cstddef>

#include "nodes/nodes.h"

namespace qv {

class ChunkGrid {
 public:
  /* Sets up a grid of chunk-shaped chunks over a dataset of rank
     dimensions (1 to QV_MAX_RANK) and extents dims, elements of
     elementSize bytes. Returns false when an extent is zero or a size
     overflows. */
  bool init(int rank, const hsize_t* dims, const hsize_t* chunk, std::size_t elementSize);

  std::size_t count() const { return count_; }            // chunks in the grid
  std::size_t chunkBytes() const { return chunkBytes_; }  // bytes of one whole chunk
  std::size_t elementSize() const { return elementSize_; }

  /* The first element of chunk number index (row-major over the grid). */
  void offsetOf(std::size_t index, hsize_t* offset) const;

  /* Whether the chunk at offset lies inside the extents and is whole along
     every dimension but the first, so that it is one unbroken run of the
     dataset's buffer, starting at runStart(offset). */
  bool isRun(const hsize_t* offset) const;
  std::size_t runStart(const hsize_t* offset) const;

  /* Copies the part of the decoded chunk at offset that lies inside the
     extents to its place in out, the dataset's buffer. */
  void place(const unsigned char* chunk, const hsize_t* offset, unsigned char* out) const;

  /* Fills that part of out with value, one element, repeated. */
  void fill(const unsigned char* value, const hsize_t* offset, unsigned char* out) const;

 private:
  // Calls row(chunk byte, out byte, bytes) for each row of the part of the
  // chunk at offset that lies inside the extents.
  template <typename Row>
  void forEachRow(const hsize_t* offset, Row row) const;

  int rank_ = 0;
  hsize_t dims_[QV_MAX_RANK] = {};
  hsize_t chunk_[QV_MAX_RANK] = {};
  hsize_t across_[QV_MAX_RANK] = {};      // chunks along each dimension
  std::size_t outStride_[QV_MAX_RANK] = {};    // bytes between neighbours in out
  std::size_t chunkStride_[QV_MAX_RANK] = {};  // and in a chunk
  std::size_t elementSize_ = 0;
  std::size_t chunkBytes_ = 0;
  std::size_t count_ = 0;
};

}  // namespace qv

#endif
