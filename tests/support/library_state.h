// Puts qvcore's global state (the verbose flag and HDF5's automatic error
// printing) back to what a fresh process has, so tests that change it do not
// leak into each other.
#ifndef QV_TESTS_LIBRARY_STATE_H
#define QV_TESTS_LIBRARY_STATE_H

#include <hdf5.h>

#include "access/access.h"

namespace qvtest {

// verbose 0, HDF5's printing on with the handler it had when this was first
// called (HDF5's own default, as long as the first call comes before any test
// changed it), nothing saved.
inline void resetLibraryState() {
  struct Handler {
    H5E_auto2_t func = nullptr;
    void* data = nullptr;
  };
  static const Handler initial = [] {
    Handler h;
    H5Eget_auto2(H5E_DEFAULT, &h.func, &h.data);
    return h;
  }();
  H5Eset_auto2(H5E_DEFAULT, initial.func, initial.data);
  errorReportsEnabled = 1;
  savedErrorFunc = nullptr;
  savedErrorData = nullptr;
  verbose = 0;
}

// Resets the state when made and again when the scope ends.
class FreshLibraryState {
 public:
  FreshLibraryState() { resetLibraryState(); }
  ~FreshLibraryState() { resetLibraryState(); }
  FreshLibraryState(const FreshLibraryState&) = delete;
  FreshLibraryState& operator=(const FreshLibraryState&) = delete;
};

// Whether HDF5 currently has an automatic error handler installed.
inline bool hdf5PrintingOn() {
  H5E_auto2_t func = nullptr;
  void* data = nullptr;
  H5Eget_auto2(H5E_DEFAULT, &func, &data);
  return func != nullptr;
}

// An HDF5 automatic error handler that counts the errors reported to it.
class ErrorCounter {
 public:
  // Makes this counter the handler in force (and HDF5's printing on).
  void install() { H5Eset_auto2(H5E_DEFAULT, handler(), this); }
  // Whether this counter is the handler in force.
  bool inForce() const {
    H5E_auto2_t func = nullptr;
    void* data = nullptr;
    H5Eget_auto2(H5E_DEFAULT, &func, &data);
    return func == handler() && data == this;
  }
  // Makes HDF5 fail once (a query on no handle) and tells how many reports
  // reached this counter.
  int reportsOfOneError() {
    int before = reports;
    H5Tget_size(H5I_INVALID_HID);
    return reports - before;
  }
  static H5E_auto2_t handler() { return count; }

  int reports = 0;

 private:
  static herr_t count(hid_t, void* self) {
    ++static_cast<ErrorCounter*>(self)->reports;
    return 0;
  }
};

}  // namespace qvtest

#endif
