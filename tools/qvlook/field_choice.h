// Which part of a node becomes the picture: a numeric field of rank 2, or
// one plane of one of rank 3 or 4 (by default the first: leading indices 0).
#ifndef QV_TOOLS_QVLOOK_FIELD_CHOICE_H
#define QV_TOOLS_QVLOOK_FIELD_CHOICE_H

#include <hdf5.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nodes/nodes.h"
#include "picture/picture.h"

namespace qvlook {

using qv::picture::FieldPlane;

// The plane of a node whose values are fetched (an attribute) or are to be
// read (a dataset described only), at the leading indices index (empty:
// all 0; one for rank 3, two for rank 4; indexText as given with -p).
// False, after a message on standard error, for a group or committed type,
// a field that is not numeric, a rank other than 2, 3 or 4, a field without
// values, or an index list that does not fit the field.
bool chooseFieldPlane(const QV_Node& node, const std::vector<std::uint64_t>& index,
                      const std::string& indexText, FieldPlane* plane);

}  // namespace qvlook

#endif
