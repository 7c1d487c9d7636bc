// Creation and growth of every list: 10 entries first, then doubling, the
// damaged-record and allocation complaints, and the initial state of records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "deftree_support.h"

namespace {

using qvtest::stderrWhile;

// Adds n entries to a fresh list, checking they stay in order, and returns
// the capacity seen after each addition.
using GrowList = std::function<std::vector<int>(int n)>;

// Gives entries distinct names, such as "entry3" for 3, so a lost or swapped entry is noticed. The
// string is a temporary in the calls below, so a list that passes the later name checks must have
// copied it.
std::string nameOf(int i) { return "entry" + std::to_string(i); }

// Sub-groups lie by value in one array, which a growth may move. They are therefore looked up by
// index after the loop, not through the pointers createGroupDef returned.
std::vector<int> growSubGroups(int n) {
  GroupDef_t* top = createGroupDef(nullptr, "top");
  std::vector<int> capacities;
  for (int i = 0; i < n; ++i) {
    createGroupDef(top, nameOf(i).c_str());
    capacities.push_back(top->subGroupCapacity);
  }
  EXPECT_EQ(top->subGroupCount, n);
  for (int i = 0; i < n; ++i) EXPECT_EQ(top->subGroups[i].name, nameOf(i));
  destroyGroupDefTree(top);
  return capacities;
}

// Works as growSubGroups does, since datasets also lie by value in their group's array and are
// checked by name after the last growth.
std::vector<int> growDatasets(int n) {
  GroupDef_t* top = createGroupDef(nullptr, "top");
  std::vector<int> capacities;
  for (int i = 0; i < n; ++i) {
    createDatasetDef(top, nameOf(i).c_str());
    capacities.push_back(top->datasetCapacity);
  }
  EXPECT_EQ(top->datasetCount, n);
  for (int i = 0; i < n; ++i) EXPECT_EQ(top->datasets[i].name, nameOf(i));
  destroyGroupDefTree(top);
  return capacities;
}

// The list holds pointers, so growth may move the array but not the attributes. Comparing
// addresses proves both the order and that the attributes themselves were stored.
std::vector<int> growGroupAttributes(int n) {
  GroupDef_t* top = createGroupDef(nullptr, "top");
  std::vector<AttributeDef_t*> added;
  std::vector<int> capacities;
  for (int i = 0; i < n; ++i) {
    added.push_back(createAttributeDef(nameOf(i).c_str()));
    EXPECT_EQ(addAttributeToGroup(top, added.back()), 0);
    capacities.push_back(top->attributeCapacity);
  }
  EXPECT_EQ(top->attributeCount, n);
  for (int i = 0; i < n; ++i) EXPECT_EQ(top->attributes[i], added[i]);
  destroyGroupDefTree(top);
  return capacities;
}

std::vector<int> growDatasetAttributes(int n) {
  // A zeroed record is a valid dataset with an empty attribute list, so no group is needed. It
  // belongs to no tree and is released by itself at the end.
  DatasetDef_t* dataset = static_cast<DatasetDef_t*>(calloc(1, sizeof(DatasetDef_t)));
  std::vector<AttributeDef_t*> added;
  std::vector<int> capacities;
  for (int i = 0; i < n; ++i) {
    added.push_back(createAttributeDef(nameOf(i).c_str()));
    EXPECT_EQ(addAttributeToDataset(dataset, added.back()), 0);
    capacities.push_back(dataset->attributeCapacity);
  }
  EXPECT_EQ(dataset->attributeCount, n);
  for (int i = 0; i < n; ++i) EXPECT_EQ(dataset->attributes[i], added[i]);
  destroyDatasetDef(dataset);
  return capacities;
}

// The type takes the members over with each successful add, so releasing the type is enough and
// the members are not released here.
std::vector<int> growMembers(int n) {
  TypeDef_t* type = createTypeDef();
  std::vector<CompoundAttributeDef_t*> added;
  std::vector<int> capacities;
  for (int i = 0; i < n; ++i) {
    added.push_back(createCompoundAttributeDef(nameOf(i).c_str()));
    EXPECT_EQ(addCompoundAttributeToType(type, added.back()), 0);
    capacities.push_back(type->memberCapacity);
  }
  EXPECT_EQ(type->memberCount, n);
  for (int i = 0; i < n; ++i) EXPECT_EQ(type->members[i], added[i]);
  destroyTypeDef(type);
  return capacities;
}

// One type entered n times: every entry counts in refCount.
std::vector<int> growTypeList(int n, int (*add)(GroupDef_t*, TypeDef_t*),
                              const int GroupDef_t::*capacity,
                              TypeDef_t** GroupDef_t::*types) {
  // The member pointers choose which of the group's two type lists is read, so one body serves
  // both and must be given an add function that matches them.
  GroupDef_t* top = createGroupDef(nullptr, "top");
  TypeDef_t* type = qvtest::makeType(1, 2);
  std::vector<int> capacities;
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(add(top, type), 0);
    capacities.push_back(top->*capacity);
  }
  // Repeated entries are neither merged nor refused: 21 adds of one type give a count of 21.
  EXPECT_EQ(type->refCount, n);
  for (int i = 0; i < n; ++i) EXPECT_EQ((top->*types)[i], type);
  // The type is not released separately, as its list entries hand it to the tree release. That
  // release has to cope with the same pointer standing in the list n times.
  destroyGroupDefTree(top);
  return capacities;
}

TEST(ListGrowth, TenEntriesFirstThenDoubling) {
  struct Case {
    const char* name;
    GrowList grow;
  };
  const Case cases[] = {
      {"sub-groups", growSubGroups},
      {"datasets", growDatasets},
      {"group attributes", growGroupAttributes},
      {"dataset attributes", growDatasetAttributes},
      {"compound members", growMembers},
      {"local types",
       [](int n) {
         // Binds the add function and its matching fields, which leaves the one-argument form that
         // GrowList asks for.
         return growTypeList(n, addTypeToLocalGroup, &GroupDef_t::localTypeCapacity,
                             &GroupDef_t::localTypes);
       }},
      {"global types",
       [](int n) {
         return growTypeList(n, addTypeToGlobalGroup, &GroupDef_t::globalTypeCapacity,
                             &GroupDef_t::globalTypes);
       }},
  };
  std::vector<int> expected;
  // Capacity after the k-th addition: 10 for k = 1 to 10, 20 for 11 to 20, and 40 for 21. Thus 21
  // is the smallest count that shows two doublings.
  for (int k = 1; k <= 21; ++k) expected.push_back(k <= 10 ? 10 : k <= 20 ? 20 : 40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.grow(21), expected);
  }
}

// Checks a lone top group first, then a tree deep enough to tell the top group from the direct
// parent, and finally the spare entries that growth has prepared.
TEST(ListGrowth, NewRecordsStartEmptyWithTheirTreesTopGroup) {
  GroupDef_t* top = createGroupDef(nullptr, "top");
  ASSERT_NE(top, nullptr);
  EXPECT_STREQ(top->name, "top");
  // The top group is its own root, which gives groups below it a pointer to pass on.
  EXPECT_EQ(top->rootGroup, top);
  EXPECT_EQ(top->isRootGroup, 1);
  for (int count : {top->subGroupCount, top->subGroupCapacity, top->datasetCount,
                    top->datasetCapacity, top->attributeCount, top->attributeCapacity,
                    top->globalTypeCount, top->globalTypeCapacity, top->localTypeCount,
                    top->localTypeCapacity})
    EXPECT_EQ(count, 0);
  EXPECT_EQ(top->subGroups, nullptr);
  EXPECT_EQ(top->datasets, nullptr);
  EXPECT_EQ(top->attributes, nullptr);
  EXPECT_EQ(top->globalTypes, nullptr);
  EXPECT_EQ(top->localTypes, nullptr);

  // Eleven additions force one growth, from 10 to 20 entries, so entries 11 to 19 are spare and
  // can be inspected below.
  for (int i = 0; i < 11; ++i) createGroupDef(top, nameOf(i).c_str());
  // Made after the additions to top are done, so the address of entry 3 is not outdated by a
  // growth. Its parent is not the top group, so a root wrongly set to the parent would be caught.
  GroupDef_t* inner = createGroupDef(&top->subGroups[3], "inner");
  DatasetDef_t* dataset = createDatasetDef(inner, "data");
  ASSERT_NE(dataset, nullptr);
  EXPECT_STREQ(dataset->name, "data");
  EXPECT_EQ(dataset->rootGroup, top);
  EXPECT_EQ(dataset->type, nullptr);
  EXPECT_EQ(inner->rootGroup, top);
  EXPECT_EQ(inner->isRootGroup, 0);

  // Entries past the count were made empty by the growth, with the top group.
  for (int i = 0; i < top->subGroupCapacity; ++i) {
    SCOPED_TRACE(i);
    const GroupDef_t& group = top->subGroups[i];
    EXPECT_EQ(group.rootGroup, top);
    EXPECT_EQ(group.isRootGroup, 0);
    if (i >= top->subGroupCount) {
      EXPECT_EQ(group.name, nullptr);
      EXPECT_EQ(group.subGroupCapacity, 0);
      EXPECT_EQ(group.datasets, nullptr);
    }
  }
  // Starts at 1 because entry 0 is "data". The first addition already made room for 10, so entries
  // 1 to 9 are spare.
  for (int i = 1; i < inner->datasetCapacity; ++i) {
    EXPECT_EQ(inner->datasets[i].name, nullptr);
    EXPECT_EQ(inner->datasets[i].rootGroup, top);
  }
  EXPECT_EQ(destroyGroupDefTree(top), 0);
}

TEST(ListGrowth, NewTypesAttributesAndMembersAreEmpty) {
  TypeDef_t* type = createTypeDef();
  ASSERT_NE(type, nullptr);
  const TypeDef_t empty{};
  // Compares the whole record with an empty one, so a field added to TypeDef_t later is covered
  // without being listed here.
  EXPECT_EQ(std::memcmp(type, &empty, sizeof empty), 0);
  destroyTypeDef(type);

  AttributeDef_t* attribute = createAttributeDef("size");
  EXPECT_STREQ(attribute->name, "size");
  EXPECT_EQ(attribute->type, nullptr);
  EXPECT_EQ(attribute->auxTextA, nullptr);
  destroyAttributeDef(attribute);
  // A null name is kept as null and does not make the creation fail.
  AttributeDef_t* nameless = createAttributeDef(nullptr);
  EXPECT_EQ(nameless->name, nullptr);
  destroyAttributeDef(nameless);

  CompoundAttributeDef_t* member = createCompoundAttributeDef("x");
  EXPECT_STREQ(member->name, "x");
  EXPECT_EQ(member->ndims, 0);
  for (hsize_t extent : member->dims) EXPECT_EQ(extent, 0u);
  destroyCompoundAttributeDef(member);
}

// A list with 5 entries whose counts an operation finds damaged or too big
// to double.
struct ListFixture {
  // These initializers run before the constructor body, so the group and the types exist when the
  // loop fills the lists.
  GroupDef_t* top = createGroupDef(nullptr, "top");
  DatasetDef_t* dataset = nullptr;
  TypeDef_t* type = qvtest::makeType(4, 4);
  // Stays out of the lists, so its reference count is 0 and a refused add that still counted it
  // would show.
  TypeDef_t* extra = qvtest::makeType(5, 5);
  ListFixture() {
    // Five entries fit in the first capacity of 10, so no list grows again here and the first
    // dataset stays in place while attributes are added to it. The type ends with ten references,
    // five from each type list.
    for (int i = 0; i < 5; ++i) {
      createGroupDef(top, nameOf(i).c_str());
      createDatasetDef(top, nameOf(i).c_str());
      addAttributeToGroup(top, createAttributeDef(nameOf(i).c_str()));
      addAttributeToDataset(&top->datasets[0], createAttributeDef(nameOf(i).c_str()));
      addCompoundAttributeToType(type, createCompoundAttributeDef(nameOf(i).c_str()));
      addTypeToLocalGroup(top, type);
      addTypeToGlobalGroup(top, type);
    }
    dataset = &top->datasets[0];
  }
  ~ListFixture() {
    // Releases the listed type along with the tree, while extra is in no list and needs its own
    // release. The tests must have put the true counts and capacities back by now.
    destroyGroupDefTree(top);
    destroyTypeDef(extra);
  }
};

// Describes one list for both tests below. The accessors return references so that a test can
// overwrite the counters as well as read them.
struct BrokenListCase {
  const char* name;
  int& (*count)(ListFixture&);
  int& (*capacity)(ListFixture&);
  bool (*addFails)(ListFixture&);  // true when the addition was refused
  const char* damagedMessage;
  const char* noMemoryMessage;
};

// Tries one addition and reports whether it was refused. The attribute is released only on
// refusal, since after a success the owner holds it and would release it again.
template <typename T>
bool refusedAttribute(ListFixture& f, int (*add)(T*, AttributeDef_t*), T* owner) {
  AttributeDef_t* attribute = createAttributeDef("late");
  const bool refused = add(owner, attribute) == -1;
  if (refused) destroyAttributeDef(attribute);
  (void)f;
  return refused;
}

// An empty noMemoryMessage, as for dataset attributes, means that list refuses to grow without a
// report even while verbose.
const BrokenListCase kBrokenLists[] = {
    {"sub-groups", [](ListFixture& f) -> int& { return f.top->subGroupCount; },
     [](ListFixture& f) -> int& { return f.top->subGroupCapacity; },
     [](ListFixture& f) { return createGroupDef(f.top, "late") == nullptr; },
     "Programming error in groups\n", "Failed to allocate memory for sub groups\n"},
    {"datasets", [](ListFixture& f) -> int& { return f.top->datasetCount; },
     [](ListFixture& f) -> int& { return f.top->datasetCapacity; },
     [](ListFixture& f) { return createDatasetDef(f.top, "late") == nullptr; },
     "Programming error in datasets\n", "Failed to allocate memory for datasets in group\n"},
    {"group attributes", [](ListFixture& f) -> int& { return f.top->attributeCount; },
     [](ListFixture& f) -> int& { return f.top->attributeCapacity; },
     [](ListFixture& f) { return refusedAttribute(f, addAttributeToGroup, f.top); },
     "Programming error in add attribute to groups\n",
     "Failed to allocate memory for attributes in group\n"},
    {"dataset attributes", [](ListFixture& f) -> int& { return f.dataset->attributeCount; },
     [](ListFixture& f) -> int& { return f.dataset->attributeCapacity; },
     [](ListFixture& f) { return refusedAttribute(f, addAttributeToDataset, f.dataset); },
     "Programming error in add attribute to dataset\n", ""},
    {"compound members", [](ListFixture& f) -> int& { return f.type->memberCount; },
     [](ListFixture& f) -> int& { return f.type->memberCapacity; },
     [](ListFixture& f) {
       CompoundAttributeDef_t* member = createCompoundAttributeDef("late");
       const bool refused = addCompoundAttributeToType(f.type, member) == -1;
       // Ownership passes to the type only when the add succeeds, so a refused member is released
       // here.
       if (refused) destroyCompoundAttributeDef(member);
       return refused;
     },
     "Programming error in addCompoundAttributeToType\n",
     "Failed to allocate memory for compound attrs in type\n"},
    {"local types", [](ListFixture& f) -> int& { return f.top->localTypeCount; },
     [](ListFixture& f) -> int& { return f.top->localTypeCapacity; },
     [](ListFixture& f) {
       // Refusal alone is not enough: the type's reference count must also stay 0, or it would
       // claim a list entry that does not exist.
       return addTypeToLocalGroup(f.top, f.extra) == -1 && f.extra->refCount == 0;
     },
     "Programming error in addTypeToLocalGroup\n",
     "Failed to allocate memory for types in group\n"},
    {"global types", [](ListFixture& f) -> int& { return f.top->globalTypeCount; },
     [](ListFixture& f) -> int& { return f.top->globalTypeCapacity; },
     [](ListFixture& f) {
       return addTypeToGlobalGroup(f.top, f.extra) == -1 && f.extra->refCount == 0;
     },
     "Programming error in addTypeToGlobalGroup\n",
     "Failed to allocate memory for types in group\n"},
};

// Sets each list's capacity to impossible values, tries one addition and expects a refusal that
// leaves both counters as found. The message must appear at level 0, so it does not depend on the
// verbose flag.
TEST(ListGrowth, DamagedCountsAreRefusedAndReportedEvenWhileQuiet) {
  for (const BrokenListCase& c : kBrokenLists) {
    SCOPED_TRACE(c.name);
    // A new fixture for each list, so damage done to one cannot affect the next.
    ListFixture f;
    // Capacity below the count, and a capacity of 0 with entries counted:
    // either would put the next entry outside the array.
    for (int damagedCapacity : {4, 0}) {
      SCOPED_TRACE(damagedCapacity);
      c.capacity(f) = damagedCapacity;
      bool refused = false;
      EXPECT_EQ(stderrWhile(0, [&] { refused = c.addFails(f); }), c.damagedMessage);
      EXPECT_TRUE(refused);
      // The damaged values are not repaired by the refused call, so the count is still 5 and the
      // capacity still the one set above.
      EXPECT_EQ(c.count(f), 5);
      EXPECT_EQ(c.capacity(f), damagedCapacity);
      // Puts the real capacity back, so the next damaged value and the fixture's release start
      // from a consistent list.
      c.capacity(f) = 10;
    }
  }
}

TEST(ListGrowth, ListThatCannotGrowIsKeptAndReportedOnlyWhileVerbose) {
  // This is 1073741825. Doubled it would be 2147483650, more than the 2147483647 a 32-bit int can
  // hold.
  const int tooBigToDouble = (1 << 30) + 1;
  for (const BrokenListCase& c : kBrokenLists) {
    SCOPED_TRACE(c.name);
    ListFixture f;
    for (int level : {0, 1}) {
      SCOPED_TRACE(level);
      // Equal values describe a full list, not a damaged one, so the add has to try to grow. Only
      // 5 entries really exist, so it must refuse without reaching for entries by this count.
      c.count(f) = c.capacity(f) = tooBigToDouble;
      bool refused = false;
      // The call's result is kept in refused, because the return value of stderrWhile is the
      // captured text.
      const std::string err = stderrWhile(level, [&] { refused = c.addFails(f); });
      EXPECT_EQ(err, level == 1 ? c.noMemoryMessage : "");
      EXPECT_TRUE(refused);
      EXPECT_EQ(c.count(f), tooBigToDouble);
      EXPECT_EQ(c.capacity(f), tooBigToDouble);
      // The true values return before the next level and before the fixture is released, as the
      // array has 5 entries and room for 10.
      c.count(f) = 5;
      c.capacity(f) = 10;
    }
  }
}

// Reads a tree made by C code through the same header, which checks that both languages agree on
// the record layout and on linkage.
TEST(ListGrowth, HeaderBuildsATreeFromC) {
  TypeDef_t* type = nullptr;
  GroupDef_t* top = buildTreeFromC(&type);
  ASSERT_NE(top, nullptr);
  EXPECT_STREQ(top->subGroups[0].datasets[0].name, "c-data");
  EXPECT_EQ(top->subGroups[0].datasets[0].type, type);
  // The type is used by the dataset and also stands in the top group's local list, yet the count
  // is 1: the list entry counts and the dataset's use does not.
  EXPECT_EQ(type->refCount, 1);
  EXPECT_STREQ(type->members[0]->name, "c-member");
  // Releases the shared type with the tree, so the pointer in type must not be used after this.
  EXPECT_EQ(destroyGroupDefTree(top), 0);
}

}  // namespace
