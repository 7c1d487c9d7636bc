/* Internal: reading a slab of a contiguous dataset straight from its file,
   with plain reads on the worker threads, for the datasets whose stored
   values are their native values byte for byte. */
#ifndef QV_READ_CONTIGUOUS_READ_H
#define QV_READ_CONTIGUOUS_READ_H

#include <cstddef>

#include "read/slab_source.h"

namespace qv {

/* Reads the slab of count[d] elements from start[d] along each dimension
   (inside the extents) of source into buffer (bytes long, exactly the slab)
   by pread from the file at the dataset's address, each worker thread a
   range of the buffer. It does so only where the dataset's values lie in
   the file itself as one block (contiguous layout, no external files),
   written (an unallocated dataset reads as HDF5 gives its fill value), in
   the native type byte for byte, in a file open read-only through one
   descriptor. Returns true when buffer then holds what H5Dread gives;
   false (buffer's contents then undefined) when it does not read it this
   way or a read fails, and the caller reads it through HDF5. Calls HDF5 on
   the calling thread only; HDF5's error printing is off while it looks. */
bool readContiguousSlab(const SlabSource& source, const hsize_t* start, const hsize_t* count,
                        void* buffer, std::size_t bytes);

}  // namespace qv

#endif
