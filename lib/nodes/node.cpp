// Creating, copying, naming and releasing single nodes.
#include <cstdlib>
#include <cstring>
#include <new>

#include "access/access.h"
#include "access/handle.h"
#include "access/messages.h"
#include "nodes/node_fields.h"
#include "nodes/nodes.h"

namespace {

// Handles the life of a single node: creation, deep copy, name splitting and release. The creating
// functions and copyNode go through createNode, which fills in neutral values; the kind set
// afterwards later selects the HDF5 call that closes the object's handle. A node owns its value
// buffer, type handle, object handle and compound description, and destroyNode releases all four.
QV_Node* createKind(const char* name, NodeKind kind) {
  QV_Node* node = createNode(name);
  if (node != nullptr) node->kind = kind;
  return node;
}

// The kind must match what hdfId refers to, because it alone picks the close call. For an
// undefined kind the handle is only reported and stays open.
void closeObjectHandle(QV_Node* node) {
  switch (node->kind) {
    case ATTRIBUTE_NODE:
      H5Aclose(node->hdfId);
      break;
    case GROUP_NODE:
      H5Gclose(node->hdfId);
      break;
    case DATASET_NODE:
      H5Dclose(node->hdfId);
      break;
    case DATATYPE_NODE:
      suppressErrorReports();
      H5Tclose(node->hdfId);
      restoreErrorReports();
      break;
    default:
      qv::alwaysMessage("Strange node type, can't close it (%ld)\n",
                        static_cast<long>(node->hdfId));
      break;
  }
}

}  // namespace

extern "C" {

QV_Node* createNode(const char* name) {
  if (name == nullptr) {
    qv::verboseMessage("When creating a nodelist item, name has to be specified\n");
    return nullptr;
  }
  if (std::strlen(name) >= QV_NAME_LENGTH) {
    qv::verboseMessage("Node name '%.40s...' is longer than %d characters\n", name,
                       QV_NAME_LENGTH - 1);
    return nullptr;
  }
  // The zeroed record gives null data and compoundDescription, which destroyNode can release on a
  // fresh node.
  QV_Node* node = static_cast<QV_Node*>(std::calloc(1, sizeof(QV_Node)));
  if (node == nullptr) {
    qv::verboseMessage("Failed to allocate QV_Node\n");
    return nullptr;
  }
  node->kind = UNDEFINED_NODE;
  qv::copyField(node->name, sizeof node->name, name);
  node->ndims = 0;
  qv::copyField(node->format, sizeof node->format, "UNDEFINED");
  // Both handles start at -1 because destroyNode closes any id from 0 up; a zero left by calloc
  // would count as a handle.
  node->typeId = -1;
  node->elementSize = 0;
  node->valueShape = UNDEFINED_VALUE;
  node->hdfId = -1;
  node->mark = MARK_NONE;
  return node;
}

QV_Node* createGroupNode(const char* name) {
  QV_Node* node = createKind(name, GROUP_NODE);
  if (node == nullptr) qv::verboseMessage("Failed to allocate QV_NodeList item group\n");
  return node;
}

QV_Node* createAttributeNode(const char* name) {
  QV_Node* node = createKind(name, ATTRIBUTE_NODE);
  if (node == nullptr) qv::verboseMessage("Failed to allocate QV_NodeList item attribute\n");
  return node;
}

QV_Node* createDatasetNode(const char* name) { return createKind(name, DATASET_NODE); }

QV_Node* createDatatypeNode(const char* name) { return createKind(name, DATATYPE_NODE); }

void destroyNode(QV_Node* node) {
  if (node == nullptr) return;
  // Closing the type leaves HDF5's error printing on.
  if (node->typeId >= 0) {
    qv::ErrorReportsOff off;
    H5Tclose(node->typeId);
  }
  if (node->hdfId >= 0) closeObjectHandle(node);
  std::free(node->data);
  destroyCompoundTypeDescription(node->compoundDescription);
  std::free(node);
}

// Copies the value and the type but not hdfId, which stays -1, so destroying both nodes does not
// close the object's handle twice.
QV_Node* copyNode(const QV_Node* source) {
  if (source == nullptr) return nullptr;
  QV_Node* copy = createNode(source->name);
  if (copy == nullptr) return nullptr;
  copy->kind = source->kind;
  copy->ndims = source->ndims;
  copy->elementSize = source->elementSize;
  std::memcpy(copy->dims, source->dims, sizeof copy->dims);
  std::memcpy(copy->format, source->format, sizeof copy->format);
  copy->format[sizeof copy->format - 1] = '\0';
  copy->valueShape = source->valueShape;
  copy->mark = source->mark;
  if (source->data != nullptr) {
    std::size_t bytes = 0;
    if (!qv::heldValueBytes(source, &bytes)) {
      qv::verboseMessage("Value of node %s is too large to copy\n", source->name);
      destroyNode(copy);
      return nullptr;
    }
    // Asks for at least one byte, since malloc(0) may return nullptr and would look like a memory
    // failure.
    void* buffer = std::malloc(bytes > 0 ? bytes : 1);
    if (buffer == nullptr) {
      destroyNode(copy);
      return nullptr;
    }
    std::memcpy(buffer, source->data, bytes);
    // Must follow the copying of ndims and dims, because placeNodeData records the element count
    // of the extents it finds in the node.
    qv::placeNodeData(copy, buffer, bytes);
  }
  // H5Tcopy gives the copy a type handle of its own, so each node can close its own.
  copy->typeId = source->typeId >= 0 ? H5Tcopy(source->typeId) : -1;
  return copy;
}

// Splits at the last slash: "/run/data" gives "/run" and "data", and "/data" gives an empty
// parent. Without a slash both outputs are empty and the result is 0. Each buffer needs
// QV_NAME_LENGTH bytes to take any valid name.
int splitNodeName(const QV_Node* node, char* parent, char* child) {
  if (parent == nullptr || child == nullptr) {
    qv::verboseMessage(
        "When extracting ParentChild name, both parent and child must be specified\n");
    return 0;
  }
  parent[0] = '\0';
  child[0] = '\0';
  const char* slash = std::strrchr(node->name, '/');
  if (slash == nullptr) {
    qv::verboseMessage("Could not extract '/' from node name %s\n", node->name);
    return 0;
  }
  std::size_t parentLength = static_cast<std::size_t>(slash - node->name);
  std::memcpy(parent, node->name, parentLength);
  parent[parentLength] = '\0';
  qv::copyField(child, QV_NAME_LENGTH, slash + 1);
  return 1;
}

// The node takes over the handle, and destroyNode will close it. A handle stored earlier is not
// closed here.
int setNodeHdfId(QV_Node* node, hid_t handle) {
  node->hdfId = handle;
  return 1;
}

}  // extern "C"
