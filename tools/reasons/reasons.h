// The one extra line a program prints under its failure message, saying why
// the system refused what was asked of it.
#ifndef QV_TOOLS_REASONS_H
#define QV_TOOLS_REASONS_H

#include <string>

namespace qvreasons {

// The system's text for errnoValue ("No space left on device"); "" for 0.
std::string systemReason(int errnoValue);

// Writes reason and a line break to standard error; nothing when reason is
// empty.
void printReasonLine(const std::string& reason);

}  // namespace qvreasons

#endif
