// Internal: the chunk layout of a compressed dataset, and the writer that
// deflates its chunks on the worker threads and stores them as they are.
#ifndef QV_WRITE_CHUNKS_H
#define QV_WRITE_CHUNKS_H

#include <hdf5.h>

#include <cstddef>
#include <cstdint>

namespace qv {

// The most bytes a chunk may hold, with room left for its deflated form to
// stay below the 4 GiB HDF5 can store of one chunk.
extern const std::uint64_t kChunkByteLimit;

// Chunk extents for a dataset of rank ndims (1 or more) with the extents
// and elements of elementSize bytes: the extents themselves (an extent of 0
// counted as 1) when one such chunk holds at most limit bytes; otherwise
// the fewest equal chunks that do, the slowest-varying dimensions split
// first: extent 1 in the dimensions before the one split, the full extents
// after it. False when not even one element fits.
bool chunkExtents(int ndims, const hsize_t* extents, std::size_t elementSize,
                  std::uint64_t limit, hsize_t* chunk);

// Writes values (laid out in memory as type, the dataset's own type) into
// dataset, chunked as chunkExtents gave chunk: every chunk deflated at
// level on the worker threads and stored with a direct chunk write. False
// when a chunk cannot be compressed or stored.
bool writeDeflatedChunks(hid_t dataset, std::size_t elementSize, int ndims,
                         const hsize_t* extents, const hsize_t* chunk, const void* values,
                         int level);

}  // namespace qv

#endif
