/* Internal: naming the filter that keeps a dataset from being read. */
#ifndef QV_READ_UNDECODABLE_FILTER_H
#define QV_READ_UNDECODABLE_FILTER_H

#include <hdf5.h>

namespace qv {

/* The id of the first filter of dataset's pipeline that neither the codec
   nor HDF5 (with the plugins it finds) undoes; 0 when there is none. */
int firstUndecodableFilter(hid_t dataset);

/* When dataset (called name) has such a filter, says so while verbose is
   1, as reportUndecodableFilter words it. */
void explainUndecodable(hid_t dataset, const char* name);

}  // namespace qv

#endif
