// Giving hand-built nodes their values.
#include <cstdlib>
#include <cstring>

#include "access/messages.h"
#include "nodes/node_fields.h"
#include "nodes/nodes.h"
#include "write/write.h"

namespace {

// A new buffer holding a copy of bytes bytes of source (one byte at least, so
// that an empty value still has a buffer).
void* copyOfValue(const void* source, std::size_t bytes) {
  void* buffer = std::malloc(bytes > 0 ? bytes : 1);
  // With no bytes, source may be null, as valueGiven lets that through, so the copy is skipped.
  if (buffer != nullptr && bytes > 0) std::memcpy(buffer, source, bytes);
  return buffer;
}

// Value bytes are needed whenever the value has any.
bool valueGiven(const QV_Node* node, std::size_t bytes, const void* source) {
  if (bytes == 0 || source != nullptr) return true;
  qv::verboseMessage("No value bytes given for node %s\n", node->name);
  return false;
}

// Puts buffer in place as the node's value. An earlier value goes with its
// type handle, unless that same handle comes with the new value.
void placeValue(QV_Node* node, void* buffer, std::size_t bytes, hid_t typeHandle) {
  // Asked before placeNodeData puts the new buffer into data. A node that had no buffer keeps its
  // type handle here, so a type set ahead of the first value survives a call that passes no
  // handle.
  bool heldValue = node->data != nullptr;
  qv::placeNodeData(node, buffer, bytes);
  if (heldValue && node->typeId != typeHandle) qv::releaseNodeType(node);
}

// Gives node the type handle, closing a different one it held before.
void adoptType(QV_Node* node, hid_t handle) {
  // The same handle handed in again must stay open, since the node goes on using it.
  if (node->typeId != handle) qv::releaseNodeType(node);
  node->typeId = handle;
}

}  // namespace

extern "C" {

int setNodeScalarValue(QV_Node* node, size_t size, const void* value, const char* fmt,
                       hid_t typeHandle) {
  if (fmt == nullptr) {
    qv::verboseMessage("When setting a node value, fmt has to be recognized\n");
    return 0;
  }
  if (node == nullptr) return 0;
  // With a type handle given, "string" is an ordinary format name and the handle supplies the
  // type.
  bool makeString = std::strcmp(fmt, "string") == 0 && typeHandle < 0;
  // The format field needs room for its terminator: 63 characters fit, 64 are refused.
  if (!makeString && std::strlen(fmt) >= QV_FORMAT_LENGTH) {
    qv::verboseMessage("Format name '%.40s...' is longer than %d characters\n", fmt,
                       QV_FORMAT_LENGTH - 1);
    return 0;
  }
  if (!valueGiven(node, size, value)) return 0;
  // Copied before the earlier value is released, so that running out of memory leaves the node as
  // it was, and value may point into the node's present buffer.
  void* buffer = copyOfValue(value, size);
  if (buffer == nullptr) {
    qv::verboseMessage("Failed to allocate memory when setting value\n");
    return 0;
  }
  placeValue(node, buffer, size, typeHandle);
  node->elementSize = size;
  if (makeString) {
    adoptType(node, createStringType(size));
    if (node->typeId < 0) {
      qv::verboseMessage("Failed to create string type\n");
      return 0;
    }
  } else {
    qv::copyField(node->format, sizeof node->format, fmt);
    // A negative handle leaves typeId as placeValue left it.
    if (typeHandle >= 0) adoptType(node, typeHandle);
  }
  node->valueShape = SCALAR_VALUE;
  node->mark = MARK_VALUE_SET;
  return 1;
}

int setNodeArrayValue(QV_Node* node, size_t elementSize, int ndims, const hsize_t* extents,
                      const void* values, const char* fmt, hid_t typeHandle) {
  if (fmt == nullptr) {
    qv::verboseMessage("When setting a node values, fmt has to be recognized\n");
    return 0;
  }
  if (node == nullptr) return 0;
  if (ndims < 0 || ndims > QV_MAX_RANK) {
    qv::verboseMessage("Rank %d of node %s is not between 0-4\n", ndims, node->name);
    return 0;
  }
  // Rank 0 needs no extents, so a null pointer passes then.
  if (ndims > 0 && extents == nullptr) {
    qv::verboseMessage("No extents given for node %s\n", node->name);
    return 0;
  }
  if (std::strlen(fmt) >= QV_FORMAT_LENGTH) {
    qv::verboseMessage("Format name '%.40s...' is longer than %d characters\n", fmt,
                       QV_FORMAT_LENGTH - 1);
    return 0;
  }
  std::size_t bytes = 0;
  // For example, elements of 8 bytes with extents 3 and 4 take 96 bytes. When no count can be had,
  // bytes means nothing: the check of values is skipped and the call ends in the failure branch
  // below.
  bool counted = qv::byteCount(elementSize, ndims, extents, &bytes);
  if (counted && !valueGiven(node, bytes, values)) return 0;
  for (int i = 0; i < ndims; ++i) node->dims[i] = extents[i];
  void* buffer = counted ? copyOfValue(values, bytes) : nullptr;
  if (buffer == nullptr) {
    qv::verboseMessage("Failed to allocate memory when setting value\n");
    return 0;
  }
  // The rank and extents must be in the node before placeValue, because the element count they
  // give is recorded along with the buffer; 3 x 4 records 12.
  node->ndims = ndims;
  placeValue(node, buffer, bytes, typeHandle);
  node->elementSize = elementSize;
  qv::copyField(node->format, sizeof node->format, fmt);
  if (typeHandle >= 0) adoptType(node, typeHandle);
  node->valueShape = ARRAY_VALUE;
  node->mark = MARK_VALUE_SET;
  return 1;
}

void* takeNodeData(QV_Node* node, size_t* bytes) {
  // On this return *bytes is left untouched.
  if (node == nullptr || node->data == nullptr) return nullptr;
  std::size_t held = 0;
  // The length has to be asked while data still points at the buffer. If it can't be worked out,
  // the buffer is still handed over, with a length of 0.
  if (!qv::heldValueBytes(node, &held)) held = 0;
  void* buffer = node->data;
  // The node lets go of the buffer without releasing it.
  node->data = nullptr;
  // Brings the private record of the buffer's address and length into line with the empty data.
  qv::placeNodeData(node, nullptr, 0);
  if (bytes != nullptr) *bytes = held;
  return buffer;
}

int setNodeArrayShape(QV_Node* node, size_t elementSize, int ndims, const hsize_t* extents,
                      const char* fmt) {
  // Everything is checked before the node changes, and a refusal prints no message. Unlike
  // setNodeArrayValue, this needs a rank of at least 1.
  if (node == nullptr || fmt == nullptr || ndims < 1 || ndims > QV_MAX_RANK ||
      extents == nullptr || std::strlen(fmt) >= QV_FORMAT_LENGTH) {
    return 0;
  }
  qv::releaseNodeValue(node);
  for (int i = 0; i < ndims; ++i) node->dims[i] = extents[i];
  node->ndims = ndims;
  node->elementSize = elementSize;
  qv::copyField(node->format, sizeof node->format, fmt);
  node->valueShape = ARRAY_VALUE;
  // The node is marked as set although data is NULL; its shape alone counts here.
  node->mark = MARK_VALUE_SET;
  return 1;
}

}  // extern "C"
