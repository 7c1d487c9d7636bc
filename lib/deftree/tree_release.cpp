// Releasing a whole definition tree. Types may be shared: by several
// datasets and attributes, by several type lists, or twice by one list, so
// they are gathered first and each one is released once, at the end.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

#include "deftree/deftree.h"
#include "deftree/owned_text.h"

namespace {

using TypeSet = std::vector<TypeDef_t*>;

void addType(TypeSet& types, TypeDef_t* type) {
  if (type != nullptr) types.push_back(type);
}

void addAttributeTypes(TypeSet& types, AttributeDef_t* const* attributes, int count) {
  for (int i = 0; attributes != nullptr && i < count; ++i)
    if (attributes[i] != nullptr) addType(types, attributes[i]->type);
}

void addListTypes(TypeSet& types, TypeDef_t* const* list, int count) {
  for (int i = 0; list != nullptr && i < count; ++i) addType(types, list[i]);
}

// Every type that the group's subtree refers to, once or more.
void gatherTypes(TypeSet& types, const GroupDef_t& group) {
  addListTypes(types, group.localTypes, group.localTypeCount);
  addListTypes(types, group.globalTypes, group.globalTypeCount);
  addAttributeTypes(types, group.attributes, group.attributeCount);
  for (int i = 0; group.datasets != nullptr && i < group.datasetCount; ++i) {
    const DatasetDef_t& dataset = group.datasets[i];
    addType(types, dataset.type);
    addAttributeTypes(types, dataset.attributes, dataset.attributeCount);
  }
  for (int i = 0; group.subGroups != nullptr && i < group.subGroupCount; ++i)
    gatherTypes(types, group.subGroups[i]);
}

// Takes every entry out of a type list, lowering the types' counts, and
// releases the list.
void emptyTypeList(TypeDef_t**& list, int& count, int& capacity) {
  for (int i = 0; list != nullptr && i < count; ++i)
    if (list[i] != nullptr) list[i]->refCount -= 1;
  std::free(list);
  list = nullptr;
  count = 0;
  capacity = 0;
}

// Releases attribute definitions, leaving their types to the caller.
void destroyAttributesKeepingTypes(AttributeDef_t** attributes, int count) {
  for (int i = 0; attributes != nullptr && i < count; ++i) {
    if (attributes[i] == nullptr) continue;
    attributes[i]->type = nullptr;
    destroyAttributeDef(attributes[i]);
  }
}

// Releases everything the group holds, not the record; types are left alone.
void clearGroupKeepingTypes(GroupDef_t& group) {
  for (int i = 0; group.subGroups != nullptr && i < group.subGroupCount; ++i)
    clearGroupKeepingTypes(group.subGroups[i]);
  std::free(group.subGroups);
  for (int i = 0; group.datasets != nullptr && i < group.datasetCount; ++i) {
    DatasetDef_t& dataset = group.datasets[i];
    dataset.type = nullptr;
    destroyAttributesKeepingTypes(dataset.attributes, dataset.attributeCount);
    dataset.attributeCount = 0;
    clearDatasetDef(&dataset);
  }
  std::free(group.datasets);
  destroyAttributesKeepingTypes(group.attributes, group.attributeCount);
  std::free(group.attributes);
  emptyTypeList(group.localTypes, group.localTypeCount, group.localTypeCapacity);
  emptyTypeList(group.globalTypes, group.globalTypeCount, group.globalTypeCapacity);
  qv::releaseText(&group.name);
}

}  // namespace

extern "C" {

int destroyGroupDefTree(GroupDef_t* top) {
  if (top == nullptr || top->isRootGroup != 1) return -1;
  TypeSet types;
  try {
    gatherTypes(types, *top);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  std::sort(types.begin(), types.end(), std::less<TypeDef_t*>());
  types.erase(std::unique(types.begin(), types.end()), types.end());

  clearGroupKeepingTypes(*top);
  std::free(top);
  for (TypeDef_t* type : types)
    if (type->refCount <= 0) destroyTypeDef(type);
  return 0;
}

}  // extern "C"
