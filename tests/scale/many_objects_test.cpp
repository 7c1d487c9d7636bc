// Files of thousands of objects: the scan lists every one in order, qvshow
// prints them all, marked nodes deep in the list are fetched, and the
// writer puts every node of a long list under its own parent.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "access/access.h"
#include "nodes/node_lists.h"
#include "nodes/nodes.h"
#include "read/read.h"
#include "support/hdf5_objects.h"
#include "support/process.h"
#include "support/scratch.h"
#include "write/write.h"

namespace {

// Both numbers go to the script that makes the file and into expectedScan, which gives 50 * (2 + 2
// * 49) + 2 = 5,002 nodes. Tests also name /g049/d048/scale outright, so smaller values would
// break them.
constexpr int kGroups = 50;
constexpr int kDatasets = 49;

using Nodes = std::vector<std::pair<std::string, NodeKind>>;

// The format must take exactly one int: "/g%03d" with 7 gives /g007. Text beyond 31 characters
// would be cut off.
std::string numbered(const char* format, int n) {
  char text[32];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

// What the scan of make_many_objects.py's file gives, in order.
Nodes expectedScan() {
  Nodes nodes = {{"/T", DATATYPE_NODE}};
  for (int g = 0; g < kGroups; ++g) {
    std::string group = numbered("/g%03d", g);
    nodes.emplace_back(group, GROUP_NODE);
    nodes.emplace_back(group + "/index", ATTRIBUTE_NODE);
    for (int d = 0; d < kDatasets; ++d) {
      std::string dataset = group + numbered("/d%03d", d);
      nodes.emplace_back(dataset, DATASET_NODE);
      nodes.emplace_back(dataset + "/scale", ATTRIBUTE_NODE);
    }
    // Only the first group holds this extra dataset, which comes after its numbered ones and has
    // no attribute.
    if (g == 0) nodes.emplace_back("/g000/records", DATASET_NODE);
  }
  return nodes;
}

// Reduces a list to names and kinds, so that one comparison covers its length, order and content.
Nodes nodesOf(const QV_NodeList* list) {
  Nodes nodes;
  for (int i = 0; i < list->nodeCount; ++i) {
    nodes.emplace_back(list->nodes[i]->name, list->nodes[i]->kind);
  }
  return nodes;
}

// The file is made once for the whole suite and then only read, so the tests can share it in any
// order. The library is initialised again before each test.
class ManyObjects : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new qvtest::ScratchDir("qvscale");
    qvtest::RunResult made = qvtest::runPython(
        "scale/make_many_objects.py",
        {scratch_->file("many.h5"), std::to_string(kGroups), std::to_string(kDatasets)});
    ASSERT_EQ(made.status, 0) << made.err;
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  void SetUp() override {
    initialiseLibrary();
    setDebugLevel(0);
  }
  static std::string file() { return scratch_->file("many.h5"); }

  static qvtest::ScratchDir* scratch_;
};

qvtest::ScratchDir* ManyObjects::scratch_ = nullptr;

TEST_F(ManyObjects, TheScanListsEveryObjectInOrder) {
  qvtest::OpenObjects before;
  qvtest::OwnedList list(scanFile(file().c_str()), destroyNodeList);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(nodesOf(list.get()), expectedScan());
  EXPECT_STREQ(list->currentPath, "");
  // Compared while the list is still alive, so the scan itself has to restore what before
  // recorded, without help from the list's destruction.
  EXPECT_TRUE(before.same());
}

TEST_F(ManyObjects, QvshowListsEveryObject) {
  std::string expected;
  for (const auto& [name, kind] : expectedScan()) {
    const char* word = kind == GROUP_NODE       ? "a group"
                       : kind == DATASET_NODE   ? "a dataset"
                       : kind == ATTRIBUTE_NODE ? "an attribute"
                                                : "a type";
    // The width of 40 pads short names but does not cut long ones, so the buffer leaves 64
    // characters beyond the name for the words after it.
    char line[QV_NAME_LENGTH + 64];
    std::snprintf(line, sizeof line, "%-40s is %s\n", name.c_str(), word);
    expected += line;
  }
  // The command runs in the scratch directory, which lets the file be given by its bare name.
  qvtest::RunResult shown = qvtest::run({qvtest::tool("qvshow"), "many.h5"}, scratch_->path());
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.err, "");
  EXPECT_EQ(shown.out, expected);
}

TEST_F(ManyObjects, MarkedNodesDeepInTheListAreFetched) {
  qvtest::OpenObjects before;
  qvtest::OwnedList list(scanFile(file().c_str()), destroyNodeList);
  ASSERT_NE(list, nullptr);
  // The names are marked out of list order and include the last node of the scan,
  // /g049/d048/scale, as well as the first, /T.
  for (const char* name : {"/g049/d048/scale", "/g000/index", "/g025/d007/scale", "/T",
                           "/g000/records"}) {
    ASSERT_EQ(markNodeForFetch(list.get(), name), 1) << name;
  }
  ASSERT_EQ(fetchMarkedNodeData(list.get()), 1);

  int filled = 0;
  for (int i = 0; i < list->nodeCount; ++i) {
    EXPECT_EQ(list->nodes[i]->mark, MARK_NONE) << list->nodes[i]->name;
    // Either pointer counts as filled, since a fetched datatype node is known by its description.
    // Exactly five filled nodes show that the unmarked ones were left alone.
    if (list->nodes[i]->data != nullptr || list->nodes[i]->compoundDescription != nullptr) {
      ++filled;
    }
  }
  EXPECT_EQ(filled, 5);
  // Gives -1 if the node is missing, has no data or is not a double; the values expected below are
  // positive, so none of these can pass for a hit.
  auto doubleOf = [&](const char* name) {
    const QV_Node* node = findNode(list.get(), name);
    double value = -1;
    if (node != nullptr && node->data != nullptr && std::strcmp(node->format, "double") == 0) {
      std::memcpy(&value, node->data, sizeof value);
    }
    return value;
  };
  // The value encodes the place as group * 1000 + dataset: 49 * 1000 + 48 = 49048.
  EXPECT_EQ(doubleOf("/g049/d048/scale"), 49048.0);
  EXPECT_EQ(doubleOf("/g025/d007/scale"), 25007.0);
  const QV_Node* index = findNode(list.get(), "/g000/index");
  ASSERT_NE(index->data, nullptr);
  EXPECT_STREQ(index->format, "int");

  // The records' description leads to the committed type's, which names it.
  const QV_Node* records = findNode(list.get(), "/g000/records");
  const QV_Node* type = findNode(list.get(), "/T");
  ASSERT_NE(records->compoundDescription, nullptr);
  ASSERT_NE(type->compoundDescription, nullptr);
  const unsigned long* objno = records->compoundDescription->objno;
  // Compares pointers, not contents: the description of the records carries the same number pair,
  // but the one held by the datatype node must be returned.
  EXPECT_EQ(findCompoundDescription(list.get(), objno[0], objno[1]), type->compoundDescription);
  EXPECT_STREQ(type->compoundDescription->typeName, "/T");
  // Here the list goes before the comparison. The node pointers and objno point into it and must
  // not be used after this.
  list.reset();
  EXPECT_TRUE(before.same());
}

// 40 groups of 24 datasets, every node with an int value of its own: each
// lands under its parent, as h5py reads the file back.
TEST_F(ManyObjects, TheWriterPutsEveryNodeUnderItsParent) {
  qvtest::ScratchDir dir("qvscalewrite");
  std::string path = dir.file("written.h5");
  std::string expected;
  {
    qvtest::OwnedList list = qvtest::newList();
    std::snprintf(list->filename, sizeof list->filename, "%s", path.c_str());
    // An ASSERT in here leaves only the lambda, not the test. The value is ignored for groups, and
    // a dataset gets it four times.
    auto add = [&](QV_Node* node, int value) {
      ASSERT_NE(node, nullptr);
      if (node->kind == DATASET_NODE) {
        const int values[4] = {value, value, value, value};
        const hsize_t extent = 4;
        ASSERT_EQ(setNodeArrayValue(node, sizeof(int), 1, &extent, values, "int", -1), 1);
      } else if (node->kind == ATTRIBUTE_NODE) {
        ASSERT_EQ(setNodeScalarValue(node, sizeof value, &value, "int", -1), 1);
      }
      ASSERT_EQ(appendNode(list.get(), node), 1) << node->name;
    };
    // Parents are added before their children, since appendNode refuses a node whose parent is not
    // in the list yet. The expected text grows in the same order.
    for (int g = 0; g < 40; ++g) {
      std::string group = numbered("/g%03d", g);
      add(createGroupNode(group.c_str()), 0);
      add(createAttributeNode((group + "/index").c_str()), g);
      expected += group + " group\n" + group + "/index attribute " + std::to_string(g) + "\n";
      for (int d = 0; d < 24; ++d) {
        std::string dataset = group + numbered("/d%03d", d);
        add(createDatasetNode(dataset.c_str()), d);
        // With d below 24 the sums never collide, so an attribute under the wrong dataset would
        // show in the listing; the last is 39 * 1000 + 23 = 39023.
        add(createAttributeNode((dataset + "/scale").c_str()), g * 1000 + d);
        expected += dataset + " dataset\n" + dataset + "/scale attribute " +
                    std::to_string(g * 1000 + d) + "\n";
      }
    }
    qvtest::OpenObjects before;
    ASSERT_EQ(writeNodeListToFile(list.get(), 0), 1);
    list.reset();
    EXPECT_TRUE(before.same());
  }
  qvtest::RunResult listed = qvtest::runPython("scale/list_objects.py", {path});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, expected);
}

}  // namespace
