// Giving hand-built nodes their values: what each setter leaves in the node,
// what it refuses, and that an earlier value goes with its type handle.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "access/access.h"
#include "nodes/nodes.h"
#include "support/capture.h"
#include "support/hdf5_objects.h"
#include "write/write.h"
#include "write/write_support.h"

namespace qvtest {
namespace {

// Nodes in these tests are not put in a list, so each needs an owner that releases it even when an
// ASSERT leaves the test early.
struct NodeDeleter {
  void operator()(QV_Node* node) const { destroyNode(node); }
};
using NodePtr = std::unique_ptr<QV_Node, NodeDeleter>;

// The refusal messages below contain the default name "/a", so changing it breaks them.
NodePtr attribute(const char* name = "/a") { return NodePtr(createAttributeNode(name)); }

// The length is given rather than found, so that a terminator is compared too. It must not exceed
// the node's buffer.
std::string bytesOf(const QV_Node* node, size_t length) {
  return std::string(static_cast<const char*>(node->data), length);
}

using NodeValuesTest = WriteTest;

TEST_F(NodeValuesTest, ScalarStringWithoutHandleGetsItsOwnStringType) {
  NodePtr node = attribute();
  ASSERT_EQ(setNodeScalarValue(node.get(), 4, "abc", "string", -1), 1);
  // The string type made by the setter now describes the value, so the format name is given up for
  // "UNDEFINED".
  EXPECT_STREQ(node->format, "UNDEFINED");
  ASSERT_GE(node->typeId, 0);
  EXPECT_EQ(H5Tget_class(node->typeId), H5T_STRING);
  // The type takes the byte count as passed: three characters and the terminator.
  EXPECT_EQ(H5Tget_size(node->typeId), 4u);
  EXPECT_EQ(H5Tget_strpad(node->typeId), H5T_STR_NULLTERM);
  EXPECT_EQ(node->elementSize, 4u);
  EXPECT_EQ(node->ndims, 0);
  EXPECT_EQ(node->valueShape, SCALAR_VALUE);
  EXPECT_EQ(node->mark, MARK_VALUE_SET);
  EXPECT_EQ(bytesOf(node.get(), 4), std::string("abc", 4));
}

TEST_F(NodeValuesTest, ScalarWithFormatOrHandle) {
  NodePtr text = attribute();
  // Not closed here, because the node takes the handle over and closes it with itself.
  hid_t string = createStringType(6);
  ASSERT_EQ(setNodeScalarValue(text.get(), 6, "hello", "string", string), 1);
  // With a handle from the caller, the format stays as given, unlike in the test above.
  EXPECT_STREQ(text->format, "string");
  EXPECT_EQ(text->typeId, string);

  NodePtr number = attribute();
  const int value = 42;
  ASSERT_EQ(setNodeScalarValue(number.get(), sizeof value, &value, "int", -1), 1);
  EXPECT_STREQ(number->format, "int");
  // A numeric format needs no handle at this point; the name is enough until the node is written.
  EXPECT_EQ(number->typeId, -1);
  EXPECT_EQ(number->elementSize, sizeof value);
  EXPECT_EQ(*static_cast<const int*>(number->data), 42);
}

TEST_F(NodeValuesTest, ArrayValuesCopyEveryElementAndTheExtents) {
  std::vector<float> values(100);
  // Steps of a quarter are exact in a float, so the checks can compare for equality: element 99 is
  // 99 / 4 = 24.75.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i) / 4;
  const hsize_t extents[2] = {10, 10};
  NodePtr node(createDatasetNode("/d"));
  ASSERT_EQ(setNodeArrayValue(node.get(), 4, 2, extents, values.data(), "float", -1), 1);
  // Overwrites the source after the call. Had the node kept the pointer instead of copying, the
  // checks below would read -1.
  values.assign(values.size(), -1.0f);
  EXPECT_EQ(node->ndims, 2);
  EXPECT_EQ(node->dims[0], 10u);
  EXPECT_EQ(node->dims[1], 10u);
  EXPECT_EQ(node->elementSize, 4u);
  EXPECT_STREQ(node->format, "float");
  EXPECT_EQ(node->valueShape, ARRAY_VALUE);
  EXPECT_EQ(node->mark, MARK_VALUE_SET);
  // 10 * 10 elements of 4 bytes.
  EXPECT_EQ(node->privateDataBytes, 400u);
  const float* copy = static_cast<const float*>(node->data);
  EXPECT_EQ(copy[0], 0.0f);
  EXPECT_EQ(copy[99], 24.75f);
}

TEST_F(NodeValuesTest, ArrayWithAnEmptyExtentHasABufferOfNoBytes) {
  // 3 * 0 elements need no bytes, so a null value pointer is accepted here, while an array with
  // elements is refused without one.
  const hsize_t extents[2] = {3, 0};
  NodePtr node(createDatasetNode("/d"));
  ASSERT_EQ(setNodeArrayValue(node.get(), 8, 2, extents, nullptr, "double", -1), 1);
  // A buffer is present even at length 0, which keeps an empty value distinct from a node that was
  // given none.
  EXPECT_NE(node->data, nullptr);
  EXPECT_EQ(node->privateDataBytes, 0u);
  EXPECT_EQ(node->dims[1], 0u);
}

// Each refusal leaves the node exactly as it was and says why.
TEST_F(NodeValuesTest, RefusalsLeaveTheNodeUnchanged) {
  const int values[5] = {1, 2, 3, 4, 5};
  // Five entries, so that the rank-5 case points at real extents and is refused for its rank
  // alone.
  const hsize_t extents[5] = {1, 1, 1, 1, 5};
  struct Case {
    const char* name;
    int (*set)(QV_Node*, const int*, const hsize_t*);
    std::string err;
  };
  const Case cases[] = {
      {"scalar without format",
       [](QV_Node* n, const int* v, const hsize_t*) {
         return setNodeScalarValue(n, 4, v, nullptr, -1);
       },
       "When setting a node value, fmt has to be recognized\n"},
      {"array without format",
       [](QV_Node* n, const int* v, const hsize_t* e) {
         return setNodeArrayValue(n, 4, 1, e, v, nullptr, -1);
       },
       "When setting a node values, fmt has to be recognized\n"},
      {"rank 5",
       [](QV_Node* n, const int* v, const hsize_t* e) {
         return setNodeArrayValue(n, 4, 5, e, v, "int", -1);
       },
       "Rank 5 of node /a is not between 0-4\n"},
      {"negative rank",
       [](QV_Node* n, const int* v, const hsize_t* e) {
         return setNodeArrayValue(n, 4, -1, e, v, "int", -1);
       },
       "Rank -1 of node /a is not between 0-4\n"},
      {"array without extents",
       [](QV_Node* n, const int* v, const hsize_t*) {
         return setNodeArrayValue(n, 4, 1, nullptr, v, "int", -1);
       },
       "No extents given for node /a\n"},
      {"scalar without bytes",
       [](QV_Node* n, const int*, const hsize_t*) {
         return setNodeScalarValue(n, 4, nullptr, "int", -1);
       },
       "No value bytes given for node /a\n"},
      {"array without bytes",
       [](QV_Node* n, const int*, const hsize_t* e) {
         // e + 3 gives the extents {1, 5}. Five elements do need bytes, so the null pointer can't
         // pass as belonging to an empty array.
         return setNodeArrayValue(n, 4, 2, e + 3, nullptr, "int", -1);
       },
       "No value bytes given for node /a\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodePtr node = attribute();
    // A copy of the structure itself, compared byte by byte below. It catches a changed field or a
    // replaced buffer pointer, but not a change inside the buffer.
    QV_Node before = *node;
    int result = 1;
    std::string err = captureStderr([&] { result = c.set(node.get(), values, extents); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(std::memcmp(&before, node.get(), sizeof before), 0);
  }
}

TEST_F(NodeValuesTest, ASecondValueReleasesTheFirstWithItsType) {
  const int number = 7;
  const hsize_t extents[1] = {2};
  const short pair[2] = {1, 2};
  // Stands outside the inner block so that the node is destroyed, with its last type, before the
  // comparison.
  OpenObjects before;
  {
    NodePtr node = attribute();
    ASSERT_EQ(setNodeScalarValue(node.get(), 6, "hello", "string", -1), 1);
    // Remembered separately, since the next setter call overwrites the field and the test still
    // has to ask whether the old handle was closed.
    hid_t made = node->typeId;
    EXPECT_GT(H5Iis_valid(made), 0);
    ASSERT_EQ(setNodeScalarValue(node.get(), sizeof number, &number, "int", -1), 1);
    EXPECT_LE(H5Iis_valid(made), 0);
    EXPECT_EQ(node->typeId, -1);
    EXPECT_STREQ(node->format, "int");

    // Two handles to equal types. What counts is whether the handle is the same one, not whether
    // the types match.
    hid_t first = H5Tcopy(H5T_NATIVE_SHORT);
    hid_t second = H5Tcopy(H5T_NATIVE_SHORT);
    ASSERT_EQ(setNodeArrayValue(node.get(), 2, 1, extents, pair, "short", first), 1);
    // Passes the handle the node already holds. Closing the earlier type without comparing handles
    // would also close the one being set.
    ASSERT_EQ(setNodeArrayValue(node.get(), 2, 1, extents, pair, "short", first), 1);
    EXPECT_GT(H5Iis_valid(first), 0) << "the same handle given again stays open";
    ASSERT_EQ(setNodeArrayValue(node.get(), 2, 1, extents, pair, "short", second), 1);
    EXPECT_LE(H5Iis_valid(first), 0);
    EXPECT_EQ(node->typeId, second);
    ASSERT_EQ(setNodeScalarValue(node.get(), 4, "abc", "string", -1), 1);
    EXPECT_LE(H5Iis_valid(second), 0);
    EXPECT_EQ(H5Tget_size(node->typeId), 4u);
    EXPECT_EQ(node->privateDataBytes, 4u);
    EXPECT_EQ(bytesOf(node.get(), 4), std::string("abc", 4));
  }
  EXPECT_TRUE(before.same());
}

// Releasing an earlier value's type leaves HDF5's error printing as the
// caller had it.
TEST_F(NodeValuesTest, ASecondValueKeepsErrorPrintingAsItWas) {
  for (int level : {0, 2}) {
    SCOPED_TRACE(level);
    setDebugLevel(level);
    NodePtr node = attribute();
    ASSERT_EQ(setNodeScalarValue(node.get(), 4, "abc", "string", -1), 1);
    // The second call is the one that matters: it has to release the string type made by the
    // first.
    ASSERT_EQ(setNodeScalarValue(node.get(), 5, "abcd", "string", -1), 1);
    H5E_auto2_t printer = nullptr;
    void* data = nullptr;
    // Reads the printer of HDF5's default error stack; null means that printing is off. Level 0
    // expects null and level 2 a function, and errorReportsEnabled must agree with it.
    H5Eget_auto2(H5E_DEFAULT, &printer, &data);
    EXPECT_EQ(printer != nullptr, level == 2);
    EXPECT_EQ(errorReportsEnabled, level == 2 ? 1 : 0);
  }
  // The level is shared by the whole process, so it is put back for the tests that follow.
  setDebugLevel(0);
}

// A type placed in the node by hand before any value is kept by a setter
// that brings no type of its own.
TEST_F(NodeValuesTest, AHandPlacedTypeStaysWithTheFirstValue) {
  NodePtr node = attribute();
  // A copy, because the node closes its type in the end and HDF5 doesn't allow a predefined type
  // to be closed.
  node->typeId = H5Tcopy(H5T_NATIVE_INT);
  const int number = 3;
  // "UNDEFINED" is accepted as a format, unlike a null one, and leaves the type to the handle in
  // the node. The -1 here must not overwrite that handle or cause it to be closed.
  ASSERT_EQ(setNodeScalarValue(node.get(), sizeof number, &number, "UNDEFINED", -1), 1);
  EXPECT_GT(H5Iis_valid(node->typeId), 0);
  EXPECT_EQ(H5Tequal(node->typeId, H5T_NATIVE_INT), 1);
}

}  // namespace
}  // namespace qvtest
