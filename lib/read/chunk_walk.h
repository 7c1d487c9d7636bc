/* Internal: the stored chunks of a chunked dataset from one walk of its
   chunk index, in time that grows with their number alone: HDF5's own walk
   where the release has one, otherwise the index read from the file's bytes
   (access/chunk_index.h). Either is checked once against HDF5's lookup of
   single chunks (a search of the index, not a walk of it) before it is
   trusted. */
#ifndef QV_READ_CHUNK_WALK_H
#define QV_READ_CHUNK_WALK_H

#include <hdf5.h>

#include <vector>

#include "access/chunk_index.h"

namespace qv {

/* How the chunks are found: the best way this HDF5 allows, or the file's
   index read here whatever the release (for checking that reader). */
enum class ChunkWalkWay { Best, FileIndex };

/* Fills chunks with the stored chunks of dataset whose first elements lie
   in the box from first to last (element coordinates, both included; both
   null: every chunk), each once, their addresses counted from the
   superblock's base (as FileReadPlace takes them) on every release. The
   walk's first, middle and last chunk are checked against HDF5's own
   lookup of each (its stored size, filter mask and stored bytes, which
   must be the bytes at the walk's address where the file is read through
   one descriptor); with none, HDF5 must hold none for the box's first
   chunk. Returns false when the dataset is not chunked, has a rank of more
   than QV_MAX_RANK, cannot be walked that way, or the check fails: then
   the caller asks HDF5 chunk by chunk. May throw std::bad_alloc. */
bool walkStoredChunks(hid_t dataset, const hsize_t* first, const hsize_t* last,
                      std::vector<IndexedChunk>* chunks, ChunkWalkWay way = ChunkWalkWay::Best);

}  // namespace qv

#endif
