/* Internal: the checks appendNode makes, for callers that want to know why
   a node was refused, and what other parts of the library attach to a
   list. */
#ifndef QV_NODES_LIST_CHECKS_H
#define QV_NODES_LIST_CHECKS_H

#include "nodes/nodes.h"

namespace qv {

/* Copies the text of name before its last "/" into parentPath, a buffer of
   QV_NAME_LENGTH. False when name holds no "/". */
bool parentPathOf(const char* name, char* parentPath);

/* Whether node may join the list below parentPath: a child of the root
   ("") always may; otherwise the node of that name must be a group, or a
   dataset when node is an attribute. */
bool parentAccepts(QV_NodeList* list, const QV_Node* node, const char* parentPath);

/* A record attached to a list in privateLeftOut; the list calls release
   when it is released itself. */
struct ListAttachment {
  void (*release)(ListAttachment* attachment);
};

}  // namespace qv

#endif
