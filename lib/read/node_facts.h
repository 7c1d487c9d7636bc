/* Internal: the facts a listing gives of a dataset or an attribute, read
   from an open object. */
#ifndef QV_READ_NODE_FACTS_H
#define QV_READ_NODE_FACTS_H

#include <hdf5.h>

#include "read/read.h"

namespace qv {

/* Sets format, typeClass, the extents, elementSize and bytes from the
   stored type and the dataspace, and described to 1 when both could be
   read. */
void describeValueShape(hid_t storedType, hid_t space, QV_NodeFacts* facts);

/* Sets layout, the chunk extents, the filters and storedBytes of an open
   dataset. */
void describeStorage(hid_t dataset, QV_NodeFacts* facts);

/* Sets the value of an open attribute of one number or string, whose shape
   facts holds already; leaves valueKind QV_VALUE_NONE for any other. */
void readShortValue(hid_t attribute, hid_t storedType, QV_NodeFacts* facts);

}  // namespace qv

#endif
