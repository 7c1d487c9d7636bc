// Copying nodes: fields, value bytes, own type handle, nothing else shared.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "nodes/node_fields.h"
#include "nodes/nodes.h"
#include "node_lists.h"
#include "support/hdf5_objects.h"
#include "support/library_state.h"

namespace {

using qvtest::OwnedNode;
using qvtest::own;

// Builds source nodes, copies them with copyNode and compares fields, value bytes and the number
// of open HDF5 identifiers. Values reach a source by three routes: setNodeArrayValue,
// qv::placeNodeData with an explicit byte count, or a buffer assigned straight to the data field.
// The route matters because a placed buffer has its size on record, while for the others the size
// follows from elementSize and the extents. Snapshots of open objects are taken after the source
// is complete, so a difference can only come from the copy.
std::vector<unsigned char> bytesOf(const QV_Node* node, std::size_t count) {
  const unsigned char* data = static_cast<const unsigned char*>(node->data);
  return std::vector<unsigned char>(data, data + count);
}

// A malloc'd buffer of count bytes counting up from seed.
unsigned char* pattern(std::size_t count, unsigned char seed) {
  // Values wrap at 256: with seed 7, byte 249 is 0 again. Both this buffer and the one freed by
  // hand further down belong to the malloc family, so they can be exchanged.
  unsigned char* buffer = static_cast<unsigned char*>(std::malloc(count));
  for (std::size_t i = 0; i < count; ++i) buffer[i] = static_cast<unsigned char>(seed + i);
  return buffer;
}

class CopyNode : public ::testing::Test {
 protected:
  // Nodes declared in a test body are released before this member is, because gtest destroys the
  // fixture after the body has ended.
  qvtest::FreshLibraryState fresh_;
};

TEST_F(CopyNode, NothingGivesNothing) { EXPECT_EQ(copyNode(nullptr), nullptr); }

TEST_F(CopyNode, ANodeWithoutAValueGivesANodeWithoutAValue) {
  OwnedNode source = own(createGroupNode("/g/h"));
  // A new node has MARK_NONE, so a different mark is needed to show that the copy takes it over.
  source->mark = MARK_SELECTED;
  qvtest::OpenObjects before;
  OwnedNode copy = own(copyNode(source.get()));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), source.get());
  EXPECT_STREQ(copy->name, "/g/h");
  EXPECT_EQ(copy->kind, GROUP_NODE);
  EXPECT_EQ(copy->data, nullptr);
  EXPECT_EQ(copy->typeId, -1);
  EXPECT_EQ(copy->hdfId, -1);
  EXPECT_EQ(copy->mark, MARK_SELECTED);
  EXPECT_STREQ(copy->format, "UNDEFINED");
  EXPECT_EQ(copy->valueShape, UNDEFINED_VALUE);
  EXPECT_TRUE(before.same());
}

TEST_F(CopyNode, AValueIsCopiedWithItsOwnTypeHandle) {
  OwnedNode source = own(createDatasetNode("/d"));
  const int values[6] = {1, -2, 3, -4, 5, -6};
  const hsize_t extents[2] = {2, 3};
  // The handle from H5Tcopy is passed on and not closed here; from now on the test only looks at
  // the node's typeId.
  ASSERT_EQ(setNodeArrayValue(source.get(), sizeof(int), 2, extents, values, "int",
                              H5Tcopy(H5T_NATIVE_INT)),
            1);
  // The address and the handle are remembered so that the source can be compared with itself after
  // the copy.
  void* const data = source->data;
  const hid_t type = source->typeId;
  qvtest::OpenObjects open;
  OwnedNode copy = own(copyNode(source.get()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(qvtest::openIdentifiers(), open.identifiers + 1);  // the copy's own type

  EXPECT_EQ(copy->kind, DATASET_NODE);
  EXPECT_STREQ(copy->name, "/d");
  EXPECT_EQ(copy->ndims, 2);
  EXPECT_EQ(copy->dims[0], 2u);
  EXPECT_EQ(copy->dims[1], 3u);
  EXPECT_EQ(copy->elementSize, sizeof(int));
  EXPECT_STREQ(copy->format, "int");
  EXPECT_EQ(copy->valueShape, ARRAY_VALUE);
  EXPECT_EQ(copy->mark, MARK_VALUE_SET);
  ASSERT_NE(copy->data, nullptr);
  EXPECT_NE(copy->data, source->data);
  EXPECT_EQ(std::memcmp(copy->data, values, sizeof values), 0);
  EXPECT_GE(copy->typeId, 0);
  // The handles must differ while H5Tequal still finds the same type. With one shared handle,
  // releasing the source would leave the copy with a closed one.
  EXPECT_NE(copy->typeId, source->typeId);
  EXPECT_GT(H5Tequal(copy->typeId, H5T_NATIVE_INT), 0);

  // The source is not changed.
  EXPECT_EQ(source->data, data);
  EXPECT_EQ(source->typeId, type);
  EXPECT_EQ(std::memcmp(source->data, values, sizeof values), 0);
  EXPECT_EQ(source->mark, MARK_VALUE_SET);
  EXPECT_EQ(source->hdfId, -1);

  // Releasing the source leaves the copy whole.
  source.reset();
  // Only the copy is read from here on; a buffer or type shared with the source would already be
  // gone.
  EXPECT_GT(H5Iis_valid(copy->typeId), 0);
  EXPECT_EQ(H5Tget_size(copy->typeId), sizeof(int));
  EXPECT_EQ(std::memcmp(copy->data, values, sizeof values), 0);
}

TEST_F(CopyNode, ObjectHandlesAndDescriptionsAreNotCopied) {
  OwnedNode source = own(createDatatypeNode("/t"));
  setNodeHdfId(source.get(), H5Tcopy(H5T_NATIVE_DOUBLE));
  source->compoundDescription = createCompoundTypeDescription();
  // Taken after the source got its handle, so same() fails if copying opens another one for hdfId.
  qvtest::OpenObjects before;
  OwnedNode copy = own(copyNode(source.get()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->hdfId, -1);
  // The description is left out rather than shared, so the two nodes do not point to one object.
  EXPECT_EQ(copy->compoundDescription, nullptr);
  EXPECT_GE(source->hdfId, 0);
  EXPECT_NE(source->compoundDescription, nullptr);
  EXPECT_TRUE(before.same());
}

// A value fetched from a file holds points x the native type's size, which
// differs from the stored elementSize for odd-sized and padded types.
TEST_F(CopyNode, CopiesExactlyTheBytesAFetchedBufferHolds) {
  struct Case {
    const char* what;
    std::size_t elementSize;  // as stored
    int ndims;
    hsize_t dims[QV_MAX_RANK];
    std::size_t bufferBytes;  // as read, in the native layout
  };
  // The buffer size cannot be worked out from the stored size. Five 3-byte integers are 15 bytes
  // stored but 20 in memory, and three 16-byte integers are 48 stored but only 24 in memory, where
  // using the stored size would read past the end.
  const Case cases[] = {
      {"record stored in 128 bytes, 136 native", 128, 0, {0, 0, 0, 0}, 136},
      {"two such records", 128, 1, {2, 0, 0, 0}, 272},
      {"five 3-byte integers read as int", 3, 1, {5, 0, 0, 0}, 20},
      {"three 16-byte integers read as long long", 16, 1, {3, 0, 0, 0}, 24},
      {"2 x 2 half floats read as float", 2, 2, {2, 2, 0, 0}, 16},
      {"empty extent", 4, 1, {0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnedNode source = own(createDatasetNode("/fetched"));
    source->elementSize = c.elementSize;
    source->ndims = c.ndims;
    std::memcpy(source->dims, c.dims, sizeof source->dims);
    // The empty case still allocates one byte, since malloc(0) may return null and the copy is
    // expected to have a non-null buffer. The size on record is 0 all the same.
    qv::placeNodeData(source.get(), pattern(c.bufferBytes > 0 ? c.bufferBytes : 1, 7),
                      c.bufferBytes);
    OwnedNode copy = own(copyNode(source.get()));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->data, nullptr);
    EXPECT_EQ(copy->privateDataBytes, c.bufferBytes);
    EXPECT_EQ(bytesOf(copy.get(), c.bufferBytes), bytesOf(source.get(), c.bufferBytes));
    EXPECT_EQ(copy->elementSize, c.elementSize);

    // A copy of the copy holds the same bytes again.
    OwnedNode second = own(copyNode(copy.get()));
    ASSERT_NE(second, nullptr);
    // The first copy must carry the recorded size along. Without it the second would fall back to
    // elementSize times extents, 15 bytes instead of 20 for the 3-byte integers.
    EXPECT_EQ(bytesOf(second.get(), c.bufferBytes), bytesOf(source.get(), c.bufferBytes));
  }
}

TEST_F(CopyNode, ABufferLaidInByHandIsTakenAsElementSizeTimesExtents) {
  OwnedNode source = own(createAttributeNode("/a"));
  source->elementSize = 4;
  source->ndims = 1;
  source->dims[0] = 3;
  // Assigned directly, so no size is on record and the copy has to use 4 x 3 = 12 bytes.
  source->data = pattern(12, 40);
  OwnedNode copy = own(copyNode(source.get()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->privateDataBytes, 12u);
  EXPECT_EQ(bytesOf(copy.get(), 12), bytesOf(source.get(), 12));
}

// Extents changed by hand after the library placed the value mean the caller
// took the value over, even where the new buffer sits at the old address.
TEST_F(CopyNode, AValueReshapedByHandIsTakenAsElementSizeTimesExtents) {
  OwnedNode source = own(createAttributeNode("/a"));
  source->elementSize = 4;
  source->ndims = 1;
  source->dims[0] = 2;
  // Puts 8 bytes on record, matching 4 x 2.
  qv::placeNodeData(source.get(), pattern(8, 3), 8);
  // Grown in place, as realloc may do: the address stays the recorded one.
  std::free(source->data);
  source->data = pattern(16, 60);
  // Setting the recorded address by hand gives the same state as a realloc that did not move the
  // block, without relying on the allocator.
  source->privateDataBuffer = source->data;
  // The extents are now the only sign that the recorded 8 bytes are out of date; 4 x 4 = 16 is the
  // size to copy.
  source->dims[0] = 4;
  OwnedNode copy = own(copyNode(source.get()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->privateDataBytes, 16u);
  EXPECT_EQ(bytesOf(copy.get(), 16), bytesOf(source.get(), 16));
}

TEST_F(CopyNode, TheCopyIsUnappended) {
  qvtest::OwnedList list = qvtest::listOf({{GROUP_NODE, "/g"}});
  ASSERT_NE(list, nullptr);
  // Held as a plain pointer because the second list takes the node over; an OwnedNode would
  // release it again.
  QV_Node* copy = copyNode(list->nodes[0]);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(list->nodeCount, 1);
  // A refused node stays with the caller, which is why the same pointer can go into the other list
  // next.
  EXPECT_EQ(appendNode(list.get(), copy), 0);  // same name: refused
  qvtest::OwnedList other = qvtest::newList();
  EXPECT_EQ(appendNode(other.get(), copy), 1);
  EXPECT_EQ(findNode(other.get(), "/g"), copy);
}

}  // namespace
