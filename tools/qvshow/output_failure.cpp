/*
 * Reports failed opens, reads and writes on standard error in one pattern: a line naming the file,
 * then a reason line from qvreasons. The two report functions also return EXIT_FAILURE, so a
 * caller can return their result directly.
 */
#include "qvshow/output_failure.h"

#include <cerrno>
#include <cstdlib>

#include "reasons/reasons.h"

namespace qvshow {

std::FILE* openOutputStream(const char* what, qvtools::PendingOutput* output,
                            const std::string& name) {
  // Cleared first, so an errno left by an earlier call cannot be reported as this failure's
  // reason.
  errno = 0;
  std::FILE* stream = output->prepare(name) ? output->stream("w") : nullptr;
  if (stream == nullptr) {
    // Read before the fprintf below, which may itself change errno.
    std::string reason = qvreasons::systemReason(errno);
    std::fprintf(stderr, "Failed to open %s file '%s' for writing\n", what, name.c_str());
    qvreasons::printReasonLine(reason);
  }
  return stream;
}

int reportFileNotRead(const char* fileName) {
  std::fprintf(stderr, "Failed to read HDF5 file '%s'\n", fileName);
  qvreasons::printReasonLine(qvreasons::hdf5FileReason(fileName));
  return EXIT_FAILURE;
}

int reportOutputNotPlaced(const char* what, const std::string& output, int error) {
  std::string reason = qvreasons::systemReason(error);
  std::fprintf(stderr, "Failed to write %s file '%s'\n", what, output.c_str());
  qvreasons::printReasonLine(reason);
  return EXIT_FAILURE;
}

}  // namespace qvshow
