/* Internal: describing an attribute's or a dataset's value without reading
   it, one function per kind, each beside the fill of its kind. */
#ifndef QV_READ_VALUE_FACTS_H
#define QV_READ_VALUE_FACTS_H

#include <hdf5.h>

#include "nodes/nodes.h"

namespace qv {

/* describeNodeValue (read.h) for an attribute node and a dataset node. */
int describeAttributeNode(hid_t file, QV_Node* node);
int describeDatasetNode(hid_t file, QV_Node* node);

}  // namespace qv

#endif
