#include "support/hdf5_objects.h"

namespace qvtest {

ssize_t openFileObjects() { return H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL); }

namespace {

// HDF5 1.10 will not count the identifiers of its own kinds (H5Inmembers
// refuses them), so they are counted one by one: the identifiers of a kind
// are numbered upwards from the kind's base, and a fresh one (probe) shows
// how far the numbering has gone. Every earlier identifier still valid is
// still open.
long liveBelow(hid_t probe) {
  if (probe < 0) return 0;
  const int serialBits = static_cast<int>(sizeof(hid_t) * 8) - 8;
  const hid_t base = probe & ~((static_cast<hid_t>(1) << serialBits) - 1);
  long live = 0;
  for (hid_t id = base; id < probe; ++id) {
    if (H5Iis_valid(id) > 0) ++live;
  }
  return live;
}

template <typename Close>
long liveOfKind(hid_t probe, Close close) {
  long live = liveBelow(probe);
  if (probe >= 0) close(probe);
  return live;
}

}  // namespace

long openIdentifiers() {
  // Files, groups, datasets and attributes are counted by openFileObjects.
  return liveOfKind(H5Tcopy(H5T_NATIVE_INT), H5Tclose) +
         liveOfKind(H5Screate(H5S_SCALAR), H5Sclose) +
         liveOfKind(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
}

bool OpenObjects::same() const {
  return openFileObjects() == fileObjects && openIdentifiers() == identifiers;
}

}  // namespace qvtest
