// Internal: the creation property lists of the objects the writer makes.
#ifndef QV_WRITE_CREATION_LISTS_H
#define QV_WRITE_CREATION_LISTS_H

#include <hdf5.h>

#include "access/handle.h"

namespace qv {

// A new creation property list of propertyClass (H5P_DATASET_CREATE,
// H5P_GROUP_CREATE or H5P_DATATYPE_CREATE) whose object records no access,
// modification, change or birth times, so that the same content gives the
// same bytes on every run. An empty guard on failure.
Handle untimedCreationList(hid_t propertyClass);

// Creates the group name below location with such a list. The new group's
// handle, owned by the caller, or negative.
hid_t createUntimedGroup(hid_t location, const char* name);

}  // namespace qv

#endif
