// findCompoundDescription on long lists: descriptions arrive, change and go
// after the nodes were appended, and the first datatype node in list order
// that holds a matching one is the answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_shaped.h"
#include "nodes/nodes.h"
#include "support/library_state.h"

namespace {

using qvtest::OwnedList;

// 10,000 file-shaped nodes with a datatype node after every group's
// attribute: /g<i>/T, types.size() of them.
class Descriptions : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const qvtest::NamedKind& e : qvtest::fileShaped(10000, 49)) {
      ASSERT_EQ(appendNode(list_.get(), qvtest::nodeOfKind(e.kind, e.name)), 1);
      if (e.kind == ATTRIBUTE_NODE && e.name.size() > 6 &&
          e.name.compare(e.name.size() - 6, 6, "/index") == 0) {
        std::string type = e.name.substr(0, e.name.size() - 6) + "/T";
        types_.push_back(createDatatypeNode(type.c_str()));
        ASSERT_EQ(appendNode(list_.get(), types_.back()), 1);
      }
    }
    ASSERT_EQ(types_.size(), 100u);
  }

  // Gives node a new description with that object number, releasing the
  // one it held.
  static CompoundTypeDescription* describe(QV_Node* node, unsigned long objno0,
                                           unsigned long objno1) {
    CompoundTypeDescription* description = createCompoundTypeDescription();
    description->objno[0] = objno0;
    description->objno[1] = objno1;
    destroyCompoundTypeDescription(node->compoundDescription);
    node->compoundDescription = description;
    return description;
  }

  CompoundTypeDescription* find(unsigned long objno0, unsigned long objno1) {
    return findCompoundDescription(list_.get(), objno0, objno1);
  }

  qvtest::FreshLibraryState fresh_;
  OwnedList list_ = qvtest::newList();
  std::vector<QV_Node*> types_;
};

TEST_F(Descriptions, ArrivingChangingAndLeavingAfterTheAppendAreSeen) {
  EXPECT_EQ(find(0, 0), nullptr);
  CompoundTypeDescription* late = describe(types_[99], 99, 7);
  EXPECT_EQ(find(99, 7), late);
  EXPECT_EQ(find(7, 99), nullptr);
  EXPECT_EQ(find(99, 0), nullptr);

  CompoundTypeDescription* early = describe(types_[3], 3, 7);
  EXPECT_EQ(find(3, 7), early);
  EXPECT_EQ(find(99, 7), late);

  early->objno[1] = 8;  // renumbered in place
  EXPECT_EQ(find(3, 7), nullptr);
  EXPECT_EQ(find(3, 8), early);

  CompoundTypeDescription* replaced = describe(types_[99], 50, 50);
  EXPECT_EQ(find(99, 7), nullptr);
  EXPECT_EQ(find(50, 50), replaced);

  destroyCompoundTypeDescription(types_[3]->compoundDescription);
  types_[3]->compoundDescription = nullptr;
  EXPECT_EQ(find(3, 8), nullptr);
  EXPECT_EQ(find(50, 50), replaced);
}

TEST_F(Descriptions, TheFirstDatatypeNodeInListOrderWins) {
  CompoundTypeDescription* later = describe(types_[60], 5, 5);
  EXPECT_EQ(find(5, 5), later);
  CompoundTypeDescription* earlier = describe(types_[20], 5, 5);
  EXPECT_EQ(find(5, 5), earlier);
  CompoundTypeDescription* earliest = describe(types_[0], 5, 5);
  EXPECT_EQ(find(5, 5), earliest);
  describe(types_[0], 6, 6);
  EXPECT_EQ(find(5, 5), earlier);
}

// A compound value's description carries the number of its committed type
// too; only a datatype node's description names the type.
TEST_F(Descriptions, OnlyDatatypeNodesAnswer) {
  QV_Node* dataset = findNode(list_.get(), "/g0/d0");
  QV_Node* attribute = findNode(list_.get(), "/g0/d0/scale");
  ASSERT_NE(dataset, nullptr);
  ASSERT_NE(attribute, nullptr);
  describe(dataset, 9, 9);
  describe(attribute, 9, 9);
  EXPECT_EQ(find(9, 9), nullptr);
  CompoundTypeDescription* named = describe(types_[42], 9, 9);
  EXPECT_EQ(find(9, 9), named);

  types_[42]->kind = DATASET_NODE;  // no longer a datatype node
  EXPECT_EQ(find(9, 9), nullptr);
  types_[42]->kind = DATATYPE_NODE;
  EXPECT_EQ(find(9, 9), named);
}

TEST_F(Descriptions, DatatypeNodesAppendedOrLaidInLaterAreSeen) {
  CompoundTypeDescription* first = describe(types_[10], 1, 2);
  EXPECT_EQ(find(1, 2), first);
  QV_Node* appended = createDatatypeNode("/g99/T2");
  ASSERT_EQ(appendNode(list_.get(), appended), 1);
  CompoundTypeDescription* onAppended = describe(appended, 3, 4);
  EXPECT_EQ(find(3, 4), onAppended);

  QV_Node* laidIn = createDatatypeNode("/laid/in");
  CompoundTypeDescription* onLaidIn = describe(laidIn, 5, 6);
  list_->nodes[list_->nodeCount++] = laidIn;
  EXPECT_EQ(find(5, 6), onLaidIn);
  EXPECT_EQ(find(1, 2), first);
  EXPECT_EQ(find(3, 4), onAppended);
  EXPECT_EQ(findNode(list_.get(), "/laid/in"), laidIn);
}

TEST(DescriptionsOfNoList, GiveNone) { EXPECT_EQ(findCompoundDescription(nullptr, 0, 0), nullptr); }

}  // namespace
