/*
 * Turns failures into text, with an empty string meaning that no reason was found. hdf5FileReason
 * asks the system first and tries HDF5 only when that finds nothing, so a missing file is
 * explained in the system's words. The HDF5 text comes from a walk over the error stack, whose
 * callback fills a string that is then cut down to a quoted system message.
 */
#include "reasons/reasons.h"

#include <fcntl.h>
#include <hdf5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "access/handle.h"

namespace qvreasons {

namespace {

// Keeps the description of the first entry walked upwards: the innermost.
herr_t keepInnermost(unsigned position, const H5E_error2_t* entry, void* data) {
  // The upward walk numbers the innermost entry 0; later entries leave the string alone.
  if (position == 0 && entry->desc != nullptr) *static_cast<std::string*>(data) = entry->desc;
  return 0;
}

// The system's message HDF5 quotes in description, or description itself.
std::string quotedSystemMessage(const std::string& description) {
  const std::string mark = "error message = '";
  std::size_t start = description.find(mark);
  if (start == std::string::npos) return description;
  start += mark.size();
  std::size_t end = description.find('\'', start);
  // An unclosed or empty quote, as in "error message = ''", keeps the whole description.
  if (end == std::string::npos || end == start) return description;
  return description.substr(start, end - start);
}

}  // namespace

std::string systemReason(int errnoValue) {
  if (errnoValue == 0) return "";
  return std::strerror(errnoValue);
}

void printReasonLine(const std::string& reason) {
  if (reason.empty()) return;
  std::fprintf(stderr, "%s\n", reason.c_str());
}

std::string hdf5Reason() {
  std::string innermost;
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, keepInnermost, &innermost);
  return quotedSystemMessage(innermost);
}

std::string inputFileReason(const std::string& path) {
  int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return systemReason(errno);
  struct stat status {};
  int statFailed = fstat(descriptor, &status);
  // Saved first, because close may overwrite errno.
  int statError = errno;
  close(descriptor);
  if (statFailed != 0) return systemReason(statError);
  // Opening a directory read-only succeeds, so only its mode tells.
  return S_ISDIR(status.st_mode) ? systemReason(EISDIR) : "";
}

std::string hdf5FileReason(const std::string& path) {
  std::string reason = inputFileReason(path);
  if (reason.empty()) {
    qv::QuietProbe quiet;
    qv::Handle file = qv::fileHandle(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    // Read straight after the failed open, since a later HDF5 call may clear the stack.
    if (!file) reason = hdf5Reason();
  }
  return reason.empty() ? "" : path + ": " + reason;
}

}  // namespace qvreasons
