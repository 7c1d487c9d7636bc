// Internal: the chunk layout of a compressed dataset, and the writer that
// deflates its chunks on the worker threads and stores them as they are,
// whole or as the values stream in.
#ifndef QV_WRITE_CHUNKS_H
#define QV_WRITE_CHUNKS_H

#include <hdf5.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "access/side_thread.h"
#include "codec/codec.h"

namespace qv {

class SpilledChunk;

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

// The level (1 to 9) at which a DeflatedChunkWriter can store the values
// of dataset laid out as type: the dataset is in the chunks chunkExtents
// gives for it, deflate its only filter, and its type is type byte for
// byte. 0 otherwise.
int ownDeflateLevel(hid_t dataset, hid_t type);

// Stores a dataset's values, chunked as chunkExtents gave chunk, as they
// come in row-major order: each chunk (a stretch of the values; the last of
// a row of chunks ends past the extent with zero bytes, as HDF5 would keep
// it) deflated at level on the worker threads as its bytes arrive, and
// handed to HDF5 with one direct chunk write. Holds one block of carried
// input and the deflated chunk being made, up to a share of budget (0:
// streamBudget()): past that, where the file allows, the deflated bytes go
// on to a SpilledChunk as they are made (written on a thread of their own
// while the next are deflated), so that memory stays within the budget
// whatever the chunk's size. The file's bytes are the same either way.
class DeflatedChunkWriter {
 public:
  DeflatedChunkWriter(hid_t dataset, std::size_t elementSize, int ndims, const hsize_t* extents,
                      const hsize_t* chunk, int level, std::size_t budget);
  ~DeflatedChunkWriter();
  // False when chunk is not of the rule's shape (nothing can be added).
  bool ready() const { return ready_; }
  // The next size bytes of values. False when they pass the dataset's end
  // or a chunk cannot be compressed or stored (a failed store is noted as
  // noteWriteFailure notes it).
  bool add(const unsigned char* bytes, std::size_t size);
  // Whether every chunk has been stored.
  bool complete() const { return ready_ && !failed_ && outer_ == runs_.outer; }

 private:
  struct Runs {
    int split = 0;               // the first dimension with a chunk extent above 1
    std::uint64_t outer = 1;     // chunks' positions in the dimensions before it
    std::uint64_t rows = 0;      // extent of the split dimension
    std::uint64_t perChunk = 1;  // its chunk extent
    std::size_t rowBytes = 0;    // bytes of one index of it, later dimensions whole
  };
  bool beginChunk();
  bool handOnPastBudget();
  // Waits for the spilled bytes being written; false (the failure noted)
  // when a write of them failed.
  bool spillingWritten();
  bool storeChunk();

  hid_t dataset_;
  std::size_t heldBytes_;  // the most deflated bytes held in memory
  std::unique_ptr<SpilledChunk> spilled_;
  hsize_t extents_[H5S_MAX_RANK] = {};
  Runs runs_;
  codec::DeflateStream stream_;
  std::uint64_t outer_ = 0;  // the chunk being made: its position before the split
  std::uint64_t first_ = 0;  // and its first row
  std::size_t left_ = 0;     // bytes of values it still takes
  std::size_t padding_ = 0;  // zero bytes after them
  bool ready_ = false;
  bool failed_ = false;
  codec::DeflatedBytes handedOn_;  // the bytes being written to spilled_
  SideThread spilling_;            // (last: it ends before they go)
};

// Writes values (laid out in memory as type, the dataset's own type) into
// dataset, chunked as chunkExtents gave chunk, with a DeflatedChunkWriter
// of streamBudget().
// False when a chunk cannot be compressed or stored.
bool writeDeflatedChunks(hid_t dataset, std::size_t elementSize, int ndims,
                         const hsize_t* extents, const hsize_t* chunk, const void* values,
                         int level);

// Reads bytes of a field's values (row-major) from the byte offset at of
// its values into data; false when they cannot be read. Called from the
// worker threads, several at once, never calling HDF5.
using ChunkSource = std::function<bool(void* data, std::size_t bytes, std::uint64_t at)>;

// Writes all values of the open dataset (created without them, chunked,
// with deflate as its last filter and shuffle before it or not, its type
// type byte for byte) from read, laid out as type: groups of
// chunks at once, within a quarter of budget (0: streamBudget()) or one
// chunk for each worker thread, or one chunk when a chunk is larger; each
// chunk's values gathered from read, shuffled and deflated
// (deflateParallel) on the worker threads and stored with one direct
// chunk write, or stored as they are, deflate marked as skipped, where
// their deflated form passes the 4 GiB HDF5 stores of one chunk. The file's bytes do not depend on the
// thread count. NotWritten, with nothing written, for a dataset of any
// other layout; ReadFailed when read failed, Failed when memory ran out
// or a chunk could not be stored (noted as noteWriteFailure notes it).
enum class ChosenChunks { Written, NotWritten, ReadFailed, Failed };
ChosenChunks writeChosenChunks(hid_t dataset, hid_t type, std::size_t budget,
                               const ChunkSource& read);

}  // namespace qv

#endif
