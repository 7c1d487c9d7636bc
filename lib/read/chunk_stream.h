/* Internal: streaming a dataset whose chunks are each larger than a slab
   of the stream: each chunk's stored bytes are read from the file in
   windows and inflated piece by piece into the slab buffers, so that no
   chunk is ever held whole. */
#ifndef QV_READ_CHUNK_STREAM_H
#define QV_READ_CHUNK_STREAM_H

#include <hdf5.h>

#include <cstddef>

#include "read/read.h"
#include "read/slab_source.h"

namespace qv {

/* Streams the slab (start, count: inside the extents) of source to sink as
   streamDatasetSlabs does, in pieces of at most slabBytes with stored bytes
   read windowBytes at a time, where the dataset's chunks are larger than
   slabBytes, deflate is its only filter, its values are stored as they are
   read, every chunk the slab touches was written, and the file is read
   through one descriptor. A slab (of any shape) that lies in one chunk or
   passes from chunk to chunk along one dimension only, with one index along
   every dimension before it, is handed on as its chunks are inflated; any
   other is gathered in regions of slabBytes in its order, each from the
   chunks it meets, each chunk inflated once for each region. NotStreamed,
   with nothing handed on, for any other dataset; Failed when a read or the
   sink fails (the bytes handed on before then are the dataset's own). */
enum class ChunkStream { Streamed, NotStreamed, Failed };
ChunkStream streamLargeChunks(const SlabSource& source, const char* name, const hsize_t* start,
                              const hsize_t* count, std::size_t slabBytes,
                              std::size_t windowBytes, QV_SlabSink sink, void* context);

/* The same into buffer (bytes long, exactly the slab), in pieces of a
   quarter of a stream's budget (streamBudget()), with stored bytes read
   windowBytes at a time; a slab of any other shape gets each chunk it
   meets inflated once, its part put in place in the buffer. */
ChunkStream readLargeChunks(const SlabSource& source, const hsize_t* start,
                            const hsize_t* count, void* buffer, std::size_t bytes,
                            std::size_t windowBytes);

}  // namespace qv

#endif
