// The record of the objects a scan left out of its list: an array of
// QV_LeftOut entries, each name an allocation of its own, attached to the
// list and released with it.
#include "read/left_out.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nodes/list_checks.h"

namespace qv {
namespace {

// A node made for a left-out object asked for by its spelled name.
struct OwnNode {
  QV_Node* node;
  OwnNode* next;
};

struct LeftOutRecord {
  ListAttachment attachment;  // first, so that the list can release the record
  QV_LeftOut* objects;
  int count;
  int capacity;
  bool unrecorded;  // an object was left out that memory did not allow to record
  OwnNode* nodes;   // made by leftOutNode, newest first
};

void releaseRecord(ListAttachment* attachment) {
  LeftOutRecord* record = reinterpret_cast<LeftOutRecord*>(attachment);
  for (int i = 0; i < record->count; ++i) std::free(const_cast<char*>(record->objects[i].name));
  std::free(record->objects);
  for (OwnNode* own = record->nodes; own != nullptr;) {
    OwnNode* next = own->next;
    destroyNode(own->node);
    std::free(own);
    own = next;
  }
  std::free(record);
}

void keepRecord(ListAttachment*) {}

// Stands in for a record that could not be made: it says only that
// something was left out unrecorded, and is never released.
LeftOutRecord unrecordable = {{keepRecord}, nullptr, 0, 0, true, nullptr};

LeftOutRecord* recordOf(const QV_NodeList* list) {
  auto* attached = static_cast<ListAttachment*>(list->privateLeftOut);
  if (attached == nullptr) return nullptr;
  if (attached->release != releaseRecord && attached->release != keepRecord) return nullptr;
  return reinterpret_cast<LeftOutRecord*>(attached);
}

// The list's record, made on first use; nullptr when there is no memory
// for one (the list then carries the stand-in).
LeftOutRecord* ensureRecord(QV_NodeList* list) {
  LeftOutRecord* record = recordOf(list);
  if (record != nullptr) return record == &unrecordable ? nullptr : record;
  record = static_cast<LeftOutRecord*>(std::calloc(1, sizeof(LeftOutRecord)));
  if (record == nullptr) {
    list->privateLeftOut = &unrecordable;
    return nullptr;
  }
  record->attachment.release = releaseRecord;
  list->privateLeftOut = record;
  return record;
}

// Whether name lies below the object that an entry names.
bool isBelow(const char* name, const char* top) {
  std::size_t length = std::strlen(top);
  return std::strncmp(name, top, length) == 0 && name[length] == '/';
}

// "<path>/<name>" in a new allocation, or nullptr.
char* joinedName(const char* path, const char* name) {
  std::size_t length = std::strlen(path) + 1 + std::strlen(name);
  char* joined = static_cast<char*>(std::malloc(length + 1));
  if (joined != nullptr) std::snprintf(joined, length + 1, "%s/%s", path, name);
  return joined;
}

bool makeRoom(LeftOutRecord* record) {
  if (record->count < record->capacity) return true;
  int capacity = record->capacity == 0 ? 8 : record->capacity * 2;
  void* grown = std::realloc(record->objects, sizeof(QV_LeftOut) * static_cast<std::size_t>(capacity));
  if (grown == nullptr) return false;
  record->objects = static_cast<QV_LeftOut*>(grown);
  record->capacity = capacity;
  return true;
}

}  // namespace

void recordLeftOut(QV_NodeList* list, const char* path, const char* name, NodeKind kind,
                   int reason, NodeKind listedKind) {
  LeftOutRecord* record = ensureRecord(list);
  if (record == nullptr) return;
  char* fullName = joinedName(path, name);
  if (fullName != nullptr && record->count > 0 &&
      isBelow(fullName, record->objects[record->count - 1].name)) {
    std::free(fullName);
    return;
  }
  if (fullName == nullptr || !makeRoom(record)) {
    std::free(fullName);
    record->unrecorded = true;
    return;
  }
  record->objects[record->count++] = QV_LeftOut{fullName, kind, reason, listedKind};
}

bool leftOutUnrecorded(const QV_NodeList* list) {
  const LeftOutRecord* record = recordOf(list);
  return record != nullptr && record->unrecorded;
}

const QV_LeftOut* sharedNameOf(const QV_NodeList* list, const char* name) {
  const LeftOutRecord* record = list != nullptr ? recordOf(list) : nullptr;
  if (record == nullptr || name == nullptr) return nullptr;
  for (int i = 0; i < record->count; ++i) {
    const QV_LeftOut& object = record->objects[i];
    if (object.reason == QV_LEFT_OUT_SHARED_NAME && std::strcmp(object.name, name) == 0) {
      return &object;
    }
  }
  return nullptr;
}

QV_Node* leftOutNode(QV_NodeList* list, const QV_LeftOut& object) {
  LeftOutRecord* record = recordOf(list);
  if (record == nullptr || record == &unrecordable) return nullptr;
  for (OwnNode* own = record->nodes; own != nullptr; own = own->next) {
    if (own->node->kind == object.kind && std::strcmp(own->node->name, object.name) == 0) {
      return own->node;
    }
  }
  QV_Node* node = createNode(object.name);
  auto* own = static_cast<OwnNode*>(std::malloc(sizeof(OwnNode)));
  if (node == nullptr || own == nullptr) {
    destroyNode(node);
    std::free(own);
    return nullptr;
  }
  node->kind = object.kind;
  *own = OwnNode{node, record->nodes};
  record->nodes = own;
  return node;
}

int leftOutNodeCount(const QV_NodeList* list) {
  const LeftOutRecord* record = list != nullptr ? recordOf(list) : nullptr;
  int count = 0;
  for (const OwnNode* own = record != nullptr ? record->nodes : nullptr; own != nullptr;
       own = own->next) {
    ++count;
  }
  return count;
}

QV_Node* leftOutNodeAt(const QV_NodeList* list, int index) {
  const LeftOutRecord* record = list != nullptr ? recordOf(list) : nullptr;
  for (OwnNode* own = record != nullptr ? record->nodes : nullptr; own != nullptr;
       own = own->next) {
    if (index-- == 0) return own->node;
  }
  return nullptr;
}

}  // namespace qv

extern "C" {

int leftOutObjects(const QV_NodeList* list, const QV_LeftOut** objects) {
  const qv::LeftOutRecord* record = list != nullptr ? qv::recordOf(list) : nullptr;
  if (objects != nullptr) *objects = nullptr;
  if (record == nullptr) return 0;
  if (record->unrecorded) return -1;
  if (objects != nullptr && record->count > 0) *objects = record->objects;
  return record->count;
}

}  // extern "C"
