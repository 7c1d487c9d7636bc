/* Internal: inflating one stored chunk (a zlib stream) that is larger than
   the memory a stream may hold, straight from the file in pieces, and
   passing a stretch of its bytes on piece by piece. Plain reads of the
   file's descriptor and the codec; no HDF5 call. */
#ifndef QV_READ_CHUNK_INFLATE_H
#define QV_READ_CHUNK_INFLATE_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "access/side_thread.h"
#include "read/read.h"

namespace qv {

/* The part of a chunk that is wanted: the box of count[d] elements from
   start[d] along each of its rank dimensions, inside the chunk's extents,
   in row-major order. */
struct ChunkBox {
  int rank = 0;
  std::size_t elementSize = 0;
  hsize_t chunk[QV_MAX_RANK] = {};
  hsize_t start[QV_MAX_RANK] = {};
  hsize_t count[QV_MAX_RANK] = {};
};

/* Where a streamed chunk's bytes go: two buffers of the same size, one
   filled while a side thread hands the other to the sink. Only the bytes
   of each chunk's box are handed on, in their order, the pieces of one
   buffer gathered to its start. */
class ChunkOutput {
 public:
  ChunkOutput(std::size_t bufferBytes, QV_SlabSink sink, void* context)
      : bytes_(bufferBytes), sink_(sink), context_(context) {}
  /* Makes the buffers; false when memory runs out. */
  bool make();
  /* Starts a chunk of which box is wanted. */
  void startChunk(const ChunkBox& box);
  /* Drops what is not yet handed on and starts the chunk again from its
     first byte, not handing on again what was. */
  void restartChunk();
  unsigned char* room() { return buffers_[slot_].get() + fill_; }
  std::size_t roomBytes() const { return bytes_ - fill_; }
  std::size_t bufferBytes() const { return bytes_; }
  bool empty() const { return fill_ == 0; }
  void advance(std::size_t bytes) { fill_ += bytes; }
  /* Hands the wanted part of the buffer on and moves to the other one
     (once the sink has taken what it held); false when a sink failed. */
  bool flush();
  /* Waits for the sink; false when it failed. */
  bool finish() {
    if (!writer_.wait()) sinkFailed_ = true;
    return !sinkFailed_;
  }
  bool sinkFailed() const { return sinkFailed_; }

 private:
  std::size_t bytes_;
  QV_SlabSink sink_;
  void* context_;
  std::unique_ptr<unsigned char[]> buffers_[2];
  int slot_ = 0;
  std::size_t fill_ = 0;
  // The box's runs: stretches of runBytes_ one for each index of its
  // dimensions before runFrom_, the later ones whole in the chunk.
  std::size_t runOffset(std::uint64_t run) const;
  ChunkBox box_;
  int runFrom_ = 0;
  std::size_t runBytes_ = 0;
  std::uint64_t runs_ = 0;
  std::uint64_t nextRun_ = 0;  // the first run not wholly handed on
  std::size_t strides_[QV_MAX_RANK] = {};
  std::size_t at_ = 0;    // the chunk's byte the buffer starts with
  std::size_t skip_ = 0;  // bytes before it were handed on before a restart
  bool sinkFailed_ = false;
  SideThread writer_;
};

/* A stored chunk: stored bytes at offset of the file open as descriptor,
   which inflate to chunkBytes. */
struct StoredStream {
  int descriptor = -1;
  long long offset = 0;
  std::size_t stored = 0;
  std::size_t chunkBytes = 0;
};

/* Inflates the chunk into out, reading its stored bytes windowBytes at a
   time: its independent segments on the worker threads where they check
   out, the whole stream on one thread otherwise. Damaged when the chunk
   cannot be read or does not inflate to exactly its size with its checksum
   holding (bytes handed on before then are all the chunk's own). */
enum class StreamedChunk { Done, Damaged, SinkFailed, NoMemory };
StreamedChunk inflateStoredStream(const StoredStream& stream, std::size_t windowBytes,
                                  ChunkOutput* out);

}  // namespace qv

#endif
