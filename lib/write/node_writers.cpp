// The node writers: one HDF5 object for one node of a list being written.
#include <cstring>

#include "access/access.h"
#include "access/messages.h"
#include "nodes/node_fields.h"
#include "write/creation_lists.h"
#include "write/write.h"

namespace {

constexpr const char* kGroupNamesMissing =
    "Can't write HDF5 group since either parentName or childName is NULL\n";
constexpr const char* kDatasetNamesMissing =
    "Can't write HDF5 dataset since either parentName or childName is NULL\n";

// Whether a node writer has its node and both name buffers; the missing
// buffers are reported with the writer's own message.
bool argumentsGiven(const char* parentName, const QV_Node* node, const char* childName,
                    const char* namesMissing) {
  if (parentName == nullptr || childName == nullptr) {
    qv::verboseMessage("%s", namesMissing);
    return false;
  }
  return node != nullptr;
}

// Where the node's object is made: the root group for a child of the root,
// otherwise the object this write made for the parent node. False (after a
// message) when a parent is named but not given.
bool findLocation(hid_t root, const QV_Node* parent, const char* parentName, hid_t* location) {
  if (parentName[0] == '\0') {
    *location = root;
    return true;
  }
  if (parent == nullptr) {
    qv::verboseMessage("Failed to locate parent node '%s'\n", parentName);
    return false;
  }
  *location = parent->hdfId;
  return true;
}

// Gives the node the type of its value: the handle it holds, or else one made
// from its format name (the node then owns it).
bool resolveValueType(QV_Node* node) {
  if (node->typeId < 0 && std::strcmp(node->format, "UNDEFINED") != 0) {
    node->typeId = formatToTypeId(node->format);
  }
  if (node->typeId < 0) {
    qv::verboseMessage("Can't recognize datatype '%s' or typeId='%ld'\n", node->format,
                       static_cast<long>(node->typeId));
    return false;
  }
  return true;
}

// The writer reads type size x extents bytes from the value. A buffer the
// library placed has a known length, which must cover that; a buffer put in
// place by hand is taken on trust.
bool valueCoversExtents(const QV_Node* node) {
  if (node->ndims < 0 || node->ndims > QV_MAX_RANK) {
    qv::verboseMessage("Rank %d of node %s is not between 0-4\n", node->ndims, node->name);
    return false;
  }
  if (!qv::placedLengthKnown(node)) return true;
  std::size_t needed = 0;
  if (!qv::byteCount(H5Tget_size(node->typeId), node->ndims, node->dims, &needed)) {
    qv::verboseMessage("Value of node %s is too small for its type and extents\n", node->name);
    return false;
  }
  if (node->privateDataBytes < needed) {
    qv::verboseMessage("Value of node %s holds %zu bytes where its type and extents need %zu\n",
                       node->name, node->privateDataBytes, needed);
    return false;
  }
  return true;
}

// The steps that attribute and dataset nodes share: location, type and the
// value's length. False when the node cannot be written.
bool prepareValueNode(hid_t root, const QV_Node* parent, const char* parentName, QV_Node* node,
                      hid_t* location) {
  return findLocation(root, parent, parentName, location) && resolveValueType(node) &&
         valueCoversExtents(node);
}

}  // namespace

extern "C" {

int writeAttributeNode(hid_t root, QV_Node* parent, const char* parentName, QV_Node* node,
                       const char* childName) {
  if (!argumentsGiven(parentName, node, childName, kGroupNamesMissing)) return 0;
  hid_t location = -1;
  if (!prepareValueNode(root, parent, parentName, node, &location)) return 0;
  if (node->ndims == 0) {
    if (writeScalarAttribute(location, node->typeId, childName, node->data) < 0) {
      qv::verboseMessage("Failed to write scalar data attribute '%s'\n", node->name);
      return 0;
    }
  } else if (writeSimpleAttribute(location, node->typeId, childName, node->ndims, node->dims,
                                  node->data) < 0) {
    qv::verboseMessage("Failed to write simple data attribute '%s'\n", node->name);
    return 0;
  }
  return 1;
}

int writeGroupNode(hid_t root, QV_Node* parent, const char* parentName, QV_Node* node,
                   const char* childName) {
  if (!argumentsGiven(parentName, node, childName, kGroupNamesMissing)) return 0;
  hid_t location = -1;
  if (!findLocation(root, parent, parentName, &location)) return 0;
  node->hdfId = qv::createUntimedGroup(location, childName);
  if (node->hdfId < 0) {
    qv::verboseMessage("Failed to create group %s\n", node->name);
    return 0;
  }
  return 1;
}

int writeDatasetNode(hid_t root, QV_Node* parent, const char* parentName, QV_Node* node,
                     const char* childName, int compression) {
  QV_CreationChoices choices = defaultCreationChoices(compression);
  return writeDatasetNodeWithChoices(root, parent, parentName, node, childName, &choices);
}

int writeDatasetNodeWithChoices(hid_t root, QV_Node* parent, const char* parentName,
                                QV_Node* node, const char* childName,
                                const QV_CreationChoices* choices) {
  if (!argumentsGiven(parentName, node, childName, kDatasetNamesMissing)) return 0;
  hid_t location = -1;
  if (!prepareValueNode(root, parent, parentName, node, &location)) return 0;
  node->hdfId = writeDatasetWithChoices(location, node->typeId, childName, node->ndims,
                                        node->dims, node->data, choices);
  if (node->hdfId < 0) {
    qv::verboseMessage("Failed to create dataset %s\n", node->name);
    return 0;
  }
  return 1;
}

int commitDatatypeNode(hid_t file, QV_Node* /*parent*/, const char* /*parentName*/,
                       QV_Node* node, const char* /*childName*/) {
  if (node == nullptr) return 0;
  if (node->hdfId < 0) {
    qv::verboseMessage("Trying to create a committed datatype without setting typeid\n");
    return 0;
  }
  if (commitType(file, node->name, node->hdfId) < 0) return 0;
  if (H5Tcommitted(node->hdfId) <= 0) {
    qv::verboseMessage("Failed to commit datatype'%s'\n", node->name);
  }
  return 1;
}

}  // extern "C"
