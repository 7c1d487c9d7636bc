// Long node lists shaped like scanned files, and a search in list order to
// hold their look-ups against.
#ifndef QV_TESTS_SCALE_FILE_SHAPED_H
#define QV_TESTS_SCALE_FILE_SHAPED_H

#include <cstring>
#include <string>
#include <vector>

#include "nodes/node_lists.h"
#include "nodes/nodes.h"

namespace qvtest {

struct NamedKind {
  NodeKind kind;
  std::string name;
};

// count entries, parents first: groups /g<i> below the root, each with an
// attribute /g<i>/index and datasets /g<i>/d<j> with an attribute each
// (/g<i>/d<j>/scale), datasetsPerGroup of them a group. With a prefix, the
// group names start with it (long names that differ only at their end).
inline std::vector<NamedKind> fileShaped(int count, int datasetsPerGroup,
                                         const std::string& prefix = "g") {
  std::vector<NamedKind> entries;
  for (int g = 0; static_cast<int>(entries.size()) < count; ++g) {
    std::string group = "/" + prefix + std::to_string(g);
    entries.push_back({GROUP_NODE, group});
    entries.push_back({ATTRIBUTE_NODE, group + "/index"});
    for (int d = 0; d < datasetsPerGroup; ++d) {
      std::string dataset = group + "/d" + std::to_string(d);
      entries.push_back({DATASET_NODE, dataset});
      entries.push_back({ATTRIBUTE_NODE, dataset + "/scale"});
    }
  }
  entries.resize(static_cast<std::size_t>(count));
  return entries;
}

// Appends every entry; false at the first refusal.
inline bool appendAll(QV_NodeList* list, const std::vector<NamedKind>& entries) {
  for (const NamedKind& e : entries) {
    QV_Node* node = nodeOfKind(e.kind, e.name);
    if (appendNode(list, node) != 1) {
      destroyNode(node);
      return false;
    }
  }
  return true;
}

// The first node of that name in list order, found the slow way.
inline QV_Node* searchInOrder(const QV_NodeList* list, const std::string& name) {
  for (int i = 0; i < list->nodeCount; ++i) {
    if (std::strcmp(list->nodes[i]->name, name.c_str()) == 0) return list->nodes[i];
  }
  return nullptr;
}

}  // namespace qvtest

#endif
