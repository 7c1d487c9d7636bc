/* Internal: a dataset's HDF5 filter list as the codec's pipeline steps. */
#ifndef QV_READ_FILTER_PLAN_H
#define QV_READ_FILTER_PLAN_H

#include <hdf5.h>

#include <cstddef>
#include <vector>

#include "codec/filter_pipeline.h"

namespace qv {

/* The steps of the filters of dcpl (a dataset creation list), in the
   order HDF5 applied them, for elements of elementSize bytes. False when
   the list cannot be read, holds a filter the codec does not decode (nbit,
   scale-offset, any other), or is one the codec cannot undo. */
bool planFilters(hid_t dcpl, std::size_t elementSize, std::vector<codec::FilterStep>* steps);

/* One filter of a dataset creation list as HDF5 recorded it: its id (-1
   when it cannot be read) and at most 16 of its values. */
struct StoredFilter {
  H5Z_filter_t id = -1;
  unsigned values[16] = {};
  std::size_t valueCount = 0;
};
StoredFilter storedFilterAt(hid_t dcpl, int at);

/* The step of the filter id with the values HDF5 recorded for it, for
   elements of elementSize bytes; false when the codec does not decode it. */
bool filterStepOf(H5Z_filter_t id, const unsigned* values, std::size_t count,
                  std::size_t elementSize, codec::FilterStep* step);

}  // namespace qv

#endif
