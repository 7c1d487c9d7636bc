// The structure scan: its order, its handling of links, cycles and long
// names, its messages and its failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "access/access.h"
#include "fixtures/fixture_files.h"
#include "read/read.h"
#include "support/capture.h"
#include "support/hdf5_objects.h"
#include "support/scratch.h"

namespace {

using Nodes = std::vector<std::pair<std::string, NodeKind>>;

// Takes the nodes in list order, so that one comparison covers names, kinds, order and the absence
// of extra nodes.
Nodes nodesOf(const QV_NodeList* list) {
  Nodes out;
  for (int i = 0; i < list->nodeCount; ++i) out.emplace_back(list->nodes[i]->name, list->nodes[i]->kind);
  return out;
}

class Scan : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseLibrary();
    setDebugLevel(0);
    ASSERT_FALSE(qvtest::fixtureDir().empty());
  }
  // The debug level is shared by all tests, so it is set back even after a test that stopped
  // early. The open objects are compared with those noted when the test object was built.
  void TearDown() override {
    setDebugLevel(0);
    EXPECT_TRUE(openAtStart_.same());
  }

  // Scans with verbose on; returns the list and keeps what was printed.
  QV_NodeList* scanTalking(const std::string& file, const char* group = ".") {
    QV_NodeList* list = nullptr;
    setDebugLevel(1);
    // The list is handed out through the captured reference, while messages_ is replaced at each
    // call. Verbose is off again on return, so a direct scan afterwards is quiet.
    messages_ = qvtest::captureStderr([&] { list = scanFileFrom(file.c_str(), group); });
    setDebugLevel(0);
    return list;
  }
  qvtest::OpenObjects openAtStart_;
  std::string messages_;
};

TEST_F(Scan, WalksDepthFirstWithAttributesBeforeMembers) {
  // Root attributes b then a (creation order, the file not tracking it),
  // members by name, a group's attributes before its members, a dataset's
  // attributes right after it, a named type alone.
  const Nodes expected = {
      {"/b", ATTRIBUTE_NODE},    {"/a", ATTRIBUTE_NODE},     {"/e", GROUP_NODE},
      {"/g", GROUP_NODE},        {"/g/zz", ATTRIBUTE_NODE},  {"/g/ga", ATTRIBUTE_NODE},
      {"/g/d", DATASET_NODE},    {"/g/d/da", ATTRIBUTE_NODE}, {"/g/d/ca", ATTRIBUTE_NODE},
      {"/g/inner", GROUP_NODE},  {"/g/inner/x", DATASET_NODE}, {"/t", DATATYPE_NODE},
  };
  qvtest::OpenObjects before;
  std::string file = qvtest::fixturePath("order");
  QV_NodeList* list = scanTalking(file);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(nodesOf(list), expected);
  EXPECT_EQ(messages_, "");
  EXPECT_STREQ(list->filename, file.c_str());
  // The path serves the scan as its current place while it descends; it must be back at the start
  // when the scan is done.
  EXPECT_STREQ(list->currentPath, "");
  for (int i = 0; i < list->nodeCount; ++i) {
    const QV_Node* node = list->nodes[i];
    EXPECT_EQ(node->data, nullptr);
    // A scan leaves only the structure: -1 stands for no open handle, and the data wait for a
    // fetch.
    EXPECT_EQ(node->typeId, -1);
    EXPECT_EQ(node->hdfId, -1);
    EXPECT_EQ(node->mark, MARK_NONE);
  }
  destroyNodeList(list);
  EXPECT_TRUE(before.same());
}

// The attributes z, y, x would come out reversed if sorted by name, so their order shows that
// creation order is followed.
TEST_F(Scan, AttributesFollowCreationOrderWhereTrackedMembersStillByName) {
  QV_NodeList* list = scanFile(qvtest::fixturePath("tracked").c_str());
  ASSERT_NE(list, nullptr);
  Nodes got = nodesOf(list);
  // Guards the range of seven nodes copied for the comparison below.
  ASSERT_GE(got.size(), 7u);
  const Nodes head = {{"/z", ATTRIBUTE_NODE}, {"/y", ATTRIBUTE_NODE}, {"/x", ATTRIBUTE_NODE},
                      {"/c", GROUP_NODE},     {"/c/q", ATTRIBUTE_NODE}, {"/c/b", ATTRIBUTE_NODE},
                      {"/c/n", ATTRIBUTE_NODE}};
  EXPECT_EQ(Nodes(got.begin(), got.begin() + 7), head);
  // Eleven attributes in dense storage, creation order tracked.
  const char* tracked[] = {"w", "e", "r", "t", "y", "u", "i", "o", "p", "a", "s"};
  std::size_t at = 0;
  while (at < got.size() && got[at].first != "/dense_tracked") ++at;
  // Also catches a group that was not found: at is then the size of the list. Otherwise it makes
  // sure that the eleven places after the group exist.
  ASSERT_LT(at + 11, got.size());
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(got[at + 1 + static_cast<std::size_t>(i)].first,
              std::string("/dense_tracked/") + tracked[i]);
  }
  destroyNodeList(list);
}

// A group that leads back into the walk is still listed, as /g/self is, but nothing below it.
// Links that are not hard give only a message and no node.
TEST_F(Scan, LinksThatAreNotHardAreUndefinedAndCyclesAreNotEntered) {
  const Nodes expected = {
      {"/g", GROUP_NODE},           {"/g/data", DATASET_NODE},
      {"/g/data/unit", ATTRIBUTE_NODE}, {"/g/self", GROUP_NODE},
      {"/g/sub", GROUP_NODE},       {"/g/sub/leaf", DATASET_NODE},
      {"/g/sub/up", GROUP_NODE},    {"/second_name", DATASET_NODE},
      {"/second_name/unit", ATTRIBUTE_NODE},
  };
  qvtest::OpenObjects before;
  QV_NodeList* list = scanTalking(qvtest::fixturePath("links"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(nodesOf(list), expected);
  // The messages come in the order of the walk. Those for undefined links carry the bare link
  // name, those for cycles the full path.
  EXPECT_EQ(messages_,
            "Undefined type for external\n"
            "Undefined type for dangling\n"
            "Group /g/self leads back to a group being visited, not entered again\n"
            "Undefined type for soft\n"
            "Group /g/sub/up leads back to a group being visited, not entered again\n");
  destroyNodeList(list);
  EXPECT_TRUE(before.same());
}

// The limit of 255 counts the whole path. The long group takes 201 characters, so "/short" fits
// with 207, while a slash and 60 more make 262 and are refused. Members are sorted by bytes, which
// puts /Zebra before /apple and the name starting with a byte above ASCII last.
TEST_F(Scan, RefusedAndOverlongNamesAreLeftOutWithWhatLiesBelow) {
  const std::string longGroup = "/" + std::string(200, 'L');
  Nodes expected = {
      {longGroup, GROUP_NODE}, {longGroup + "/short", DATASET_NODE}, {"/Zebra", DATASET_NODE},
      {"/apple", DATASET_NODE},
  };
  // Groups nested as deep as a name allows, every one entered.
  std::string deep;
  // 127 levels of "/d" make 254 characters. Another two, as for the attribute z of the innermost
  // group, would make 256, one too many.
  for (int level = 0; level < 127; ++level) {
    deep += "/d";
    expected.push_back({deep, GROUP_NODE});
  }
  expected.push_back({"/g", GROUP_NODE});
  // The attribute x takes the name first, as attributes come before members; the member x is then
  // refused with the last two messages.
  expected.push_back({"/g/x", ATTRIBUTE_NODE});
  expected.push_back({"/\xc3\xa9l\xc3\xa8ve", DATASET_NODE});
  QV_NodeList* list = scanTalking(qvtest::fixturePath("names"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(nodesOf(list), expected);
  EXPECT_EQ(messages_, "Skipping " + longGroup + "/" + std::string(60, 'A') +
                           ": a full name holds at most 255 characters\n"
                           "Skipping " + longGroup + "/" + std::string(60, 'S') +
                           ": a full name holds at most 255 characters\n"
                           "Skipping /apple/" + std::string(300, 'N') +
                           ": a full name holds at most 255 characters\n"
                           "Skipping " + deep + "/z: a full name holds at most 255 characters\n"
                           "Node /g/x already exists\n"
                           "Tree structure not built correct, missing group or dataset /g/x\n");
  for (int i = 0; i < list->nodeCount; ++i) EXPECT_LT(std::string(list->nodes[i]->name).size(), 256u);
  destroyNodeList(list);
}

// The record of what a scan left out: each object by the top of what is
// left out, with its kind, why, and the kind of the node listed in its place.
TEST_F(Scan, RecordsWhatItLeavesOutAndWhy) {
  // Holds the name as a string of its own, so that records outlive the list they were taken from.
  struct Record {
    std::string name;
    NodeKind kind;
    int reason;
    // UNDEFINED_NODE when no node took the place, as with names that are too long.
    NodeKind listedKind;
    bool operator==(const Record& o) const {
      return name == o.name && kind == o.kind && reason == o.reason && listedKind == o.listedKind;
    }
  };
  const std::string longGroup = "/" + std::string(200, 'L');
  std::string deep;
  for (int level = 0; level < 127; ++level) deep += "/d";
  const int shared = QV_LEFT_OUT_SHARED_NAME;
  const int tooLong = QV_LEFT_OUT_LONG_NAME;
  // Where a name is shared, the attribute is the one listed, because the attributes of a group are
  // visited before its members. So in "clash" the dataset /grp/m is left out, and the attribute m
  // of /grp stays.
  struct Case {
    const char* fixture;
    std::vector<Record> records;
  } cases[] = {
      {"clash",
       {{"/d", DATASET_NODE, shared, ATTRIBUTE_NODE},
        {"/g", GROUP_NODE, shared, ATTRIBUTE_NODE},
        {"/grp/m", DATASET_NODE, shared, ATTRIBUTE_NODE},
        {"/t", DATATYPE_NODE, shared, ATTRIBUTE_NODE}}},
      {"netcdf", {{"/time", DATASET_NODE, shared, ATTRIBUTE_NODE}}},
      {"names",
       {{longGroup + "/" + std::string(60, 'A'), ATTRIBUTE_NODE, tooLong, UNDEFINED_NODE},
        {longGroup + "/" + std::string(60, 'S'), DATASET_NODE, tooLong, UNDEFINED_NODE},
        {"/apple/" + std::string(300, 'N'), ATTRIBUTE_NODE, tooLong, UNDEFINED_NODE},
        {deep + "/z", ATTRIBUTE_NODE, tooLong, UNDEFINED_NODE},
        {"/g/x", GROUP_NODE, shared, ATTRIBUTE_NODE}}},
      {"order", {}},
      {"links", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    qvtest::OpenObjects before;
    QV_NodeList* list = scanFile(qvtest::fixturePath(c.fixture).c_str());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(before.same());
    const QV_LeftOut* objects = nullptr;
    int count = leftOutObjects(list, &objects);
    std::vector<Record> got;
    // The array is reached through the list, so its entries are copied before the list is
    // destroyed.
    for (int i = 0; i < count; ++i) {
      got.push_back({objects[i].name, objects[i].kind, objects[i].reason, objects[i].listedKind});
    }
    EXPECT_EQ(got, c.records);
    // With nothing left out, the pointer comes back null, not as an empty array.
    EXPECT_EQ(objects == nullptr, c.records.empty());
    // The second argument may be null when only the count is wanted.
    EXPECT_EQ(leftOutObjects(list, nullptr), count);
    destroyNodeList(list);
  }
  // A list made by hand, and none at all, have left nothing out.
  QV_NodeList* byHand = createNodeList();
  // Starts with an address that is not null and is never followed, so that the check below shows
  // the call itself setting it to null.
  const QV_LeftOut* objects = reinterpret_cast<const QV_LeftOut*>(byHand);
  EXPECT_EQ(leftOutObjects(byHand, &objects), 0);
  EXPECT_EQ(objects, nullptr);
  EXPECT_EQ(leftOutObjects(nullptr, nullptr), 0);
  destroyNodeList(byHand);
}

// A caller's own iteration with the visitors records, as the scan does,
// what its list cannot take: an attribute whose owner the list lacks.
TEST_F(Scan, VisitorsOnABareListRecordWhatTheListRefuses) {
  qvtest::OpenObjects before;
  hid_t file = H5Fopen(qvtest::fixturePath("order").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  ASSERT_GE(file, 0);
  hid_t group = H5Gopen2(file, "/g", H5P_DEFAULT);
  QV_NodeList* list = createNodeList();
  // The visitor builds full names from this path, so a caller that starts at /g must set it. The
  // list has no node /g, which is why both attributes lack a parent.
  std::strcpy(list->currentPath, "/g");
  // A refused attribute must not stop the iteration: a negative return from the visitor would make
  // H5Aiterate2 fail, and the second attribute would not be recorded.
  EXPECT_GE(H5Aiterate2(group, H5_INDEX_NAME, H5_ITER_NATIVE, nullptr, scanAttribute, list), 0);
  H5Gclose(group);
  H5Fclose(file);
  EXPECT_EQ(list->nodeCount, 0);
  const QV_LeftOut* objects = nullptr;
  // Asserted, since the loop below reads two entries. The records are still there after the group
  // and the file are closed.
  ASSERT_EQ(leftOutObjects(list, &objects), 2);
  EXPECT_STREQ(objects[0].name, "/g/zz");
  EXPECT_STREQ(objects[1].name, "/g/ga");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(objects[i].kind, ATTRIBUTE_NODE);
    EXPECT_EQ(objects[i].reason, QV_LEFT_OUT_NO_PARENT);
    EXPECT_EQ(objects[i].listedKind, UNDEFINED_NODE);
  }
  destroyNodeList(list);
  EXPECT_TRUE(before.same());
}

// The start group takes the place of the root: /g/d/da becomes /d/da, and /g itself is not listed.
TEST_F(Scan, NamesFromAnotherStartGroupAreRelativeToIt) {
  QV_NodeList* list = scanFileFrom(qvtest::fixturePath("order").c_str(), "/g");
  ASSERT_NE(list, nullptr);
  const Nodes expected = {{"/zz", ATTRIBUTE_NODE}, {"/ga", ATTRIBUTE_NODE},
                          {"/d", DATASET_NODE},    {"/d/da", ATTRIBUTE_NODE},
                          {"/d/ca", ATTRIBUTE_NODE}, {"/inner", GROUP_NODE},
                          {"/inner/x", DATASET_NODE}};
  EXPECT_EQ(nodesOf(list), expected);
  destroyNodeList(list);
}

TEST_F(Scan, AnEmptyFileGivesAnEmptyList) {
  QV_NodeList* list = scanFile(qvtest::fixturePath("empty").c_str());
  // An empty list is a success and must differ from the null of a failed scan.
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->nodeCount, 0);
  destroyNodeList(list);
}

// Each case is scanned twice: with verbose on it must give exactly one message, with verbose off
// none. HDF5 prints its own errors to the same stream unless told not to, so both checks also need
// it to be silent. The failures after the file has opened must close it again.
TEST_F(Scan, FilesThatCannotBeScannedGiveNoList) {
  qvtest::ScratchDir dir;
  const std::string missing = dir.file("missing.h5");
  const std::string text = dir.file("text.h5");
  qvtest::writeFile(text, "not an HDF5 file\n");
  const std::string order = qvtest::fixturePath("order");
  struct Case {
    const char* label;
    std::string file;
    const char* group;
    std::string message;
  } cases[] = {
      {"missing file", missing, ".", "Failed to open file " + missing + "\n"},
      {"not HDF5", text, ".", "Failed to open file " + text + "\n"},
      {"no such start group", order, "/nothing", "Failed to open root group\n"},
      {"start group is a dataset", order, "/g/d", "Failed to open root group\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    qvtest::OpenObjects before;
    EXPECT_EQ(scanTalking(c.file, c.group), nullptr);
    EXPECT_EQ(messages_, c.message);
    std::string quiet = qvtest::captureStderr(
        [&] { EXPECT_EQ(scanFileFrom(c.file.c_str(), c.group), nullptr); });
    EXPECT_EQ(quiet, "");
    EXPECT_TRUE(before.same());
  }
}

// The member visitor serves a caller's own iteration with a bare list, and
// still ends on a file with cycles.
TEST_F(Scan, MemberVisitorWorksOnABareList) {
  qvtest::OpenObjects before;
  hid_t file = H5Fopen(qvtest::fixturePath("links").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  ASSERT_GE(file, 0);
  hid_t group = H5Gopen2(file, "/g", H5P_DEFAULT);
  QV_NodeList* list = createNodeList();
  // With an empty current path the names start with "/data" rather than "/g/data". The result
  // shows that the visitor did not break off with an error at a link it cannot list.
  EXPECT_GE(H5Literate(group, H5_INDEX_NAME, H5_ITER_INC, nullptr, scanMember, list), 0);
  H5Gclose(group);
  H5Fclose(file);
  // Names start at the iterated group; /self is a copy of /g entered once.
  ASSERT_GE(list->nodeCount, 3);
  EXPECT_STREQ(list->nodes[0]->name, "/data");
  EXPECT_STREQ(list->nodes[1]->name, "/data/unit");
  EXPECT_STREQ(list->nodes[2]->name, "/self");
  // Entering /self and its members must leave the path as it was, or a further iteration with this
  // list would build wrong names.
  EXPECT_STREQ(list->currentPath, "");
  destroyNodeList(list);
  EXPECT_TRUE(before.same());
}

}  // namespace
