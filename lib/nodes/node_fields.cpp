/*
 * Copies texts into fixed fields, computes value sizes with overflow checks, and tracks the length
 * of the buffer a node owns. placeNodeData records length and element count together, so that
 * heldValueBytes can later tell whether the recorded length still applies or must be computed from
 * the extents.
 */
#include "nodes/node_fields.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "access/access.h"
#include "access/handle.h"

namespace qv {

bool copyField(char* field, std::size_t capacity, const char* text) {
  std::size_t length = std::strlen(text);
  if (length >= capacity) return false;
  std::memcpy(field, text, length + 1);
  return true;
}

bool elementCount(int ndims, const hsize_t* dims, std::size_t* count) {
  std::size_t product = 1;
  for (int i = 0; i < ndims; ++i) {
    if (dims[i] > std::numeric_limits<std::size_t>::max()) return false;
    std::size_t extent = static_cast<std::size_t>(dims[i]);
    // Dividing first detects overflow before it happens; a zero extent is excluded from the
    // division. Extents 3 and 4 take product from 1 to 3 to 12.
    if (extent != 0 && product > std::numeric_limits<std::size_t>::max() / extent) return false;
    product *= extent;
  }
  *count = product;
  return true;
}

bool byteCount(std::size_t elementSize, int ndims, const hsize_t* dims, std::size_t* bytes) {
  std::size_t count = 0;
  if (!elementCount(ndims, dims, &count)) return false;
  if (elementSize != 0 && count > std::numeric_limits<std::size_t>::max() / elementSize) {
    return false;
  }
  *bytes = count * elementSize;
  return true;
}

namespace {

// The element count of the node's extents; an extent list too large to count
// gives a count no real buffer has.
std::size_t pointsOf(const QV_Node* node) {
  std::size_t count = 0;
  if (node->ndims < 0 || node->ndims > QV_MAX_RANK ||
      !elementCount(node->ndims, node->dims, &count)) {
    return std::numeric_limits<std::size_t>::max();
  }
  return count;
}

}  // namespace

void placeNodeData(QV_Node* node, void* buffer, std::size_t bytes) {
  // Placing the buffer the node already holds only refreshes the records; freeing it would leave
  // data dangling.
  if (node->data != nullptr && node->data != buffer) std::free(node->data);
  node->data = buffer;
  node->privateDataBytes = bytes;
  node->privateDataBuffer = buffer;
  node->privateDataPoints = pointsOf(node);
}

// Compares element counts, not shapes: a buffer placed for 3 x 4 still matches as 2 x 6, but not
// as 5 x 4.
bool placedLengthKnown(const QV_Node* node) {
  return node->data != nullptr && node->data == node->privateDataBuffer &&
         node->privateDataPoints == pointsOf(node);
}

bool heldValueBytes(const QV_Node* node, std::size_t* bytes) {
  if (placedLengthKnown(node)) {
    *bytes = node->privateDataBytes;
    return true;
  }
  return byteCount(node->elementSize, node->ndims, node->dims, bytes);
}

void releaseNodeType(QV_Node* node) {
  if (node->typeId >= 0) {
    QuietProbe quiet;
    H5Tclose(node->typeId);
  }
  node->typeId = -1;
}

// Clears each pointer or handle it releases, so a later destroyNode does not release it again. The
// extents and hdfId stay.
void releaseNodeValue(QV_Node* node) {
  releaseNodeType(node);
  placeNodeData(node, nullptr, 0);
  destroyCompoundTypeDescription(node->compoundDescription);
  node->compoundDescription = nullptr;
}

}  // namespace qv
