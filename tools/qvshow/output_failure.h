// What qvshow says when a file it writes cannot be made or put in place,
// or the file it reads cannot be read.
#ifndef QV_TOOLS_QVSHOW_OUTPUT_FAILURE_H
#define QV_TOOLS_QVSHOW_OUTPUT_FAILURE_H

#include <cstdio>
#include <string>

#include "atomic_output/pending_output.h"

namespace qvshow {

// The stream of output, prepared in place of name; nullptr after
// "Failed to open <what> file '<name>' for writing" and the system's
// reason on standard error.
std::FILE* openOutputStream(const char* what, qvtools::PendingOutput* output,
                            const std::string& name);

// "Failed to read HDF5 file '<fileName>'" and HDF5's reason on standard
// error; returns the program's status.
int reportFileNotRead(const char* fileName);

// "Failed to write <what> file '<output>'" and the system's reason for
// error, on standard error; returns the program's status.
int reportOutputNotPlaced(const char* what, const std::string& output, int error);

}  // namespace qvshow

#endif
