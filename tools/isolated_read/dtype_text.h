// A NumPy dtype, as JSON the Python module turns into numpy.dtype, for the
// values of a described or fetched node.
#ifndef QV_TOOLS_ISOLATED_READ_DTYPE_TEXT_H
#define QV_TOOLS_ISOLATED_READ_DTYPE_TEXT_H

#include <string>

#include "nodes/nodes.h"

namespace isolatedread {

// The dtype of one value of node: a type code string ("d", "S12") or, for a
// compound, an object of "names" (each hex-coded bytes), "formats" (each a
// dtype, or [dtype, shape] for an array member), "offsets" and "itemsize".
// False, with *why, for a format without a dtype.
bool dtypeText(const QV_Node& node, std::string* text, std::string* why);

}  // namespace isolatedread

#endif
