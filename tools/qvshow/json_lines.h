// qvshow -j: JSON Lines, one object per node and one per object the scan
// left out.
#ifndef QV_TOOLS_QVSHOW_JSON_LINES_H
#define QV_TOOLS_QVSHOW_JSON_LINES_H

#include <string>

#include "read/read.h"

namespace qvshow {

// Appends the node's object: "name" ("name_bytes", its bytes in base64,
// beside a name that is not UTF-8) and "kind"; for datasets and attributes
// "format" (null where the type has no format name), "dims" (a list, [0]
// for a scalar, null for an empty dataspace), "bytes" and "shape" ([] for a
// scalar, [0] for an empty dataspace); for datasets "layout", "chunks"
// (null or a list), "filters" (objects of "id", "name", "readable",
// "cd_values" and, for deflate, "level"), "stored_bytes", "maxdims" (-1
// where unlimited; null for a scalar or empty dataspace), "fill_value" (a
// number, or null) and "dimension_scales" (the scales' names of each
// dimension, or null); for attributes "value" where the value is one
// number or a whole string, "owner" and "attribute"; for datasets,
// attributes and committed types "type" (describeDatatype's JSON); for an
// object listed before by another name "alias_of", that name.
void appendJsonLine(std::string* out, const QV_Node& node, const QV_NodeFacts& facts);

// Appends the object of a soft or external link: "name", "kind": "link",
// "link" ("soft", "external"), "target" and, for an external link, "file".
void appendJsonLink(std::string* out, const char* name, const QV_LinkFact& link);

// Appends the object of one object the scan left out: "name", "kind",
// "left_out": true, "reason" and, for a name clash, "listed_kind". An
// object read in part is listed, and "left_out" then stands for some of
// what it holds.
void appendJsonLeftOut(std::string* out, const QV_LeftOut& object);

}  // namespace qvshow

#endif
