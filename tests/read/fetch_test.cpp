// Marking and fetching: odd stored sizes, the tie between compound values and
// their committed types, refetching, failures and their messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "access/access.h"
#include "fixtures/fixture_files.h"
#include "read/read.h"
#include "support/capture.h"
#include "support/hdf5_objects.h"
#include "support/scratch.h"

namespace {

// Runs the scan, mark and fetch sequence on HDF5 files and checks the nodes, return values,
// messages and open handles that result. Each test scans a file into list_, marks nodes by name
// and lets fetchMarkedNodeData() fill them; the fixture destroys the list afterwards and compares
// the open HDF5 objects with those at the start. The debug level is global to the library, so
// tests that raise it set it back to 0. A test that opens a handle or creates a node outside the
// list must release it itself before TearDown() makes its comparison.
class Fetch : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseLibrary();
    setDebugLevel(0);
    // A fatal failure here makes GoogleTest skip the test body, so no test goes on to build paths
    // from an empty fixture directory.
    ASSERT_FALSE(qvtest::fixtureDir().empty());
  }
  void TearDown() override {
    destroyNodeList(list_);
    setDebugLevel(0);
    // The fetched nodes held their types; the list took them along.
    EXPECT_TRUE(openAtStart_.same());
  }

  // Replaces the current list, so node pointers obtained before a second scan must not be used
  // after it. The new list belongs to the fixture; callers only check the returned pointer for
  // null.
  QV_NodeList* scan(const std::string& file) {
    destroyNodeList(list_);
    list_ = scanFile(file.c_str());
    return list_;
  }
  QV_Node* node(const char* name) { return findNode(list_, name); }

  // Fetches the one node with verbose on; returns the result and keeps what
  // was printed on standard error.
  int fetchTalking(const char* name) {
    int result = 0;
    setDebugLevel(1);
    messages_ = qvtest::captureStderr([&] {
      // The result of marking is not checked. An unknown name leaves nothing new to fetch, and a
      // fetch with nothing marked returns 1, so callers need messages_ as well as the result to
      // notice it.
      markNodeForFetch(list_, name);
      result = fetchMarkedNodeData(list_);
    });
    setDebugLevel(0);
    return result;
  }

  // Counted when the test object is constructed, before SetUp() runs, so a handle left open by any
  // later step of the test is noticed in TearDown().
  qvtest::OpenObjects openAtStart_;
  QV_NodeList* list_ = nullptr;
  std::string messages_;
};

// Integers of sizes h5py cannot write, from the C API.
void writeOddIntegers(const std::string& path) {
  hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  hsize_t three = 3;
  hid_t space = H5Screate_simple(1, &three, nullptr);
  // -8388608 is -2^23, the lowest value 24 signed bits can hold; 70000 does not fit in 16 bits and
  // so needs the third byte, and -5 shows whether the sign is extended on reading.
  int values[3] = {-5, 70000, -8388608};

  // Starting from a big-endian 32-bit type, the precision is cut to 24 bits before the size is cut
  // to 3 bytes, which then hold exactly those bits. HDF5 converts the native ints to this type in
  // H5Dwrite().
  hid_t i24 = H5Tcopy(H5T_STD_I32BE);
  H5Tset_precision(i24, 24);
  H5Tset_size(i24, 3);
  hid_t d = H5Dcreate2(file, "i24", i24, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  H5Dwrite(d, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values);
  H5Dclose(d);
  H5Tclose(i24);

  hid_t u128 = H5Tcopy(H5T_STD_U64LE);
  H5Tset_precision(u128, 128);
  H5Tset_size(u128, 16);
  // The stored type is 128 bits wide, but these values fit in 64, so reading them back as native
  // 64-bit integers loses nothing.
  unsigned long long wide[3] = {1, 2, 0xFFFFFFFFull};
  d = H5Dcreate2(file, "u128", u128, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  H5Dwrite(d, H5T_NATIVE_ULLONG, H5S_ALL, H5S_ALL, H5P_DEFAULT, wide);
  H5Dclose(d);
  H5Tclose(u128);

  H5Sclose(space);
  H5Fclose(file);
}

TEST_F(Fetch, OddIntegerSizesBecomeNativeIntegers) {
  qvtest::ScratchDir dir;
  const std::string path = dir.file("odd_sizes.h5");
  writeOddIntegers(path);
  ASSERT_NE(scan(path), nullptr);
  ASSERT_EQ(markAllNodesForFetch(list_), 1);
  ASSERT_EQ(fetchMarkedNodeData(list_), 1);

  QV_Node* i24 = node("/i24");
  EXPECT_STREQ(i24->format, "int");
  // elementSize is the size in the file, not in memory: the fetched data are three native ints,
  // while the file keeps 3 bytes for each. Multiplying elementSize by the element count would not
  // give the size of data here.
  EXPECT_EQ(i24->elementSize, 3u);
  ASSERT_EQ(i24->ndims, 1);
  EXPECT_EQ(i24->dims[0], 3u);
  const int expectedInts[3] = {-5, 70000, -8388608};
  EXPECT_EQ(std::memcmp(i24->data, expectedInts, sizeof expectedInts), 0);

  QV_Node* u128 = node("/u128");
  EXPECT_EQ(u128->elementSize, 16u);
  // The node's typeId describes the values in memory, so it has the size of a long long although
  // elementSize stays at the stored 16 bytes. The sign must be kept too, hence the check for an
  // unsigned type.
  EXPECT_EQ(H5Tget_size(u128->typeId), sizeof(long long));
  EXPECT_EQ(H5Tget_sign(u128->typeId), H5T_SGN_NONE);
  const unsigned long long expectedWide[3] = {1, 2, 0xFFFFFFFFull};
  EXPECT_EQ(std::memcmp(u128->data, expectedWide, sizeof expectedWide), 0);
}

// A committed type's description carries its path in typeName, while a value's typeName is empty
// and its objno pair leads to the type. The value and the type have to be fetched from the same
// list for findCompoundDescription() to connect them.
TEST_F(Fetch, CompoundValuesLeadToTheirCommittedType) {
  ASSERT_NE(scan(qvtest::fixturePath("compound")), nullptr);
  for (const char* name : {"/T", "/U", "/attr_T", "/uses_T", "/plain"}) {
    ASSERT_EQ(markNodeForFetch(list_, name), 1);
  }
  ASSERT_EQ(fetchMarkedNodeData(list_), 1);
  const CompoundTypeDescription* type = node("/T")->compoundDescription;
  ASSERT_NE(type, nullptr);
  EXPECT_STREQ(type->typeName, "/T");
  for (const char* name : {"/attr_T", "/uses_T"}) {
    SCOPED_TRACE(name);
    const CompoundTypeDescription* value = node(name)->compoundDescription;
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value->typeName, "");
    EXPECT_EQ(value->objno[0], type->objno[0]);
    EXPECT_EQ(value->objno[1], type->objno[1]);
    // Compares addresses, not contents: the lookup has to return the description owned by the node
    // /T itself, not an equal copy.
    EXPECT_EQ(findCompoundDescription(list_, value->objno[0], value->objno[1]), type);
  }
  const CompoundTypeDescription* plain = node("/plain")->compoundDescription;
  ASSERT_NE(plain, nullptr);
  // A pair of zeros marks a compound that was declared in place and belongs to no committed type.
  EXPECT_EQ(plain->objno[0], 0UL);
  EXPECT_EQ(plain->objno[1], 0UL);
  // A committed type that is not compound: its size and no members.
  const CompoundTypeDescription* u = node("/U")->compoundDescription;
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->size, 2u);
  EXPECT_EQ(u->attributeCount, 0);
  EXPECT_STREQ(u->typeName, "/U");
}

TEST_F(Fetch, FillingAgainReplacesTheEarlierValue) {
  ASSERT_NE(scan(qvtest::fixturePath("compound")), nullptr);
  ASSERT_EQ(markNodeForFetch(list_, "/uses_T"), 1);
  ASSERT_EQ(fetchMarkedNodeData(list_), 1);
  QV_Node* value = node("/uses_T");
  // Copies the 3 * 48 = 144 bytes into a string, because a refill replaces the value and the old
  // data pointer can't be relied on afterwards.
  std::string first(static_cast<const char*>(value->data), 3 * 48);
  qvtest::OpenObjects before;  // the node's own type handle is counted here
  for (int round = 0; round < 3; ++round) {
    // A successful fetch clears the mark, so the node has to be marked again before each refill;
    // otherwise the fetch would return 1 without reading anything.
    ASSERT_EQ(markNodeForFetch(list_, "/uses_T"), 1);
    ASSERT_EQ(fetchMarkedNodeData(list_), 1);
  }
  EXPECT_TRUE(before.same());  // each refill closed the type it replaced
  EXPECT_EQ(std::string(static_cast<const char*>(value->data), 3 * 48), first);
  ASSERT_NE(value->compoundDescription, nullptr);
  EXPECT_EQ(value->compoundDescription->attributeCount, 5);
}

// The path of an attribute does not tell what kind of object owns it: /a belongs to the root,
// /g/ga to a group and /g/d/da to a dataset. The three are fetched in one run and must each reach
// the right owner.
TEST_F(Fetch, AttributesOfRootGroupsAndDatasets) {
  ASSERT_NE(scan(qvtest::fixturePath("order")), nullptr);
  // HDF5's own reports on: the try to open /g/d as a group must not show.
  setDebugLevel(2);
  std::string err = qvtest::captureStderr([&] {
    for (const char* name : {"/a", "/g/ga", "/g/d/da"}) markNodeForFetch(list_, name);
    EXPECT_EQ(fetchMarkedNodeData(list_), 1);
  });
  setDebugLevel(0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(*static_cast<const int*>(node("/a")->data), 1);
  EXPECT_EQ(*static_cast<const short*>(node("/g/ga")->data), -3);
  EXPECT_EQ(*static_cast<const float*>(node("/g/d/da")->data), 0.25f);
  // A scalar has no dimensions but still has one element, which is why data can be read above
  // although ndims is 0.
  EXPECT_EQ(node("/g/d/da")->ndims, 0);
}

TEST_F(Fetch, AGroupFillChangesOnlyItsMark) {
  ASSERT_NE(scan(qvtest::fixturePath("order")), nullptr);
  // A plain struct copy taken before marking. Its pointer members still point to the node's own
  // memory, so the comparison of data and compoundDescription below is one of addresses, and the
  // copy must not be used to free anything.
  QV_Node before = *node("/g");
  ASSERT_EQ(markNodeForFetch(list_, "/g"), 1);
  ASSERT_EQ(fetchMarkedNodeData(list_), 1);
  const QV_Node& after = *node("/g");
  EXPECT_EQ(after.mark, MARK_NONE);
  EXPECT_STREQ(after.name, before.name);
  EXPECT_EQ(after.kind, before.kind);
  EXPECT_EQ(after.ndims, before.ndims);
  EXPECT_EQ(std::memcmp(after.dims, before.dims, sizeof after.dims), 0);
  EXPECT_EQ(after.data, before.data);
  EXPECT_STREQ(after.format, before.format);
  EXPECT_EQ(after.typeId, before.typeId);
  EXPECT_EQ(after.elementSize, before.elementSize);
  EXPECT_EQ(after.valueShape, before.valueShape);
  EXPECT_EQ(after.hdfId, before.hdfId);
  EXPECT_EQ(after.compoundDescription, before.compoundDescription);
}

// A failed fill reports the reason first and then the node's name, returns 0 and leaves the node
// as if it had not been filled: no data, no type, no dimensions and still marked.
TEST_F(Fetch, FieldsThatCannotBeReadFailWithAMessage) {
  struct Case {
    const char* fixture;
    const char* name;
    std::string messages;
  } cases[] = {
      {"numbers", "/rank5",
       "/rank5 has rank 5; values of more than 4 dimensions can't be read\n"
       "Error occured when trying to fill node '/rank5'\n"},
      {"numbers", "/rank5_attr",
       "/rank5_attr has rank 5; values of more than 4 dimensions can't be read\n"
       "Error occured when trying to fill node '/rank5_attr'\n"},
      {"compound", "/vl_member",
       "/vl_member holds variable-length strings inside a compound; it can't be read\n"
       "Error occured when trying to fill node '/vl_member'\n"},
      {"odd", "/empty_attr",
       "/empty_attr has an empty dataspace and holds no value\n"
       "Error occured when trying to fill node '/empty_attr'\n"},
      {"odd", "/huge",
       "/huge has too many elements to be held in memory\n"
       "Error occured when trying to fill node '/huge'\n"},
      {"odd", "/refs",
       "/refs holds values of HDF5's reference class, which qvcore does not read\n"
       "Error occured when trying to fill node '/refs'\n"},
      {"odd", "/opaque",
       "/opaque holds values of HDF5's opaque class, which qvcore does not read\n"
       "Error occured when trying to fill node '/opaque'\n"},
      {"odd", "/vlen_ints",
       "/vlen_ints holds values of HDF5's variable-length sequence class, which qvcore does "
       "not read\n"
       "Error occured when trying to fill node '/vlen_ints'\n"},
      {"odd", "/array_type",
       "/array_type holds values of HDF5's array class, which qvcore does not read\n"
       "Error occured when trying to fill node '/array_type'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Scanned anew for each case, even where the fixture is the same. The node that failed keeps
    // its mark, and as a fetch stops at its first failure, it could end the next case's fetch
    // early.
    ASSERT_NE(scan(qvtest::fixturePath(c.fixture)), nullptr);
    qvtest::OpenObjects before;
    EXPECT_EQ(fetchTalking(c.name), 0);
    EXPECT_EQ(messages_, c.messages);
    // Checked while the list still exists, so the failed fill itself has to close what it opened
    // instead of leaving that to destroyNodeList().
    EXPECT_TRUE(before.same());
    QV_Node* failed = node(c.name);
    EXPECT_EQ(failed->data, nullptr);
    EXPECT_EQ(failed->typeId, -1);
    EXPECT_EQ(failed->ndims, 0);
    EXPECT_EQ(failed->mark, MARK_SELECTED);
  }
}

// An enumeration's values are the integers stored, of its base's format; a
// boolean of h5py's (FALSE = 0, TRUE = 1 over a byte) is "hbool" where
// HDF5's boolean is a byte, otherwise its base's format.
TEST_F(Fetch, EnumerationsAreTheirBaseIntegersAndBooleansHbool) {
  ASSERT_NE(scan(qvtest::fixturePath("odd")), nullptr);
  const char* boolFormat = H5Tget_size(H5T_NATIVE_HBOOL) == 1 ? "hbool" : "schar";
  struct Case {
    const char* name;
    const char* format;
    unsigned char values[2];
  } cases[] = {{"/enum", "uchar", {0, 1}}, {"/bool", boolFormat, {1, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fetchTalking(c.name), 1);
    EXPECT_EQ(messages_, "");
    const QV_Node* fetched = node(c.name);
    EXPECT_STREQ(fetched->format, c.format);
    EXPECT_EQ(fetched->elementSize, 1);
    ASSERT_EQ(fetched->ndims, 1);
    EXPECT_EQ(fetched->dims[0], 2u);
    ASSERT_NE(fetched->data, nullptr);
    EXPECT_EQ(std::memcmp(fetched->data, c.values, 2), 0);
    // The node's type is the integer base, not the enumeration, so code that looks only at typeId
    // sees plain integers.
    EXPECT_EQ(H5Tget_class(fetched->typeId), H5T_INTEGER);
  }
}

// Nodes filled before the failure keep their values and lose their marks, while those after it
// stay marked and empty. With /rank5 failing in the middle, /rank2 has data and /scalar has none.
TEST_F(Fetch, TheFetchStopsAtTheFirstNodeThatFails) {
  ASSERT_NE(scan(qvtest::fixturePath("numbers")), nullptr);
  for (const char* name : {"/rank2", "/rank5", "/scalar"}) markNodeForFetch(list_, name);
  setDebugLevel(1);
  // Starts at 1 so that the 0 expected below can only come from the fetch.
  int result = 1;
  std::string err = qvtest::captureStderr([&] { result = fetchMarkedNodeData(list_); });
  setDebugLevel(0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(err,
            "/rank5 has rank 5; values of more than 4 dimensions can't be read\n"
            "Error occured when trying to fill node '/rank5'\n");
  EXPECT_EQ(node("/rank2")->mark, MARK_NONE);
  EXPECT_NE(node("/rank2")->data, nullptr);
  EXPECT_EQ(node("/scalar")->mark, MARK_SELECTED);
  EXPECT_EQ(node("/scalar")->data, nullptr);
}

TEST_F(Fetch, MarkingAndFetchingWithoutWork) {
  ASSERT_NE(scan(qvtest::fixturePath("order")), nullptr);
  qvtest::OpenObjects before;
  setDebugLevel(1);
  std::string err = qvtest::captureStderr([&] {
    EXPECT_EQ(markNodeForFetch(list_, "/nothing"), 0);
    // Names are matched by case: the fixture has /g, but /G is not found.
    EXPECT_EQ(markNodeForFetch(list_, "/G"), 0);
    EXPECT_EQ(markNodeForFetch(list_, nullptr), 0);
    EXPECT_EQ(fetchMarkedNodeData(list_), 1);  // nothing marked
  });
  setDebugLevel(0);
  EXPECT_EQ(err,
            "Could not find any node called '/nothing'\n"
            "Could not find any node called '/G'\n"
            "Can not select any node when name is NULL\n");
  for (int i = 0; i < list_->nodeCount; ++i) EXPECT_EQ(list_->nodes[i]->mark, MARK_NONE);
  EXPECT_TRUE(before.same());
}

TEST_F(Fetch, AFileRemovedAfterTheScanFillsNothing) {
  qvtest::ScratchDir dir;
  const std::string copy = dir.file("copy.h5");
  // Works on a copy, since the file is deleted below and the fixture is used by other tests.
  qvtest::writeFile(copy, qvtest::readFile(qvtest::fixturePath("order")));
  ASSERT_NE(scan(copy), nullptr);
  ASSERT_EQ(std::remove(copy.c_str()), 0);
  markAllNodesForFetch(list_);
  EXPECT_EQ(fetchTalking("/a"), 0);
  EXPECT_EQ(messages_, "Could not open file '" + copy + "' when fetching data\n");
  // The file is opened again at fetch time, and when that fails no node is touched, so the marks
  // remain.
  for (int i = 0; i < list_->nodeCount; ++i) EXPECT_EQ(list_->nodes[i]->mark, MARK_SELECTED);
}

TEST_F(Fetch, NodesOfNoKnownKindAreRefused) {
  // A node fresh from createNode() has no kind yet, which the message prints as -1. Its name does
  // exist in the file, so the refusal comes from the kind alone. It belongs to no list and is
  // destroyed here.
  QV_Node* loose = createNode("/g");
  hid_t file = H5Fopen(qvtest::fixturePath("order").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  setDebugLevel(1);
  std::string err = qvtest::captureStderr([&] { EXPECT_EQ(fillNodeData(file, loose), 0); });
  setDebugLevel(0);
  H5Fclose(file);
  EXPECT_EQ(err, "Can't handle other nodetypes but '-1'\n");
  destroyNode(loose);
}

// At debug level 0 nothing reaches standard error, but the same text is gathered for
// libraryMessages() until clearLibraryMessages() empties it.
TEST_F(Fetch, TheMessagesOfAQuietRunAreKeptUntilCleared) {
  ASSERT_NE(scan(qvtest::fixturePath("numbers")), nullptr);
  clearLibraryMessages();
  EXPECT_STREQ(libraryMessages(), "");
  std::string err = qvtest::captureStderr([&] {
    markNodeForFetch(list_, "/rank5");
    EXPECT_EQ(fetchMarkedNodeData(list_), 0);
  });
  EXPECT_EQ(err, "");
  EXPECT_STREQ(libraryMessages(),
               "/rank5 has rank 5; values of more than 4 dimensions can't be read\n"
               "Error occured when trying to fill node '/rank5'\n");
  // Only the whole lines of the last 8 KiB are kept.
  for (int i = 0; i < 400; ++i) markNodeForFetch(list_, "/a name that no node of the list has");
  const std::string line = "Could not find any node called '/a name that no node of the list has'\n";
  std::string kept = libraryMessages();
  EXPECT_LE(kept.size(), 8192u);
  // Together with the upper limit this allows a size from 8123 to 8192. The only multiple of 70 in
  // that range is 8190, so exactly 117 whole lines must be left.
  EXPECT_GT(kept.size(), 8192u - line.size());
  ASSERT_EQ(kept.size() % line.size(), 0u);
  // Comparing line by line also shows that the older /rank5 messages were pushed out and that the
  // text starts at the beginning of a line.
  for (std::size_t at = 0; at < kept.size(); at += line.size()) {
    EXPECT_EQ(kept.substr(at, line.size()), line);
  }
  clearLibraryMessages();
  EXPECT_STREQ(libraryMessages(), "");
}

// Taking the value hands its buffer to the caller, who releases it with free(). The node keeps its
// shape and format but has no data, so a second take returns null.
TEST_F(Fetch, TakingTheValueLeavesTheNodeWithout) {
  ASSERT_NE(scan(qvtest::fixturePath("numbers")), nullptr);
  ASSERT_EQ(markNodeForFetch(list_, "/rank2"), 1);
  ASSERT_EQ(fetchMarkedNodeData(list_), 1);
  QV_Node* value = node("/rank2");
  size_t bytes = 0;
  float* taken = static_cast<float*>(takeNodeData(value, &bytes));
  ASSERT_NE(taken, nullptr);
  // 48 bytes are 12 floats of 4 bytes, which makes index 11 the last element.
  EXPECT_EQ(bytes, 48u);
  EXPECT_EQ(taken[11], 5.5f);
  EXPECT_EQ(value->data, nullptr);
  EXPECT_EQ(value->ndims, 2);
  EXPECT_STREQ(value->format, "float");
  EXPECT_EQ(takeNodeData(value, &bytes), nullptr);
  std::free(taken);
}

// A name that an attribute and a dataset, group or type share is refused;
// each half is found by the name that spells it out, and the left-out
// dataset's node (owned by the list, outside its nodes) is fetched.
TEST_F(Fetch, ANameThatMeansTwoThingsIsRefusedAndEachHalfFound) {
  ASSERT_NE(scan(qvtest::fixturePath("clash")), nullptr);
  struct Case {
    const char* name;
    NodeKind other;
    const char* object;
    const char* attribute;
    const char* message;
  } cases[] = {
      {"/d", DATASET_NODE, "/d#dataset", "/#d",
       "'/d' is both an attribute of '/' and a dataset; '/d#dataset' names the dataset and "
       "'/#d' the attribute\n"},
      {"/g", GROUP_NODE, "/g#group", "/#g",
       "'/g' is both an attribute of '/' and a group; '/g#group' names the group and '/#g' the "
       "attribute\n"},
      {"/t", DATATYPE_NODE, "/t#type", "/#t",
       "'/t' is both an attribute of '/' and a type; '/t#type' names the type and '/#t' the "
       "attribute\n"},
      {"/grp/m", DATASET_NODE, "/grp/m#dataset", "/grp#m",
       "'/grp/m' is both an attribute of '/grp' and a dataset; '/grp/m#dataset' names the "
       "dataset and '/grp#m' the attribute\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char object[QV_NAME_LENGTH];
    char attribute[QV_NAME_LENGTH];
    // One size is passed for both buffers, so they have to be equally long.
    EXPECT_EQ(fieldNameClash(list_, c.name, object, attribute, sizeof object), c.other);
    EXPECT_STREQ(object, c.object);
    EXPECT_STREQ(attribute, c.attribute);
    setDebugLevel(1);
    int marked = 1;
    std::string err = qvtest::captureStderr([&] { marked = markNodeForFetch(list_, c.name); });
    setDebugLevel(0);
    EXPECT_EQ(marked, 0);
    EXPECT_EQ(err, c.message);
    // The plain name is refused here, yet findNode() still returns the attribute for it, as the
    // comparison with node() below shows. Code that must not pick a half silently has to use
    // findFieldNode().
    EXPECT_EQ(findFieldNode(list_, c.name), nullptr);
    QV_Node* half = findFieldNode(list_, c.attribute);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half, node(c.name));
    EXPECT_EQ(half->kind, ATTRIBUTE_NODE);
    QV_Node* other = findFieldNode(list_, c.object);
    ASSERT_NE(other, nullptr);
    // The node's name is the plain path without the suffix, so two nodes can have the same name
    // and only their kinds tell them apart.
    EXPECT_STREQ(other->name, c.name);
    EXPECT_EQ(other->kind, c.other);
    EXPECT_EQ(findFieldNode(list_, c.object), other);  // made once
  }
  // Names that clash with nothing are found as they are.
  EXPECT_EQ(fieldNameClash(list_, "/ds", nullptr, nullptr, 0), UNDEFINED_NODE);
  EXPECT_EQ(findFieldNode(list_, "/ds"), node("/ds"));
  // The # form of an attribute also works where nothing clashes, but a suffix such as #dataset
  // finds nothing for /ds.
  EXPECT_EQ(findFieldNode(list_, "/ds#x"), node("/ds/x"));
  EXPECT_EQ(findFieldNode(list_, "/ds#dataset"), nullptr);
  EXPECT_EQ(findFieldNode(list_, "/d/nope"), nullptr);

  // Both halves of /d fetched in one go.
  ASSERT_EQ(markNodeForFetch(list_, "/#d"), 1);
  ASSERT_EQ(markNodeForFetch(list_, "/d#dataset"), 1);
  // This attribute's owner is the dataset /d, whose path is also the name of a root attribute, so
  // the fetch has to find the object and not stop at the attribute.
  ASSERT_EQ(markNodeForFetch(list_, "/d/scale"), 1);
  ASSERT_EQ(fetchMarkedNodeData(list_), 1);
  const QV_Node* attribute = node("/d");
  EXPECT_STREQ(attribute->format, "int");
  // The halves differ in type and value, int 2 against an array of two shorts, so filling one node
  // from the other's data would be noticed.
  EXPECT_EQ(*static_cast<const int*>(attribute->data), 2);
  const QV_Node* dataset = findFieldNode(list_, "/d#dataset");
  EXPECT_STREQ(dataset->format, "short");
  ASSERT_EQ(dataset->ndims, 1);
  EXPECT_EQ(dataset->dims[0], 2u);
  EXPECT_EQ(static_cast<const short*>(dataset->data)[1], 1);
  // The mark is cleared on a node outside the list's nodes as well, so the fetch covers those
  // nodes in the same way.
  EXPECT_EQ(dataset->mark, MARK_NONE);
  const QV_Node* scale = findFieldNode(list_, "/d/scale");
  EXPECT_STREQ(scale->format, "double");
  EXPECT_EQ(*static_cast<const double*>(scale->data), 0.5);
}

}  // namespace
