/* Internal: small shared steps on node fields. */
#ifndef QV_NODES_NODE_FIELDS_H
#define QV_NODES_NODE_FIELDS_H

#include <cstddef>

#include "nodes/nodes.h"

namespace qv {

/* Copies text into a field of capacity bytes when it fits (at most
   capacity - 1 characters). Returns false, leaving the field alone, when not. */
bool copyField(char* field, std::size_t capacity, const char* text);

/* Product of the first ndims extents (1 for ndims 0). Returns false when the
   product, or the product times elementSize, overflows a size_t. */
bool elementCount(int ndims, const hsize_t* dims, std::size_t* count);
bool byteCount(std::size_t elementSize, int ndims, const hsize_t* dims, std::size_t* bytes);

/* Hands buffer (of bytes bytes, allocated with malloc) to node->data,
   releasing the buffer the node held, and records its length along with the
   element count of the node's extents, which must already be in place. */
void placeNodeData(QV_Node* node, void* buffer, std::size_t bytes);

/* Whether node->data is the buffer the library placed, with the extents it
   was placed for, so that privateDataBytes is its length. Otherwise the
   value was put in place or reshaped by hand. */
bool placedLengthKnown(const QV_Node* node);

/* What node->data really holds: the recorded length for a buffer the library
   placed, otherwise the documented elementSize x extents. False when that
   product overflows. */
bool heldValueBytes(const QV_Node* node, std::size_t* bytes);

/* Closes node->typeId and sets it to -1, with HDF5's printing off for the
   call and then as it was before. */
void releaseNodeType(QV_Node* node);

/* Releases the node's value: buffer, type handle and description. */
void releaseNodeValue(QV_Node* node);

}  // namespace qv

#endif
