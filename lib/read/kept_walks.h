/* Internal: the walks of whole chunk indexes kept between reads, so that
   one walk of a dataset's index serves every later read of it while its
   file stays open. A walk is kept under the file's HDF5 identifier (which
   HDF5 never gives again to another file), the dataset's object header
   address and its extents; it is dropped at the next call here once that
   identifier is closed, or to make room: at most kKeptChunksMost chunks
   are kept in all (24 bytes each: 48 MiB), the walk kept longest ago
   dropped first, and a walk of more chunks is never kept. Only the thread
   that calls HDF5 calls these. */
#ifndef QV_READ_KEPT_WALKS_H
#define QV_READ_KEPT_WALKS_H

#include <hdf5.h>

#include <cstddef>
#include <memory>

#include "read/chunk_walk.h"

namespace qv {

constexpr std::size_t kKeptChunksMost = std::size_t{1} << 21;

/* What names a dataset's walk: its file, its object header and extents. */
struct WalkKey {
  hid_t file = H5I_INVALID_HID;
  haddr_t header = HADDR_UNDEF;
  int rank = 0;
  hsize_t dims[kMostIndexedRank] = {};
};

/* The key of dataset's walk; false when its walk is not to be kept (its
   file is open for writing or being written by another process, or HDF5
   cannot tell). */
bool walkKeyOf(hid_t dataset, int rank, const hsize_t* dims, WalkKey* key);

/* The walk kept for key, or null; *seen tells whether a part of the
   dataset was walked before without keeping it. */
std::shared_ptr<const WalkedChunks> keptWalk(const WalkKey& key, bool* seen);

/* Keeps walk for key (when it is small enough), or with walk null notes
   that the dataset was walked in part. */
void keepWalk(const WalkKey& key, std::shared_ptr<const WalkedChunks> walk);

/* How many chunks are kept in all, once the walks of closed files are
   dropped (for tests). */
std::size_t keptChunkCount();

}  // namespace qv

#endif
