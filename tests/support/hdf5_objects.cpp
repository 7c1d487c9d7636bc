#include "support/hdf5_objects.h"

namespace qvtest {

ssize_t openFileObjects() { return H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL); }

long openIdentifiers() {
  const H5I_type_t kinds[] = {H5I_FILE,     H5I_GROUP,   H5I_DATATYPE, H5I_DATASPACE,
                              H5I_DATASET,  H5I_ATTR,    H5I_GENPROP_LST};
  long total = 0;
  for (H5I_type_t kind : kinds) {
    hsize_t members = 0;
    if (H5Inmembers(kind, &members) >= 0) total += static_cast<long>(members);
  }
  return total;
}

bool OpenObjects::same() const {
  return openFileObjects() == fileObjects && openIdentifiers() == identifiers;
}

}  // namespace qvtest
