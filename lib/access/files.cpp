// Opening, creating and closing HDF5 files.
#include <cstring>

#include "access/access.h"
#include "access/messages.h"

extern "C" {

// The mode is matched whole and checked before the name, so "r+" or "a" is refused with a message
// even when the name is null, while a null name alone fails silently.
hid_t openDataFile(const char* name, const char* mode) {
  unsigned access = 0;
  if (mode != nullptr && std::strcmp(mode, "r") == 0) {
    access = H5F_ACC_RDONLY;
  } else if (mode != nullptr && (std::strcmp(mode, "w") == 0 || std::strcmp(mode, "rw") == 0 ||
                                 std::strcmp(mode, "wr") == 0)) {
    // Unlike fopen's "w", this neither creates a missing file nor empties an existing one.
    access = H5F_ACC_RDWR;
  } else {
    qv::verboseMessage("Illegal mode given when opening file, should be (r|w|rw)\n");
    return -1;
  }
  if (name == nullptr) return -1;
  return H5Fopen(name, access, H5P_DEFAULT);
}

hid_t createDataFile(const char* name) {
  if (name == nullptr) return -1;
  return H5Fcreate(name, H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
}

herr_t closeDataFile(hid_t file) { return H5Fclose(file); }

}  // extern "C"
