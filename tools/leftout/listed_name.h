// How the programs write a node's name in what they print.
#ifndef QV_TOOLS_LEFTOUT_LISTED_NAME_H
#define QV_TOOLS_LEFTOUT_LISTED_NAME_H

#include <string>

namespace qvtools {

// The name as it is, or, when it holds control characters (which could
// forge listing lines or reach the terminal as commands), with each written
// as an escape (\n, \t, \x1b ...) and each backslash as \\.
std::string listedName(const char* name);

}  // namespace qvtools

#endif
