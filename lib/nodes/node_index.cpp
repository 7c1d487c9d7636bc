// The index of a node list: an open-addressing hash table from names to
// positions in the nodes array, and the positions of the datatype nodes in
// list order.
//
// A slot holds a position and the low 32 bits of its name's hash; the names
// themselves stay in the nodes, so a slot costs 8 bytes and the table keeps
// at least half of its slots empty. The index covers the first `indexed`
// nodes of the array; when the list's count no longer matches (nodes laid
// into the array by hand), the index is built anew from the array, keeping
// the first position of each name. Without memory for it the list has no
// index and every look-up searches the array in order.
#include "nodes/node_index.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

namespace qv {

namespace {

constexpr std::int32_t kEmpty = -1;
constexpr std::size_t kFewestSlots = 64;

struct Slot {
  std::uint32_t tag;       // low bits of the name's hash
  std::int32_t position;   // kEmpty for an unused slot
};

struct NodeIndex {
  Slot* slots;             // a power of two of them
  std::size_t slotCount;
  int indexed;             // the nodes [0, indexed) are in the table
  int* datatypes;          // positions of the datatype nodes, in list order
  int datatypeCount;
  int datatypeCapacity;
  QV_Node** storage;       // the node array as last reallocated here
  std::size_t storageSlots;  // and the pointers it holds
};

NodeIndex* indexOf(const QV_NodeList* list) {
  return static_cast<NodeIndex*>(list->privateIndex);
}

std::uint32_t tagOf(const char* name) {
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(std::string_view(name)));
}

// The slot that holds name, or the empty slot where it belongs.
std::size_t probe(const NodeIndex* index, const QV_NodeList* list, std::uint32_t tag,
                  const char* name) {
  std::size_t mask = index->slotCount - 1;
  for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
    const Slot& slot = index->slots[i];
    if (slot.position == kEmpty) return i;
    if (slot.tag == tag) {
      const QV_Node* node = list->nodes[slot.position];
      if (node != nullptr && std::strcmp(node->name, name) == 0) return i;
    }
  }
}

// Replaces the table with an empty one of slotCount slots.
bool resetSlots(NodeIndex* index, std::size_t slotCount) {
  Slot* slots = static_cast<Slot*>(std::malloc(slotCount * sizeof(Slot)));
  if (slots == nullptr) return false;
  for (std::size_t i = 0; i < slotCount; ++i) slots[i] = Slot{0, kEmpty};
  std::free(index->slots);
  index->slots = slots;
  index->slotCount = slotCount;
  return true;
}

// Doubles the table, moving every slot by its tag alone.
bool growSlots(NodeIndex* index) {
  Slot* old = index->slots;
  std::size_t oldCount = index->slotCount;
  index->slots = nullptr;
  if (!resetSlots(index, oldCount * 2)) {
    index->slots = old;
    return false;
  }
  std::size_t mask = index->slotCount - 1;
  for (std::size_t k = 0; k < oldCount; ++k) {
    if (old[k].position == kEmpty) continue;
    std::size_t i = old[k].tag & mask;
    while (index->slots[i].position != kEmpty) i = (i + 1) & mask;
    index->slots[i] = old[k];
  }
  std::free(old);
  return true;
}

bool rememberDatatype(NodeIndex* index, int position) {
  if (index->datatypeCount == index->datatypeCapacity) {
    int capacity = index->datatypeCapacity == 0 ? 16 : index->datatypeCapacity * 2;
    void* grown = std::realloc(index->datatypes, sizeof(int) * static_cast<std::size_t>(capacity));
    if (grown == nullptr) return false;
    index->datatypes = static_cast<int*>(grown);
    index->datatypeCapacity = capacity;
  }
  index->datatypes[index->datatypeCount++] = position;
  return true;
}

// Adds the node at position (the next one after the indexed ones). A name
// already in the table keeps its earlier position.
bool add(NodeIndex* index, const QV_NodeList* list, int position) {
  const QV_Node* node = list->nodes[position];
  index->indexed = position + 1;
  if (node == nullptr) return true;
  if (2 * (static_cast<std::size_t>(position) + 1) > index->slotCount && !growSlots(index)) {
    return false;
  }
  std::uint32_t tag = tagOf(node->name);
  std::size_t i = probe(index, list, tag, node->name);
  if (index->slots[i].position == kEmpty) index->slots[i] = Slot{tag, position};
  return node->kind != DATATYPE_NODE || rememberDatatype(index, position);
}

// Builds the index anew over the whole array; nullptr when memory runs out.
NodeIndex* rebuild(QV_NodeList* list) {
  NodeIndex* index = indexOf(list);
  if (index == nullptr) {
    index = static_cast<NodeIndex*>(std::calloc(1, sizeof(NodeIndex)));
    if (index == nullptr) return nullptr;
    list->privateIndex = index;
  }
  std::size_t slotCount = kFewestSlots;
  while (slotCount < 2 * (static_cast<std::size_t>(list->nodeCount) + 1)) slotCount *= 2;
  if (!resetSlots(index, slotCount)) {
    releaseIndex(list);
    return nullptr;
  }
  index->indexed = 0;
  index->datatypeCount = 0;
  for (int i = 0; i < list->nodeCount; ++i) {
    if (!add(index, list, i)) {
      releaseIndex(list);
      return nullptr;
    }
  }
  return index;
}

NodeIndex* current(QV_NodeList* list) {
  NodeIndex* index = indexOf(list);
  if (index == nullptr || index->indexed != list->nodeCount) return rebuild(list);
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
  NodeIndex* index = current(list);
  if (index == nullptr) return linearSearch(list, name);
  return index->slots[probe(index, list, tagOf(name), name)].position;
}

void indexAppended(QV_NodeList* list, int position) {
  NodeIndex* index = indexOf(list);
  if (index == nullptr || index->indexed != position) {
    rebuild(list);
    return;
  }
  if (!add(index, list, position)) releaseIndex(list);
}

bool datatypePositions(QV_NodeList* list, const int** positions, int* count) {
  NodeIndex* index = current(list);
  if (index == nullptr) return false;
  *positions = index->datatypes;
  *count = index->datatypeCount;
  return true;
}

bool reserveNodeSlots(QV_NodeList* list, int slots) {
  NodeIndex* index = indexOf(list);
  std::size_t wanted = static_cast<std::size_t>(slots);
  std::size_t known = static_cast<std::size_t>(list->nodeCapacity);
  if (index != nullptr && index->storage == list->nodes && index->storageSlots > known) {
    known = index->storageSlots;
  }
  if (wanted <= known) return true;
  std::size_t doubled = 2 * known > wanted ? 2 * known : wanted;
  void* grown = std::realloc(list->nodes, doubled * sizeof(QV_Node*));
  if (grown == nullptr) {
    doubled = wanted;
    grown = std::realloc(list->nodes, doubled * sizeof(QV_Node*));
    if (grown == nullptr) return false;
  }
  list->nodes = static_cast<QV_Node**>(grown);
  if (index != nullptr) {
    index->storage = list->nodes;
    index->storageSlots = doubled;
  }
  return true;
}

void releaseIndex(QV_NodeList* list) {
  NodeIndex* index = indexOf(list);
  if (index != nullptr) {
    std::free(index->slots);
    std::free(index->datatypes);
    std::free(index);
  }
  list->privateIndex = nullptr;
}

}  // namespace qv
