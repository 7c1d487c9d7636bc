// qvshow -l: one aligned line per node with its facts.
#ifndef QV_TOOLS_QVSHOW_LONG_LINES_H
#define QV_TOOLS_QVSHOW_LONG_LINES_H

#include <string>

#include "read/read.h"

namespace qvshow {

// Characters of a short value that a line shows before it is cut.
constexpr std::size_t kShownValueCharacters = 40;
// Characters of a type's short form a listing line shows; "-j" gives it
// whole.
constexpr std::size_t kShownTypeCharacters = 40;

// A byte count for people: "812 B", "1.5 KiB", "20.0 MiB", "3.2 GiB", ...
std::string humanBytes(hsize_t bytes);

// Appends the node's line: its name (as the plain listing writes it, see
// listedName), then in columns its kind; for datasets
// and attributes the format and extents; for datasets the layout, the
// chunk extents, the filters (a name followed by "!" where this machine
// cannot decode the filter) and "stored S of B (R)" with the stored bytes S,
// the values' bytes B and their ratio R; for attributes of one number or
// string the value, a longer string cut after kShownValueCharacters
// characters and followed by "...".
// For datasets the line ends in peer facts where they tell something:
// " max [unlimited,4]", " fill -999", " scales /x,-"; for an object listed
// before by another name, in " alias of <that name>".
void appendLongLine(std::string* out, const QV_Node& node, const QV_NodeFacts& facts);

// Appends the line of a soft or external link: its name, "link", and
// "soft <target>" or "external <file>:<target>".
void appendLongLink(std::string* out, const char* name, const QV_LinkFact& link);

}  // namespace qvshow

#endif
