/* Internal: the part of filling a node that attributes and datasets share:
   reading a stored value into the node in its native form. */
#ifndef QV_READ_NODE_VALUE_H
#define QV_READ_NODE_VALUE_H

#include <hdf5.h>

#include <functional>

#include "nodes/nodes.h"

namespace qv {

/* The messages of one kind of value, each printed while verbose is 1;
   nullptr prints nothing. */
struct ValueMessages {
  const char* noNativeType;    // the stored type has no native form
  const char* noDescription;   // the compound description could not be made
  const char* notSimple;       // the dataspace cannot be queried
  const char* dimsDiffer;      // the extents query gave another rank (not a failure)
  const char* noMemory;        // no memory for the values
  const char* readFailed;      // the read itself failed
};

/* Reads every value as memoryType into buffer (points elements). An empty
   read fills the node without its values (fixed-size values only). */
using ValueRead = std::function<herr_t(hid_t memoryType, void* buffer)>;

/* Fills node from a value of storedType laid out as space: ndims, dims,
   data, format, typeId (the native type, which the node then owns),
   elementSize, the compound description and mark MARK_NONE (data stays
   NULL when read is empty). What an earlier
   fill left in the node is released first. Variable-length strings arrive
   as fixed-length, null-terminated strings of the longest value's length
   plus one. Returns false, with a message, when the value cannot be had;
   the node then holds no value. With anyRank, a value described only (read
   empty) may have more extents than a node records, up to QV_MAX_SLAB_RANK:
   the node then records none (ndims 0). */
bool fillNodeValue(QV_Node* node, hid_t storedType, hid_t space, const ValueRead& read,
                   const ValueMessages& messages, bool anyRank = false);

/* Copies the object number of a committed type into objno. Leaves objno
   alone when HDF5 cannot tell it. Values and datatype nodes both take their
   numbers from here, so that the two always agree. */
void committedTypeNumber(hid_t committedType, unsigned long objno[2]);

}  // namespace qv

#endif
