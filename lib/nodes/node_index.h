/* Internal: the index of a node list, so that the duplicate check, the
   parent check, look-ups by name and the search for a compound description
   take constant time on average, with the results of a search in list
   order; and the true size of its node array. */
#ifndef QV_NODES_NODE_INDEX_H
#define QV_NODES_NODE_INDEX_H

#include "nodes/nodes.h"

namespace qv {

/* Position of the node called name in the list, or -1. Gives the first such
   node in list order, as a linear search would. */
int indexOfName(QV_NodeList* list, const char* name);
/* Records that the node at position has just been appended. */
void indexAppended(QV_NodeList* list, int position);
/* The positions of the list's datatype nodes (those that were datatype
   nodes when they were added), in list order: sets *positions and *count,
   valid until the list next changes, and returns true; false when the list
   has no index (no memory), so that the caller must look at every node. */
bool datatypePositions(QV_NodeList* list, const int** positions, int* count);
/* Makes the list's node array hold at least slots pointers. The array is
   reallocated only when the room kept in reserve is used up, and then to
   twice its size, so that the list's growth by 20 slots at a time costs
   amortised constant time. Returns false, the array as it was, when memory
   runs out. Slots past nodeCapacity are not cleared. */
bool reserveNodeSlots(QV_NodeList* list, int slots);
/* Releases the index of a list. */
void releaseIndex(QV_NodeList* list);

}  // namespace qv

#endif
