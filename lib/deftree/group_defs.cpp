// Group, dataset and attribute definitions: creation, the attribute lists,
// and the release of datasets and attributes.
#include <cstdlib>

#include "access/messages.h"
#include "deftree/deftree.h"
#include "deftree/list_growth.h"
#include "deftree/owned_text.h"

namespace {

const qv::ListMessages kSubGroupMessages = {"Failed to allocate memory for sub groups\n",
                                            "Programming error in groups\n"};
const qv::ListMessages kDatasetMessages = {"Failed to allocate memory for datasets in group\n",
                                           "Programming error in datasets\n"};
const qv::ListMessages kGroupAttributeMessages = {
    "Failed to allocate memory for attributes in group\n",
    "Programming error in add attribute to groups\n"};
// A null noMemory makes makeRoomForEntry skip that message, so a dataset whose attribute list
// cannot grow fails with -1 alone; damaged counts are still reported.
const qv::ListMessages kDatasetAttributeMessages = {
    nullptr, "Programming error in add attribute to dataset\n"};

// calloc leaves each list with a null array, count 0 and capacity 0, which makeRoomForEntry takes
// as a valid empty list and allocates on the first append.
GroupDef_t* createTopGroup(const char* name) {
  auto* group = static_cast<GroupDef_t*>(std::calloc(1, sizeof(GroupDef_t)));
  if (group == nullptr) return nullptr;
  group->name = qv::copyText(name);
  // copyText returns null both for a null name and when memory is short; testing name as well
  // tells an unnamed group from a failure.
  if (name != nullptr && group->name == nullptr) {
    std::free(group);
    return nullptr;
  }
  // Sub-groups and datasets copy this pointer from the group they are created in, so records at
  // any depth reach the top group directly.
  group->rootGroup = group;
  group->isRootGroup = 1;
  return group;
}

// A type no group list holds belongs to the dataset or attribute that
// points to it.
void releaseUnheldType(TypeDef_t* type) {
  // refCount counts list entries only, not datasets or attributes: a type in one list has 1 and
  // survives here, a type in no list has 0 and is released.
  if (type != nullptr && type->refCount <= 0) destroyTypeDef(type);
}

}  // namespace

extern "C" {

GroupDef_t* createGroupDef(GroupDef_t* parent, const char* name) {
  if (parent == nullptr) return createTopGroup(name);
  // The name is copied before the list is touched, so a failed copy leaves the sub-group count as
  // it was instead of leaving a nameless entry behind.
  char* copy = qv::copyText(name);
  if (name != nullptr && copy == nullptr) return nullptr;
  GroupDef_t blank{};
  // This link stays valid while arrays grow because the top group has its own allocation. A
  // pointer to the direct parent could go stale, as a parent may itself sit in an array that
  // moves.
  blank.rootGroup = parent->rootGroup;
  blank.isRootGroup = 0;
  // The eleventh sub-group grows the array from 10 to 20 entries and may move the records. Their
  // own arrays and names are separate allocations and stay put, so only pointers to the records
  // themselves go stale.
  GroupDef_t* group = qv::appendEntry(parent->subGroups, parent->subGroupCount,
                                      parent->subGroupCapacity, blank, kSubGroupMessages);
  if (group == nullptr) {
    // No entry was made, so the copied name has no owner yet and must be freed here.
    std::free(copy);
    return nullptr;
  }
  group->name = copy;
  return group;
}

DatasetDef_t* createDatasetDef(GroupDef_t* group, const char* name) {
  if (group == nullptr) {
    qv::alwaysMessage("Programming error, trying to create a dataset on a nonexisting group\n");
    return nullptr;
  }
  // As in createGroupDef, the name comes first so that the append is the last step that can fail.
  char* copy = qv::copyText(name);
  if (name != nullptr && copy == nullptr) return nullptr;
  DatasetDef_t blank{};
  blank.rootGroup = group->rootGroup;
  DatasetDef_t* dataset = qv::appendEntry(group->datasets, group->datasetCount,
                                          group->datasetCapacity, blank, kDatasetMessages);
  if (dataset == nullptr) {
    std::free(copy);
    return nullptr;
  }
  dataset->name = copy;
  return dataset;
}

AttributeDef_t* createAttributeDef(const char* name) {
  // The zeroed record has no texts and no type, so it can be cleared or destroyed before anything
  // else is set.
  auto* attribute = static_cast<AttributeDef_t*>(std::calloc(1, sizeof(AttributeDef_t)));
  if (attribute == nullptr) return nullptr;
  attribute->name = qv::copyText(name);
  if (name != nullptr && attribute->name == nullptr) {
    std::free(attribute);
    return nullptr;
  }
  return attribute;
}

int addAttributeToGroup(GroupDef_t* group, AttributeDef_t* attribute) {
  if (group == nullptr) {
    qv::verboseMessage("Trying to add an attribute to a non existing group\n");
    return -1;
  }
  AttributeDef_t** slot = qv::appendEntry(group->attributes, group->attributeCount,
                                          group->attributeCapacity,
                                          static_cast<AttributeDef_t*>(nullptr),
                                          kGroupAttributeMessages);
  // Ownership passes only once an entry exists; on this return the caller must still release the
  // attribute.
  if (slot == nullptr) return -1;
  *slot = attribute;
  return 0;
}

int addAttributeToDataset(DatasetDef_t* dataset, AttributeDef_t* attribute) {
  if (dataset == nullptr) return -1;
  AttributeDef_t** slot = qv::appendEntry(dataset->attributes, dataset->attributeCount,
                                          dataset->attributeCapacity,
                                          static_cast<AttributeDef_t*>(nullptr),
                                          kDatasetAttributeMessages);
  if (slot == nullptr) return -1;
  *slot = attribute;
  return 0;
}

// Because the fields are blanked at the end, a second call finds nothing left to free. A caller
// that wants to keep the type sets type to null first, as the tree release does.
void clearAttributeDef(AttributeDef_t* attribute) {
  if (attribute == nullptr) return;
  qv::releaseText(&attribute->name);
  qv::releaseText(&attribute->auxTextA);
  qv::releaseText(&attribute->auxTextB);
  releaseUnheldType(attribute->type);
  *attribute = AttributeDef_t{};
}

void destroyAttributeDef(AttributeDef_t* attribute) {
  clearAttributeDef(attribute);
  std::free(attribute);
}

void clearDatasetDef(DatasetDef_t* dataset) {
  if (dataset == nullptr) return;
  qv::releaseText(&dataset->auxTextA);
  qv::releaseText(&dataset->auxTextB);
  // Attributes are separate allocations, so each is destroyed before the array of pointers to them
  // is freed.
  for (int i = 0; dataset->attributes != nullptr && i < dataset->attributeCount; ++i)
    destroyAttributeDef(dataset->attributes[i]);
  std::free(dataset->attributes);
  releaseUnheldType(dataset->type);
  qv::releaseText(&dataset->name);
  // The link to the top group is not owned, and a cleared dataset still sits in its group's array,
  // so the link is carried over the blanking.
  GroupDef_t* rootGroup = dataset->rootGroup;
  *dataset = DatasetDef_t{};
  dataset->rootGroup = rootGroup;
}

// A dataset from createDatasetDef lies inside its group's array and cannot be passed to free;
// clearDatasetDef is the call for those.
void destroyDatasetDef(DatasetDef_t* dataset) {
  clearDatasetDef(dataset);
  std::free(dataset);
}

}  // extern "C"
