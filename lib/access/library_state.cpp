// The library's global state: the verbose flag and the switch of HDF5's
// automatic error printing.
#include "access/access.h"
#include "access/handle.h"

extern "C" {

int verbose = 0;
int errorReportsEnabled = 1;
H5E_auto2_t savedErrorFunc = nullptr;
void* savedErrorData = nullptr;

void suppressErrorReports(void) {
  // A second call would save the null handler over the real one, leaving restoreErrorReports
  // nothing to put back.
  if (errorReportsEnabled != 1) return;
  H5Eget_auto2(H5E_DEFAULT, &savedErrorFunc, &savedErrorData);
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  errorReportsEnabled = 0;
}

void restoreErrorReports(void) {
  if (errorReportsEnabled != 0) return;
  H5Eset_auto2(H5E_DEFAULT, savedErrorFunc, savedErrorData);
  errorReportsEnabled = 1;
}

void initialiseLibrary(void) {
  verbose = 0;
  suppressErrorReports();
}

// Levels 0 and 1 set verbose and keep HDF5 quiet; any other, such as 2 or -1, sets verbose to 1
// and restores HDF5's own printing.
void setDebugLevel(int level) {
  if (level == 0 || level == 1) {
    verbose = level;
    suppressErrorReports();
  } else {
    verbose = 1;
    restoreErrorReports();
  }
}

}  // extern "C"

namespace qv {

ErrorReportsOff::ErrorReportsOff() noexcept { suppressErrorReports(); }
ErrorReportsOff::~ErrorReportsOff() { restoreErrorReports(); }

bool errorReportsOn() noexcept {
  H5E_auto2_t func = nullptr;
  void* data = nullptr;
  return H5Eget_auto2(H5E_DEFAULT, &func, &data) >= 0 && func != nullptr;
}

// Reports are off while the library works (unless debugging turned them
// on), so most probes find them off already and leave them as they are:
// switching them costs more than many of the calls a probe guards.
QuietProbe::QuietProbe() noexcept {
  H5Eget_auto2(H5E_DEFAULT, &func_, &data_);
  if (func_ != nullptr) H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}
QuietProbe::~QuietProbe() {
  if (func_ != nullptr) H5Eset_auto2(H5E_DEFAULT, func_, data_);
}

}  // namespace qv
