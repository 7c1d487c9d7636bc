// Why a program failed, in plain words: one line on standard error under
// the program's own message. The reasons come from the system (errno), from
// HDF5's error stack, or from the program's own checks.
#ifndef QV_TOOLS_REASONS_REASONS_H
#define QV_TOOLS_REASONS_REASONS_H

#include <string>

namespace qvreasons {

// The system's text for errnoValue (strerror), such as "No such file or
// directory"; "" for 0.
std::string systemReason(int errnoValue);

// Prints reason and a newline on standard error; nothing when it is empty.
void printReasonLine(const std::string& reason);

// The innermost description on HDF5's error stack of this thread, where the
// failure was found, such as "truncated file: eof = 400000, stored_eof =
// 832243". Where HDF5 quotes the system's message there ("..., error
// message = 'No space left on device', ..."), that message alone. "" when
// the stack is empty. Prints nothing and leaves the stack as it was.
std::string hdf5Reason();

// Why path cannot be read as a file: the system's reason when it cannot be
// opened for reading, or is a directory; "" when it can.
std::string inputFileReason(const std::string& path);

// Why path cannot be opened as an HDF5 file, prefixed with its name and
// ": " (such as "x.h5: file signature not found"): inputFileReason, or else
// HDF5's reason for a read-only open tried here with its error printing off;
// "" when the file opens.
std::string hdf5FileReason(const std::string& path);

}  // namespace qvreasons

#endif
