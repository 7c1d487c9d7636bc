// Look-ups by name stay those of a search in list order on long lists.
#include <gtest/gtest.h>

#include <string>

#include "nodes/nodes.h"
#include "node_lists.h"
#include "support/capture.h"
#include "support/library_state.h"

namespace {

using qvtest::OwnedList;

// Runs findNode, appendNode and findCompoundDescription on a list of 2000 nodes that the fixture
// builds afresh for each test. Group i lies at position 2 * i and its attribute at 2 * i + 1, and
// the tests use these positions to name the expected node. Some tests then write to the public
// array or to node fields directly, and expect look-ups to follow the list as it stands at the
// time of the call.
constexpr int kGroups = 1000;

std::string groupName(int i) { return "/g" + std::to_string(i); }
std::string attributeName(int i) { return groupName(i) + "/attr"; }

// A thousand groups, each followed by an attribute of its own: 2000 nodes.
class LongList : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < kGroups; ++i) {
      // The group has to come first, because appendNode refuses an attribute whose parent is not
      // yet in the list. A failed assertion here keeps the test body from running.
      ASSERT_EQ(appendNode(list_.get(), createGroupNode(groupName(i).c_str())), 1);
      ASSERT_EQ(appendNode(list_.get(), createAttributeNode(attributeName(i).c_str())), 1);
    }
  }
  qvtest::FreshLibraryState fresh_;
  // Declared after fresh_, so the list is created after it and released before it.
  OwnedList list_ = qvtest::newList();
};

TEST_F(LongList, EveryNodeIsFoundWhereItWasAppended) {
  ASSERT_EQ(list_->nodeCount, 2 * kGroups);
  // The capacity grows by 20 and keeps at least one slot empty, so exactly 2000 nodes need 2020
  // slots.
  EXPECT_EQ(list_->nodeCapacity, 2020);
  for (int i = 0; i < kGroups; ++i) {
    // ASSERT stops at the first wrong node instead of reporting up to a thousand of them.
    ASSERT_EQ(findNode(list_.get(), groupName(i).c_str()), list_->nodes[2 * i]) << i;
    ASSERT_EQ(findNode(list_.get(), attributeName(i).c_str()), list_->nodes[2 * i + 1]) << i;
  }
  // Near misses: one past the last group, a different case, and a trailing space.
  EXPECT_EQ(findNode(list_.get(), "/g1000"), nullptr);
  EXPECT_EQ(findNode(list_.get(), "/G1"), nullptr);
  EXPECT_EQ(findNode(list_.get(), "/g1/attr "), nullptr);
}

TEST_F(LongList, DuplicateAndParentChecksStayCorrect) {
  verbose = 1;
  // Both ends and the middle of the list.
  for (int i : {0, 1, 499, 998, 999}) {
    SCOPED_TRACE(i);
    // A dataset with a group's name is still a duplicate, since names are compared without regard
    // to kind.
    QV_Node* again = createDatasetNode(groupName(i).c_str());
    // The parent exists but is an attribute, which cannot hold anything, so it is reported as
    // missing.
    QV_Node* underAttribute = createAttributeNode((attributeName(i) + "/x").c_str());
    int duplicate = -1;
    int misplaced = -1;
    std::string err = qvtest::captureStderr([&] {
      duplicate = appendNode(list_.get(), again);
      misplaced = appendNode(list_.get(), underAttribute);
    });
    EXPECT_EQ(duplicate, 0);
    EXPECT_EQ(misplaced, 0);
    EXPECT_EQ(err, "Node " + groupName(i) + " already exists\n" +
                       "Tree structure not built correct, missing group or dataset " +
                       attributeName(i) + "\n");
    // Refused nodes were not taken over by the list and must be released here.
    destroyNode(again);
    destroyNode(underAttribute);
    // An append between look-ups must be visible at once, also after earlier searches and
    // refusals.
    QV_Node* child = createDatasetNode((groupName(i) + "/child").c_str());
    ASSERT_EQ(appendNode(list_.get(), child), 1);
    EXPECT_EQ(findNode(list_.get(), child->name), child);
  }
  EXPECT_EQ(list_->nodeCount, 2 * kGroups + 5);
}

// Callers may lay nodes into the public array themselves; look-ups then
// still give the first node of a name in list order.
TEST_F(LongList, NodesLaidInByHandAreFoundFirstMatchFirst) {
  QV_Node* second = createDatasetNode(groupName(5).c_str());
  QV_Node* fresh = createDatasetNode("/laid/in/by/hand");
  // The list has 2000 nodes in 2020 slots, so both writes stay inside the array.
  list_->nodes[list_->nodeCount++] = second;
  list_->nodes[list_->nodeCount++] = fresh;
  // Position 10 is the original /g5; the second node of that name lies at 2000 and must not win.
  EXPECT_EQ(findNode(list_.get(), groupName(5).c_str()), list_->nodes[10]);
  EXPECT_EQ(findNode(list_.get(), "/laid/in/by/hand"), fresh);
  EXPECT_EQ(findNode(list_.get(), attributeName(999).c_str()), list_->nodes[1999]);
  EXPECT_EQ(appendNode(list_.get(), createGroupNode("/laid")), 1);
  QV_Node* dup = createGroupNode("/laid/in/by/hand");
  // The duplicate check has to see nodes that did not come in through appendNode.
  EXPECT_EQ(appendNode(list_.get(), dup), 0);
  destroyNode(dup);
}

// Descriptions are attached to datatype nodes after they are appended, and
// may be taken away again; the search sees the list as it is, in order.
TEST_F(LongList, CompoundDescriptionsAreFoundInListOrderAsTheyAreNow) {
  constexpr int kTypes = 300;
  for (int i = 0; i < kTypes; ++i) {
    std::string name = "/t" + std::to_string(i);
    ASSERT_EQ(appendNode(list_.get(), createDatatypeNode(name.c_str())), 1);
  }
  for (int i = 0; i < kTypes; ++i) {
    CompoundTypeDescription* description = createCompoundTypeDescription();
    // Each number is used three times, for example 42 by types 42, 142 and 242, so the result
    // depends on list order.
    description->objno[0] = static_cast<unsigned long>(i % 100);
    description->objno[1] = 1;
    list_->nodes[2 * kGroups + i]->compoundDescription = description;
  }
  // Reads the pointer from the node on each call, so it follows later changes.
  auto descriptionOf = [&](int type) {
    return list_->nodes[2 * kGroups + type]->compoundDescription;
  };
  EXPECT_EQ(findCompoundDescription(list_.get(), 42, 1), descriptionOf(42));
  EXPECT_EQ(findCompoundDescription(list_.get(), 0, 1), descriptionOf(0));
  // The numbers run from 0 to 99 only.
  EXPECT_EQ(findCompoundDescription(list_.get(), 100, 1), nullptr);

  destroyCompoundTypeDescription(descriptionOf(42));
  // The pointer must be cleared once the description is destroyed, or the next search would read
  // released memory. Type 142 is then the first match.
  list_->nodes[2 * kGroups + 42]->compoundDescription = nullptr;
  EXPECT_EQ(findCompoundDescription(list_.get(), 42, 1), descriptionOf(142));

  QV_Node* laid = createDatatypeNode("/laid");
  laid->compoundDescription = createCompoundTypeDescription();
  laid->compoundDescription->objno[0] = 500;
  // After 2300 appends the capacity is 2320, so there is room for this node.
  list_->nodes[list_->nodeCount++] = laid;
  EXPECT_EQ(findCompoundDescription(list_.get(), 500, 0), laid->compoundDescription);
  EXPECT_EQ(findCompoundDescription(list_.get(), 500, 1), nullptr);
  // Changing the number in place turns the miss just above into a match on the next search.
  laid->compoundDescription->objno[1] = 1;
  EXPECT_EQ(findCompoundDescription(list_.get(), 500, 1), laid->compoundDescription);
}

}  // namespace
