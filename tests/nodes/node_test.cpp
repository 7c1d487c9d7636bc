// Single nodes: creation, name limits, splitting names, storing handles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nodes/nodes.h"
#include "node_lists.h"
#include "support/capture.h"
#include "support/hdf5_objects.h"
#include "support/library_state.h"

namespace {

using qvtest::OwnedNode;
using qvtest::own;

// Exercises single nodes: the five creators, the limits on names and formats, splitting a name
// into parent and child, and replacing a stored HDF5 handle. Checks shared by all creators run
// over one table, so each creator must give the same fields apart from its kind. Refusals are
// tested by return value, by the captured message, and by what they leave untouched. Buffers
// passed to splitNodeName have QV_NAME_LENGTH characters, as the function is given no size.
const char kNoName[] = "When creating a nodelist item, name has to be specified\n";

struct Creator {
  const char* what;
  // The creators share one signature, which lets a single loop call them all.
  QV_Node* (*create)(const char*);
  NodeKind kind;
  const char* ownFailure;  // the creator's own line after createNode's
};

// Only the group and attribute creators add a line of their own; for the others the text from
// createNode is all that is printed.
const Creator kCreators[] = {
    {"createNode", createNode, UNDEFINED_NODE, ""},
    {"createGroupNode", createGroupNode, GROUP_NODE,
     "Failed to allocate QV_NodeList item group\n"},
    {"createAttributeNode", createAttributeNode, ATTRIBUTE_NODE,
     "Failed to allocate QV_NodeList item attribute\n"},
    {"createDatasetNode", createDatasetNode, DATASET_NODE, ""},
    {"createDatatypeNode", createDatatypeNode, DATATYPE_NODE, ""},
};

class Nodes : public ::testing::Test {
 protected:
  qvtest::FreshLibraryState fresh_;
};

TEST_F(Nodes, ANewNodeHasTheDocumentedFields) {
  for (const Creator& c : kCreators) {
    SCOPED_TRACE(c.what);
    qvtest::OpenObjects before;
    OwnedNode node = own(c.create("/group1/ds1/attr"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->kind, c.kind);
    EXPECT_STREQ(node->name, "/group1/ds1/attr");
    EXPECT_EQ(node->ndims, 0);
    // All extents are zero, not just the first ndims of them.
    for (hsize_t extent : node->dims) EXPECT_EQ(extent, 0u);
    EXPECT_EQ(node->data, nullptr);
    EXPECT_STREQ(node->format, "UNDEFINED");
    EXPECT_EQ(node->typeId, -1);
    EXPECT_EQ(node->elementSize, 0u);
    EXPECT_EQ(node->valueShape, UNDEFINED_VALUE);
    EXPECT_EQ(node->hdfId, -1);
    EXPECT_EQ(node->mark, MARK_NONE);
    EXPECT_EQ(node->compoundDescription, nullptr);
    EXPECT_TRUE(before.same());
  }
}

TEST_F(Nodes, NamesOfAtMost255CharactersAreKeptWhole) {
  // One slash and 254 letters make exactly 255 characters, the longest name allowed.
  const std::string longest = "/" + std::string(254, 'n');
  OwnedNode node = own(createDatasetNode(longest.c_str()));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(std::string(node->name), longest);
}

TEST_F(Nodes, MissingAndOverlongNamesAreRefused) {
  const std::string overlong = "/" + std::string(255, 'x');  // 256 characters
  // The message quotes the first 40 characters, a slash and 39 letters, followed by dots.
  const std::string tooLong =
      "Node name '/" + std::string(39, 'x') + "...' is longer than 255 characters\n";
  for (const Creator& c : kCreators) {
    SCOPED_TRACE(c.what);
    // A refusal gives null at both settings; only the text depends on verbose.
    for (int talk : {0, 1}) {
      verbose = talk;
      QV_Node* none = nullptr;
      QV_Node* tooLongNode = nullptr;
      std::string err = qvtest::captureStderr([&] { none = c.create(nullptr); });
      EXPECT_EQ(none, nullptr);
      EXPECT_EQ(err, talk == 1 ? std::string(kNoName) + c.ownFailure : "");
      err = qvtest::captureStderr([&] { tooLongNode = c.create(overlong.c_str()); });
      EXPECT_EQ(tooLongNode, nullptr);
      EXPECT_EQ(err, talk == 1 ? tooLong + c.ownFailure : "");
    }
  }
}

TEST_F(Nodes, SplitNodeNameCutsAtTheLastSlash) {
  struct Case {
    const char* name;
    int result;
    const char* parent;
    const char* child;
    const char* message;
  };
  // In /a/b/c the last slash is at index 4, which gives /a/b and c. A child of the root has an
  // empty parent, and a trailing slash gives an empty child.
  const Case cases[] = {
      {"/a/b/c", 1, "/a/b", "c", ""},
      {"/x", 1, "", "x", ""},
      {"/", 1, "", "", ""},
      {"/g/", 1, "/g", "", ""},
      {"a", 0, "", "", "Could not extract '/' from node name a\n"},
      {"", 0, "", "", "Could not extract '/' from node name \n"},
  };
  verbose = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Names without a slash, even the empty one, are accepted by createNode; only splitting them
    // fails.
    OwnedNode node = own(createNode(c.name));
    char parent[QV_NAME_LENGTH];
    char child[QV_NAME_LENGTH];
    // Filled with letters so that a missing terminator or an unwritten buffer shows up. The
    // failing cases must set both buffers to empty strings as well.
    std::memset(parent, 'p', sizeof parent);
    std::memset(child, 'c', sizeof child);
    int result = -1;
    std::string err =
        qvtest::captureStderr([&] { result = splitNodeName(node.get(), parent, child); });
    EXPECT_EQ(result, c.result);
    EXPECT_STREQ(parent, c.parent);
    EXPECT_STREQ(child, c.child);
    EXPECT_EQ(err, c.message);
    // The node's own name must not be cut in place.
    EXPECT_STREQ(node->name, c.name);
  }
}

TEST_F(Nodes, SplitNodeNameFillsFullLengthBuffers) {
  const std::string parentPath = "/" + std::string(200, 'p');
  // 201 + 1 + 53 = 255, counting the slash between the two parts.
  const std::string childName(53, 'c');  // 255 characters in all
  OwnedNode node = own(createNode((parentPath + "/" + childName).c_str()));
  ASSERT_NE(node, nullptr);
  char parent[QV_NAME_LENGTH];
  char child[QV_NAME_LENGTH];
  ASSERT_EQ(splitNodeName(node.get(), parent, child), 1);
  EXPECT_EQ(std::string(parent), parentPath);
  EXPECT_EQ(std::string(child), childName);
}

TEST_F(Nodes, SplitNodeNameNeedsBothBuffers) {
  OwnedNode node = own(createNode("/a/b"));
  char buffer[QV_NAME_LENGTH] = "untouched";
  const char message[] =
      "When extracting ParentChild name, both parent and child must be specified\n";
  verbose = 1;
  int first = -1;
  int second = -1;
  std::string err = qvtest::captureStderr([&] {
    // Each buffer is left out in turn, so both null checks are reached.
    first = splitNodeName(node.get(), nullptr, buffer);
    second = splitNodeName(node.get(), buffer, nullptr);
  });
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(err, std::string(message) + message);
  // The check comes before any writing, so the buffer that was passed keeps its text.
  EXPECT_STREQ(buffer, "untouched");
}

TEST_F(Nodes, SetNodeHdfIdStoresTheHandleWithoutClosingTheOldOne) {
  OwnedNode node = own(createDatatypeNode("/t"));
  hid_t first = H5Tcopy(H5T_NATIVE_INT);
  hid_t second = H5Tcopy(H5T_NATIVE_DOUBLE);
  EXPECT_EQ(setNodeHdfId(node.get(), first), 1);
  EXPECT_EQ(node->hdfId, first);
  EXPECT_EQ(setNodeHdfId(node.get(), second), 1);
  EXPECT_EQ(node->hdfId, second);
  // Replacing the handle leaves the old one open, so the caller has to close it, as the next line
  // does.
  EXPECT_GT(H5Iis_valid(first), 0);
  EXPECT_GE(H5Tclose(first), 0);
  // Taken after the first handle is closed, so the drop by one below is the node closing the
  // second.
  qvtest::OpenObjects before;
  node.reset();  // the node closes what it holds now
  EXPECT_EQ(qvtest::openIdentifiers(), before.identifiers - 1);
  initialiseLibrary();
  EXPECT_EQ(H5Iis_valid(second), 0);
}

TEST_F(Nodes, ValueFormatsOfAtMost63CharactersFitAndLongerOnesAreRefused) {
  const std::string longest(63, 'f');
  const std::string overlong(64, 'f');
  // Quotes the first 40 characters, as the message for names does.
  const std::string message =
      "Format name '" + std::string(40, 'f') + "...' is longer than 63 characters\n";
  const int value = 5;
  const hsize_t extent = 1;
  struct Case {
    const char* what;
    // One signature serves both setters; the scalar version ignores the extent.
    int (*set)(QV_Node*, const char*, const int*, const hsize_t*);
  };
  const Case cases[] = {
      {"scalar",
       [](QV_Node* n, const char* f, const int* v, const hsize_t*) {
         return setNodeScalarValue(n, sizeof *v, v, f, -1);
       }},
      {"array",
       [](QV_Node* n, const char* f, const int* v, const hsize_t* e) {
         // Rank 1 with an extent of 1, so the array call stores the same single int as the scalar
         // call. The final -1 passes no type handle.
         return setNodeArrayValue(n, sizeof *v, 1, e, v, f, -1);
       }},
  };
  verbose = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnedNode fits = own(createAttributeNode("/fits"));
    OwnedNode refused = own(createAttributeNode("/refused"));
    int accepted = -1;
    int result = -1;
    std::string err = qvtest::captureStderr([&] {
      accepted = c.set(fits.get(), longest.c_str(), &value, &extent);
      result = c.set(refused.get(), overlong.c_str(), &value, &extent);
    });
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(std::string(fits->format), longest);
    EXPECT_EQ(result, 0);
    // Both calls share the capture, so a single message means the accepted format printed nothing.
    EXPECT_EQ(err, message);
    // A refused format must leave the node as it was created: no value, no new format and no mark.
    EXPECT_STREQ(refused->format, "UNDEFINED");
    EXPECT_EQ(refused->data, nullptr);
    EXPECT_EQ(refused->mark, MARK_NONE);
  }
}

}  // namespace
