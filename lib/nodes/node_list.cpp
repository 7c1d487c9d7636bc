// The node list: creation, appending with its duplicate and parent checks,
// look-up by name, and release.
#include <cstdlib>
#include <cstring>

#include "access/messages.h"
#include "nodes/list_checks.h"
#include "nodes/node_index.h"
#include "nodes/nodes.h"

namespace {

constexpr int kListGrowth = 20;

// Whether parent may hold child: a group holds anything, a dataset holds
// attributes only.
bool acceptsChild(const QV_Node* parent, const QV_Node* child) {
  return parent->kind == GROUP_NODE ||
         (parent->kind == DATASET_NODE && child->kind == ATTRIBUTE_NODE);
}

// The description of a datatype node's committed type when it has that
// object number, else nullptr.
CompoundTypeDescription* describedBy(QV_Node* node, unsigned long objno0, unsigned long objno1) {
  if (node == nullptr || node->kind != DATATYPE_NODE) return nullptr;
  CompoundTypeDescription* description = node->compoundDescription;
  if (description == nullptr || description->objno[0] != objno0 ||
      description->objno[1] != objno1) {
    return nullptr;
  }
  return description;
}

// Adds 20 slots to nodeCapacity; the array itself grows in larger steps.
bool growList(QV_NodeList* list) {
  int capacity = list->nodeCapacity + kListGrowth;
  if (!qv::reserveNodeSlots(list, capacity)) return false;
  for (int i = list->nodeCapacity; i < capacity; ++i) list->nodes[i] = nullptr;
  list->nodeCapacity = capacity;
  return true;
}

}  // namespace

namespace qv {

bool parentPathOf(const char* name, char* parentPath) {
  const char* slash = std::strrchr(name, '/');
  if (slash == nullptr) return false;
  std::size_t parentLength = static_cast<std::size_t>(slash - name);
  std::memcpy(parentPath, name, parentLength);
  parentPath[parentLength] = '\0';
  return true;
}

bool parentAccepts(QV_NodeList* list, const QV_Node* node, const char* parentPath) {
  if (parentPath[0] == '\0') return true;
  // Names are unique, so the one node of that name decides.
  int parent = indexOfName(list, parentPath);
  return parent >= 0 && acceptsChild(list->nodes[parent], node);
}

}  // namespace qv

extern "C" {

QV_NodeList* createNodeList(void) {
  QV_NodeList* list = static_cast<QV_NodeList*>(std::calloc(1, sizeof(QV_NodeList)));
  if (list == nullptr) {
    qv::verboseMessage("Failed to allocate memory for NODE\n");
    return nullptr;
  }
  list->filename[0] = '\0';
  list->nodes = static_cast<QV_Node**>(std::calloc(kListGrowth, sizeof(QV_Node*)));
  if (list->nodes == nullptr) {
    qv::verboseMessage("Failed to allocate memory for QV_NodeList\n");
    std::free(list);
    return nullptr;
  }
  list->nodeCount = 0;
  list->nodeCapacity = kListGrowth;
  list->currentPath[0] = '\0';
  list->privateIndex = nullptr;
  list->privateLeftOut = nullptr;
  return list;
}

void destroyNodeList(QV_NodeList* list) {
  if (list == nullptr) return;
  if (list->nodes != nullptr) {
    for (int i = 0; i < list->nodeCount; ++i) destroyNode(list->nodes[i]);
    std::free(list->nodes);
  }
  qv::releaseIndex(list);
  auto* attached = static_cast<qv::ListAttachment*>(list->privateLeftOut);
  if (attached != nullptr) attached->release(attached);
  std::free(list);
}

int appendNode(QV_NodeList* list, QV_Node* node) {
  if (list == nullptr || node == nullptr) return 0;
  if (qv::indexOfName(list, node->name) >= 0) {
    qv::verboseMessage("Node %s already exists\n", node->name);
    return 0;
  }
  char parentPath[QV_NAME_LENGTH];
  if (!qv::parentPathOf(node->name, parentPath)) {
    qv::verboseMessage("Could not extract '/' from node name %s\n", node->name);
    return 0;
  }
  if (!qv::parentAccepts(list, node, parentPath)) {
    qv::verboseMessage("Tree structure not built correct, missing group or dataset %s\n",
                       parentPath);
    return 0;
  }
  if (list->nodeCount >= list->nodeCapacity - 1 && !growList(list)) {
    qv::verboseMessage("Serious memory error occured when reallocating Node list\n");
    return 0;
  }
  list->nodes[list->nodeCount] = node;
  list->nodeCount += 1;
  qv::indexAppended(list, list->nodeCount - 1);
  return 1;
}

QV_Node* findNode(QV_NodeList* list, const char* name) {
  if (list == nullptr || name == nullptr) {
    qv::verboseMessage("Can't get node when either nodelist or nodeName is NULL\n");
    return nullptr;
  }
  int position = qv::indexOfName(list, name);
  if (position < 0) {
    qv::verboseMessage("Could not locate node '%s'\n", name);
    return nullptr;
  }
  return list->nodes[position];
}

CompoundTypeDescription* findCompoundDescription(QV_NodeList* list, unsigned long objno0,
                                                 unsigned long objno1) {
  if (list == nullptr) return nullptr;
  // Descriptions are attached after the nodes are appended and may change,
  // so they are looked at now; only the datatype nodes need to be.
  const int* positions = nullptr;
  int count = 0;
  if (qv::datatypePositions(list, &positions, &count)) {
    for (int k = 0; k < count; ++k) {
      CompoundTypeDescription* found = describedBy(list->nodes[positions[k]], objno0, objno1);
      if (found != nullptr) return found;
    }
    return nullptr;
  }
  for (int i = 0; i < list->nodeCount; ++i) {
    CompoundTypeDescription* found = describedBy(list->nodes[i], objno0, objno1);
    if (found != nullptr) return found;
  }
  return nullptr;
}

}  // extern "C"
