#include "write/write_failure.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "access/hdf5_compat.h"

namespace qv {

namespace {
int keptReason = 0;  // HDF5 is called from one thread only
}  // namespace

void forgetWriteFailure() { keptReason = 0; }

void noteWriteFailure() {
  int recorded = systemErrorOnStack();
  if (keptReason == 0) keptReason = recorded;
  if (keptReason != 0) errno = keptReason;
}

void noteSystemFailure(int reason) {
  if (keptReason == 0) keptReason = reason;
  if (keptReason != 0) errno = keptReason;
}

int writeFailureReason() { return keptReason; }

herr_t statusWithReason(herr_t status) {
  if (status < 0) {
    int recorded = systemErrorOnStack();
    if (recorded != 0) errno = recorded;
  }
  return status;
}

void abandonWrites(hid_t file) {
  void* handle = nullptr;
  // HDF5's last closing may still write and extend the file to the length
  // it had allotted: a file in memory takes both without using the disk
  // (the length stays a hole); /dev/null, where there is none, takes the
  // writes.
  int nowhere = memfd_create("qvcore-abandoned", MFD_CLOEXEC);
  if (nowhere < 0) nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nowhere < 0) return;
  if (H5Fget_vfd_handle(file, H5P_DEFAULT, &handle) >= 0 && handle != nullptr) {
    dup2(nowhere, *static_cast<int*>(handle));
  }
  close(nowhere);
}

}  // namespace qv
