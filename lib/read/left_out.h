/* Internal: the scan's record of what it left out of a list, kept in the
   list's privateLeftOut and released with the list. Recording runs inside
   HDF5's iteration, so it allocates with malloc and never throws. */
#ifndef QV_READ_LEFT_OUT_H
#define QV_READ_LEFT_OUT_H

#include "read/read.h"

namespace qv {

/* Records that the object path/name (path may be "", giving "/name") of
   that kind was left out for reason; listedKind is the kind of the listed
   node for a shared name. An object below the one recorded last is part of
   it and is not recorded. When memory runs out the list is marked as
   holding a record that is not whole. */
void recordLeftOut(QV_NodeList* list, const char* path, const char* name, NodeKind kind,
                   int reason, NodeKind listedKind);

/* Whether an object was left out that could not be recorded. */
bool leftOutUnrecorded(const QV_NodeList* list);

/* The record of the object called name that was left out because a node
   of its name was listed before it, or nullptr. */
const QV_LeftOut* sharedNameOf(const QV_NodeList* list, const char* name);

/* A node standing for the left-out object (its name and kind), made on
   first use and owned by the record, outside the list's nodes: so that the
   object can be fetched by the name that spells it out. nullptr when there
   is no memory or no record. */
QV_Node* leftOutNode(QV_NodeList* list, const QV_LeftOut& object);

/* The nodes leftOutNode made for the list, by index from 0. */
int leftOutNodeCount(const QV_NodeList* list);
QV_Node* leftOutNodeAt(const QV_NodeList* list, int index);

}  // namespace qv

#endif
