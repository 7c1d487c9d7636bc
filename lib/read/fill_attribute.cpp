// Filling an attribute node: its owner is opened by path (the root, a group
// or a dataset), then the attribute's value is read into the node.
#include "access/access.h"
#include "access/handle.h"
#include "access/messages.h"
#include "read/node_value.h"
#include "read/read.h"

namespace {

const qv::ValueMessages kAttributeMessages = {
    "Could not create fixed attribute type\n",
    "Failed to create compound data description for attribute\n",
    "Attribute dataspace was not simple, can't handle\n",
    nullptr,
    "Could not allocate memory for attribute data\n",
    "Could not read attribute data\n",
};

// The attribute's owner, opened as a group or, failing that, as a dataset.
// The first try is expected to fail for a dataset, so HDF5 is kept from
// reporting it.
qv::Handle openOwner(hid_t file, const char* ownerPath, const char* attributeName) {
  if (ownerPath[0] == '\0') {
    qv::Handle root = qv::groupHandle(H5Gopen2(file, "/", H5P_DEFAULT));
    if (!root) {
      qv::verboseMessage("Could not open root group when reading attr '%s'\n", attributeName);
    }
    return root;
  }
  {
    qv::ErrorReportsOff quiet;
    qv::Handle group = qv::groupHandle(H5Gopen2(file, ownerPath, H5P_DEFAULT));
    if (group) return group;
    qv::Handle dataset = qv::datasetHandle(H5Dopen2(file, ownerPath, H5P_DEFAULT));
    if (dataset) return dataset;
  }
  qv::verboseMessage("Parent '%s' to attribute '%s' could not be opened\n", ownerPath,
                     attributeName);
  return qv::Handle();
}

}  // namespace

extern "C" int fillAttributeNode(hid_t file, QV_Node* node) {
  if (node == nullptr) return 0;
  char ownerPath[QV_NAME_LENGTH];
  char attributeName[QV_NAME_LENGTH];
  if (splitNodeName(node, ownerPath, attributeName) == 0) {
    qv::verboseMessage("Failed to extract parent/child\n");
    return 0;
  }
  qv::Handle owner = openOwner(file, ownerPath, attributeName);
  if (!owner) return 0;
  qv::Handle attribute = qv::attributeHandle(H5Aopen(owner.get(), attributeName, H5P_DEFAULT));
  if (!attribute) return 0;
  qv::Handle storedType = qv::typeHandle(H5Aget_type(attribute.get()));
  if (!storedType) {
    qv::verboseMessage("Could not get attribute type\n");
    return 0;
  }
  qv::Handle space = qv::spaceHandle(H5Aget_space(attribute.get()));
  if (!space) {
    qv::verboseMessage("Could not get dataspace for attribute\n");
    return 0;
  }
  hid_t attributeId = attribute.get();
  auto read = [attributeId](hid_t memoryType, void* buffer) {
    return H5Aread(attributeId, memoryType, buffer);
  };
  return qv::fillNodeValue(node, storedType.get(), space.get(), read, kAttributeMessages) ? 1 : 0;
}
