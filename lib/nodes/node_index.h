/* Internal: the name index of a node list, so that the duplicate check, the
   parent check and look-ups by name take constant time on average. */
#ifndef QV_NODES_NODE_INDEX_H
#define QV_NODES_NODE_INDEX_H

#include "nodes/nodes.h"

namespace qv {

/* Position of the node called name in the list, or -1. Gives the first such
   node in list order, as a linear search would. */
int indexOfName(QV_NodeList* list, const char* name);
/* Records that the node at position has just been appended. */
void indexAppended(QV_NodeList* list, int position);
/* Releases the index of a list. */
void releaseIndex(QV_NodeList* list);

}  // namespace qv

#endif
