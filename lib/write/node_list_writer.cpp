// Writing a hand-built node list out as a new HDF5 file, node by node in
// list order.
#include "access/access.h"
#include "access/handle.h"
#include "access/messages.h"
#include "write/write.h"

namespace {

// Writes one node with the writer of its kind. Returns false when the write
// must stop; a node of no known kind is skipped.
bool writeOneNode(QV_NodeList* list, hid_t file, hid_t root, QV_Node* node,
                  const QV_CreationChoices& choices) {
  char parentName[QV_NAME_LENGTH];
  char childName[QV_NAME_LENGTH];
  if (!splitNodeName(node, parentName, childName)) {
    qv::verboseMessage("Failed to extract parent, child name\n");
    return false;
  }
  QV_Node* parent = nullptr;
  if (parentName[0] != '\0') {
    parent = findNode(list, parentName);
    if (parent == nullptr) {
      qv::verboseMessage("Failed to locate parent node '%s'\n", parentName);
      return false;
    }
  }
  switch (node->kind) {
    case ATTRIBUTE_NODE:
      return writeAttributeNode(root, parent, parentName, node, childName) != 0;
    case GROUP_NODE:
      return writeGroupNode(root, parent, parentName, node, childName) != 0;
    case DATASET_NODE:
      return writeDatasetNodeWithChoices(root, parent, parentName, node, childName, &choices) !=
             0;
    case DATATYPE_NODE:
      return commitDatatypeNode(file, parent, parentName, node, childName) != 0;
    default:
      qv::alwaysMessage("Unrecognized type\n");
      return true;
  }
}

}  // namespace

extern "C" {

int writeNodeListToFile(QV_NodeList* list, int compression) {
  QV_CreationChoices choices = defaultCreationChoices(compression);
  return writeNodeListWithChoices(list, &choices);
}

int writeNodeListWithChoices(QV_NodeList* list, const QV_CreationChoices* choices) {
  if (list == nullptr || choices == nullptr) return 0;
  qv::Handle file = qv::fileHandle(createDataFile(list->filename));
  if (!file) return 0;
  qv::Handle root = qv::groupHandle(H5Gopen2(file.get(), ".", H5P_DEFAULT));
  if (!root) return 0;
  for (int i = 0; i < list->nodeCount; ++i) {
    QV_Node* node = list->nodes[i];
    if (node == nullptr) continue;
    if (!writeOneNode(list, file.get(), root.get(), node, *choices)) return 0;
  }
  return 1;
}

}  // extern "C"
