// Compound type descriptions: members, their limits, the member list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "nodes/nodes.h"
#include "support/capture.h"
#include "support/library_state.h"

namespace {

using OwnedDescription =
    std::unique_ptr<CompoundTypeDescription, decltype(&destroyCompoundTypeDescription)>;

// The deleter travels with the pointer, so an ASSERT that returns early from a test still destroys
// the description, along with the members appended to it by then.
OwnedDescription newDescription() {
  return OwnedDescription(createCompoundTypeDescription(), destroyCompoundTypeDescription);
}

// Copies the first attributeCount pointers, not the members behind them. Comparing two such
// vectors therefore checks identity and order, and the description keeps ownership.
std::vector<CompoundTypeAttribute*> membersOf(const CompoundTypeDescription* description) {
  return std::vector<CompoundTypeAttribute*>(
      description->attributes, description->attributes + description->attributeCount);
}

class CompoundDescription : public ::testing::Test {
 protected:
  // Constructed before a test body and destroyed after it, so its lifetime encloses the body's
  // writes to the global verbose and the destruction of the body's local descriptions.
  qvtest::FreshLibraryState fresh_;
};

TEST_F(CompoundDescription, AMemberHoldsWhatItWasGiven) {
  const int extents[2] = {3, 4};
  CompoundTypeAttribute* plain = createCompoundTypeAttribute("count", 8, "int", 4, 0, nullptr);
  CompoundTypeAttribute* grid = createCompoundTypeAttribute("grid", 16, "double", 8, 2, extents);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(grid, nullptr);
  EXPECT_STREQ(plain->attrName, "count");
  EXPECT_EQ(plain->offset, 8);
  EXPECT_STREQ(plain->format, "int");
  EXPECT_EQ(plain->size, 4);
  EXPECT_EQ(plain->ndims, 0);
  // Rank 0 with null extents must leave the unused dims at zero rather than uninitialised.
  for (int extent : plain->dims) EXPECT_EQ(extent, 0);
  EXPECT_EQ(grid->ndims, 2);
  EXPECT_EQ(grid->dims[0], 3);
  EXPECT_EQ(grid->dims[1], 4);
  EXPECT_EQ(grid->dims[2], 0);
  EXPECT_EQ(grid->dims[3], 0);
  // The size stays that of one element: 8 as passed in, not 8 * 3 * 4 = 96 for the whole grid.
  EXPECT_EQ(grid->size, 8);
  destroyCompoundTypeAttribute(plain);
  destroyCompoundTypeAttribute(grid);
  destroyCompoundTypeAttribute(nullptr);
}

TEST_F(CompoundDescription, MembersThatDoNotFitTheRecordAreRefused) {
  // These two lengths straddle the limit: 255 characters are accepted and 256 refused. The cases
  // below keep pointers into both strings, so the strings must outlive them.
  const std::string longest(255, 'n');
  const std::string overlong(256, 'n');
  // Five extents, so the rank 5 case is refused for its rank and not for want of values.
  const int extents[5] = {1, 2, 3, 4, 5};
  const std::string tooLong = "Compound member name or format is longer than 255 characters\n";
  struct Case {
    const char* what;
    const char* name;
    const char* format;
    int ndims;
    const int* dims;
    std::string message;  // empty: accepted
  };
  // The case lacking both name and format expects the name message, which fixes the order of those
  // two checks. Rank 2 with null extents is refused with the same message as a rank outside 0-4.
  const Case cases[] = {
      {"255-character name", longest.c_str(), "int", 0, nullptr, ""},
      {"255-character format", "m", longest.c_str(), 0, nullptr, ""},
      {"rank 4", "m", "int", 4, extents, ""},
      {"no name", nullptr, "int", 0, nullptr,
       "Impossible to have an attribute without a name in a compound attribute\n"},
      {"no name and no format", nullptr, nullptr, 0, nullptr,
       "Impossible to have an attribute without a name in a compound attribute\n"},
      {"no format", "m", nullptr, 0, nullptr,
       "Impossible to have an attribute without a format in a compound type\n"},
      {"256-character name", overlong.c_str(), "int", 0, nullptr, tooLong},
      {"256-character format", "m", overlong.c_str(), 0, nullptr, tooLong},
      {"rank 5", "m", "int", 5, extents,
       "Compound member 'm' has rank 5, should be between 0-4\n"},
      {"negative rank", "m", "int", -1, extents,
       "Compound member 'm' has rank -1, should be between 0-4\n"},
      {"rank without extents", "m", "int", 2, nullptr,
       "Compound member 'm' has rank 2, should be between 0-4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // verbose decides whether a refusal is reported, not whether it happens, so each case runs
    // with it off and on.
    for (int talk : {0, 1}) {
      verbose = talk;
      CompoundTypeAttribute* member = nullptr;
      std::string err = qvtest::captureStderr(
          [&] { member = createCompoundTypeAttribute(c.name, 0, c.format, 4, c.ndims, c.dims); });
      EXPECT_EQ(member != nullptr, c.message.empty());
      EXPECT_EQ(err, talk == 1 ? c.message : "");
      if (member != nullptr) {
        EXPECT_STREQ(member->attrName, c.name);
        EXPECT_STREQ(member->format, c.format);
        // Reached for accepted members, so ndims is 0 or 4 here; for rank 4 the dims must read 1,
        // 2, 3, 4.
        for (int i = 0; i < c.ndims; ++i) EXPECT_EQ(member->dims[i], extents[i]);
      }
      // After a refusal this passes null, which the function accepts.
      destroyCompoundTypeAttribute(member);
    }
  }
}

TEST_F(CompoundDescription, ANewDescriptionIsEmptyWithTwentySlots) {
  OwnedDescription description = newDescription();
  ASSERT_NE(description, nullptr);
  EXPECT_STREQ(description->typeName, "");
  EXPECT_EQ(description->objno[0], 0ul);
  EXPECT_EQ(description->objno[1], 0ul);
  EXPECT_EQ(description->size, 0u);
  EXPECT_EQ(description->attributeCount, 0);
  EXPECT_EQ(description->attributeCapacity, 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(description->attributes[i], nullptr) << i;
  destroyCompoundTypeDescription(nullptr);
}

TEST_F(CompoundDescription, TheMemberListGrowsByTwentyKeepingAnEmptySlot) {
  struct Step {
    int appended;
    int capacity;
  };
  // Totals, not increments: the rounds append 19, 1, 19 and 1 members. At 19 of 20 one slot is
  // still empty; the 20th member would fill the list, so the capacity is already 40 by then. The
  // same happens at 40, giving 60.
  const Step steps[] = {{19, 20}, {20, 40}, {39, 40}, {40, 60}};
  OwnedDescription description = newDescription();
  std::vector<CompoundTypeAttribute*> appended;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.appended);
    while (static_cast<int>(appended.size()) < step.appended) {
      std::string name = "m" + std::to_string(appended.size());
      CompoundTypeAttribute* member =
          createCompoundTypeAttribute(name.c_str(), 4 * static_cast<int>(appended.size()), "int",
                                      4, 0, nullptr);
      // From here the description owns the member; the vector keeps a plain pointer for
      // comparison.
      ASSERT_EQ(appendCompoundTypeAttribute(description.get(), member), 1);
      appended.push_back(member);
    }
    EXPECT_EQ(description->attributeCount, step.appended);
    EXPECT_EQ(description->attributeCapacity, step.capacity);
    // Growing must carry the earlier pointers over unchanged and in order.
    EXPECT_EQ(membersOf(description.get()), appended);
    // The slots past the count must be null after growth too, including those just added.
    for (int i = description->attributeCount; i < description->attributeCapacity; ++i) {
      EXPECT_EQ(description->attributes[i], nullptr) << i;
    }
  }
}  // destroying the description releases all 40 members

TEST_F(CompoundDescription, AppendingNothingIsRefused) {
  OwnedDescription description = newDescription();
  CompoundTypeAttribute* member = createCompoundTypeAttribute("m", 0, "int", 4, 0, nullptr);
  ASSERT_EQ(appendCompoundTypeAttribute(description.get(), member), 1);
  for (int talk : {0, 1}) {
    verbose = talk;
    // Neither success (1) nor refusal (0), so the check below shows that the call set it.
    int result = -1;
    std::string err = qvtest::captureStderr(
        [&] { result = appendCompoundTypeAttribute(description.get(), nullptr); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(err, talk == 1 ? "Trying to add compound type attribute which is NULL\n" : "");
    // The refused append must leave the one earlier member and the capacity as they were.
    EXPECT_EQ(membersOf(description.get()), std::vector<CompoundTypeAttribute*>{member});
    EXPECT_EQ(description->attributeCapacity, 20);
  }
}

TEST_F(CompoundDescription, CopyingIsNotImplementedAndSaysSoAlways) {
  OwnedDescription description = newDescription();
  // Both start non-null so that the null checks below prove what the calls returned. They are
  // borrowed pointers and are not destroyed here.
  CompoundTypeDescription* copy = description.get();
  CompoundTypeDescription* copyOfNothing = description.get();
  qvtest::Captured printed = qvtest::capture([&] {
    copy = copyCompoundTypeDescription(description.get());
    copyOfNothing = copyCompoundTypeDescription(nullptr);
  });
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(copyOfNothing, nullptr);
  // One line per call, so a null argument gets the same message as a real description.
  EXPECT_EQ(printed.err,
            "copyCompoundTypeDescription not implemented yet!!!\n"
            "copyCompoundTypeDescription not implemented yet!!!\n");
  EXPECT_EQ(printed.out, "");
}

}  // namespace
