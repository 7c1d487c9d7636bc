// Adding to groups, datasets and types: the refusals without an owner and
// their messages, and members made from a type.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "deftree_support.h"

namespace {

using qvtest::stderrWhile;

// Runs the table once quiet and once verbose. The return value is checked inside the call, while
// the captured standard error is compared outside it, so a wrong result and a wrong message fail
// separately.
TEST(AddDefinitions, WithoutAnOwnerIsRefusedWithItsMessage) {
  struct Case {
    const char* name;
    std::function<void()> call;  // makes the call and checks its result
    const char* message;
    bool always;  // printed whatever the verbose flag says
  };
  // Shared by the cases that capture by reference, so both records must live until the loop is
  // done. They are released after the last use.
  TypeDef_t* type = qvtest::makeType(1, 1);
  GroupDef_t* top = createGroupDef(nullptr, "top");
  const Case cases[] = {
      {"dataset without a group",
       [] { EXPECT_EQ(createDatasetDef(nullptr, "data"), nullptr); },
       "Programming error, trying to create a dataset on a nonexisting group\n", true},
      {"attribute without a group",
       [] {
         // A refused add does not take the attribute over, so the caller still has to release it.
         // After a successful add the owner's release covers it instead.
         AttributeDef_t* attribute = createAttributeDef("a");
         EXPECT_EQ(addAttributeToGroup(nullptr, attribute), -1);
         destroyAttributeDef(attribute);
       },
       "Trying to add an attribute to a non existing group\n", false},
      {"attribute without a dataset",
       [] {
         AttributeDef_t* attribute = createAttributeDef("a");
         EXPECT_EQ(addAttributeToDataset(nullptr, attribute), -1);
         destroyAttributeDef(attribute);
       },
       "", false},
      {"member without a type",
       [] {
         CompoundAttributeDef_t* member = createCompoundAttributeDef("m");
         EXPECT_EQ(addCompoundAttributeToType(nullptr, member), -1);
         destroyCompoundAttributeDef(member);
       },
       "Trying to add a compound attribute to a non existing type\n", false},
      {"local type without a group",
       [&] { EXPECT_EQ(addTypeToLocalGroup(nullptr, type), -1); },
       "Trying to add a type to a non existing group\n", false},
      {"global type without a group",
       [&] { EXPECT_EQ(addTypeToGlobalGroup(nullptr, type), -1); },
       "Trying to add a type to a non existing group\n", false},
      {"no type for the local list",
       [&] {
         EXPECT_EQ(addTypeToLocalGroup(top, nullptr), -1);
         // The refusal has to come before the list is touched: a null type must not leave a
         // counted entry behind.
         EXPECT_EQ(top->localTypeCount, 0);
       },
       "", false},
      {"no type for the global list",
       [&] {
         EXPECT_EQ(addTypeToGlobalGroup(top, nullptr), -1);
         EXPECT_EQ(top->globalTypeCount, 0);
       },
       "", false},
      {"releasing no member", [] { destroyCompoundAttributeDef(nullptr); },
       "Trying to deallocate NULL attribute\n", false},
      {"releasing no type, attribute or dataset",
       [] {
         // These releases accept null without a message at either level, unlike the release of a
         // compound member in the case above.
         destroyTypeDef(nullptr);
         clearAttributeDef(nullptr);
         destroyAttributeDef(nullptr);
         clearDatasetDef(nullptr);
         destroyDatasetDef(nullptr);
       },
       "", false},
  };
  for (const Case& c : cases) {
    for (int level : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + ", verbose " + std::to_string(level));
      // The condition groups as (level == 1 || always) ? message : "". At level 0 the dataset case
      // still expects its text because always is true, while the attribute without a group expects
      // an empty string.
      EXPECT_EQ(stderrWhile(level, c.call), level == 1 || c.always ? c.message : "");
    }
  }
  // Two cases at two levels make four refused adds of this type. None may count as a reference,
  // since no list holds it.
  EXPECT_EQ(type->refCount, 0);
  destroyTypeDef(type);
  destroyGroupDefTree(top);
}

// The lists keep the pointers they are given, not copies, so entries are compared by address.
// Releasing the tree also covers the attributes, which are not released one by one here.
TEST(AddDefinitions, OwnersKeepWhatTheyAreGiven) {
  GroupDef_t* top = createGroupDef(nullptr, "top");
  AttributeDef_t* nameless = createAttributeDef(nullptr);
  // A missing name is no error: the add succeeds and stays silent even while verbose.
  EXPECT_EQ(stderrWhile(1, [&] { EXPECT_EQ(addAttributeToGroup(top, nameless), 0); }), "");
  DatasetDef_t* dataset = createDatasetDef(top, "data");
  AttributeDef_t* units = createAttributeDef("units");
  units->auxTextA = strdup("metres");
  EXPECT_EQ(addAttributeToDataset(dataset, units), 0);

  ASSERT_EQ(top->attributeCount, 1);
  EXPECT_EQ(top->attributes[0], nameless);
  EXPECT_EQ(top->attributes[0]->name, nullptr);
  ASSERT_EQ(dataset->attributeCount, 1);
  EXPECT_EQ(dataset->attributes[0], units);
  EXPECT_STREQ(dataset->attributes[0]->auxTextA, "metres");
  EXPECT_EQ(destroyGroupDefTree(top), 0);
}

// Builds a member from a type, or from null for a blank one, then releases the type before looking
// at the member. Texts that were merely shared with the type would no longer be valid at that
// point.
TEST(AddDefinitions, MemberFromATypeCarriesCopiesOfItsTexts) {
  struct Case {
    const char* name;
    bool withType;
    const char* memberName;
    const char* message;  // while verbose
  };
  const Case cases[] = {
      {"from a type", true, "x", ""},
      {"from a type, no name", true, nullptr, ""},
      {"blank", false, "blank", "inType to createCompoundFromType is NULL, will create blank\n"},
  };
  for (const Case& c : cases) {
    for (int level : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + ", verbose " + std::to_string(level));
      // Made anew in each run, because the run releases it before its checks.
      TypeDef_t* type = qvtest::makeType(3, 4);
      // Five different values, so a number copied from the wrong field shows up. Of these, only A
      // and B are compared in the member below.
      type->auxNumberA = 11;
      type->auxNumberB = 12;
      type->auxNumberC = 13;
      type->auxNumberD = 14;
      type->auxNumberE = 15;
      // The type looks used while the member is made: it has a reference count of 2 and a member
      // of its own. The count goes back to 0 before the release, as no list really holds this
      // type.
      type->refCount = 2;
      addCompoundAttributeToType(type, createCompoundAttributeDef("inner"));

      // Declared outside the lambda and filled by reference, since the body passed to stderrWhile
      // returns nothing.
      CompoundAttributeDef_t* member = nullptr;
      EXPECT_EQ(stderrWhile(level,
                            [&] {
                              member = createCompoundFromType(c.withType ? type : nullptr,
                                                              c.memberName);
                            }),
                level == 1 ? c.message : "");
      type->refCount = 0;
      destroyTypeDef(type);  // the member must not depend on the type

      // Has to stop the test on null, because the checks that follow read through the pointer.
      ASSERT_NE(member, nullptr);
      if (c.memberName == nullptr) {
        EXPECT_EQ(member->name, nullptr);
      } else {
        EXPECT_STREQ(member->name, c.memberName);
      }
      if (c.withType) {
        EXPECT_STREQ(member->auxTextA, "text A");
        EXPECT_STREQ(member->auxTextB, "text B");
        EXPECT_STREQ(member->auxTextC, "text C");
        EXPECT_STREQ(member->auxTextD, "text D");
        EXPECT_STREQ(member->auxTextE, "text E");
        EXPECT_EQ(member->auxNumberA, 11);
        EXPECT_EQ(member->auxNumberB, 12);
      } else {
        // Without a type the texts stay null rather than becoming empty strings.
        for (const char* text : {member->auxTextA, member->auxTextB, member->auxTextC,
                                 member->auxTextD, member->auxTextE})
          EXPECT_EQ(text, nullptr);
        EXPECT_EQ(member->auxNumberA, 0);
        EXPECT_EQ(member->auxNumberB, 0);
      }
      // Checked on both paths: neither a type nor its absence gives the member a dimension, so
      // ndims and the extents start at 0.
      EXPECT_EQ(member->auxNumberF, 0);
      EXPECT_EQ(member->ndims, 0);
      for (hsize_t extent : member->dims) EXPECT_EQ(extent, 0u);
      destroyCompoundAttributeDef(member);
    }
  }
}

// A text the type lacks stays null in the member and does not stop the copying of the others.
// Releasing the type first shows that "only C" is the member's own copy.
TEST(AddDefinitions, TypeMissingSomeTextsGivesAMemberWithoutThem) {
  TypeDef_t* type = createTypeDef();
  type->auxTextC = strdup("only C");
  CompoundAttributeDef_t* member = createCompoundFromType(type, "m");
  destroyTypeDef(type);
  EXPECT_EQ(member->auxTextA, nullptr);
  EXPECT_EQ(member->auxTextB, nullptr);
  EXPECT_STREQ(member->auxTextC, "only C");
  EXPECT_EQ(member->auxTextD, nullptr);
  EXPECT_EQ(member->auxTextE, nullptr);
  destroyCompoundAttributeDef(member);
}

}  // namespace
