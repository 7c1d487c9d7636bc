// Small builders for node lists in tests.
#ifndef QV_TESTS_NODES_NODE_LISTS_H
#define QV_TESTS_NODES_NODE_LISTS_H

#include <initializer_list>
#include <memory>
#include <string>

#include "nodes/nodes.h"

namespace qvtest {

// A node list released with destroyNodeList when it goes out of scope.
using OwnedList = std::unique_ptr<QV_NodeList, decltype(&destroyNodeList)>;
// A node (not in any list) released with destroyNode.
using OwnedNode = std::unique_ptr<QV_Node, decltype(&destroyNode)>;

inline OwnedList newList() { return OwnedList(createNodeList(), destroyNodeList); }
inline OwnedNode own(QV_Node* node) { return OwnedNode(node, destroyNode); }

// A new node of the kind, made with the typed creator (createNode for
// UNDEFINED_NODE).
inline QV_Node* nodeOfKind(NodeKind kind, const std::string& name) {
  switch (kind) {
    case ATTRIBUTE_NODE:
      return createAttributeNode(name.c_str());
    case GROUP_NODE:
      return createGroupNode(name.c_str());
    case DATASET_NODE:
      return createDatasetNode(name.c_str());
    case DATATYPE_NODE:
      return createDatatypeNode(name.c_str());
    default:
      return createNode(name.c_str());
  }
}

struct Entry {
  NodeKind kind;
  const char* name;
};

// A list holding the entries in order; each append must succeed.
inline OwnedList listOf(std::initializer_list<Entry> entries) {
  OwnedList list = newList();
  for (const Entry& e : entries) {
    QV_Node* node = nodeOfKind(e.kind, e.name);
    if (appendNode(list.get(), node) != 1) {
      destroyNode(node);
      return OwnedList(nullptr, destroyNodeList);
    }
  }
  return list;
}

}  // namespace qvtest

#endif
