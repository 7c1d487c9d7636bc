// qvpack's -k and -s: the chunk extents and shuffle a user chooses for the
// dataset, read from the command line and checked against the field.
#ifndef QV_TOOLS_QVPACK_CREATION_OPTIONS_H
#define QV_TOOLS_QVPACK_CREATION_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>

#include "nodes/nodes.h"
#include "write/write.h"

namespace qvpack {

// Reads the chunk extents text E1,E2,... (whole numbers of at least 1) into
// choices. False after a message when it is not such a list.
bool readChunkExtents(const std::string& text, QV_CreationChoices* choices);

// What the choices are checked against: the field as the info file gives
// it, before a byte of its data is read.
struct FieldShape {
  const char* name;
  bool dataset;  // else an attribute
  int rank;      // 0 for a scalar
  const hsize_t* dims;
  std::uint64_t elementSize;
};

// Whether the chosen chunks and shuffle suit the field: a level of 1 to 9,
// a dataset, one extent for each of its dimensions, each at most the
// field's (0 counted as 1), and a chunk HDF5 can store. With autoChunks
// (-k auto) the extents are first made by autoChunkExtents. False after a
// message.
bool checkCreationChoices(QV_CreationChoices* choices, bool autoChunks, const FieldShape& field);

// The chunks of -k auto, for readers of steps and rows: the last two
// dimensions (the only one of a line) whole where they fit in about 4 MiB,
// else split evenly until they do (the slower of the two first), and 1
// along every other dimension. field.rank is 1 or more.
void autoChunkExtents(const FieldShape& field, QV_CreationChoices* choices);

}  // namespace qvpack

#endif
