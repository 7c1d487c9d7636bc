// The listing scan: the same nodes as the structure scan, each handed over
// with its facts in list order, no handle left open; and the filter names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "access/access.h"
#include "fixtures/fixture_files.h"
#include "read/read.h"
#include "support/hdf5_objects.h"
#include "support/scratch.h"

namespace {

// Keeps copies of the name and the facts, so that a test can look at them after the list is gone.
struct Seen {
  std::string name;
  NodeKind kind;
  QV_NodeFacts facts;
};

// Gets the caller's vector back from the untyped pointer handed to scanFileWithFacts, so each scan
// using this visitor must pass a std::vector<Seen>.
void keep(const QV_Node* node, const QV_NodeFacts* facts, void* data) {
  static_cast<std::vector<Seen>*>(data)->push_back({node->name, node->kind, *facts});
}

// Both statics are set up at the first call only, so the files are made once for all tests. The
// directory comes first because the files are made in it, and it lasts until the program ends. An
// empty result stops each test in SetUp.
const std::string& detailDir() {
  static qvtest::ScratchDir dir("details");
  static const std::string made = qvtest::makeFixturesIn(dir, "qvshow/make_detail_fixtures.py");
  return made;
}

class ListingFacts : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseLibrary();
    setDebugLevel(0);
    ASSERT_FALSE(qvtest::fixtureDir().empty());
    ASSERT_FALSE(detailDir().empty());
  }
  // openAtStart_ is built with the test object, before SetUp, so whatever a test opens must be
  // closed again by its end, lists included.
  void TearDown() override { EXPECT_TRUE(openAtStart_.same()); }
  qvtest::OpenObjects openAtStart_;
};

TEST_F(ListingFacts, VisitsTheNodesOfTheStructureScanInListOrder) {
  std::vector<std::string> files;
  for (const std::string& name : qvtest::fixtureNames()) files.push_back(qvtest::fixturePath(name));
  for (const char* name : {"layouts", "attributes", "filters", "clash", "hostile"}) {
    files.push_back(detailDir() + "/" + name + ".h5");
  }
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    QV_NodeList* plain = scanFile(file.c_str());
    std::vector<Seen> seen;
    QV_NodeList* list = scanFileWithFacts(file.c_str(), keep, &seen);
    // A file that one scan refuses, the other must refuse too; then there is nothing to compare or
    // destroy.
    ASSERT_EQ(plain == nullptr, list == nullptr);
    if (list == nullptr) continue;
    // The equal counts are what keeps the indexes below in range for both lists and the records.
    ASSERT_EQ(static_cast<int>(seen.size()), list->nodeCount);
    ASSERT_EQ(plain->nodeCount, list->nodeCount);
    for (int i = 0; i < list->nodeCount; ++i) {
      EXPECT_EQ(seen[i].name, list->nodes[i]->name);
      EXPECT_EQ(seen[i].name, plain->nodes[i]->name);
      EXPECT_EQ(seen[i].kind, list->nodes[i]->kind);
      // Groups and named types must come with facts marked as not described. For datasets and
      // attributes nothing is asked here, since a description may fail.
      bool valued = seen[i].kind == DATASET_NODE || seen[i].kind == ATTRIBUTE_NODE;
      if (!valued) {
        EXPECT_EQ(seen[i].facts.described, 0);
      }
    }
    // Both scans must also leave out the same number of objects.
    EXPECT_EQ(leftOutObjects(list, nullptr), leftOutObjects(plain, nullptr));
    destroyNodeList(plain);
    destroyNodeList(list);
  }
}

TEST_F(ListingFacts, GivesTheFactsOfADatasetAndAnAttribute) {
  std::vector<Seen> seen;
  QV_NodeList* list =
      scanFileWithFacts((detailDir() + "/attributes.h5").c_str(), keep, &seen);
  ASSERT_NE(list, nullptr);
  // The list can go at once: everything below reads the copies made by keep.
  destroyNodeList(list);
  const Seen* dataset = nullptr;
  const Seen* scale = nullptr;
  const Seen* huge = nullptr;
  for (const Seen& node : seen) {
    if (node.name == "/g/d") dataset = &node;
    if (node.name == "/g/d/scale") scale = &node;
    if (node.name == "/huge") huge = &node;
  }
  // Checked together because all three are followed without a test below.
  ASSERT_TRUE(dataset != nullptr && scale != nullptr && huge != nullptr);
  EXPECT_EQ(dataset->facts.described, 1);
  EXPECT_STREQ(dataset->facts.format, "uchar");
  EXPECT_EQ(dataset->facts.rank, 1);
  EXPECT_EQ(dataset->facts.dims[0], 3u);
  // Three elements of one byte each take 3 bytes, and the contiguous layout stores just as many.
  EXPECT_EQ(dataset->facts.bytes, 3u);
  EXPECT_EQ(dataset->facts.layout, QV_LAYOUT_CONTIGUOUS);
  EXPECT_EQ(dataset->facts.storedBytes, 3u);
  // The dataset comes without a value text; the attributes below have one.
  EXPECT_EQ(dataset->facts.valueKind, QV_VALUE_NONE);
  EXPECT_EQ(scale->facts.valueKind, QV_VALUE_NUMBER);
  EXPECT_STREQ(scale->facts.value, "0.5");
  EXPECT_EQ(scale->facts.rank, 0);
  // A string longer than the value's room is cut, and says so.
  EXPECT_EQ(huge->facts.valueKind, QV_VALUE_STRING);
  EXPECT_EQ(huge->facts.valueWhole, 0);
  // One less than the room, which leaves a place for the closing zero. It is the length of the cut
  // text, not of the whole string.
  EXPECT_EQ(huge->facts.valueLength, QV_VALUE_TEXT_LENGTH - 1u);
  EXPECT_EQ(std::string(huge->facts.value), std::string(QV_VALUE_TEXT_LENGTH - 1, 'y'));
}

// Neither a missing file nor a null name may reach the visitor, so seen stays empty. A null
// visitor is no failure: the list is built as usual.
TEST_F(ListingFacts, FailsAsTheStructureScanDoesWithoutVisiting) {
  qvtest::ScratchDir dir("notes");
  std::vector<Seen> seen;
  EXPECT_EQ(scanFileWithFacts((dir.path() + "/missing.h5").c_str(), keep, &seen), nullptr);
  EXPECT_EQ(scanFileWithFacts(nullptr, keep, &seen), nullptr);
  EXPECT_TRUE(seen.empty());
  QV_NodeList* list = scanFileWithFacts((detailDir() + "/layouts.h5").c_str(), nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_GT(list->nodeCount, 0);
  destroyNodeList(list);
}

// A name does not depend on a decoder: "zfp" has one even where nothing can decode it. An id
// without a name gives null, also outside the range of HDF5's filter ids, as -1 and 65536 are.
TEST(FilterNames, RegisteredNamesAndWhatThisMachineDecodes) {
  initialiseLibrary();
  struct Case {
    int id;
    const char* name;
  } cases[] = {{1, "deflate"},      {2, "shuffle"}, {3, "fletcher32"}, {4, "szip"},
               {5, "nbit"},         {6, "scaleoffset"}, {307, "bzip2"}, {32000, "lzf"},
               {32001, "blosc"},    {32004, "lz4"}, {32008, "bitshuffle"}, {32013, "zfp"},
               {32015, "zstd"},     {32017, "sz"},  {32026, "blosc2"}, {0, nullptr},
               {7, nullptr},        {32999, nullptr}, {40000, nullptr}, {-1, nullptr},
               {65536, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    if (c.name == nullptr) {
      EXPECT_EQ(filterName(c.id), nullptr);
    } else {
      EXPECT_STREQ(filterName(c.id), c.name);
    }
  }
  qvtest::OpenObjects before;
  // The codec's own decoders, whatever HDF5 has.
  for (int id : {1, 2, 3, 4, 307, 32000, 32001, 32004, 32008, 32015}) {
    EXPECT_EQ(filterDecodable(id), 1);
  }
  for (int id : {32999, 40000, -1, 65536}) EXPECT_EQ(filterDecodable(id), 0);
  // What HDF5 has beyond those is HDF5's answer (nbit and scale-offset are
  // built in).
  EXPECT_EQ(filterDecodable(5), 1);
  EXPECT_EQ(filterDecodable(6), 1);
  for (int id : {32013, 32017, 32026}) {
    // H5Zfilter_avail answers below zero on failure, so only a result above zero counts as
    // available.
    EXPECT_EQ(filterDecodable(id), H5Zfilter_avail(id) > 0 ? 1 : 0);
  }
  EXPECT_TRUE(before.same());
}

}  // namespace
