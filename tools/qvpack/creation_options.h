// qvpack's -k and -s: the chunk extents and shuffle a user chooses for the
// dataset, read from the command line and checked against the field.
#ifndef QV_TOOLS_QVPACK_CREATION_OPTIONS_H
#define QV_TOOLS_QVPACK_CREATION_OPTIONS_H

#include <optional>
#include <string>

#include "nodes/nodes.h"
#include "write/write.h"

namespace qvpack {

// Reads the chunk extents text E1,E2,... (whole numbers of at least 1) into
// choices. False after a message when it is not such a list.
bool readChunkExtents(const std::string& text, QV_CreationChoices* choices);

// Whether the chosen chunks and shuffle suit the field of node: a level of 1
// to 9, a dataset, one extent for each of its dimensions, each at most the
// field's (0 counted as 1), and a chunk HDF5 can store. False after a
// message.
bool checkCreationChoices(const QV_CreationChoices& choices, const QV_Node& node);

}  // namespace qvpack

#endif
