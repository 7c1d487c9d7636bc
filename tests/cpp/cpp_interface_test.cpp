// The C++ interface: its owners release what they hold on every path, its
// errors say what failed where, values<T> checks the element type, and a
// list built and written through it reads back (h5py and qvcore).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/fixture_files.h"
#include "qvcore.hpp"
#include "support/hdf5_objects.h"
#include "support/library_state.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

// The text of the qv::Error that body throws, or "no error".
std::string errorOf(const std::function<void()>& body) {
  // Catches qv::Error alone: an exception of another type leaves this function and fails the test
  // in GoogleTest. Callers compare the whole text, so a change of one word in a message breaks
  // them.
  try {
    body();
  } catch (const qv::Error& error) {
    return error.what();
  }
  return "no error";
}

// A call and the error it must throw.
struct ErrorCase {
  const char* what;
  // Runs later, from the loop over the table, and the lambdas capture by reference: a list they
  // use must be declared before the table and outlive it.
  std::function<void()> body;
  // The full message, or "no error" for a call that must succeed, which is what errorOf gives when
  // nothing is thrown.
  std::string error;
};

// H5F_OBJ_ALL in place of a file id counts over the whole process, and H5F_OBJ_FILE restricts the
// count to file handles: 0 means no HDF5 file is open, while datatypes held elsewhere do not
// count.
ssize_t openFiles() { return H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_FILE); }

// Gives a braced list a type inside EXPECT_EQ, where the call's parentheses also keep its commas
// from splitting the macro's arguments. extentsOf({}) is the empty vector of a scalar.
std::vector<hsize_t> extentsOf(const std::vector<hsize_t>& extents) { return extents; }

// Each test gets its own scratch directory and a newly made fixture, so a test may delete or add
// files without touching the next one.
class CppInterface : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseLibrary();
    fixture_ = scratch_.file("fixture.h5");
    qvtest::RunResult made = qvtest::runPython("cpp/cpp_files.py", {"make", fixture_});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a fixture
    // that was not made. The script's error output goes into the report.
    ASSERT_EQ(made.status, 0) << made.err;
  }

  std::string dump(const std::string& path) {
    qvtest::RunResult result = qvtest::runPython("cpp/cpp_files.py", {"dump", path});
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a failure
    // the output is still returned, and the caller's comparison fails as well.
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  }

  // Declared first, so it is constructed before the scratch directory and destroyed after it.
  qvtest::FreshLibraryState fresh_;
  qvtest::ScratchDir scratch_{"cpp"};
  std::string fixture_;
};

TEST_F(CppInterface, ScanWalksTheNodesInOrder) {
  // Taken before anything is scanned. The inner block ends the list's life before same() compares,
  // so what the list releases in its destructor counts as released.
  qvtest::OpenObjects before;
  {
    qv::NodeList list = qv::scan(fixture_);
    std::vector<std::string> names;
    std::vector<NodeKind> kinds;
    for (const QV_Node& node : list) {
      names.push_back(node.name);
      kinds.push_back(node.kind);
    }
    // An attribute comes right after the object that carries it: /field/unit after /field,
    // /g/scale after /g. The extra parentheses keep the commas of the braced list from splitting
    // the macro's arguments.
    EXPECT_EQ(names, (std::vector<std::string>{"/counts", "/field", "/field/unit", "/g",
                                               "/g/scale"}));
    EXPECT_EQ(kinds, (std::vector<NodeKind>{DATASET_NODE, DATASET_NODE, ATTRIBUTE_NODE,
                                            GROUP_NODE, ATTRIBUTE_NODE}));
    EXPECT_EQ(list.size(), 5u);
    // find gives the C list's own node pointer, not a copy: /g is the fourth name above, hence
    // index 3.
    EXPECT_EQ(list.find("/g"), list.get()->nodes[3]);
    EXPECT_EQ(list.find("/none"), nullptr);
    EXPECT_EQ(list.fileName(), fixture_);
  }
  EXPECT_TRUE(before.same());
}

TEST_F(CppInterface, ValuesViewAFetchedValue) {
  qvtest::OpenObjects before;
  {
    qv::NodeList list = qv::scan(fixture_);
    // A scan alone does not make values readable: values<T> on a node not yet fetched throws, as
    // ErrorsNameWhatFailedAndWhere checks.
    qv::fetch(list, "/field");
    qv::fetch(list, "/g/scale");
    qv::Values<float> field = qv::values<float>(list, "/field");
    EXPECT_EQ(field.rank(), 2);
    EXPECT_EQ(field.extents(), extentsOf({2, 3}));
    EXPECT_EQ(field.extent(1), 3u);
    EXPECT_EQ(field.size(), 6u);
    EXPECT_EQ(std::vector<float>(field.begin(), field.end()),
              (std::vector<float>{0, 0.5f, 1, 1.5f, 2, 2.5f}));
    // The index is flat, with the last extent running fastest: 4 = 1 * 3 + 1 is row 1, column 1 of
    // the 2 by 3 field, and holds 4 * 0.5 = 2.
    EXPECT_EQ(field[4], 2.0f);
    // The view points at the node's own buffer, so it must not be used after the list that holds
    // the node is gone.
    EXPECT_EQ(field.data(), list.find("/field")->data);
    qv::Values<double> scale = qv::values<double>(list, "/g/scale");
    // A scalar has rank 0 and no extents, yet holds one value, so size() is 1 and not 0.
    EXPECT_EQ(scale.rank(), 0);
    EXPECT_EQ(scale.extents(), extentsOf({}));
    ASSERT_EQ(scale.size(), 1u);
    EXPECT_EQ(scale[0], 0.25);
  }
  EXPECT_TRUE(before.same());
}

TEST_F(CppInterface, ValuesRefuseAnotherElementType) {
  qv::NodeList list = qv::scan(fixture_);
  // All four are fetched first, or the cases would get the "has not been fetched" error in place
  // of the type error. Fetching the group must not throw either, as nothing here would catch it.
  for (const char* name : {"/field", "/field/unit", "/counts", "/g"}) qv::fetch(list, name);
  const std::string file = "'" + fixture_ + "'";
  // The match is on the type itself and not on its size: unsigned is refused for int values though
  // both have the same width. A string is not readable as char, and a group has no values at all.
  const ErrorCase cases[] = {
      {"double for float", [&] { qv::values<double>(list, "/field"); },
       "qvcore: node '/field' of " + file + " holds float values, not double"},
      {"int for float", [&] { qv::values<int>(list, "/field"); },
       "qvcore: node '/field' of " + file + " holds float values, not int"},
      {"unsigned for int", [&] { qv::values<unsigned>(list, "/counts"); },
       "qvcore: node '/counts' of " + file + " holds int values, not uint"},
      {"float for int", [&] { qv::values<float>(list, "/counts"); },
       "qvcore: node '/counts' of " + file + " holds int values, not float"},
      {"char for a string", [&] { qv::values<char>(list, "/field/unit"); },
       "qvcore: node '/field/unit' of " + file + " holds string values, not char"},
      {"a group", [&] { qv::values<float>(list, "/g"); },
       "qvcore: node '/g' of " + file + " is not a dataset or attribute"},
      {"the right type", [&] { qv::values<int>(list, "/counts"); }, "no error"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(errorOf(c.body), c.error);
  }
}

TEST_F(CppInterface, ErrorsNameWhatFailedAndWhere) {
  const std::string missing = scratch_.file("missing.h5");
  const std::string file = "'" + fixture_ + "'";
  // The last case deletes the fixture that the earlier ones scan, so it has to stay last.
  const ErrorCase cases[] = {
      {"a missing file", [&] { qv::scan(missing); }, "qvcore: cannot scan '" + missing + "'"},
      {"fetching a missing node",
       [&] {
         qv::NodeList list = qv::scan(fixture_);
         qv::fetch(list, "/none");
       },
       "qvcore: no node '/none' in " + file},
      {"values of a missing node",
       [&] {
         qv::NodeList list = qv::scan(fixture_);
         qv::values<float>(list, "/none");
       },
       "qvcore: no node '/none' in " + file},
      {"values of an unfetched node",
       [&] {
         qv::NodeList list = qv::scan(fixture_);
         // Fetching /counts must not make /field count as fetched: the state belongs to each node.
         qv::fetch(list, "/counts");
         qv::values<float>(list, "/field");
       },
       "qvcore: node '/field' of " + file + " has not been fetched"},
      {"fetching from a file gone since the scan",
       [&] {
         qv::NodeList list = qv::scan(fixture_);
         // The scan has succeeded by now, so the error must come from fetch, which needs the file
         // again for the values.
         std::remove(fixture_.c_str());
         H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // HDF5's report of the missing file
         qv::fetch(list, "/field");
       },
       "qvcore: cannot fetch '/field' from " + file},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each case. The lists live inside the body, so the thrown error has already
    // unwound them when same() compares.
    qvtest::OpenObjects before;
    EXPECT_EQ(errorOf(c.body), c.error);
    EXPECT_TRUE(before.same());
  }
}

// A name that an attribute and a dataset or group share is refused with
// one line naming both spellings; each half is fetched and read by its
// spelling, as from C and Python.
TEST_F(CppInterface, ANameThatMeansTwoThingsIsRefusedAndEachHalfReached) {
  ASSERT_FALSE(qvtest::fixtureDir().empty());
  const std::string path = qvtest::fixturePath("clash");
  const std::string file = "'" + path + "'";
  qvtest::OpenObjects before;
  {
    qv::NodeList list = qv::scan(path);
    // Both fetch and values<T> refuse a shared name. The second case has fetched nothing and still
    // gets the clash message, so the name is resolved before the node's fetched state matters.
    const ErrorCase refused[] = {
        {"a root attribute and a dataset", [&] { qv::fetch(list, "/d"); },
         "qvcore: '/d' in " + file +
             " is both an attribute of '/' and a dataset; '/d#dataset' names the dataset and "
             "'/#d' the attribute"},
        {"a root attribute and a group", [&] { qv::values<int>(list, "/g"); },
         "qvcore: '/g' in " + file +
             " is both an attribute of '/' and a group; '/g#group' names the group and '/#g' "
             "the attribute"},
        {"a group's attribute and a dataset", [&] { qv::fetch(list, "/grp/m"); },
         "qvcore: '/grp/m' in " + file +
             " is both an attribute of '/grp' and a dataset; '/grp/m#dataset' names the "
             "dataset and '/grp#m' the attribute"},
    };
    for (const ErrorCase& c : refused) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(errorOf(c.body), c.error);
    }
    // The part after # is an attribute's name when the owner stands before it (/grp#m), and the
    // kind of object when the full path does (/grp/m#dataset).
    for (const char* name : {"/#d", "/d#dataset", "/#g", "/grp#m", "/grp/m#dataset"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(errorOf([&] { qv::fetch(list, name); }), "no error");
    }
    // The two halves differ in value and, for d, in type: the attribute is the int 2 and the
    // dataset the shorts 0 and 1. Reaching the wrong half would therefore show.
    EXPECT_EQ(qv::values<int>(list, "/#d")[0], 2);
    EXPECT_EQ(qv::values<int>(list, "/#g")[0], 1);
    qv::Values<short> d = qv::values<short>(list, "/d#dataset");
    EXPECT_EQ(std::vector<short>(d.begin(), d.end()), (std::vector<short>{0, 1}));
    EXPECT_EQ(qv::values<int>(list, "/grp#m")[0], 5);
    EXPECT_EQ(qv::values<int>(list, "/grp/m#dataset")[0], 6);
  }
  EXPECT_TRUE(before.same());
}

TEST_F(CppInterface, OwnersReleaseOnEveryPath) {
  // Each body creates and drops its owners itself, so that whatever is still open after it returns
  // was left behind by that path.
  struct Case {
    const char* what;
    std::function<void()> body;
  };
  const Case cases[] = {
      {"a fetched list at the end of its scope",
       [&] {
         qv::NodeList list = qv::scan(fixture_);
         qv::fetch(list, "/field");
       }},
      {"a list moved from and into",
       [&] {
         qv::NodeList first = qv::scan(fixture_);
         qv::fetch(first, "/counts");
         qv::NodeList second(std::move(first));
         // A list moved from is empty but usable: a null pointer, size 0 and an empty range, so a
         // loop over it does nothing.
         EXPECT_EQ(first.get(), nullptr);
         EXPECT_EQ(first.size(), 0u);
         EXPECT_EQ(first.begin(), first.end());
         qv::NodeList third = qv::scan(fixture_);
         qv::fetch(third, "/field");
         third = std::move(second);  // releases the list third held
         // The data fetched through first has passed through two moves, a construction and an
         // assignment, and is still attached to its node.
         EXPECT_NE(third.find("/counts")->data, nullptr);
       }},
      {"a list released to the caller",
       [&] {
         qv::NodeList list = qv::scan(fixture_);
         // release() hands the raw list to the caller, who must then destroy it with the C
         // function. The owner is left null, so its destructor does not free the list again.
         destroyNodeList(list.release());
         EXPECT_EQ(list.get(), nullptr);
       }},
      {"a node the list refuses",
       [&] {
         qv::NodeList list = qv::NodeList::create();
         std::vector<float> values{1, 2};
         // Refused because no node /a is in the list. A node directly under the root, such as /b
         // below, needs no parent node.
         EXPECT_EQ(errorOf([&] { list.append(qv::dataset("/a/b", values, {2})); }),
                   "qvcore: cannot add node '/a/b' to the list (a node of that name, or no "
                   "parent)");
         list.append(qv::dataset("/b", values, {2}));
         EXPECT_EQ(errorOf([&] { list.append(qv::dataset("/b", values, {2})); }),
                   "qvcore: cannot add node '/b' to the list (a node of that name, or no "
                   "parent)");
         // Both refused nodes stayed out. append took them as temporaries, so their release is
         // checked by the comparison after the body.
         EXPECT_EQ(list.size(), 1u);
       }},
      {"a node whose values do not match its extents",
       [&] {
         std::vector<int> values{1, 2, 3};
         // Extents 2 by 2 ask for 4 values and the vector has 3.
         EXPECT_EQ(errorOf([&] { qv::dataset("/c", values, {2, 2}); }),
                   "qvcore: the values of node '/c' do not match its extents");
         // Here the product, 1 * 1 * 1 * 1 * 3 = 3, does match the count: it is the five extents
         // that are refused, under the same message.
         EXPECT_EQ(errorOf([&] { qv::attribute("/c", values, {1, 1, 1, 1, 3}); }),
                   "qvcore: the values of node '/c' do not match its extents");
       }},
      {"a node never appended",
       [&] {
         qv::Node node = qv::attribute("/unit", std::string("m/s"));
         EXPECT_EQ(node->valueShape, SCALAR_VALUE);
         // One byte more than the three characters of "m/s".
         EXPECT_EQ(H5Tget_size(node->typeId), 4u);
         qv::Node other = std::move(node);
         EXPECT_FALSE(node);
       }},
      {"a description and a definition tree",
       [&] {
         qv::Description description(createCompoundTypeDescription());
         // A failed ASSERT returns from this lambda alone, so the loop still compares the open
         // objects and goes on to the next case.
         ASSERT_TRUE(description);
         int dims[1] = {4};
         // The size covers the whole member and not one element: 4 doubles of 8 bytes are 32.
         CompoundTypeAttribute* member =
             createCompoundTypeAttribute("x", 0, "double", 32, 1, dims);
         ASSERT_EQ(appendCompoundTypeAttribute(description.get(), member), 1);
         qv::DefinitionTree tree(createGroupDef(nullptr, "/"));
         ASSERT_TRUE(tree);
         // The group, dataset and type made here get no owner of their own: the tree is the one
         // owner in scope. Note that addTypeToLocalGroup reports success with 0, while
         // appendCompoundTypeAttribute above reports it with 1.
         ASSERT_NE(createGroupDef(tree.get(), "sub"), nullptr);
         ASSERT_NE(createDatasetDef(tree.get(), "data"), nullptr);
         ASSERT_EQ(addTypeToLocalGroup(tree.get(), createTypeDef()), 0);
       }},
      {"an error thrown with a list in scope",
       [&] {
         qv::NodeList list = qv::scan(fixture_);
         qv::fetch(list, "/field");
         // The inner list is unwound by the error while the outer one, over the same file, stays
         // alive, so releasing one must not disturb the other.
         EXPECT_NE(errorOf([&] {
                     qv::NodeList inner = qv::scan(fixture_);
                     qv::fetch(inner, "/field");
                     qv::values<double>(inner, "/field");
                   }),
                   "no error");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qvtest::OpenObjects before;
    c.body();
    EXPECT_TRUE(before.same());
  }
}

TEST_F(CppInterface, AWrittenListReadsBack) {
  const std::string path = scratch_.file("written.h5");
  std::vector<float> field{0, 0.5f, 1, 1.5f, 2, 2.5f};
  const int counts[4] = {3, 1, 4, 1};
  qvtest::OpenObjects before;
  {
    qv::NodeList list = qv::NodeList::create();
    // A parent goes in before its children, since append refuses a node whose parent is not in the
    // list yet.
    list.append(qv::group("/g"));
    // Empty extents with a single value make a scalar attribute, which the dump shows as 0.25 and
    // not as [0.25].
    list.append(qv::attribute("/g/scale", std::vector<double>{0.25}, {}));
    list.append(qv::dataset("/g/field", field, {2, 3}));
    list.append(qv::attribute("/g/field/unit", std::string("K")));
    list.append(qv::dataset("/counts", counts, {4}));
    qv::write(list, path, 6);
    // The file is closed and complete while the list still lives.
    EXPECT_EQ(openFiles(), 0);
    // The dump is made by a separate Python process, so it sees what has reached the file. At
    // level 6 each dataset is one gzip chunk of its own extents: (4,) and (2, 3).
    EXPECT_EQ(dump(path),
              "/counts dataset <i4 (4,) chunked (4,) gzip 6 [3, 1, 4, 1]\n"
              "/g group\n"
              "/g/scale attribute 0.25\n"
              "/g/field dataset <f4 (2, 3) chunked (2, 3) gzip 6 [[0.0, 0.5, 1.0], [1.5, 2.0, "
              "2.5]]\n"
              "/g/field/unit attribute b'K'\n");
  }
  EXPECT_TRUE(before.same());
  {
    // The list that wrote the file is gone by now, so these values can come from the file alone.
    qv::NodeList list = qv::scan(path);
    qv::fetch(list, "/g/field");
    qv::fetch(list, "/counts");
    qv::Values<float> read = qv::values<float>(list, "/g/field");
    EXPECT_EQ(read.extents(), extentsOf({2, 3}));
    EXPECT_EQ(std::vector<float>(read.begin(), read.end()), field);
    qv::Values<int> readCounts = qv::values<int>(list, "/counts");
    EXPECT_EQ(std::vector<int>(readCounts.begin(), readCounts.end()),
              (std::vector<int>{3, 1, 4, 1}));
  }
  EXPECT_TRUE(before.same());
}

// A field streamed into a deflated dataset in pieces of a small budget
// reads back whole, the dataset one chunk at the level; a fill that stops
// ends the stream with an error.
TEST_F(CppInterface, AStreamedFieldReadsBack) {
  const std::string path = scratch_.file("streamed.h5");
  qvtest::OpenObjects before;
  for (int level : {0, 6}) {
    SCOPED_TRACE(level);
    hid_t file = createDataFile(path.c_str());
    ASSERT_GE(file, 0);
    const hsize_t extents[2] = {300, 700};
    // No values are passed with the dataset: the stream below supplies them.
    hid_t dataset = writeDataset(file, H5T_NATIVE_FLOAT, "/field", 2, extents, nullptr, level);
    ASSERT_GE(dataset, 0);
    // Counts on from one call of the fill to the next. A float holds whole numbers exactly up to
    // 2^24 = 16777216, far above the 300 * 700 = 210000 reached here.
    float next = 0;
    // Value i must land at flat position i, so the pieces have to come in row order with no gap or
    // overlap, or the comparison after readSlab fails.
    qv::streamSlabs<float>(
        dataset,
        [&next](float* values, std::size_t count) {
          for (std::size_t i = 0; i < count; ++i) values[i] = next++;
          return true;
        },
        4096);
    EXPECT_EQ(next, 300.0f * 700.0f);
    EXPECT_EQ(errorOf([&] {
                // The fill stops at its first call, before giving any values. The check below
                // reads the field after this, so the failed stream must also leave the values
                // already written as they were.
                qv::streamSlabs<float>(dataset, [](float*, std::size_t) { return false; });
              }),
              "qvcore: cannot write the dataset's values");
    EXPECT_GE(closeDataset(dataset), 0);
    EXPECT_GE(closeDataFile(file), 0);
    std::vector<float> back = qv::readSlab<float>(path, "/field", {0, 0}, {300, 700});
    ASSERT_EQ(back.size(), 300u * 700u);
    // Samples every 997th value. 997 shares no factor with the row length of 700, so the samples
    // fall in changing columns. The last one is at 997 * 210 = 209370, hence the separate check of
    // the final value, 209999.
    for (std::size_t i = 0; i < back.size(); i += 997) EXPECT_EQ(back[i], static_cast<float>(i));
    EXPECT_EQ(back.back(), 300.0f * 700.0f - 1);
  }
  EXPECT_TRUE(before.same());
}

TEST_F(CppInterface, AFailedWriteSaysWhere) {
  // The directory "missing" is not created, so the file cannot be made there.
  const std::string path = scratch_.file("missing/written.h5");
  qvtest::OpenObjects before;
  {
    qv::NodeList list = qv::NodeList::create();
    list.append(qv::dataset("/d", std::vector<double>{1, 2}, {2}));
    EXPECT_EQ(errorOf([&] { qv::write(list, path, 0); }), "qvcore: cannot write '" + path + "'");
    // One character over the limit of 255. This gives the longer message, which tells a bad
    // argument from a file that could not be written.
    const std::string longName(256, 'x');
    EXPECT_EQ(errorOf([&] { qv::write(list, longName, 0); }),
              "qvcore: cannot write '" + longName + "' (no list, or a name over 255 characters)");
  }
  EXPECT_TRUE(before.same());
  EXPECT_FALSE(qvtest::fileExists(path));
}

TEST_F(CppInterface, WritingCommittedTypesFromTheCInterfaceClosesTheSharedHandle) {
  // A committed type shared by handle between a datatype node and a dataset
  // node, as the C interface builds it.
  const std::string path = scratch_.file("typed.h5");
  qvtest::OpenObjects before;
  {
    qv::NodeList list = qv::NodeList::create();
    hid_t type = H5Tcopy(H5T_NATIVE_INT);
    qv::Node typeNode(createDatatypeNode("/T"));
    // The node and the dataset below carry the same handle, so one H5Tcopy must be matched by one
    // close and not two.
    setNodeHdfId(typeNode.get(), type);
    list.append(std::move(typeNode));
    qv::Node data(createDatasetNode("/d"));
    const int values[2] = {7, 8};
    const hsize_t extents[1] = {2};
    ASSERT_EQ(setNodeArrayValue(data.get(), sizeof(int), 1, extents, values, "int", type),
              1);
    list.append(std::move(data));
    qv::write(list, path, 0);
    EXPECT_EQ(openFiles(), 0);
    // After the write the dataset node no longer holds the handle, so destroying the list cannot
    // close it a second time through this node.
    EXPECT_EQ(list.find("/d")->typeId, -1);
  }
  EXPECT_TRUE(before.same());
  // At level 0 the dataset is contiguous, where a deflated one is chunked.
  EXPECT_EQ(dump(path), "/T type\n/d dataset <i4 (2,) contiguous [7, 8]\n");
}

}  // namespace
