// qvshow -j: JSON Lines, one object per node and one per object the scan
// left out.
#ifndef QV_TOOLS_QVSHOW_JSON_LINES_H
#define QV_TOOLS_QVSHOW_JSON_LINES_H

#include <string>

#include "read/read.h"

namespace qvshow {

// Appends the node's object: "name" and "kind"; for datasets and
// attributes "format" (null where the type has no format name), "dims" (a
// list, [0] for a scalar, null for an empty dataspace) and "bytes"; for
// datasets "layout", "chunks" (null or a list), "filters" (objects of
// "id", "name" and "readable") and "stored_bytes"; for attributes "value"
// where the value is one number or a whole string.
void appendJsonLine(std::string* out, const QV_Node& node, const QV_NodeFacts& facts);

// Appends the object of one object the scan left out: "name", "kind",
// "left_out": true, "reason" and, for a name clash, "listed_kind". An
// object read in part is listed, and "left_out" then stands for some of
// what it holds.
void appendJsonLeftOut(std::string* out, const QV_LeftOut& object);

}  // namespace qvshow

#endif
