/* Internal: the stored chunks of a chunked dataset from one walk of its
   chunk index, in time that grows with their number alone: HDF5's own walk
   where the release has one, otherwise the index read from the file's bytes
   (access/chunk_index.h). Either is checked once against HDF5's lookup of
   single chunks (a search of the index, not a walk of it) before it is
   trusted. A walk of the whole index is kept for later reads of the same
   dataset while its file stays open (read/kept_walks.h). */
#ifndef QV_READ_CHUNK_WALK_H
#define QV_READ_CHUNK_WALK_H

#include <hdf5.h>

#include <cstdint>
#include <vector>

#include "access/chunk_index.h"

namespace qv {

/* One stored chunk in 24 bytes: its row-major place in the grid of chunks
   over the present extents (which gives its offset), its address, stored
   size and filter mask. */
struct WalkedChunk {
  uint64_t position = 0;
  haddr_t address = HADDR_UNDEF;
  uint32_t bytes = 0;
  uint32_t filterMask = 0;
};

/* The stored chunks found, in the order of their places, with the grid
   that turns a place into the chunk's first element. */
struct WalkedChunks {
  int rank = 0;
  hsize_t chunk[kMostIndexedRank] = {};   // chunk extents
  hsize_t across[kMostIndexedRank] = {};  // chunks along each dimension
  std::vector<WalkedChunk> list;

  /* The place of the chunk whose first element is offset. */
  uint64_t positionOf(const hsize_t* offset) const;
  /* The first element of the chunk at position. */
  void offsetOf(uint64_t position, hsize_t* offset) const;
};

/* How the chunks are found: the best way this HDF5 allows, or the file's
   index read here whatever the release (for checking that reader), never
   kept. */
enum class ChunkWalkWay { Best, FileIndex };

/* Fills chunks with the stored chunks of dataset whose first elements lie
   in the box from first to last (element coordinates, both included; both
   null: every chunk), each once, their addresses counted from the
   superblock's base (as FileReadPlace takes them) on every release. The
   walk's first, middle and last chunk are checked against HDF5's own
   lookup of each (its stored size, filter mask and stored bytes, which
   must be the bytes at the walk's address where the file is read through
   one descriptor); with none, HDF5 must hold none for the box's first
   chunk. Where the file is open read only, the second read of a dataset
   (or the first, where HDF5's own walk visits the whole index anyway)
   walks and checks the whole index once and keeps it: later reads take
   their chunks from what was kept. Returns false when the dataset is not
   chunked, has a rank of more than kMostIndexedRank, cannot be walked that
   way, or the check fails: then the caller asks HDF5 chunk by chunk. May
   throw std::bad_alloc. */
bool walkStoredChunks(hid_t dataset, const hsize_t* first, const hsize_t* last,
                      WalkedChunks* chunks, ChunkWalkWay way = ChunkWalkWay::Best);

}  // namespace qv

#endif
