// The local and global type lists of a group: adding, finding and taking
// out types by their object number. Both lists work alike.
#include "access/messages.h"
#include "deftree/deftree.h"
#include "deftree/list_growth.h"

namespace {

const char kNoTypeMemory[] = "Failed to allocate memory for types in group\n";

// One of a group's two type lists, seen through references to its fields.
struct TypeList {
  // These must be references: appendEntry and takeOut change the count, capacity and array
  // pointer, and with copies the group would keep its old values, perhaps pointing to a block that
  // realloc has freed.
  int& count;
  int& capacity;
  TypeDef_t**& types;
};

TypeList localList(GroupDef_t* group) {
  return {group->localTypeCount, group->localTypeCapacity, group->localTypes};
}
TypeList globalList(GroupDef_t* group) {
  return {group->globalTypeCount, group->globalTypeCapacity, group->globalTypes};
}

// Duplicates are accepted: adding one type twice makes two entries and raises refCount by 2, so it
// takes two removals to undo.
int addType(GroupDef_t* group, TypeDef_t* type, TypeList (*listOf)(GroupDef_t*),
            const char* damagedMessage) {
  if (group == nullptr) {
    qv::verboseMessage("Trying to add a type to a non existing group\n");
    return -1;
  }
  if (type == nullptr) return -1;
  // listOf reads through group, so it must come after the null check.
  TypeList list = listOf(group);
  TypeDef_t** slot = qv::appendEntry(list.types, list.count, list.capacity,
                                     static_cast<TypeDef_t*>(nullptr),
                                     qv::ListMessages{kNoTypeMemory, damagedMessage});
  if (slot == nullptr) return -1;
  // Raised only once the entry exists, which keeps refCount equal to the number of list entries
  // when an append fails.
  type->refCount += 1;
  *slot = type;
  return 0;
}

// Both words of the object number must match: key {5, 1} does not find a type with {5, 2}. The
// search runs from the front, so the earliest of several equal entries wins.
int findType(TypeDef_t* const* types, int count, const unsigned long key[2]) {
  if (types == nullptr || key == nullptr) return -1;
  for (int i = 0; i < count; ++i) {
    const TypeDef_t* type = types[i];
    if (type != nullptr && type->objno[0] == key[0] && type->objno[1] == key[1]) return i;
  }
  return -1;
}

// Needs an index that findType returned, which ensures a non-null entry. Later entries move down
// and keep their order: taking index 1 of 4 moves entries 2 and 3 to 1 and 2, then nulls entry 3.
// The capacity stays.
TypeDef_t* takeOut(TypeList list, int index) {
  TypeDef_t* type = list.types[index];
  for (int i = index; i + 1 < list.count; ++i) list.types[i] = list.types[i + 1];
  list.types[list.count - 1] = nullptr;
  list.count -= 1;
  type->refCount -= 1;
  return type;
}

}  // namespace

extern "C" {

int addTypeToLocalGroup(GroupDef_t* group, TypeDef_t* type) {
  return addType(group, type, localList, "Programming error in addTypeToLocalGroup\n");
}

int addTypeToGlobalGroup(GroupDef_t* group, TypeDef_t* type) {
  return addType(group, type, globalList, "Programming error in addTypeToGlobalGroup\n");
}

int findTypeInLocalGroup(const GroupDef_t* group, const unsigned long key[2]) {
  return group == nullptr ? -1 : findType(group->localTypes, group->localTypeCount, key);
}

int findTypeInGlobalGroup(const GroupDef_t* group, const unsigned long key[2]) {
  return group == nullptr ? -1 : findType(group->globalTypes, group->globalTypeCount, key);
}

TypeDef_t* removeTypeFromLocalGroup(GroupDef_t* group, const unsigned long key[2]) {
  // A null group also gives -1 here, so localList is reached only with a real group.
  const int index = findTypeInLocalGroup(group, key);
  if (index < 0) {
    qv::verboseMessage("Failed to locate the type in the local group defs\n");
    return nullptr;
  }
  return takeOut(localList(group), index);
}

TypeDef_t* removeTypeFromGlobalGroup(GroupDef_t* group, const unsigned long key[2]) {
  const int index = findTypeInGlobalGroup(group, key);
  return index < 0 ? nullptr : takeOut(globalList(group), index);
}

}  // extern "C"
