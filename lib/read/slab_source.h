/* Internal: a dataset opened for reading slabs of its values, shared by the
   single slab read and the stream of slabs. */
#ifndef QV_READ_SLAB_SOURCE_H
#define QV_READ_SLAB_SOURCE_H

#include <hdf5.h>

#include <cstddef>

#include "access/handle.h"
#include "read/read.h"

namespace qv {

struct SlabSource {
  Handle dataset;
  Handle space;       // the dataset's own; its selection changes with each read
  Handle nativeType;  // what the values are read as
  int rank = 0;
  hsize_t dims[QV_MAX_SLAB_RANK] = {};
  hsize_t chunk[QV_MAX_SLAB_RANK] = {};  // all zero when not chunked
  std::size_t elementSize = 0;      // of the native type
};

/* Opens the dataset called name in file for slabs: the files its values
   come from checked as the fetch checks them, fixed-size values only, rank
   at most QV_MAX_SLAB_RANK. False, with verbose saying why, when it cannot. */
bool openSlabSource(hid_t file, const char* name, SlabSource* source);

/* Whether the slab lies inside the extents, of the source's rank, with no
   count zero (verbose says which not); sets *bytes to its size. */
bool slabFits(const SlabSource& source, const char* name, int rank, const hsize_t* start,
              const hsize_t* count, std::size_t* bytes);

/* Reads the slab, which fits, into buffer (bytes long, exactly the slab):
   the chunk reader's way where it takes the dataset, with stored chunks
   read in batches of batchBytes, else HDF5's hyperslab read. */
bool readSourceSlab(const SlabSource& source, const hsize_t* start, const hsize_t* count,
                    void* buffer, std::size_t bytes, std::size_t batchBytes);

}  // namespace qv

#endif
