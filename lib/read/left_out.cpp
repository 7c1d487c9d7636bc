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

struct LeftOutRecord {
  ListAttachment attachment;  // first, so that the list can release the record
  QV_LeftOut* objects;
  int count;
  int capacity;
  bool unrecorded;  // an object was left out that memory did not allow to record
};

void releaseRecord(ListAttachment* attachment) {
  LeftOutRecord* record = reinterpret_cast<LeftOutRecord*>(attachment);
  for (int i = 0; i < record->count; ++i) std::free(const_cast<char*>(record->objects[i].name));
  std::free(record->objects);
  std::free(record);
}

void keepRecord(ListAttachment*) {}

// Stands in for a record that could not be made: it says only that
// something was left out unrecorded, and is never released.
LeftOutRecord unrecordable = {{keepRecord}, nullptr, 0, 0, true};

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
