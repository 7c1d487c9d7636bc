// Clearing and destroying records, and releasing whole trees whose types are
// shared. Run under AddressSanitizer, these tests also show that nothing is
// left behind and nothing is released twice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "deftree_support.h"

namespace {

using qvtest::makeType;
using qvtest::stderrWhile;

// Gives the record strdup copies of its texts, so that a release can free them, which a string
// literal would not allow. The type is stored as a bare pointer and its refCount stays as it was:
// being used by an attribute does not count as being held.
AttributeDef_t* attributeWithTexts(const char* name, TypeDef_t* type) {
  AttributeDef_t* attribute = createAttributeDef(name);
  attribute->auxTextA = strdup("attribute A");
  attribute->auxTextB = strdup("attribute B");
  attribute->type = type;
  return attribute;
}

TEST(ClearAndDestroy, TypeGoesWithItsDatasetOrAttributeOnlyWhenNoListHoldsIt) {
  struct Case {
    const char* name;
    int refCount;
    bool typeKept;
  };
  // typeKept is true just for counts above zero, so a count of -1 must be treated like 0 and the
  // type released.
  const Case cases[] = {
      {"held by two lists", 2, true},
      {"held by one list", 1, true},
      {"held by none", 0, false},
      {"count below zero", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      SCOPED_TRACE("attribute");
      TypeDef_t* type = makeType(1, 2);
      // The count is written by hand and no list really holds the type. A type that is kept
      // therefore has no other owner, and the test has to destroy it itself further down.
      type->refCount = c.refCount;
      AttributeDef_t* attribute = attributeWithTexts("a", type);
      clearAttributeDef(attribute);
      EXPECT_EQ(attribute->name, nullptr);
      EXPECT_EQ(attribute->auxTextA, nullptr);
      EXPECT_EQ(attribute->auxTextB, nullptr);
      EXPECT_EQ(attribute->type, nullptr);
      std::free(attribute);  // cleared: only the record is left
      if (c.typeKept) {
        // Clearing must not lower the count, since the attribute was no holder. When typeKept is
        // false the type is already freed and must not be read here; AddressSanitizer's leak check
        // notices if it was not.
        EXPECT_EQ(type->refCount, c.refCount);
        EXPECT_STREQ(type->auxTextF, "text F");
        destroyTypeDef(type);
      }
    }
    {
      SCOPED_TRACE("dataset");
      TypeDef_t* type = makeType(3, 4);
      type->refCount = c.refCount;
      addCompoundAttributeToType(type, createCompoundAttributeDef("member"));
      TypeDef_t* attributeType = makeType(5, 6);  // held by nobody: goes too
      // This dataset stands outside any group, so it gets a heap block of its own that
      // destroyDatasetDef can free together with the contents. calloc zeroes the attribute list
      // and its count, which addAttributeToDataset relies on to start from empty.
      auto* dataset = static_cast<DatasetDef_t*>(std::calloc(1, sizeof(DatasetDef_t)));
      dataset->name = strdup("data");
      dataset->auxTextA = strdup("dataset A");
      dataset->auxTextB = strdup("dataset B");
      dataset->type = type;
      addAttributeToDataset(dataset, attributeWithTexts("a1", attributeType));
      // One attribute has a type and one has none, so the release also meets a null type pointer.
      addAttributeToDataset(dataset, attributeWithTexts("a2", nullptr));
      destroyDatasetDef(dataset);
      if (c.typeKept) {
        EXPECT_EQ(type->refCount, c.refCount);
        // Reading a member's name through the type shows that its contents survived too, not just
        // the record.
        EXPECT_STREQ(type->members[0]->name, "member");
        destroyTypeDef(type);
      }
    }
  }
}

TEST(ClearAndDestroy, ClearedDatasetInAGroupKeepsItsPlace) {
  GroupDef_t* top = createGroupDef(nullptr, "top");
  createDatasetDef(top, "first");
  DatasetDef_t* second = createDatasetDef(top, "second");
  second->auxTextA = strdup("text");
  addAttributeToDataset(second, createAttributeDef("a"));
  // Clearing empties the record but does not take it out of the group's array: rootGroup and the
  // count of 2 stay, and the tree's release at the end has to cope with an entry whose name is
  // null.
  clearDatasetDef(second);
  EXPECT_EQ(second->name, nullptr);
  EXPECT_EQ(second->auxTextA, nullptr);
  EXPECT_EQ(second->attributes, nullptr);
  EXPECT_EQ(second->attributeCount, 0);
  EXPECT_EQ(second->rootGroup, top);
  EXPECT_EQ(top->datasetCount, 2);
  EXPECT_STREQ(top->datasets[0].name, "first");
  EXPECT_EQ(destroyGroupDefTree(top), 0);
}

TEST(ClearAndDestroy, TypeReleasesAllItsMembers) {
  TypeDef_t* type = makeType(1, 1);
  for (int i = 0; i < 11; ++i)
    addCompoundAttributeToType(type, createCompoundFromType(type, std::to_string(i).c_str()));
  // Eleven members no longer fit into ten places, and the capacity then reads 20. Index 10 is the
  // first entry past that step, so its name is checked after the growth.
  EXPECT_EQ(type->memberCapacity, 20);
  EXPECT_STREQ(type->members[10]->name, "10");
  // A null member is stored as an entry of its own, the twelfth. It is what makes destroyTypeDef
  // print its message exactly once below.
  addCompoundAttributeToType(type, nullptr);
  // The empty entry is reported while verbose; the rest go silently.
  EXPECT_EQ(stderrWhile(1, [&] { destroyTypeDef(type); }),
            "Trying to deallocate NULL attribute\n");
}

// Two trees sharing types in every way a caller can share them.
struct SharedTypesTree {
  GroupDef_t* top = createGroupDef(nullptr, "top");
  GroupDef_t* other = createGroupDef(nullptr, "other");
  TypeDef_t* listed = makeType(1, 0);      // in local and global lists, used by datasets
  TypeDef_t* unlisted = makeType(2, 0);    // in no list, used by several datasets
  TypeDef_t* twice = makeType(3, 0);       // twice in one list, used by nothing
  TypeDef_t* elsewhere = makeType(4, 0);   // also in the other tree's list
  TypeDef_t* onlyInGroup = makeType(5, 0); // used by a group attribute only

  // Builds the tree from the outside in. The struct has no destructor, so a test that makes one
  // must release both top and other itself.
  SharedTypesTree() {
    for (int i = 0; i < 21; ++i) createGroupDef(top, ("g" + std::to_string(i)).c_str());
    // Sub-groups stand by value in their parent's array, so addresses into it are taken only after
    // all 21 are made; a later growth of the array could move them.
    GroupDef_t* deep = createGroupDef(&top->subGroups[20], "deep");
    GroupDef_t* deeper = createGroupDef(deep, "deeper");
    addTypeToLocalGroup(top, listed);
    addTypeToGlobalGroup(deep, listed);
    addTypeToGlobalGroup(top, twice);
    addTypeToGlobalGroup(top, twice);
    addTypeToLocalGroup(deeper, elsewhere);
    addTypeToLocalGroup(other, elsewhere);
    // The member is made from another type of the same tree, so the release of listed runs while
    // twice is also due for release.
    addCompoundAttributeToType(listed, createCompoundFromType(twice, "m"));

    for (GroupDef_t* group : {&top->subGroups[0], &top->subGroups[10], deep, deeper, top}) {
      for (int i = 0; i < 11; ++i) {
        DatasetDef_t* dataset = createDatasetDef(group, ("d" + std::to_string(i)).c_str());
        dataset->auxTextB = strdup("carried");
        // For i from 0 to 10 this gives listed to 0, 3, 6 and 9, unlisted to 1, 4, 7 and 10, and
        // elsewhere to 2, 5 and 8. Over the five groups, unlisted is the type of 20 datasets.
        dataset->type = i % 3 == 0 ? listed : i % 3 == 1 ? unlisted : elsewhere;
        addAttributeToDataset(dataset, attributeWithTexts("da", unlisted));
        addAttributeToDataset(dataset, attributeWithTexts("db", listed));
      }
      addAttributeToGroup(group, attributeWithTexts("ga", unlisted));
      addAttributeToGroup(group, attributeWithTexts("gb", onlyInGroup));
      // An attribute with neither name nor type, so the release meets null fields here as well.
      addAttributeToGroup(group, createAttributeDef(nullptr));
    }
  }
};

TEST(TreeRelease, SharedTypesAreReleasedOnceAndOthersTreesTypesKept) {
  SharedTypesTree tree;
  // Counts follow list entries, not uses: one local and one global entry for listed, two entries
  // in the same list for twice, one entry in each tree for elsewhere. The type unlisted stays at 0
  // although many datasets and attributes point to it.
  EXPECT_EQ(tree.listed->refCount, 2);
  EXPECT_EQ(tree.twice->refCount, 2);
  EXPECT_EQ(tree.elsewhere->refCount, 2);
  EXPECT_EQ(tree.unlisted->refCount, 0);

  EXPECT_EQ(stderrWhile(1, [&] { EXPECT_EQ(destroyGroupDefTree(tree.top), 0); }), "");

  // Only the other tree's list still holds this one.
  EXPECT_EQ(tree.elsewhere->refCount, 1);
  // Reading the text would be a use after free if the first tree had taken the type with it.
  EXPECT_STREQ(tree.elsewhere->auxTextA, "text A");
  EXPECT_EQ(tree.other->localTypes[0], tree.elsewhere);
  // This removes the last holder, so elsewhere is released here, and the pointers in tree are
  // dangling from now on.
  EXPECT_EQ(destroyGroupDefTree(tree.other), 0);
}

TEST(TreeRelease, TypeUsedByManyDatasetsOfNoListIsReleasedOnce) {
  GroupDef_t* top = createGroupDef(nullptr, "top");
  TypeDef_t* type = makeType(9, 9);
  GroupDef_t* left = createGroupDef(top, "left");
  // left is used before right is created, because adding a sub-group may move the array that left
  // points into.
  createDatasetDef(left, "a")->type = type;
  GroupDef_t* right = createGroupDef(top, "right");
  createDatasetDef(right, "b")->type = type;
  createDatasetDef(top, "c")->type = type;
  addAttributeToGroup(top, attributeWithTexts("t", type));
  // The type has a count of 0 and four users: three datasets and one group attribute. Releasing it
  // at each use would free it four times.
  EXPECT_EQ(destroyGroupDefTree(top), 0);
}

TEST(TreeRelease, OnlyATopGroupIsReleased) {
  struct Case {
    const char* name;
    bool topGroup;
    int result;
  };
  const Case cases[] = {{"top group", true, 0}, {"sub-group", false, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GroupDef_t* top = createGroupDef(nullptr, "top");
    GroupDef_t* sub = createGroupDef(top, "sub");
    createDatasetDef(sub, "data");
    if (c.topGroup) {
      EXPECT_EQ(destroyGroupDefTree(top), c.result);
    } else {
      // A refused release must leave everything as it was: the sub-group is still counted, its
      // dataset is still readable, and the whole tree can then be released from the top.
      EXPECT_EQ(destroyGroupDefTree(sub), c.result);
      EXPECT_EQ(top->subGroupCount, 1);
      EXPECT_STREQ(sub->datasets[0].name, "data");
      EXPECT_EQ(destroyGroupDefTree(top), 0);
    }
  }
  EXPECT_EQ(destroyGroupDefTree(nullptr), -1);
  GroupDef_t* empty = createGroupDef(nullptr, nullptr);
  EXPECT_EQ(empty->name, nullptr);
  EXPECT_EQ(destroyGroupDefTree(empty), 0);
}

}  // namespace
