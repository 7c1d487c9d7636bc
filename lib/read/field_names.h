/* Internal: finding the node a field name asks for without a message, for
   the callers that say themselves what failed. */
#ifndef QV_READ_FIELD_NAMES_H
#define QV_READ_FIELD_NAMES_H

#include "nodes/nodes.h"

namespace qv {

/* findFieldNode without its messages. */
QV_Node* findFieldNodeQuietly(QV_NodeList* list, const char* name);

}  // namespace qv

#endif
