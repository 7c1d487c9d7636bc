// The node list: its checks on append, its growth and look-ups by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/nodes.h"
#include "node_lists.h"
#include "support/capture.h"
#include "support/hdf5_objects.h"
#include "support/library_state.h"

namespace {

using qvtest::Entry;
using qvtest::OwnedList;

// Covers creating a list, appending with its checks, growth of the array, and look-ups by name and
// by object number. Tests compare the plain node pointers in the array, so they notice reordering
// and replacement as well as a wrong count. Return values are checked together with the captured
// error text, which depends on the global verbose. An accepted node belongs to the list, a refused
// one stays with the test.
std::vector<QV_Node*> nodesOf(const QV_NodeList* list) {
  return std::vector<QV_Node*>(list->nodes, list->nodes + list->nodeCount);
}

class NodeList : public ::testing::Test {
 protected:
  qvtest::FreshLibraryState fresh_;
};

TEST_F(NodeList, ANewListIsEmptyWithTwentyEmptySlots) {
  // Taken before the list exists and compared after its release, so the whole life of a list must
  // leave no HDF5 object open.
  qvtest::OpenObjects before;
  OwnedList list = qvtest::newList();
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->filename, "");
  EXPECT_STREQ(list->currentPath, "");
  EXPECT_EQ(list->nodeCount, 0);
  EXPECT_EQ(list->nodeCapacity, 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(list->nodes[i], nullptr) << i;
  list.reset();
  // Releasing a null list is allowed and does nothing.
  destroyNodeList(nullptr);
  EXPECT_TRUE(before.same());
}

TEST_F(NodeList, AppendChecksNamesAndParents) {
  // The message is the text expected with verbose 1; with verbose 0 nothing may be printed.
  struct Case {
    const char* what;
    NodeKind kind;
    const char* name;
    int result;
    const char* message;
  };
  // The parent is the name up to the last slash and must already be in the list: /g/sub/ds needs
  // /g/sub. For /h that part is empty and no parent is needed. A group may hold a dataset, while a
  // dataset takes attributes only. A parent of the wrong kind gives the same message as a missing
  // one.
  const Case cases[] = {
      {"child of the root", GROUP_NODE, "/h", 1, ""},
      {"the root's own name", GROUP_NODE, "/", 1, ""},
      {"no slash", GROUP_NODE, "a", 0, "Could not extract '/' from node name a\n"},
      {"missing parent", DATASET_NODE, "/a/b", 0,
       "Tree structure not built correct, missing group or dataset /a\n"},
      {"parent differs in case", DATASET_NODE, "/G/b", 0,
       "Tree structure not built correct, missing group or dataset /G\n"},
      {"dataset under a group", DATASET_NODE, "/g/sub/ds", 1, ""},
      {"attribute under a dataset", ATTRIBUTE_NODE, "/d/y", 1, ""},
      {"group under a dataset", GROUP_NODE, "/d/g", 0,
       "Tree structure not built correct, missing group or dataset /d\n"},
      {"dataset under a dataset", DATASET_NODE, "/d/ds", 0,
       "Tree structure not built correct, missing group or dataset /d\n"},
      {"attribute under an attribute", ATTRIBUTE_NODE, "/g/a/z", 0,
       "Tree structure not built correct, missing group or dataset /g/a\n"},
      {"attribute under a datatype", ATTRIBUTE_NODE, "/t/z", 0,
       "Tree structure not built correct, missing group or dataset /t\n"},
      {"anything under an undefined node", ATTRIBUTE_NODE, "/u/z", 0,
       "Tree structure not built correct, missing group or dataset /u\n"},
      {"object named like a group's attribute", DATASET_NODE, "/g/a", 0,
       "Node /g/a already exists\n"},
      {"duplicate is checked before the parent", GROUP_NODE, "/d/x", 0,
       "Node /d/x already exists\n"},
      {"duplicate of a root child", DATATYPE_NODE, "/d", 0, "Node /d already exists\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int talk : {0, 1}) {
      verbose = talk;
      // Built anew for each round, since an accepted node would make the next round's append a
      // duplicate.
      OwnedList list = qvtest::listOf({{GROUP_NODE, "/g"},
                                       {DATASET_NODE, "/d"},
                                       {ATTRIBUTE_NODE, "/g/a"},
                                       {ATTRIBUTE_NODE, "/d/x"},
                                       {DATATYPE_NODE, "/t"},
                                       {UNDEFINED_NODE, "/u"},
                                       {GROUP_NODE, "/g/sub"}});
      ASSERT_NE(list, nullptr);
      const std::vector<QV_Node*> nodes = nodesOf(list.get());
      QV_Node* node = qvtest::nodeOfKind(c.kind, c.name);
      // Neither 0 nor 1, so the value compared below must come from the call.
      int result = -1;
      std::string err = qvtest::captureStderr([&] { result = appendNode(list.get(), node); });
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(err, talk == 1 ? c.message : "");
      std::vector<QV_Node*> expected = nodes;
      // An accepted node goes to the end; after a refusal the array must be exactly as before.
      if (c.result == 1) expected.push_back(node);
      EXPECT_EQ(nodesOf(list.get()), expected);
      EXPECT_EQ(list->nodeCapacity, 20);
      if (result == 0) destroyNode(node);  // a refused node stays the caller's
    }
  }
}

TEST_F(NodeList, AppendingNothingOrToNothingIsRefused) {
  OwnedList list = qvtest::newList();
  // Both calls refuse the node or never see it, so it keeps its owner here.
  qvtest::OwnedNode node = qvtest::own(createGroupNode("/g"));
  EXPECT_EQ(appendNode(list.get(), nullptr), 0);
  EXPECT_EQ(appendNode(nullptr, node.get()), 0);
  EXPECT_EQ(list->nodeCount, 0);
}

TEST_F(NodeList, TheArrayGrowsByTwentyKeepingAnEmptySlot) {
  // The first number is the total after the step, not how many the step adds.
  struct Step {
    int appended;
    int capacity;
  };
  // Growth happens when the last slot is filled: 19 nodes fit in 20 slots with one empty, the 20th
  // raises the capacity to 40, and the 40th to 60.
  const Step steps[] = {{1, 20}, {19, 20}, {20, 40}, {39, 40}, {40, 60}, {59, 60}, {60, 80}};
  OwnedList list = qvtest::newList();
  std::vector<QV_Node*> appended;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.appended);
    while (static_cast<int>(appended.size()) < step.appended) {
      // Each node is a child of the root with a name of its own, so no check on names or parents
      // can refuse it.
      QV_Node* node = createDatasetNode(("/n" + std::to_string(appended.size())).c_str());
      ASSERT_EQ(appendNode(list.get(), node), 1);
      appended.push_back(node);
    }
    EXPECT_EQ(list->nodeCount, step.appended);
    EXPECT_EQ(list->nodeCapacity, step.capacity);
    EXPECT_EQ(nodesOf(list.get()), appended);
    // Slots added by growth must be null too, not just those of a new list.
    for (int i = list->nodeCount; i < list->nodeCapacity; ++i) {
      EXPECT_EQ(list->nodes[i], nullptr) << i;
    }
  }
}

TEST_F(NodeList, FindNodeIsExactAndCaseSensitive) {
  OwnedList list = qvtest::listOf({{GROUP_NODE, "/g"}, {DATASET_NODE, "/data"},
                                   {ATTRIBUTE_NODE, "/data/units"}});
  ASSERT_NE(list, nullptr);
  verbose = 1;
  struct Case {
    const char* name;
    QV_Node* found;
  };
  // The expected pointers are taken from the list itself. The misses cover case, a trailing space,
  // a missing leading slash, a prefix, a trailing slash and the empty name.
  const Case cases[] = {
      {"/data", list->nodes[1]}, {"/data/units", list->nodes[2]}, {"/g", list->nodes[0]},
      {"/Data", nullptr},        {"/data ", nullptr},              {"data", nullptr},
      {"/dat", nullptr},         {"/data/", nullptr},              {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.name + "'");
    // An address that is no node and is not read through; a null result must therefore come from
    // findNode.
    QV_Node* found = reinterpret_cast<QV_Node*>(&list);
    std::string err = qvtest::captureStderr([&] { found = findNode(list.get(), c.name); });
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(err, c.found != nullptr ? "" : std::string("Could not locate node '") + c.name + "'\n");
  }
}

TEST_F(NodeList, FindNodeNeedsAListAndAName) {
  OwnedList list = qvtest::listOf({{GROUP_NODE, "/g"}});
  const char message[] = "Can't get node when either nodelist or nodeName is NULL\n";
  for (int talk : {0, 1}) {
    verbose = talk;
    // Both start as a real node, so the null results below cannot be left over from
    // initialisation.
    QV_Node* noName = list->nodes[0];
    QV_Node* noList = list->nodes[0];
    std::string err = qvtest::captureStderr([&] {
      noName = findNode(list.get(), nullptr);
      noList = findNode(nullptr, "/g");
    });
    EXPECT_EQ(noName, nullptr);
    EXPECT_EQ(noList, nullptr);
    // Two calls inside one capture give the message twice.
    EXPECT_EQ(err, talk == 1 ? std::string(message) + message : "");
  }
}

TEST_F(NodeList, FindCompoundDescriptionMatchesDatatypeNodesByObjectNumber) {
  OwnedList list = qvtest::listOf({{DATASET_NODE, "/d"},
                                   {DATATYPE_NODE, "/plain"},
                                   {DATATYPE_NODE, "/first"},
                                   {DATATYPE_NODE, "/second"},
                                   {DATATYPE_NODE, "/other"}});
  ASSERT_NE(list, nullptr);
  // Attaches a description to the node at the given position and returns it, so that results can
  // be compared by pointer.
  auto describe = [&](int position, unsigned long objno0, unsigned long objno1) {
    CompoundTypeDescription* description = createCompoundTypeDescription();
    description->objno[0] = objno0;
    description->objno[1] = objno1;
    list->nodes[position]->compoundDescription = description;
    return description;
  };
  describe(0, 7, 1);  // a dataset's description is never the committed type's
  CompoundTypeDescription* first = describe(2, 7, 1);
  // Carries the same numbers as the one at position 2, so the earlier node must be the one found.
  describe(3, 7, 1);
  // The same two numbers swapped, which shows that their order counts.
  CompoundTypeDescription* other = describe(4, 1, 7);
  verbose = 1;
  CompoundTypeDescription* found[4] = {};
  std::string err = qvtest::captureStderr([&] {
    found[0] = findCompoundDescription(list.get(), 7, 1);
    found[1] = findCompoundDescription(list.get(), 1, 7);
    // Only the first number matches, and that is not enough.
    found[2] = findCompoundDescription(list.get(), 7, 0);
    found[3] = findCompoundDescription(list.get(), 0, 0);
  });
  EXPECT_EQ(found[0], first);
  EXPECT_EQ(found[1], other);
  EXPECT_EQ(found[2], nullptr);
  EXPECT_EQ(found[3], nullptr);  // "/plain" has no description at all
  // A miss is silent here even with verbose 1, unlike a miss in findNode.
  EXPECT_EQ(err, "");
}

}  // namespace
