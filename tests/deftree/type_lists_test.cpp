// The local and global type lists of a group: reference counts, search by
// object number and taking types out. Both lists are run through the same
// cases.
#include <gtest/gtest.h>

#include <string>

#include "deftree_support.h"

namespace {

using qvtest::makeType;
using qvtest::stderrWhile;

// One row per list, with its functions and the group fields they work on, so that each test body
// is written once and run for both.
struct TypeListApi {
  const char* name;
  int (*add)(GroupDef_t*, TypeDef_t*);
  int (*find)(const GroupDef_t*, const unsigned long[2]);
  TypeDef_t* (*remove)(GroupDef_t*, const unsigned long[2]);
  // This and types are pointers to members: they name a field of GroupDef_t without a group, and
  // the fixture applies them to top with the ->* operator.
  int GroupDef_t::*count;
  TypeDef_t** GroupDef_t::*types;
  const char* missingMessage;  // printed by remove while verbose
};

const TypeListApi kLocal = {"local",
                            addTypeToLocalGroup,
                            findTypeInLocalGroup,
                            removeTypeFromLocalGroup,
                            &GroupDef_t::localTypeCount,
                            &GroupDef_t::localTypes,
                            "Failed to locate the type in the local group defs\n"};
const TypeListApi kGlobal = {"global",
                             addTypeToGlobalGroup,
                             findTypeInGlobalGroup,
                             removeTypeFromGlobalGroup,
                             &GroupDef_t::globalTypeCount,
                             &GroupDef_t::globalTypes,
                             ""};

class TypeListTest : public ::testing::TestWithParam<TypeListApi> {
 protected:
  void SetUp() override {
    // The keys become {100, 7}, {101, 7} and {102, 7}: they differ in the first word and share the
    // second.
    for (unsigned long i = 0; i < 3; ++i) types[i] = makeType(100 + i, 7);
  }
  // Types still in the list go with the tree; those taken out are ours.
  void TearDown() override {
    // Loose types must go first. The tree's release frees the listed ones, and reading their
    // refCount after that would touch freed memory. A count of 0 means that no list holds the
    // type, whether it was taken out or never added.
    for (TypeDef_t* type : types)
      if (type->refCount == 0) destroyTypeDef(type);
    destroyGroupDefTree(top);
  }
  const TypeListApi& api() const { return GetParam(); }
  int count() const { return top->*(api().count); }
  // Reads the array pointer from the group at each call, so it stays right after an add or a
  // remove has changed the list.
  TypeDef_t** entries() const { return top->*(api().types); }

  GroupDef_t* top = createGroupDef(nullptr, "top");
  TypeDef_t* types[3] = {};
};

TEST_P(TypeListTest, FindGivesTheIndexOfTheFirstMatchOrMinusOne) {
  for (TypeDef_t* type : types) ASSERT_EQ(api().add(top, type), 0);
  // The list is now types 0, 1, 2, 1. The key {101, 7} stands at indexes 1 and 3, and the search
  // must give 1.
  ASSERT_EQ(api().add(top, types[1]), 0);  // a second entry for the same type
  struct Case {
    const char* name;
    unsigned long key[2];
    int index;
  };
  const Case cases[] = {
      {"first", {100, 7}, 0},
      {"middle, standing twice", {101, 7}, 1},
      {"last", {102, 7}, 2},
      {"second word differs", {100, 8}, -1},
      {"first word differs", {99, 7}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A search without a match is an ordinary answer, so nothing may be printed even while
    // verbose.
    std::string err = stderrWhile(1, [&] { EXPECT_EQ(api().find(top, c.key), c.index); });
    EXPECT_EQ(err, "");
  }
  const unsigned long key[2] = {100, 7};
  GroupDef_t* empty = createGroupDef(nullptr, "empty");
  // A group whose list was never filled and a null group both count as having no match.
  EXPECT_EQ(api().find(empty, key), -1);
  EXPECT_EQ(api().find(nullptr, key), -1);
  destroyGroupDefTree(empty);
}

TEST_P(TypeListTest, RemovingTheMiddleOfThreeKeepsTheOrder) {
  for (TypeDef_t* type : types) ASSERT_EQ(api().add(top, type), 0);
  const unsigned long key[2] = {101, 7};
  TypeDef_t* removed = nullptr;
  EXPECT_EQ(stderrWhile(1, [&] { removed = api().remove(top, key); }), "");
  EXPECT_EQ(removed, types[1]);
  // The list gives up its hold when it hands the type back, so the caller owns it; here TearDown
  // destroys it because its count is 0.
  EXPECT_EQ(types[1]->refCount, 0);
  ASSERT_EQ(count(), 2);
  EXPECT_EQ(entries()[0], types[0]);
  EXPECT_EQ(entries()[1], types[2]);
  // The later entry has moved down one place and the freed last place is set to null. Index 2 is
  // still within the array, which held three entries.
  EXPECT_EQ(entries()[2], nullptr);
  EXPECT_EQ(types[0]->refCount, 1);
  EXPECT_EQ(types[2]->refCount, 1);
  EXPECT_EQ(api().find(top, key), -1);
}

TEST_P(TypeListTest, RemovingAnUnknownKeyGivesNone) {
  ASSERT_EQ(api().add(top, types[0]), 0);
  const unsigned long key[2] = {555, 7};
  for (int level : {0, 1}) {
    SCOPED_TRACE(level);
    // Starts as a real pointer, so that the null expected below can only come from the call.
    TypeDef_t* removed = types[0];
    EXPECT_EQ(stderrWhile(level, [&] { removed = api().remove(top, key); }),
              level == 1 ? api().missingMessage : "");
    EXPECT_EQ(removed, nullptr);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(types[0]->refCount, 1);
  }
}

TEST_P(TypeListTest, EveryEntryCountsOnceInTheReferenceCount) {
  ASSERT_EQ(api().add(top, types[0]), 0);
  ASSERT_EQ(api().add(top, types[0]), 0);
  EXPECT_EQ(types[0]->refCount, 2);
  const unsigned long key[2] = {100, 7};
  // One call takes out one entry even though two match: the list goes from two entries to one to
  // none, and the count follows as 2, 1, 0.
  EXPECT_EQ(api().remove(top, key), types[0]);
  EXPECT_EQ(types[0]->refCount, 1);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(api().find(top, key), 0);
  EXPECT_EQ(api().remove(top, key), types[0]);
  EXPECT_EQ(types[0]->refCount, 0);
  EXPECT_EQ(count(), 0);
}

// Each TEST_P above runs once with kLocal and once with kGlobal.
INSTANTIATE_TEST_SUITE_P(BothLists, TypeListTest, ::testing::Values(kLocal, kGlobal),
                         [](const ::testing::TestParamInfo<TypeListApi>& info) {
                           // GoogleTest builds the test's name from this, so it must be unique
                           // within the suite and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST(TypeLists, TypeInALocalAndAGlobalListIsCountedInBoth) {
  GroupDef_t* top = createGroupDef(nullptr, "top");
  GroupDef_t* sub = createGroupDef(top, "sub");
  TypeDef_t* type = makeType(42, 1);
  const unsigned long key[2] = {42, 1};
  ASSERT_EQ(addTypeToLocalGroup(sub, type), 0);
  ASSERT_EQ(addTypeToGlobalGroup(sub, type), 0);
  EXPECT_EQ(type->refCount, 2);

  // The same key is in both lists, so this also shows that a removal from one list leaves the
  // other's entry and its hold alone.
  EXPECT_EQ(removeTypeFromLocalGroup(sub, key), type);
  EXPECT_EQ(type->refCount, 1);
  EXPECT_EQ(findTypeInLocalGroup(sub, key), -1);
  EXPECT_EQ(findTypeInGlobalGroup(sub, key), 0);
  EXPECT_EQ(sub->globalTypes[0], type);

  // The global entry still holds the type: the tree's release takes it out
  // and, with no other holder left, releases it.
  EXPECT_EQ(destroyGroupDefTree(top), 0);
}

TEST(TypeLists, RemovingFromNoGroupGivesNone) {
  const unsigned long key[2] = {1, 1};
  TypeDef_t* local = nullptr;
  TypeDef_t* global = nullptr;
  // A null group is handled as a list without the key, so the local removal prints the same
  // message as for an unknown key.
  EXPECT_EQ(stderrWhile(1, [&] { local = removeTypeFromLocalGroup(nullptr, key); }),
            "Failed to locate the type in the local group defs\n");
  EXPECT_EQ(stderrWhile(1, [&] { global = removeTypeFromGlobalGroup(nullptr, key); }), "");
  EXPECT_EQ(local, nullptr);
  EXPECT_EQ(global, nullptr);
}

}  // namespace
