// Writing hand-built node lists: the whole file read back by h5py and
// h5dump, the writer's edge cases as a table, and the handles it leaves in
// the nodes until the list is released.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "access/access.h"
#include "fixtures/fixture_files.h"
#include "nodes/nodes.h"
#include "read/read.h"
#include "support/capture.h"
#include "support/hdf5_objects.h"
#include "support/scratch.h"
#include "write/write.h"
#include "write/write_support.h"

namespace qvtest {
namespace {

// Hands the node back so that a caller can create, append and keep it in one expression. The list
// holds the pointer itself, not a copy, so a change made through the returned node after the
// append still reaches the writer. A refused append is reported by node name and the test goes on.
QV_Node* append(QV_NodeList* list, QV_Node* node) {
  EXPECT_EQ(appendNode(list, node), 1) << node->name;
  return node;
}

void addGroup(QV_NodeList* list, const char* name) { append(list, createGroupNode(name)); }

// The rank is the number of extents, and values must hold as many ints as the extents multiply to:
// {2, 3} needs six. The setter copies the bytes, so a braced temporary is fine as an argument.
// With -1 for the type handle, the type is left to the format "int".
QV_Node* addInts(QV_NodeList* list, QV_Node* node, const std::vector<int>& values,
                 const std::vector<hsize_t>& extents) {
  EXPECT_EQ(setNodeArrayValue(node, sizeof(int), static_cast<int>(extents.size()),
                              extents.data(), values.data(), "int", -1),
            1);
  return append(list, node);
}

// The length counts the terminator, so "Sample run" is stored as an 11-byte string and "m" as a
// 2-byte one. Giving no handle makes the setter build a string type of just that size.
void addText(QV_NodeList* list, const char* name, const char* text) {
  QV_Node* node = createAttributeNode(name);
  EXPECT_EQ(setNodeScalarValue(node, std::strlen(text) + 1, text, "string", -1), 1);
  append(list, node);
}

// A record of the committed compound type: a name, a count and a 2 x 2 matrix.
struct Record {
  // The layout has no gaps with 4-byte ints and floats: name fills bytes 0-7, count starts at 8,
  // matrix at 12, and the whole takes 28 bytes. kRecordType spells out these offsets, so a change
  // to a member here has to be made there too.
  char name[8];
  int count;
  float matrix[2][2];
};

// Returns an open handle that the caller passes on to a node. No test closes it directly; it goes
// when the list is released, which the OpenObjects checks confirm.
hid_t recordType() {
  const size_t matrix[2] = {2, 2};
  hid_t compound = createCompoundType(sizeof(Record));
  // The string type is needed only until it has been inserted, and closing it at once keeps it
  // from showing up as a leaked handle.
  hid_t name = createStringType(sizeof(Record::name));
  insertMember(compound, "name", offsetof(Record, name), name);
  closeType(name);
  insertMemberByFormat(compound, "count", offsetof(Record, count), "int");
  insertArrayMemberByFormat(compound, "matrix", offsetof(Record, matrix), 2, matrix, "float");
  return compound;
}

// The total of 28 is 8 bytes of name, 4 of count and 16 for four floats. The offsets come from
// offsetof in recordType().
const char kRecordType[] =
    "compound28{name@0:string8/nullterm/ascii, count@8:<i4, matrix@12:array[2, 2]:<f4}";

// Adds the datatype node /T and a dataset /d of that type sharing its handle,
// in the order asked for.
void addTypeAndRecords(QV_NodeList* list, bool typeFirst) {
  // One handle serves both nodes, and that is what the two orders tell apart. Committing turns
  // this very handle into the named type, so a dataset created afterwards refers to /T, while one
  // created before the commit has already stored a private copy of the type.
  hid_t compound = recordType();
  // The names are shorter than the 8-byte field and the rest of it is zero-filled, so reading them
  // back gives just b'first' and b'second'.
  const Record records[2] = {{"first", 1, {{1, 2}, {3, 4}}}, {"second", 2, {{5, 6}, {7, 8}}}};
  const hsize_t extents[1] = {2};
  QV_Node* type = createDatatypeNode("/T");
  setNodeHdfId(type, compound);
  QV_Node* dataset = createDatasetNode("/d");
  setNodeArrayValue(dataset, sizeof(Record), 1, extents, records, "compound", compound);
  append(list, typeFirst ? type : dataset);
  append(list, typeFirst ? dataset : type);
}

// The text form of the two records in addTypeAndRecords and in the hand-built list. Both places
// have to keep the same values for this to match.
const char kRecordValues[] =
    "[(b'first', 1, [[1.0, 2.0], [3.0, 4.0]]), (b'second', 2, [[5.0, 6.0], [7.0, 8.0]])]";

// The storage expected wherever no compression applies: level 0, the out-of-range level 12, and a
// rank-0 dataset at any level tried here.
const char kContiguous[] = "contiguous chunks=None filters=0 compression=None level=None";

// Kept apart from the empty string, which as an expected file means that a readable file exists
// but holds no objects or attributes.
const char kNoFile[] = "(no file)";

// One row of the table. The result, the messages and the file are all compared exactly, so an
// unexpected extra message fails a case just as a missing one does.
struct WriterCase {
  std::string name;
  // Gets a list whose filename is already set and may change it. The second argument is the
  // scratch directory, for cases that need a path of their own.
  std::function<void(QV_NodeList* list, const std::string& scratch)> build;
  int level;
  int result;
  std::string err;
  std::string file;  // as describe_h5.py reads it, or kNoFile
};

class NodeListWriterTest : public WriteTest {
 protected:
  // Every list made here gets the same path, so the cases of one test write over each other's
  // file. An expected file of "" therefore also shows that nothing of the previous case survived.
  QV_NodeList* newList() {
    QV_NodeList* list = createNodeList();
    std::strcpy(list->filename, dir.file("list.h5").c_str());
    return list;
  }

  // Builds the case's list, writes it at the case's level and checks the
  // result, the messages and the file as h5py reads it.
  void expectWrite(const WriterCase& c) {
    SCOPED_TRACE(c.name);
    // Taken before the list is built, so that type handles opened by the build function are
    // counted as well as those opened by the writer.
    OpenObjects before;
    QV_NodeList* list = newList();
    c.build(list, dir.path());
    // Read after the build, which may have changed the filename, and copied into a string because
    // the list is gone by the time the file is checked.
    const std::string path = list->filename;
    talk();
    // Starts at a value that no case expects, so the 0 or 1 compared below has to come from the
    // writer.
    int result = -1;
    std::string err = captureStderr([&] { result = writeNodeListToFile(list, c.level); });
    // The release comes before the file is described: the nodes still hold handles into the file,
    // and these keep it open. The handle count can also only match once they are closed.
    destroyNodeList(list);
    EXPECT_TRUE(before.same());
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(err, c.err);
    if (c.file == kNoFile) {
      EXPECT_FALSE(fileExists(path));
    } else {
      EXPECT_EQ(describeFile(path), c.file);
    }
  }
};

// A value put in place by hand, without a setter: three ints.
void addHandPlacedInts(QV_NodeList* list, const char* name) {
  // Sets just the fields that describe the value: buffer, element size, rank, extent and format.
  // The byte count that a setter records in privateDataBytes is left alone, so the writer has to
  // take this value on trust rather than refuse it for its length.
  QV_Node* node = createDatasetNode(name);
  int* values = static_cast<int*>(std::malloc(3 * sizeof(int)));
  values[0] = 7;
  values[1] = 8;
  values[2] = 9;
  node->data = values;
  node->elementSize = sizeof(int);
  node->ndims = 1;
  node->dims[0] = 3;
  std::strcpy(node->format, "int");
  append(list, node);
}

// A node given three ints by the setter whose value the caller then replaces
// by hand with six, in a buffer that the allocator may well hand out at the
// address of the one released.
void addRegrownInts(QV_NodeList* list, const char* name) {
  // The setter records 12 bytes for three ints, while the final six need 24. The writer must
  // notice that the recorded length belongs to the old buffer, or it would refuse a value that is
  // in fact long enough. Comparing buffer addresses alone can't settle this.
  QV_Node* node = createDatasetNode(name);
  const int first[3] = {1, 2, 3};
  const hsize_t extents[1] = {3};
  setNodeArrayValue(node, sizeof(int), 1, extents, first, "int", -1);
  // Freed before the new buffer is requested, since only then can the allocator return the same
  // address.
  std::free(node->data);
  int* values = static_cast<int*>(std::malloc(6 * sizeof(int)));
  for (int i = 0; i < 6; ++i) values[i] = 10 + i;
  node->data = values;
  // The extent has to follow the new buffer; left at 3, just the first half of the value would be
  // described.
  node->dims[0] = 6;
  append(list, node);
}

// An attribute or dataset node of format "int" and the given extents whose
// value was never given.
void addWithoutValue(QV_NodeList* list, QV_Node* node, hsize_t extent) {
  // An extent of 0 stands for a scalar here, not for an empty array: it gives rank 0. An extent of
  // 2 gives rank 1 with two elements. The data pointer is not touched.
  std::strcpy(node->format, "int");
  node->ndims = extent > 0 ? 1 : 0;
  node->dims[0] = extent;
  append(list, node);
}

// A 2 x 3 table in the root and a vector in a group, with the group added before its member
// because the writer goes through the list in order.
void addTwoTables(QV_NodeList* list) {
  addInts(list, createDatasetNode("/t"), {1, 2, 3, 4, 5, 6}, {2, 3});
  addGroup(list, "/g");
  addInts(list, createDatasetNode("/g/v"), {-1, -2, -3, -4}, {4});
}

// The group and its vector come before /t although the list has /t first, because the description
// goes by name within a group. Only the storage part varies between levels; type, shape and values
// must be the same whether compressed or not.
std::string twoTables(const std::string& tableStorage, const std::string& vectorStorage) {
  return "group /g comment=None\n"
         "dataset /g/v type=<i4 shape=(4,) " + vectorStorage + " value=[-1, -2, -3, -4]\n"
         "dataset /t type=<i4 shape=(2, 3) " + tableStorage +
         " value=[[1, 2, 3], [4, 5, 6]]\n";
}

TEST_F(NodeListWriterTest, EdgeCases) {
  const WriterCase cases[] = {
      {"empty list, over an existing file",
       [](QV_NodeList* list, const std::string&) { writeFile(list->filename, "not hdf5"); }, 6, 1,
       "", ""},
      {"dataset without a value holds the fill value",
       [](QV_NodeList* list, const std::string&) {
         // Two elements are declared and no bytes given. HDF5 supplies its default fill value, so
         // this counts as success and /after is still written.
         addWithoutValue(list, createDatasetNode("/d"), 2);
         addGroup(list, "/after");
       },
       0, 1, "",
       std::string("group /after comment=None\ndataset /d type=<i4 shape=(2,) ") + kContiguous +
           " value=[0, 0]\n"},
      {"attribute without a value ends the run",
       [](QV_NodeList* list, const std::string&) {
         // Unlike the dataset above, this fails. The attribute has already been created when its
         // write is refused, so it stays in the file with value 0, and the missing /after shows
         // that the run stopped there.
         addWithoutValue(list, createAttributeNode("/a"), 0);
         addGroup(list, "/after");
       },
       0, 0, "Failed to write scalar data to file\nFailed to write scalar data attribute '/a'\n",
       "attribute /a type=<i4 shape=() value=0\n"},
      {"level 0", [](QV_NodeList* list, const std::string&) { addTwoTables(list); }, 0, 1, "",
       twoTables(kContiguous, kContiguous)},
      {"level 6", [](QV_NodeList* list, const std::string&) { addTwoTables(list); }, 6, 1, "",
       twoTables("chunked chunks=(2, 3) filters=1 compression=gzip level=6",
                 "chunked chunks=(4,) filters=1 compression=gzip level=6")},
      {"level 12", [](QV_NodeList* list, const std::string&) { addTwoTables(list); }, 12, 1, "",
       twoTables(kContiguous, kContiguous)},
      {"rank-0 dataset at level 6",
       [](QV_NodeList* list, const std::string&) {
         // HDF5 can't chunk a scalar dataspace, and its filters need chunks. The writer therefore
         // has to drop compression for rank 0 even though level 6 is asked for, or creating the
         // dataset would fail.
         QV_Node* node = createDatasetNode("/s");
         const int value = 5;
         setNodeScalarValue(node, sizeof value, &value, "int", -1);
         append(list, node);
       },
       6, 1, "", std::string("dataset /s type=<i4 shape=() ") + kContiguous + " value=5\n"},
      {"undefined node skipped",
       [](QV_NodeList* list, const std::string&) {
         // The node of no particular kind sits between two groups, so the file shows that writing
         // went on past it. It costs a message but not the result, which stays 1.
         addGroup(list, "/a");
         append(list, createNode("/u"));
         addGroup(list, "/b");
       },
       0, 1, "Unrecognized type\n", "group /a comment=None\ngroup /b comment=None\n"},
      {"third of five fails",
       [](QV_NodeList* list, const std::string&) {
         // What was written before the failure stays in the file: /a and /a/b are found there,
         // while /d and /e are not.
         addGroup(list, "/a");
         addInts(list, createDatasetNode("/a/b"), {4}, {1});
         QV_Node* bad = addInts(list, createDatasetNode("/c"), {5}, {1});
         // The name is spoiled only after the setter has accepted the value, so the failure arises
         // in the writer when it looks the type up.
         std::strcpy(bad->format, "nosuch");
         addGroup(list, "/d");
         addGroup(list, "/e");
       },
       0, 0, "There is no type called nosuch\nCan't recognize datatype 'nosuch' or typeId='-1'\n",
       std::string("group /a comment=None\ndataset /a/b type=<i4 shape=(1,) ") + kContiguous +
           " value=[4]\n"},
      {"datatype node committed before the dataset sharing its handle",
       [](QV_NodeList* list, const std::string&) { addTypeAndRecords(list, true); }, 0, 1, "",
       std::string("datatype /T type=") + kRecordType +
           "\ndataset /d type=committed /T shape=(2,) " + kContiguous +
           " value=" + kRecordValues + "\n"},
      {"dataset before the datatype node keeps a type of its own",
       [](QV_NodeList* list, const std::string&) { addTypeAndRecords(list, false); }, 0, 1, "",
       std::string("datatype /T type=") + kRecordType + "\ndataset /d type=" + kRecordType +
           " shape=(2,) " + kContiguous + " value=" + kRecordValues + "\n"},
      {"datatype node under a group is committed by its full path",
       [](QV_NodeList* list, const std::string&) {
         // The parent group comes first in the list. The type handle is given after the append,
         // which works because the list shares the node.
         addGroup(list, "/g");
         QV_Node* type = append(list, createDatatypeNode("/g/T"));
         setNodeHdfId(type, recordType());
       },
       0, 1, "", std::string("group /g comment=None\ndatatype /g/T type=") + kRecordType + "\n"},
      {"file in a missing directory",
       [](QV_NodeList* list, const std::string& scratch) {
         // The directory is not created, so the file can't be either. The writer returns 0 without
         // a message of its own.
         std::strcpy(list->filename, (scratch + "/missing/list.h5").c_str());
         addGroup(list, "/g");
       },
       6, 0, "", kNoFile},
      {"value shorter than its type and extents need",
       [](QV_NodeList* list, const std::string&) {
         // Five shorts are 10 bytes, but five elements of format "int" need 20. The setter takes
         // the mismatch, and the writer refuses it before creating the dataset, which leaves an
         // empty file rather than reading past the buffer.
         const short values[5] = {1, 2, 3, 4, 5};
         const hsize_t extents[1] = {5};
         QV_Node* node = createDatasetNode("/v");
         setNodeArrayValue(node, sizeof(short), 1, extents, values, "int", -1);
         append(list, node);
       },
       0, 0, "Value of node /v holds 10 bytes where its type and extents need 20\n", ""},
      {"value put in place by hand is written as it stands",
       [](QV_NodeList* list, const std::string&) { addHandPlacedInts(list, "/h"); }, 0, 1, "",
       std::string("dataset /h type=<i4 shape=(3,) ") + kContiguous + " value=[7, 8, 9]\n"},
      {"value replaced and reshaped by hand after a setter",
       [](QV_NodeList* list, const std::string&) { addRegrownInts(list, "/r"); }, 0, 1, "",
       std::string("dataset /r type=<i4 shape=(6,) ") + kContiguous +
           " value=[10, 11, 12, 13, 14, 15]\n"},
      {"rank above 4 set by hand",
       [](QV_NodeList* list, const std::string&) {
         // The setters refuse such a rank themselves, so it has to be put in by hand to reach the
         // writer's own check.
         addHandPlacedInts(list, "/h");
         list->nodes[0]->ndims = 5;
       },
       0, 0, "Rank 5 of node /h is not between 0-4\n", ""},
      {"compound format without a type",
       [](QV_NodeList* list, const std::string&) {
         // "compound" names no type that can be looked up; it only works together with a handle.
         // With -1 the lookup fails, and the attribute is not created.
         QV_Node* node = createAttributeNode("/c");
         const int value = 1;
         setNodeScalarValue(node, sizeof value, &value, "compound", -1);
         append(list, node);
       },
       0, 0,
       "There is no type called compound\nCan't recognize datatype 'compound' or typeId='-1'\n",
       ""},
      {"datatype node without a type",
       [](QV_NodeList* list, const std::string&) { append(list, createDatatypeNode("/T")); }, 0,
       0, "Trying to create a committed datatype without setting typeid\n", ""},
  };
  for (const WriterCase& c : cases) expectWrite(c);
}

// Values one byte short of what an "int" needs, exact and one byte long, on
// attribute and dataset nodes, as a scalar and as an array (of one element,
// the only array whose elements can make it one byte short): only the short
// ones are refused, and the others are written from their first four bytes.
TEST_F(NodeListWriterTest, ValueLengthsAroundWhatTheTypeNeeds) {
  // Static, so the build function below can use it without capturing it.
  static const unsigned char kBytes[5] = {1, 2, 3, 4, 5};
  // Read as 0x04030201: 1 + 2 * 256 + 3 * 65536 + 4 * 16777216 = 67305985. The fifth byte would
  // show up here if it were wrongly taken in.
  const std::string stored = "67305985";  // 01 02 03 04, little-endian
  // Lets one loop cover both node kinds, which differ in how they are created and in the storage
  // text. Attributes have no storage part, and the dataset's starts with a space so that the
  // pieces join cleanly.
  struct Kind {
    const char* name;  // as describe_h5.py names it too
    QV_Node* (*create)(const char* name);
    std::string storage;  // what describe_h5.py shows between shape and value
  };
  const Kind kinds[] = {
      {"attribute", createAttributeNode, ""},
      {"dataset", createDatasetNode, std::string(" ") + kContiguous},
  };
  for (const Kind& kind : kinds) {
    for (bool array : {false, true}) {
      for (std::size_t bytes : {3, 4, 5}) {
        // The strings start out empty, and the branches below rely on that: a refused value leaves
        // file as "", meaning a file with nothing in it, and an accepted one leaves err as "",
        // meaning silence.
        WriterCase c;
        c.name = std::string(kind.name) + (array ? " array of " : " scalar of ") +
                 std::to_string(bytes) + " bytes";
        // The kind is captured by reference, which holds because expectWrite runs the function
        // within the same pass of the loop.
        c.build = [&kind, array, bytes](QV_NodeList* list, const std::string&) {
          QV_Node* node = kind.create("/v");
          const hsize_t one[1] = {1};
          if (array) {
            // With one element, the byte count is the element size itself. Longer arrays would
            // multiply it: two elements of 3 bytes are two bytes short, not one.
            EXPECT_EQ(setNodeArrayValue(node, bytes, 1, one, kBytes, "int", -1), 1);
          } else {
            EXPECT_EQ(setNodeScalarValue(node, bytes, kBytes, "int", -1), 1);
          }
          append(list, node);
        };
        c.level = 0;
        // An int needs 4 bytes, so 3 is refused while 4 and 5 pass.
        c.result = bytes < 4 ? 0 : 1;
        if (bytes < 4) {
          c.err = "Value of node /v holds 3 bytes where its type and extents need 4\n";
        } else {
          c.file = std::string(kind.name) + " /v type=<i4 shape=" + (array ? "(1,)" : "()") +
                   kind.storage + " value=" + (array ? "[" + stored + "]" : stored) + "\n";
        }
        expectWrite(c);
      }
    }
  }
}

// Strings fetched from h5py's file and written again keep their character
// set, by which h5py decodes the UTF-8 ones as text; variable-length ones
// come back fixed, as long as the longest plus its terminator.
TEST_F(NodeListWriterTest, FetchedStringsAreWrittenBackInTheirCharacterSet) {
  ASSERT_FALSE(fixtureDir().empty());
  OpenObjects before;
  // The handles are counted before the scan, so anything that scanning and fetching leave open is
  // caught as well.
  QV_NodeList* list = scanFile(fixturePath("strings").c_str());
  ASSERT_NE(list, nullptr);
  // Marking comes first because the fetch reads just the marked nodes; without it the list would
  // have structure but no values to write.
  EXPECT_EQ(markAllNodesForFetch(list), 1);
  EXPECT_EQ(fetchMarkedNodeData(list), 1);
  const std::string path = dir.file("strings.h5");
  // Sends the output to the scratch directory instead of the file that was scanned.
  std::strcpy(list->filename, path.c_str());
  EXPECT_EQ(writeNodeListToFile(list, 0), 1);
  destroyNodeList(list);
  EXPECT_TRUE(before.same());
  const std::string storage = std::string(" ") + kContiguous + " value=";
  // Sizes count bytes, not characters. In /vl_utf8 the longest value is the last one, with 6
  // bytes, so the type is string7; in /vl_list "longest one" has 11, giving string12. With no
  // elements at all, /vl_empty still gets room for a terminator. Strings that were fixed in the
  // source keep both their size and their padding: "cdefg" fills all five bytes with no
  // terminator.
  EXPECT_EQ(describeFile(path),
            "attribute /ascii_scalar type=string5/nullpad/ascii shape=() value=b'fixed'\n"
            "attribute /title type=string30/nullterm/utf8 shape=() "
            "value=b'a variable-length UTF-8 title'\n"
            "attribute /vl_list type=string12/nullterm/utf8 shape=(3,) "
            "value=[b'x', b'', b'longest one']\n"
            "dataset /fixed_ascii type=string5/nullpad/ascii shape=(3,)" + storage +
                "[b'ab', b'cdefg', b'']\n"
            "dataset /fixed_utf8 type=string6/nullpad/utf8 shape=(2,)" + storage +
                "[b'\\xc3\\xa9', b'ab']\n"
            "dataset /space_padded type=string10/spacepad/ascii shape=(2,)" + storage +
                "[b'ab', b'cdefghijkl']\n"
            "dataset /vl_ascii type=string6/nullterm/ascii shape=(3,)" + storage +
                "[b'one', b'three', b'']\n"
            "dataset /vl_empty type=string1/nullterm/utf8 shape=(0,)" + storage + "[]\n"
            "dataset /vl_utf8 type=string7/nullterm/utf8 shape=(3,)" + storage +
                "[b'\\xc3\\xa9t\\xc3\\xa9', b'x', b'\\xe6\\x97\\xa5\\xe6\\x9c\\xac']\n"
            "dataset /vl_utf8_2d type=string4/nullterm/utf8 shape=(2, 2)" + storage +
                "[[b'a', b'bb'], [b'ccc', b'']]\n");
}

// What h5dump shows of the hand-built list below: the whole file, and the
// storage of its image dataset.
const char kWholeDump[] = R"dump(HDF5 "list.h5" {
GROUP "/" {
   ATTRIBUTE "title" {
      DATATYPE  H5T_STRING {
         STRSIZE 11;
         STRPAD H5T_STR_NULLTERM;
         CSET H5T_CSET_ASCII;
         CTYPE H5T_C_S1;
      }
      DATASPACE  SCALAR
      DATA {
      (0): "Sample run"
      }
   }
   DATATYPE "T" H5T_COMPOUND {
      H5T_STRING {
         STRSIZE 8;
         STRPAD H5T_STR_NULLTERM;
         CSET H5T_CSET_ASCII;
         CTYPE H5T_C_S1;
      } "name";
      H5T_STD_I32LE "count";
      H5T_ARRAY { [2][2] H5T_IEEE_F32LE } "matrix";
   }
   DATASET "counts" {
      DATATYPE  H5T_STD_U64LE
      DATASPACE  SIMPLE { ( 3 ) / ( 3 ) }
      DATA {
      (0): 1, 8589934592, 3
      }
   }
   GROUP "images" {
      ATTRIBUTE "kind" {
         DATATYPE  H5T_STD_I16LE
         DATASPACE  SCALAR
         DATA {
         (0): -2
         }
      }
      DATASET "data" {
         DATATYPE  H5T_IEEE_F32LE
         DATASPACE  SIMPLE { ( 3, 4 ) / ( 3, 4 ) }
         DATA {
         (0,0): 0, 1, 2, 3,
         (1,0): 4, 5, 6, 7,
         (2,0): 8, 9, 10, 11
         }
         ATTRIBUTE "scale" {
            DATATYPE  H5T_IEEE_F64LE
            DATASPACE  SIMPLE { ( 2 ) / ( 2 ) }
            DATA {
            (0): 0.25, 4
            }
         }
         ATTRIBUTE "unit" {
            DATATYPE  H5T_STRING {
               STRSIZE 2;
               STRPAD H5T_STR_NULLTERM;
               CSET H5T_CSET_ASCII;
               CTYPE H5T_C_S1;
            }
            DATASPACE  SCALAR
            DATA {
            (0): "m"
            }
         }
      }
      GROUP "empty" {
      }
      DATASET "info" {
         DATATYPE  "/T"
         DATASPACE  SIMPLE { ( 2 ) / ( 2 ) }
         DATA {
         (0): {
               "first",
               1,
               [ 1, 2,
                  3, 4 ]
            },
         (1): {
               "second",
               2,
               [ 5, 6,
                  7, 8 ]
            }
         }
         ATTRIBUTE "best" {
            DATATYPE  "/T"
            DATASPACE  SCALAR
            DATA {
            (0): {
                  "best",
                  9,
                  [ 0.5, 1.5,
                     2.5, 3.5 ]
               }
            }
         }
      }
   }
}
}
)dump";

// The one chunk covers the whole dataset. Its 12 floats are 48 bytes raw and 40 once deflated,
// which gives the ratio 1.200. Changing the image values, the level or the deflate library can
// change these numbers.
const char kDataLayoutDump[] = R"dump(HDF5 "list.h5" {
DATASET "/images/data" {
   DATATYPE  H5T_IEEE_F32LE
   DATASPACE  SIMPLE { ( 3, 4 ) / ( 3, 4 ) }
   STORAGE_LAYOUT {
      CHUNKED ( 3, 4 )
      SIZE 40 (1.200:1 COMPRESSION)
   }
   FILTERS {
      COMPRESSION DEFLATE { LEVEL 6 }
   }
   FILLVALUE {
      FILL_TIME H5D_FILL_TIME_IFSET
      VALUE  H5D_FILL_VALUE_DEFAULT
   }
   ALLOCATION_TIME {
      H5D_ALLOC_TIME_INCR
   }
   ATTRIBUTE "scale" {
      DATATYPE  H5T_IEEE_F64LE
      DATASPACE  SIMPLE { ( 2 ) / ( 2 ) }
   }
   ATTRIBUTE "unit" {
      DATATYPE  H5T_STRING {
         STRSIZE 2;
         STRPAD H5T_STR_NULLTERM;
         CSET H5T_CSET_ASCII;
         CTYPE H5T_C_S1;
      }
      DATASPACE  SCALAR
   }
}
}
)dump";

// Goes through the node kinds together, with nesting, attributes on groups and datasets, and
// shared types, and checks one file with two independent readers. The values built here are
// repeated in kWholeDump and in the description below, so all three change together.
TEST_F(NodeListWriterTest, HandBuiltListIsReadBackExactlyAsBuilt) {
  OpenObjects before;
  QV_NodeList* list = newList();
  // Three nodes share this handle: /T, /images/info and its attribute "best". Releasing the list
  // must close it just once, without touching it again for the other two.
  hid_t compound = recordType();
  // The fractions are exact in binary, so both readers print them without rounding.
  const Record best = {"best", 9, {{0.5f, 1.5f}, {2.5f, 3.5f}}};
  const Record records[2] = {{"first", 1, {{1, 2}, {3, 4}}}, {"second", 2, {{5, 6}, {7, 8}}}};
  const hsize_t two[1] = {2};
  const float image[3][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}};
  const hsize_t imageExtents[2] = {3, 4};
  const double scale[2] = {0.25, 4};
  // The middle value, 2 to the power 33 or 8589934592, doesn't fit in 32 bits and would be cut if
  // the type were narrowed on the way.
  const unsigned long long counts[3] = {1, 1ULL << 33, 3};
  const hsize_t three[1] = {3};

  addText(list, "/title", "Sample run");
  // Comes before the nodes that use the type. Otherwise they would store copies of it, and neither
  // reader would show a reference to /T.
  QV_Node* type = append(list, createDatatypeNode("/T"));
  setNodeHdfId(type, compound);
  addGroup(list, "/images");
  QV_Node* kind = createAttributeNode("/images/kind");
  const short kindValue = -2;
  setNodeScalarValue(kind, sizeof kindValue, &kindValue, "short", -1);
  append(list, kind);
  QV_Node* data = createDatasetNode("/images/data");
  setNodeArrayValue(data, sizeof(float), 2, imageExtents, image, "float", -1);
  append(list, data);
  // An attribute's owner is given by its path, here the dataset /images/data, which therefore has
  // to be in the list already.
  QV_Node* scaleNode = createAttributeNode("/images/data/scale");
  setNodeArrayValue(scaleNode, sizeof(double), 1, two, scale, "double", -1);
  append(list, scaleNode);
  addText(list, "/images/data/unit", "m");
  QV_Node* info = createDatasetNode("/images/info");
  setNodeArrayValue(info, sizeof(Record), 1, two, records, "compound", compound);
  append(list, info);
  QV_Node* bestNode = createAttributeNode("/images/info/best");
  setNodeScalarValue(bestNode, sizeof best, &best, "compound", compound);
  append(list, bestNode);
  // Added after /images/info but listed before it in both outputs, since they go by name. In the
  // same way /counts, the last node added, appears ahead of /images.
  addGroup(list, "/images/empty");
  QV_Node* countNode = createDatasetNode("/counts");
  setNodeArrayValue(countNode, sizeof(unsigned long long), 1, three, counts, "ullong", -1);
  append(list, countNode);

  talk();
  std::string err;
  int result = 0;
  err = captureStderr([&] { result = writeNodeListToFile(list, 6); });
  // Closes the file before the two readers, which are separate programs, open it.
  destroyNodeList(list);
  EXPECT_TRUE(before.same());
  EXPECT_EQ(result, 1);
  EXPECT_EQ(err, "");
  const std::string path = dir.file("list.h5");
  EXPECT_EQ(describeFile(path),
            std::string("attribute /title type=string11/nullterm/ascii shape=() "
                        "value=b'Sample run'\n"
                        "datatype /T type=") +
                kRecordType +
                "\n"
                "dataset /counts type=<u8 shape=(3,) chunked chunks=(3,) filters=1 "
                "compression=gzip level=6 value=[1, 8589934592, 3]\n"
                "group /images comment=None\n"
                "attribute /images/kind type=<i2 shape=() value=-2\n"
                "dataset /images/data type=<f4 shape=(3, 4) chunked chunks=(3, 4) filters=1 "
                "compression=gzip level=6 value=[[0.0, 1.0, 2.0, 3.0], [4.0, 5.0, 6.0, 7.0], "
                "[8.0, 9.0, 10.0, 11.0]]\n"
                "attribute /images/data/scale type=<f8 shape=(2,) value=[0.25, 4.0]\n"
                "attribute /images/data/unit type=string2/nullterm/ascii shape=() value=b'm'\n"
                "group /images/empty comment=None\n"
                "dataset /images/info type=committed /T shape=(2,) chunked chunks=(2,) "
                "filters=1 compression=gzip level=6 value=" +
                kRecordValues +
                "\n"
                "attribute /images/info/best type=committed /T shape=() value=(b'best', 9, "
                "[[0.5, 1.5], [2.5, 3.5]])\n");
  // The directory is passed apart from the name, so the first line of the dump shows just
  // "list.h5" and not a path that differs between runs.
  EXPECT_EQ(dumpFile(dir.path(), "list.h5"), kWholeDump);
  // -p adds layout, filters and fill settings, -H leaves out the data, and -d limits the output to
  // one dataset. The whole dump above doesn't show compression, so this is where h5dump confirms
  // it.
  EXPECT_EQ(dumpFile(dir.path(), "list.h5", {"-p", "-H", "-d", "/images/data"}),
            kDataLayoutDump);
}

// The group and dataset handles and the translated type stay in the nodes,
// and keep the file open, until the list is released.
TEST_F(NodeListWriterTest, HandlesStayInTheNodesUntilTheListIsReleased) {
  OpenObjects before;
  QV_NodeList* list = newList();
  addGroup(list, "/g");
  QV_Node* dataset = addInts(list, createDatasetNode("/g/d"), {1, 2}, {2});
  QV_Node* attribute = addInts(list, createAttributeNode("/g/d/a"), {3}, {1});
  ASSERT_EQ(writeNodeListToFile(list, 6), 1);
  // addGroup returns nothing, so the node is looked up by name.
  QV_Node* group = findNode(list, "/g");
  EXPECT_EQ(H5Iget_type(group->hdfId), H5I_GROUP);
  EXPECT_EQ(H5Iget_type(dataset->hdfId), H5I_DATASET);
  // The attribute's own handle is not kept after the write, though its translated type is.
  EXPECT_EQ(attribute->hdfId, -1);
  // The setter left typeId at -1 because only a format was given, so a valid type here was put in
  // by the writer.
  EXPECT_EQ(H5Tequal(dataset->typeId, H5T_NATIVE_INT), 1);
  EXPECT_EQ(H5Tequal(attribute->typeId, H5T_NATIVE_INT), 1);
  // Exactly /g and /g/d. H5F_OBJ_ALL counts over every open file, so a handle left behind
  // elsewhere in the process would raise the number.
  EXPECT_EQ(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_GROUP | H5F_OBJ_DATASET), 2);
  destroyNodeList(list);
  EXPECT_TRUE(before.same());
  EXPECT_EQ(describeFile(dir.file("list.h5")),
            "group /g comment=None\n"
            "dataset /g/d type=<i4 shape=(2,) chunked chunks=(2,) filters=1 compression=gzip "
            "level=6 value=[1, 2]\n"
            "attribute /g/d/a type=<i4 shape=(1,) value=[3]\n");
}

// The -1 handle and the null second argument can't lead to a real write, so the name check has to
// come before either is used.
TEST_F(NodeListWriterTest, NodeWritersNeedBothNameBuffers) {
  QV_Node* node = createDatasetNode("/d");
  struct Case {
    const char* name;
    // A common signature for the three writers. The dataset writer also takes a level, which its
    // lambda fills in with 0.
    int (*write)(QV_Node*, const char*, const char*);
    std::string err;
  };
  const Case cases[] = {
      {"attribute",
       [](QV_Node* n, const char* p, const char* c) { return writeAttributeNode(-1, nullptr, p, n, c); },
       "Can't write HDF5 group since either parentName or childName is NULL\n"},
      {"group",
       [](QV_Node* n, const char* p, const char* c) { return writeGroupNode(-1, nullptr, p, n, c); },
       "Can't write HDF5 group since either parentName or childName is NULL\n"},
      {"dataset",
       [](QV_Node* n, const char* p, const char* c) {
         return writeDatasetNode(-1, nullptr, p, n, c, 0);
       },
       "Can't write HDF5 dataset since either parentName or childName is NULL\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err = captureStderr([&] {
      EXPECT_EQ(c.write(node, nullptr, "d"), 0);
      EXPECT_EQ(c.write(node, "", nullptr), 0);
    });
    // Each of the two calls, one without a parent name and one without a child name, prints the
    // message once.
    EXPECT_EQ(err, c.err + c.err);
  }
  // The node was not put in a list, so nothing else releases it.
  destroyNode(node);
}

}  // namespace
}  // namespace qvtest
