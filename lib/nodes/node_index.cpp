#include "nodes/node_index.h"

#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

namespace qv {

namespace {

// Keys view the names inside the nodes, which the list owns and which keep
// their place in memory while the node lives.
using NameIndex = std::unordered_map<std::string_view, int>;

NameIndex* indexOf(QV_NodeList* list) { return static_cast<NameIndex*>(list->privateIndex); }

// Builds the index anew from the nodes array, keeping the first position of
// each name. Used the first time, and whenever the array was changed behind
// the list's back (its count no longer matches). Without memory for it the
// list has no index and look-ups fall back to a linear search.
NameIndex* rebuild(QV_NodeList* list) {
  NameIndex* index = indexOf(list);
  if (index == nullptr) {
    index = new (std::nothrow) NameIndex();
    if (index == nullptr) return nullptr;
    list->privateIndex = index;
  }
  try {
    index->clear();
    index->reserve(static_cast<std::size_t>(list->nodeCount));
    for (int i = 0; i < list->nodeCount; ++i) {
      if (list->nodes[i] != nullptr) index->emplace(list->nodes[i]->name, i);
    }
  } catch (const std::bad_alloc&) {
    releaseIndex(list);
    return nullptr;
  }
  return index;
}

NameIndex* current(QV_NodeList* list) {
  NameIndex* index = indexOf(list);
  if (index == nullptr || index->size() != static_cast<std::size_t>(list->nodeCount)) {
    return rebuild(list);
  }
  return index;
}

int linearSearch(const QV_NodeList* list, const char* name) {
  for (int i = 0; i < list->nodeCount; ++i) {
    if (list->nodes[i] != nullptr && std::strcmp(list->nodes[i]->name, name) == 0) return i;
  }
  return -1;
}

}  // namespace

int indexOfName(QV_NodeList* list, const char* name) {
  NameIndex* index = current(list);
  if (index == nullptr) return linearSearch(list, name);
  auto found = index->find(name);
  if (found == index->end()) return -1;
  int position = found->second;
  QV_Node* node = list->nodes[position];
  if (node != nullptr && std::strcmp(node->name, name) == 0) return position;
  // The node was renamed in place after it was appended: rebuild and retry.
  index = rebuild(list);
  if (index == nullptr) return linearSearch(list, name);
  found = index->find(name);
  return found == index->end() ? -1 : found->second;
}

void indexAppended(QV_NodeList* list, int position) {
  NameIndex* index = indexOf(list);
  if (index == nullptr || index->size() + 1 != static_cast<std::size_t>(list->nodeCount)) {
    rebuild(list);
    return;
  }
  try {
    index->emplace(list->nodes[position]->name, position);
  } catch (const std::bad_alloc&) {
    releaseIndex(list);
  }
}

void releaseIndex(QV_NodeList* list) {
  delete indexOf(list);
  list->privateIndex = nullptr;
}

}  // namespace qv
