/* Internal: a dataset's HDF5 filters as zarr (format 2) filters. */
#ifndef QV_READ_ZARR_CODECS_H
#define QV_READ_ZARR_CODECS_H

#include <hdf5.h>

#include <cstddef>
#include <string>

namespace qv {

/* Sets *filters to the JSON list of zarr filters of dcpl's pipeline, in the
   order HDF5 applied them (zarr undoes them from the last), for chunks of
   chunkBytes bytes of elements of elementSize bytes: numcodecs' own codecs
   where it has one, those of the qvcore Python package otherwise. False,
   with *reason naming the filter, for a filter neither has, one qvcore
   cannot decode, or a list that cannot be read. */
bool describeZarrFilters(hid_t dcpl, std::size_t elementSize, std::size_t chunkBytes,
                         std::string* filters, std::string* reason);

}  // namespace qv

#endif
