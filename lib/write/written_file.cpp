// Closing a file the caller has written so that the closing cannot fail:
// HDF5 keeps a file whose closing failed, and crashes closing it again at
// the process's end, which a program can skip but a library's caller (an
// interpreter) cannot.
#include <unistd.h>

#include <cerrno>

#include "access/messages.h"
#include "write/write.h"
#include "write/write_failure.h"

namespace {

// Brings everything of file to its descriptor: HDF5's caches flushed, and
// the file as long as HDF5 has allotted (what its closing would do). The
// errno of a failure, or 0.
int finishFile(hid_t file) {
  if (H5Fflush(file, H5F_SCOPE_GLOBAL) < 0) {
    qv::noteWriteFailure();
    return errno != 0 ? errno : EIO;
  }
  hsize_t size = 0;
  void* handle = nullptr;
  if (H5Fget_filesize(file, &size) < 0 || H5Fget_vfd_handle(file, H5P_DEFAULT, &handle) < 0 ||
      handle == nullptr) {
    return EIO;
  }
  if (ftruncate(*static_cast<int*>(handle), static_cast<off_t>(size)) != 0) return errno;
  return 0;
}

}  // namespace

extern "C" {

int closeWrittenFile(hid_t file, int abandon) {
  qv::forgetWriteFailure();
  errno = 0;
  const int reason = abandon ? 0 : finishFile(file);
  // Complete or not, the file's descriptor is pointed elsewhere now, so
  // that what the closing still writes cannot fail.
  qv::abandonWrites(file);
  H5Fclose(file);
  if (!abandon && reason == 0) return 0;
  qv::verboseMessage("Failed to write the file\n");
  errno = reason;
  return -1;
}

}  // extern "C"
