/* Internal: reading a chunked dataset, whole or a slab of it, by decoding
   its stored chunks on the codec's worker threads, for the datasets whose
   chunks hold their values byte for byte once their filters are undone. */
#ifndef QV_READ_STORED_CHUNKS_H
#define QV_READ_STORED_CHUNKS_H

#include <hdf5.h>

#include <cstddef>

namespace qv {

/* Reads all of dataset, or with start and count (one entry a dimension)
   the slab of count[d] elements from start[d] along each dimension, as
   memoryType into buffer (bytes long, exactly the slab), by listing the
   stored chunks that touch it on the calling thread and decoding them on
   the worker threads, straight into place. It does so where the dataset is
   chunked, memoryType is its stored type byte for byte, and its filters are
   ones the codec undoes (deflate, shuffle, fletcher32, szip, LZF, Blosc,
   LZ4, bitshuffle, Zstandard, bzip2) in an order it can undo. Returns Read
   when buffer then holds exactly what H5Dread would give a zeroed buffer;
   otherwise buffer is all zero again, and the result is Damaged when a
   chunk is proved damaged (its sum fails, or it does not decode to exactly
   its size), which fails the read, or NotRead when the dataset is not one
   of those, the slab is not inside its extents, or a chunk cannot be read
   or decoded here, and the caller reads it with H5Dread. HDF5's error
   printing is off while it works.
   Where the file is open read only and read through one descriptor, each
   worker reads the stored bytes of the chunk it decodes itself (pread at
   the place the index gives), with no more than 2 x batchBytes of stored
   bytes (or two chunks) in memory at once. Otherwise the calling thread
   reads the chunks through HDF5 in batches of at most batchBytes stored
   bytes (a larger chunk makes a batch of its own); two batches are in
   memory at once, one being read while the other is decoded. */
constexpr std::size_t kChunkBatchBytes = std::size_t{32} << 20;
enum class ChunkRead { Read, NotRead, Damaged };
ChunkRead readStoredChunks(hid_t dataset, hid_t memoryType, void* buffer, std::size_t bytes,
                           std::size_t batchBytes = kChunkBatchBytes,
                           const hsize_t* start = nullptr, const hsize_t* count = nullptr);

}  // namespace qv

#endif
