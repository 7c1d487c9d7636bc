// Internal: why the writer's last write failed, kept from the moment HDF5
// reported it (its error stack is cleared by the next call) until the
// writer returns.
#ifndef QV_WRITE_WRITE_FAILURE_H
#define QV_WRITE_WRITE_FAILURE_H

#include <hdf5.h>

namespace qv {

// Forgets an earlier failure: a list write starts clean.
void forgetWriteFailure();

// To be called straight after an HDF5 call that failed to bring bytes to
// the file: keeps the system's reason HDF5's file driver recorded (the first
// one since forgetWriteFailure) and sets errno to it.
void noteWriteFailure();

// Keeps reason (an errno value) as the failure's, where none was kept
// before, and sets errno to the reason kept: for a system call of the
// writer's own that failed.
void noteSystemFailure(int reason);

// The reason kept, or 0 when no system call is known to have failed.
int writeFailureReason();

// Gives status back; when it is negative (a closing that failed), errno is
// first set to the system's reason HDF5's file driver recorded, if any.
herr_t statusWithReason(herr_t status);

// Points the descriptor of file elsewhere (a file in memory), so that HDF5
// can close a file whose writes fail (a full disk) instead of failing again
// up to its last close, which would leave the file open for good; what the
// file holds is given up.
void abandonWrites(hid_t file);

}  // namespace qv

#endif
