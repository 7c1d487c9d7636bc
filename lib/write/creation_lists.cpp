/*
 * Turns off HDF5's time tracking in a creation list, then makes groups with it.
 */
#include "write/creation_lists.h"

namespace qv {

Handle untimedCreationList(hid_t propertyClass) {
  Handle list = plistHandle(H5Pcreate(propertyClass));
  if (!list || H5Pset_obj_track_times(list.get(), false) < 0) return Handle();
  return list;
}

hid_t createUntimedGroup(hid_t location, const char* name) {
  Handle creation = untimedCreationList(H5P_GROUP_CREATE);
  if (!creation) return -1;
  // The guard closes the list on return; the new group stays open.
  return H5Gcreate2(location, name, H5P_DEFAULT, creation.get(), H5P_DEFAULT);
}

}  // namespace qv
