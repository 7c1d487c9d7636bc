// What nodes and lists own: releasing them closes their HDF5 handles by
// kind, quietly, and switches HDF5's error printing back on afterwards.
#include <gtest/gtest.h>

#include <string>

#include "access/access.h"
#include "access/handle.h"
#include "nodes/nodes.h"
#include "node_lists.h"
#include "support/capture.h"
#include "support/hdf5_objects.h"
#include "support/library_state.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

using qvtest::OwnedList;

// Puts live HDF5 identifiers into hand-made nodes, releases the nodes or their list, and compares
// the library's state before and after. The tests look at counts of open identifiers and file
// objects, the text on stderr and the calls to HDF5's error handler. A snapshot of the open
// objects has to be taken before the release it judges, and the counting handler goes in before
// that release so that its errors are counted. fresh_ is declared first, so it is constructed
// before hdf5_ and destroyed after it.
class Ownership : public ::testing::Test {
 protected:
  qvtest::FreshLibraryState fresh_;
  qvtest::ErrorCounter hdf5_;
};

TEST_F(Ownership, DestroyingAListClosesEveryHandleItsNodesHold) {
  qvtest::ScratchDir dir("ownership");
  const std::string path = dir.file("owned.h5");
  qvtest::OpenObjects before;
  OwnedList list = qvtest::listOf({{GROUP_NODE, "/g"},
                                   {DATASET_NODE, "/g/d"},
                                   {ATTRIBUTE_NODE, "/g/d/units"},
                                   {DATATYPE_NODE, "/g/t"}});
  ASSERT_NE(list, nullptr);
  {
    // The inner block closes the file and space handles at its end. After it the identifiers in
    // the nodes are what keeps the file open, so the release of the list must bring the count of
    // file objects to 0.
    qv::Handle file = qv::fileHandle(createDataFile(path.c_str()));
    ASSERT_TRUE(file);
    hid_t group = H5Gcreate2(file.get(), "g", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    qv::Handle space = qv::spaceHandle(H5Screate(H5S_SCALAR));
    hid_t dataset = H5Dcreate2(group, "d", H5T_STD_I32LE, space.get(), H5P_DEFAULT,
                               H5P_DEFAULT, H5P_DEFAULT);
    hid_t attribute = H5Acreate2(dataset, "units", H5T_NATIVE_INT, space.get(), H5P_DEFAULT,
                                 H5P_DEFAULT);
    hid_t committed = H5Tcopy(H5T_NATIVE_DOUBLE);
    ASSERT_GE(H5Tcommit2(group, "t", committed, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), 0);
    setNodeHdfId(list->nodes[0], group);
    setNodeHdfId(list->nodes[1], dataset);
    // H5Dget_type opens an identifier of its own, apart from the dataset's. The dataset and
    // attribute nodes therefore hold two each, and the list six in all.
    list->nodes[1]->typeId = H5Dget_type(dataset);
    setNodeHdfId(list->nodes[2], attribute);
    list->nodes[2]->typeId = H5Aget_type(attribute);
    setNodeHdfId(list->nodes[3], committed);
  }
  // The file stays open while the nodes hold its objects.
  EXPECT_GT(qvtest::openFileObjects(), before.fileObjects);
  hdf5_.install();
  std::string err = qvtest::captureStderr([&] { list.reset(); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(hdf5_.reports, 0);
  EXPECT_TRUE(before.same());
  EXPECT_EQ(qvtest::openFileObjects(), 0);

  // Another process reads the file, which shows that the closes also finished writing it.
  qvtest::RunResult listing = qvtest::run({"h5ls", "-r", path});
  EXPECT_EQ(listing.status, 0);
  EXPECT_EQ(listing.out,
            "/                        Group\n"
            "/g                       Group\n"
            "/g/d                     Dataset {SCALAR}\n"
            "/g/t                     Type\n");
}

TEST_F(Ownership, AHandleHeldByTwoNodesIsClosedOnceAndQuietly) {
  qvtest::OpenObjects before;
  OwnedList list = qvtest::listOf({{DATATYPE_NODE, "/type"}, {DATASET_NODE, "/data"}});
  ASSERT_NE(list, nullptr);
  hid_t shared = H5Tcopy(H5T_NATIVE_INT);
  setNodeHdfId(list->nodes[0], shared);
  // The identifier is stored twice but its reference count stays 1, so a second close would fail
  // and reach the error counter.
  list->nodes[1]->typeId = shared;
  setDebugLevel(2);  // both talk
  hdf5_.install();
  std::string err = qvtest::captureStderr([&] { list.reset(); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(hdf5_.reports, 0);
  EXPECT_TRUE(before.same());
}

TEST_F(Ownership, AHandleInANodeOfNoKnownKindIsReportedAlways) {
  for (NodeKind kind : {UNDEFINED_NODE, 4, 99}) {
    SCOPED_TRACE(kind);
    QV_Node* node = createNode("/strange");
    node->kind = kind;
    // The number need not be a live identifier: the expected message says that it can't be closed,
    // and prints it.
    setNodeHdfId(node, 123456);
    std::string err = qvtest::captureStderr([&] { destroyNode(node); });
    EXPECT_EQ(err, "Strange node type, can't close it (123456)\n");
  }
}

TEST_F(Ownership, ReleasingANodeWithATypeSwitchesHdf5PrintingBackOn) {
  struct Case {
    const char* what;
    NodeKind kind;
    bool typeId;
    bool typeInHdfId;
    bool printingAfter;
  };
  const Case cases[] = {
      {"value type", DATASET_NODE, true, false, true},
      {"committed type of a datatype node", DATATYPE_NODE, false, true, true},
      {"no handle at all", DATASET_NODE, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A release in an earlier case has switched printing on, so without this reset the last case
    // could not expect it to be off.
    qvtest::resetLibraryState();
    hdf5_.install();
    initialiseLibrary();
    QV_Node* node = qvtest::nodeOfKind(c.kind, "/n");
    if (c.typeId) node->typeId = H5Tcopy(H5T_NATIVE_FLOAT);
    if (c.typeInHdfId) setNodeHdfId(node, H5Tcopy(H5T_NATIVE_FLOAT));
    // Taken after the type is opened, so releasing it must lower the count by exactly one.
    qvtest::OpenObjects before;
    destroyNode(node);
    EXPECT_EQ(errorReportsEnabled, c.printingAfter ? 1 : 0);
    EXPECT_EQ(hdf5_.inForce(), c.printingAfter);
    EXPECT_EQ(hdf5_.reportsOfOneError(), c.printingAfter ? 1 : 0);
    EXPECT_EQ(qvtest::openIdentifiers(),
              before.identifiers - ((c.typeId || c.typeInHdfId) ? 1 : 0));
  }
}

TEST_F(Ownership, ARefusedNodeStaysTheCallersAndIsLeftAlone) {
  OwnedList list = qvtest::listOf({{GROUP_NODE, "/g"}});
  QV_Node* refused = createDatasetNode("/g");
  refused->typeId = H5Tcopy(H5T_NATIVE_INT);
  // The list already has a node named /g, and 0 is the answer even though this one is of another
  // kind.
  ASSERT_EQ(appendNode(list.get(), refused), 0);
  list.reset();  // releases only what the list owns
  EXPECT_GT(H5Iis_valid(refused->typeId), 0);
  EXPECT_STREQ(refused->name, "/g");
  // The list is gone by now, so the one identifier missing afterwards is the refused node's type.
  qvtest::OpenObjects before;
  destroyNode(refused);
  EXPECT_EQ(qvtest::openIdentifiers(), before.identifiers - 1);
}

TEST_F(Ownership, EmptyListsAndNothingReleaseWithoutClosingAnything) {
  qvtest::OpenObjects before;
  hdf5_.install();
  // A list without nodes, a null list and a null node are all accepted.
  std::string err = qvtest::captureStderr([] {
    destroyNodeList(createNodeList());
    destroyNodeList(nullptr);
    destroyNode(nullptr);
  });
  EXPECT_EQ(err, "");
  EXPECT_EQ(hdf5_.reports, 0);
  EXPECT_TRUE(before.same());
}

}  // namespace
