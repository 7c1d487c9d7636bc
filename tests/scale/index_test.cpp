// Look-ups, duplicate checks and parent checks on long lists give what a
// search in list order gives, with the same refusals and messages, while
// the list and its index grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "file_shaped.h"
#include "nodes/nodes.h"
#include "read/read.h"
#include "support/capture.h"
#include "support/library_state.h"

namespace {

using qvtest::NamedKind;
using qvtest::OwnedList;

// Each test gets a new fixture object and builds its lists as locals of the test body, so they are
// destroyed before fresh_ is.
class LongLists : public ::testing::Test {
 protected:
  qvtest::FreshLibraryState fresh_;
};

// After every append, every node so far is found where it stands, the next
// name is not found yet, and the array has grown in steps of 20 slots.
TEST_F(LongLists, EveryNodeIsFoundAfterEveryAppend) {
  // With 7 datasets a group takes 2 + 2 * 7 = 16 entries, so 400 entries are exactly 25 whole
  // groups.
  const std::vector<NamedKind> entries = qvtest::fileShaped(400, 7);
  OwnedList list = qvtest::newList();
  for (std::size_t n = 0; n < entries.size(); ++n) {
    ASSERT_EQ(appendNode(list.get(), qvtest::nodeOfKind(entries[n].kind, entries[n].name)), 1)
        << entries[n].name;
    ASSERT_EQ(list->nodeCount, static_cast<int>(n) + 1);
    // The array grows as soon as it is full, not at the next append: 19 nodes stand in 20 slots,
    // and the 20th raises the capacity to 40. A free slot is therefore left after every append.
    ASSERT_EQ(list->nodeCapacity, 20 * (list->nodeCount / 20 + 1));
    // Looking up every earlier node again makes 400 * 401 / 2 = 80,200 searches, so the work grows
    // with the square of the entry count.
    for (std::size_t i = 0; i <= n; ++i) {
      ASSERT_EQ(findNode(list.get(), entries[i].name.c_str()), list->nodes[i])
          << "after " << n + 1 << " appends, " << entries[i].name;
    }
    if (n + 1 < entries.size()) {
      ASSERT_EQ(findNode(list.get(), entries[n + 1].name.c_str()), nullptr) << entries[n + 1].name;
    }
  }
}

// Hits and near misses on lists of 30,000 nodes, short names and long ones
// that differ only near their end, against an independent name table.
TEST_F(LongLists, LookUpsAgreeWithAnIndependentNameTable) {
  for (const char* prefix : {"g", "a_group_name_of_two_hundred_characters_"}) {
    std::string groupPrefix = prefix;
    // The long prefix is padded to 200 characters, so its names differ only from the group number
    // on; the one-letter prefix stays as it is.
    if (groupPrefix.size() > 1) groupPrefix.resize(200, 'x');
    SCOPED_TRACE(groupPrefix.substr(0, 12));
    const std::vector<NamedKind> entries = qvtest::fileShaped(30000, 49, groupPrefix);
    OwnedList list = qvtest::newList();
    ASSERT_TRUE(qvtest::appendAll(list.get(), entries));
    std::unordered_map<std::string, int> table;
    for (int i = 0; i < list->nodeCount; ++i) table.emplace(list->nodes[i]->name, i);
    // emplace keeps the first of equal names, so equal sizes show that the stored names are all
    // distinct and each stands for one position.
    ASSERT_EQ(table.size(), entries.size());

    for (const NamedKind& e : entries) {
      // For /g12 these are /g12/, g12, /g1, /g120 and /G12. Two of them, /g1 and /g120, are real
      // names, so the table decides below whether a query is a miss.
      std::string misses[] = {e.name + "/", e.name.substr(1), e.name.substr(0, e.name.size() - 1),
                              e.name + "0", "/G" + e.name.substr(2)};
      ASSERT_EQ(findNode(list.get(), e.name.c_str()), list->nodes[table.at(e.name)]) << e.name;
      for (const std::string& query : misses) {
        auto known = table.find(query);
        QV_Node* expected = known == table.end() ? nullptr : list->nodes[known->second];
        ASSERT_EQ(findNode(list.get(), query.c_str()), expected) << query;
      }
    }
  }
}

// Refusals deep in a long list: the same results, messages and unchanged
// list as on a short one; the accepted cases for contrast.
TEST_F(LongLists, RefusalsKeepTheirResultsAndMessages) {
  // These are 200 groups, /g0 to /g199, each with datasets d0 to d48; the missing and the new
  // names in the cases depend on those limits.
  const std::vector<NamedKind> entries = qvtest::fileShaped(20000, 49);
  OwnedList list = qvtest::newList();
  ASSERT_TRUE(qvtest::appendAll(list.get(), entries));
  QV_Node* type = createDatatypeNode("/g150/T");
  ASSERT_EQ(appendNode(list.get(), type), 1);

  struct Case {
    NodeKind kind;
    const char* name;
    int result;
    const char* message;
  };
  // The duplicate check goes by name alone: /g0/index is refused as a dataset although an
  // attribute holds the name. A parent must also be of a fitting kind: /g150/d3 takes an attribute
  // but no group, and the datatype node /g150/T takes neither a dataset nor an attribute.
  const Case cases[] = {
      {GROUP_NODE, "/g150", 0, "Node /g150 already exists\n"},
      {ATTRIBUTE_NODE, "/g199/d48/scale", 0, "Node /g199/d48/scale already exists\n"},
      {DATASET_NODE, "/g0/index", 0, "Node /g0/index already exists\n"},
      {ATTRIBUTE_NODE, "g7", 0, "Could not extract '/' from node name g7\n"},
      {ATTRIBUTE_NODE, "/g150/index/x", 0,
       "Tree structure not built correct, missing group or dataset /g150/index\n"},
      {GROUP_NODE, "/g150/d3/inner", 0,
       "Tree structure not built correct, missing group or dataset /g150/d3\n"},
      {DATASET_NODE, "/g150/T/d", 0,
       "Tree structure not built correct, missing group or dataset /g150/T\n"},
      {ATTRIBUTE_NODE, "/g150/T/a", 0,
       "Tree structure not built correct, missing group or dataset /g150/T\n"},
      {GROUP_NODE, "/g200/x", 0,
       "Tree structure not built correct, missing group or dataset /g200\n"},
      {GROUP_NODE, "/G150/x", 0,
       "Tree structure not built correct, missing group or dataset /G150\n"},
      {ATTRIBUTE_NODE, "/g150/d3/extra", 1, ""},
      {DATASET_NODE, "/g199/d49", 1, ""},
      {GROUP_NODE, "/", 1, ""},
  };
  verbose = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Found without the index and before the append: the node already holding the name, or null if
    // there is none. After a refusal findNode must still give this one.
    QV_Node* earlier = qvtest::searchInOrder(list.get(), c.name);
    int countBefore = list->nodeCount;
    QV_Node* node = qvtest::nodeOfKind(c.kind, c.name);
    int result = -1;
    // Only the append is captured, because with verbose set a findNode miss further down prints a
    // message too.
    std::string err = qvtest::captureStderr([&] { result = appendNode(list.get(), node); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(err, c.message);
    if (result == 1) {
      EXPECT_EQ(list->nodeCount, countBefore + 1);
      EXPECT_EQ(list->nodes[countBefore], node);
      EXPECT_EQ(findNode(list.get(), c.name), node);
    } else {
      EXPECT_EQ(list->nodeCount, countBefore);
      EXPECT_EQ(findNode(list.get(), c.name), earlier);
      // A refused node still belongs to the caller, while an accepted one is released with the
      // list.
      destroyNode(node);
    }
  }
}

TEST_F(LongLists, MissesPrintTheirMessages) {
  OwnedList list = qvtest::newList();
  // The groups end at /g49, so /g99 and /g100 are absent. /g49/d48/scale is the last entry, and
  // only the trailing space turns it into a miss.
  ASSERT_TRUE(qvtest::appendAll(list.get(), qvtest::fileShaped(5000, 49)));
  verbose = 1;
  qvtest::Captured said = qvtest::capture([&] {
    EXPECT_EQ(findNode(list.get(), "/g99/d0"), nullptr);
    EXPECT_EQ(findNode(list.get(), "/g49/d48/scale "), nullptr);
    EXPECT_EQ(findNode(list.get(), nullptr), nullptr);
    EXPECT_EQ(findNode(nullptr, "/g0"), nullptr);
    EXPECT_EQ(markNodeForFetch(list.get(), "/g100"), 0);
  });
  EXPECT_EQ(said.out, "");
  // Each call gives one line, in call order. markNodeForFetch reports its miss in its own words,
  // without the line that findNode prints.
  EXPECT_EQ(said.err,
            "Could not locate node '/g99/d0'\n"
            "Could not locate node '/g49/d48/scale '\n"
            "Can't get node when either nodelist or nodeName is NULL\n"
            "Can't get node when either nodelist or nodeName is NULL\n"
            "Could not find any node called '/g100'\n");
}

// markNodeForFetch selects exactly the node of that name, wherever it stands.
TEST_F(LongLists, MarkingSelectsTheNodeOfThatName) {
  OwnedList list = qvtest::newList();
  const std::vector<NamedKind> entries = qvtest::fileShaped(20000, 49);
  ASSERT_TRUE(qvtest::appendAll(list.get(), entries));
  // These are both ends of the list and a place in the middle: /g0, /g0/index, /g99/d48/scale,
  // /g199/d48 and /g199/d48/scale.
  const int picked[] = {0, 1, 9999, 19998, 19999};
  for (int i : picked) EXPECT_EQ(markNodeForFetch(list.get(), entries[i].name.c_str()), 1);
  int marked = 0;
  for (int i = 0; i < list->nodeCount; ++i) {
    if (list->nodes[i]->mark != MARK_SELECTED) continue;
    ++marked;
    EXPECT_NE(std::find(std::begin(picked), std::end(picked), i), std::end(picked)) << i;
  }
  // Every marked node was checked to be a picked one, so a count of five means that none of the
  // picked is missing either.
  EXPECT_EQ(marked, 5);
}

}  // namespace
