// Which part of a fetched node becomes the picture: a numeric field of rank
// 2, or the first plane (leading indices 0) of one of rank 3 or 4.
#ifndef QV_TOOLS_QVLOOK_FIELD_CHOICE_H
#define QV_TOOLS_QVLOOK_FIELD_CHOICE_H

#include <cstdint>
#include <string>

#include "nodes/nodes.h"
#include "qvlook/element_type.h"

namespace qvlook {

// rows x cols values of one type, row after row, read from a node's buffer.
struct FieldPlane {
  const void* data = nullptr;
  ElementType type = ElementType::Float;
  std::uint64_t rows = 0;
  std::uint64_t cols = 0;
  // What the summary line says of the field: its extents and format, and
  // for rank 3 or 4 which plane is shown ("3 x 10 x 10 float, plane [0,:,:]").
  std::string description;
};

// The plane of a fetched node. False, after a message on standard error,
// for a group or committed type, a field that is not numeric, a rank other
// than 2, 3 or 4, or a plane without values.
bool chooseFieldPlane(const QV_Node& node, FieldPlane* plane);

}  // namespace qvlook

#endif
