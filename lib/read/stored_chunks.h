/* Internal: reading a chunked dataset whole by decoding its stored chunks
   on the codec's worker threads, for the datasets whose chunks hold their
   values byte for byte once their filters are undone. */
#ifndef QV_READ_STORED_CHUNKS_H
#define QV_READ_STORED_CHUNKS_H

#include <hdf5.h>

#include <cstddef>

namespace qv {

/* Reads all of dataset as memoryType into buffer (bytes long, all zero) by
   reading its stored chunks on the calling thread and decoding them on the
   worker threads, straight into place. It does so where the dataset is
   chunked, memoryType is its stored type byte for byte, and its filters are
   ones the codec undoes (deflate, shuffle, fletcher32, szip, LZF, Blosc,
   LZ4, bitshuffle, Zstandard, bzip2) in an order it can undo. Returns true when buffer then holds exactly what
   H5Dread would give; false, with buffer all zero again, when the dataset
   is not one of those or a chunk cannot be read or decoded, and the caller
   reads it with H5Dread. HDF5's error printing is off while it works.
   The chunks are read in batches of at most batchBytes stored bytes (a
   larger chunk makes a batch of its own); two batches are in memory at
   once, one being read while the other is decoded. */
constexpr std::size_t kChunkBatchBytes = std::size_t{32} << 20;
bool readStoredChunks(hid_t dataset, hid_t memoryType, void* buffer, std::size_t bytes,
                      std::size_t batchBytes = kChunkBatchBytes);

}  // namespace qv

#endif
