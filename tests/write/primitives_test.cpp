// The HDF5 write primitives, each file read back with h5py.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "access/access.h"
#include "support/capture.h"
#include "support/file_size_limit.h"
#include "support/hdf5_objects.h"
#include "write/write.h"
#include "write/write_support.h"

namespace qvtest {
namespace {

// Runs the write helpers on a small scratch file and checks what describeFile lists, what went to
// stderr and which HDF5 objects stayed open. A test usually takes an OpenObjects snapshot, hands
// inFile a body that does the writing, often inside captureStderr, and compares once inFile has
// closed the file. That order matters: the file must be closed before it is read back, and
// before.same() must come after the close, or the file itself would count as left open. Tests with
// several cases loop over a local Case table, and SCOPED_TRACE names the case that failed.
class PrimitivesTest : public WriteTest {
 protected:
  // Creates the scratch file, runs body on it and closes the file again.
  std::string inFile(const std::function<void(hid_t)>& body) {
    // The name is fixed, so a second call in the same test reuses the path of the first. A caller
    // that needs the earlier contents must read them before calling again.
    std::string path = dir.file("p.h5");
    hid_t file = createDataFile(path.c_str());
    // The check is not fatal, so body runs even if the file could not be created, and its own
    // expectations then fail as well.
    EXPECT_GE(file, 0);
    body(file);
    EXPECT_GE(H5Fclose(file), 0);
    return path;
  }

  // Writes the dataset "levelN" for each level N, all of format with the
  // extents and values, and keeps what was printed meanwhile.
  std::string writeAtLevels(const std::vector<int>& levels, const char* format, int ndims,
                            const hsize_t* extents, const void* values, std::string* err) {
    // Taken before the file is created and compared after inFile has closed it, so a handle leaked
    // by any of the writes shows up as a difference.
    OpenObjects before;
    std::string path = inFile([&](hid_t file) {
      *err = captureStderr([&] {
        for (int level : levels) {
          std::string name = "level" + std::to_string(level);
          // The format string picks the element type here, whereas writeDataset takes an HDF5
          // type. The datasets share one file, so the level in the name keeps them apart.
          hid_t dataset =
              writeDatasetByFormat(file, format, name.c_str(), ndims, extents, values, level);
          EXPECT_GE(dataset, 0);
          closeDataset(dataset);
        }
      });
    });
    EXPECT_TRUE(before.same());
    return path;
  }
};

// Values 1 to 6 in row order, so a swapped or shifted cell would show in the listing as [[1, 2,
// 3], [4, 5, 6]] no longer matching.
const int kTable[2][3] = {{1, 2, 3}, {4, 5, 6}};
const hsize_t kTableExtents[2] = {2, 3};

TEST_F(PrimitivesTest, DatasetStorageFollowsTheCompressionLevel) {
  struct Case {
    int level;
    std::string storage;
  };
  // Levels 1 to 9 compress and need a chunked layout; the chunk is then the whole 2 x 3 dataset.
  // Levels outside that range, such as 10 and -1, are not errors: they are stored contiguous like
  // level 0, with nothing printed.
  const Case cases[] = {
      {0, "contiguous chunks=None filters=0 compression=None level=None"},
      {1, "chunked chunks=(2, 3) filters=1 compression=gzip level=1"},
      {6, "chunked chunks=(2, 3) filters=1 compression=gzip level=6"},
      {9, "chunked chunks=(2, 3) filters=1 compression=gzip level=9"},
      {10, "contiguous chunks=None filters=0 compression=None level=None"},
      {-1, "contiguous chunks=None filters=0 compression=None level=None"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    OpenObjects before;
    std::string err;
    std::string path = inFile([&](hid_t file) {
      err = captureStderr([&] {
        hid_t dataset = writeDataset(file, H5T_NATIVE_INT, "t", 2, kTableExtents, kTable, c.level);
        EXPECT_GE(dataset, 0);
        EXPECT_GE(closeDataset(dataset), 0);
      });
    });
    EXPECT_TRUE(before.same());
    EXPECT_EQ(err, "");
    EXPECT_EQ(describeFile(path), "dataset /t type=<i4 shape=(2, 3) " + c.storage +
                                      " value=[[1, 2, 3], [4, 5, 6]]\n");
  }
}

// The caller's chunk extents and shuffle, and the choices that do not fit
// the dataset (which create nothing, say so while verbose and leave nothing
// open).
TEST_F(PrimitivesTest, DatasetStorageFollowsTheChoices) {
  struct Case {
    const char* name;
    int level;
    std::vector<hsize_t> chunk;
    int shuffle;
    std::string storage;  // empty: refused
  };
  // An empty chunk list gives a chunkRank of 0, which leaves the chunk to the writer: (2, 3), the
  // full extents. Shuffle adds a second filter ahead of gzip in the count, hence filters=2. The
  // refused cases break one rule each: the chunk rank must equal the dataset's rank of 2, and each
  // chunk extent must lie between 1 and the dataset's extent, so {2, 4} fails because 4 exceeds 3.
  const Case cases[] = {
      {"the writer's own chunk", 6, {}, 0, "chunked chunks=(2, 3) filters=1 compression=gzip level=6"},
      {"rows", 6, {1, 3}, 0, "chunked chunks=(1, 3) filters=1 compression=gzip level=6"},
      {"columns in pairs", 1, {2, 2}, 0, "chunked chunks=(2, 2) filters=1 compression=gzip level=1"},
      {"shuffle", 9, {}, 1, "chunked chunks=(2, 3) filters=2 compression=gzip level=9"},
      {"shuffle in single values", 6, {1, 1}, 1,
       "chunked chunks=(1, 1) filters=2 compression=gzip level=6"},
      {"level 0 leaves both unused", 0, {1, 1}, 1,
       "contiguous chunks=None filters=0 compression=None level=None"},
      {"too few extents", 6, {2}, 0, ""},
      {"too many extents", 6, {1, 1, 1}, 0, ""},
      {"an extent of 0", 6, {0, 3}, 0, ""},
      {"more than the extent", 6, {2, 4}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QV_CreationChoices choices = defaultCreationChoices(c.level);
    // The rank is set from the case even when it does not match the dataset's, since the mismatch
    // is what two of the refused cases test.
    choices.chunkRank = static_cast<int>(c.chunk.size());
    for (std::size_t d = 0; d < c.chunk.size(); ++d) choices.chunkExtents[d] = c.chunk[d];
    choices.shuffle = c.shuffle;
    OpenObjects before;
    std::string err;
    std::string path = inFile([&](hid_t file) {
      err = captureStderr([&] {
        hid_t dataset = writeDatasetWithChoices(file, H5T_NATIVE_INT, "t", 2, kTableExtents,
                                                kTable, &choices);
        // Both sides are booleans: a valid handle is expected exactly when the case names a
        // storage. The handle is closed only if valid, so a refusal adds no second error to the
        // captured text.
        EXPECT_EQ(dataset >= 0, !c.storage.empty());
        if (dataset >= 0) {
          EXPECT_GE(closeDataset(dataset), 0);
        }
      });
    });
    EXPECT_TRUE(before.same());
    EXPECT_EQ(err, c.storage.empty() ? "Failed to set chunk size\n" : "");
    // An empty listing for a refused case shows that no dataset was left behind under the name
    // "t".
    EXPECT_EQ(describeFile(path), c.storage.empty()
                                      ? ""
                                      : "dataset /t type=<i4 shape=(2, 3) " + c.storage +
                                            " value=[[1, 2, 3], [4, 5, 6]]\n");
  }
}

// Objects record no times: the same objects written a second apart give the
// same bytes.
TEST_F(PrimitivesTest, TheSameObjectsGiveTheSameBytes) {
  // Covers a commented group, a committed type, and a contiguous and a compressed dataset that
  // both use that type, since a recorded time in any one of them would make the bytes differ.
  auto writeObjects = [&](hid_t file) {
    hid_t group = createGroupWithComment(file, "g", "a group");
    EXPECT_GE(group, 0);
    hid_t type = H5Tcopy(H5T_NATIVE_INT);
    EXPECT_GE(commitType(file, "int_t", type), 0);
    for (int level : {0, 6}) {
      std::string name = "t" + std::to_string(level);
      // The type has been committed by now, so the datasets refer to the named type in the file.
      // It must therefore stay open until both have been written.
      hid_t dataset = writeDataset(group, type, name.c_str(), 2, kTableExtents, kTable, level);
      EXPECT_GE(dataset, 0);
      EXPECT_GE(closeDataset(dataset), 0);
    }
    EXPECT_GE(closeType(type), 0);
    EXPECT_GE(closeGroup(group), 0);
  };
  // The first file's bytes are read into memory at once, because the next inFile call writes to
  // the same path.
  std::string first = readFile(inFile(writeObjects));
  // HDF5 object times count whole seconds. Without the pause both files could be written within
  // one second and match even if times were stored.
  sleep(1);
  EXPECT_EQ(readFile(inFile(writeObjects)), first);
}

// A scalar has no chunks to compress: it is stored contiguous at every level.
TEST_F(PrimitivesTest, RankZeroDatasetIsStoredContiguouslyAtEveryLevel) {
  const double value = 2.5;
  std::string err;
  // Rank 0 has no extents, so the null pointer is valid here. Levels 1 and 6 are expected to give
  // the same line as level 0, with no filter and no chunks.
  std::string path = writeAtLevels({0, 1, 6}, "double", 0, nullptr, &value, &err);
  EXPECT_EQ(err, "");
  const std::string storage = " type=<f8 shape=() contiguous chunks=None filters=0 "
                              "compression=None level=None value=2.5\n";
  EXPECT_EQ(describeFile(path), "dataset /level0" + storage + "dataset /level1" + storage +
                                    "dataset /level6" + storage);
}

// A field with no values has no chunk to store at any level, and its write
// says nothing: an extent of 0 stands in the chunk layout as extent 1.
TEST_F(PrimitivesTest, ZeroExtentDatasetIsWrittenWithoutComplaintAtEveryLevel) {
  struct Case {
    std::vector<hsize_t> extents;
    std::string shape;
    std::string chunks;
    std::string value;
  };
  // Just the zero extent is replaced in the chunk: {2, 0, 4} keeps its shape of (2, 0, 4) but gets
  // chunks of (2, 1, 4), because HDF5 does not accept a chunk extent of 0.
  const Case cases[] = {
      {{3, 0}, "(3, 0)", "(3, 1)", "[[], [], []]"},
      {{2, 0, 4}, "(2, 0, 4)", "(2, 1, 4)", "[[], []]"},
      {{0, 5}, "(0, 5)", "(1, 5)", "[]"},
  };
  // With a zero extent there are no elements to take from this variable. It supplies a non-null
  // pointer, so the case differs from a dataset created without values, which passes nullptr.
  const int none = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    std::string err;
    std::string path = writeAtLevels({1, 2, 3, 4, 5, 6, 7, 8, 9}, "int",
                                     static_cast<int>(c.extents.size()), c.extents.data(), &none,
                                     &err);
    EXPECT_EQ(err, "");
    std::string expected;
    // The levels are single digits, so the order by number used here is also the order by name,
    // and the lines can be joined in one pass.
    for (int level = 1; level <= 9; ++level) {
      std::string number = std::to_string(level);
      expected += "dataset /level" + number + " type=<i4 shape=" + c.shape + " chunked chunks=" +
                  c.chunks + " filters=1 compression=gzip level=" + number + " value=" + c.value +
                  "\n";
    }
    EXPECT_EQ(describeFile(path), expected);
  }
}

TEST_F(PrimitivesTest, DatasetWithoutValuesHoldsTheFillValue) {
  const hsize_t extents[1] = {3};
  OpenObjects before;
  std::string path = inFile([&](hid_t file) {
    // A null values pointer asks for the dataset to be created and nothing written to it. Reading
    // it then yields HDF5's default fill value, 0, for the three elements.
    hid_t dataset = writeDataset(file, H5T_NATIVE_SHORT, "empty", 1, extents, nullptr, 6);
    EXPECT_GE(dataset, 0);
    closeDataset(dataset);
  });
  EXPECT_TRUE(before.same());
  EXPECT_EQ(describeFile(path),
            "dataset /empty type=<i2 shape=(3,) chunked chunks=(3,) filters=1 compression=gzip "
            "level=6 value=[0, 0, 0]\n");
}

// A file size limit below the dataset's size makes the raw data write fail
// after the dataset has been created: H5Dwrite of a contiguous dataset, or
// the stored chunk of a compressed one (of values that do not compress).
// The values are lost, so the dataset is closed, the result is -1 and
// errno says why.
TEST_F(PrimitivesTest, FailingDataWriteClosesTheDatasetAndFails) {
  std::vector<char> noise(1 << 20);
  // A linear congruential generator with a fixed seed, so that each run gets the same bytes. The
  // unsigned product wraps at 2^32. The top byte is taken because the low bits of such a generator
  // repeat after short periods, which could let the data compress. The first step gives
  // 1015568748, whose top byte is 60.
  std::uint32_t state = 1;
  for (char& byte : noise) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  struct Case {
    int level;
    std::vector<char> values;
  };
  // Both cases hold 1 MiB, 16 times the 64 KiB limit set below. Repeated 'x' is enough at level 0,
  // where nothing is compressed, but at level 6 it would shrink below the limit and the write
  // would succeed, so that case needs the noise.
  const Case cases[] = {{0, std::vector<char>(1 << 20, 'x')}, {6, noise}};
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    // A char is one byte, so the number of values is also the dataset's size in bytes.
    const hsize_t extents[1] = {c.values.size()};
    std::string err;
    OpenObjects before;
    inFile([&](hid_t file) {
      hid_t dataset = -1;
      int reason = 0;
      {
        // The limit is confined to the inner block. inFile closes the file after body returns, and
        // with the limit still in force that close could fail while writing out what is pending.
        FileSizeLimit small(64 * 1024);
        err = captureStderr([&] {
          dataset = writeDataset(file, H5T_NATIVE_CHAR, "big", 1, extents, c.values.data(),
                                 c.level);
          // Copied right after the call, because the work of ending the capture may itself change
          // errno.
          reason = errno;
        });
      }
      EXPECT_EQ(dataset, -1);
      // EFBIG is the POSIX error for a write past the file size limit. It must survive the
      // clean-up that closes the dataset after the failed write.
      EXPECT_EQ(reason, EFBIG);
    });
    EXPECT_TRUE(before.same());
    EXPECT_EQ(err, "Failed to write dataset\n");
  }
}

TEST_F(PrimitivesTest, AttributesOnGroupsAndDatasets) {
  const float pair[2] = {0.5f, -1.25f};
  const hsize_t pairExtents[1] = {2};
  // 2^40 does not fit in 32 bits, so an attribute cut to int would not read back as 1099511627776.
  const long long big = 1LL << 40;
  const char text[] = "hello";
  OpenObjects before;
  std::string path = inFile([&](hid_t file) {
    hid_t group = createGroupWithComment(file, "g", "made for tests");
    hid_t dataset = writeDataset(group, H5T_NATIVE_INT, "t", 2, kTableExtents, kTable, 0);
    // sizeof counts the terminating null, so "hello" needs a size of 6, which the listing shows as
    // string6.
    hid_t string = createStringType(sizeof text);
    EXPECT_EQ(writeScalarAttribute(file, string, "title", text), 0);
    EXPECT_EQ(writeScalarAttributeByFormat(group, "llong", "big", &big), 0);
    // One attribute is given by HDF5 type and the other by format string, so both routes to an
    // array attribute are read back from the same dataset.
    EXPECT_EQ(writeSimpleAttribute(dataset, H5T_NATIVE_INT, "table", 2, kTableExtents, kTable),
              0);
    EXPECT_EQ(writeSimpleAttributeByFormat(dataset, "float", "pair", 1, pairExtents, pair), 0);
    EXPECT_GE(closeType(string), 0);
    EXPECT_GE(closeDataset(dataset), 0);
    EXPECT_GE(closeGroup(group), 0);
  });
  EXPECT_TRUE(before.same());
  // Attributes are listed by name and not in the order written: pair comes before table although
  // table was written first. The floats 0.5 and -1.25 are exact in binary, so their printed form
  // involves no rounding.
  EXPECT_EQ(describeFile(path),
            "attribute /title type=string6/nullterm/ascii shape=() value=b'hello'\n"
            "group /g comment='made for tests'\n"
            "attribute /g/big type=<i8 shape=() value=1099511627776\n"
            "dataset /g/t type=<i4 shape=(2, 3) contiguous chunks=None filters=0 "
            "compression=None level=None value=[[1, 2, 3], [4, 5, 6]]\n"
            "attribute /g/t/pair type=<f4 shape=(2,) value=[0.5, -1.25]\n"
            "attribute /g/t/table type=<i4 shape=(2, 3) value=[[1, 2, 3], [4, 5, 6]]\n");
}

TEST_F(PrimitivesTest, FailuresReportTheirStepAndLeaveNothingOpen) {
  const int one = 1;
  const hsize_t extents[1] = {1};
  struct Case {
    const char* name;
    // The return type is long so that one table can hold calls returning a status and calls
    // returning a handle.
    std::function<long(hid_t)> call;
    long result;
    std::string err;
  };
  // The expected text is the whole output, so each failing step must report once. Format failures
  // print two lines, one from the lookup of the type name and one from the writer that called it.
  const Case cases[] = {
      {"scalar without value", [](hid_t f) { return writeScalarAttribute(f, H5T_NATIVE_INT, "a", nullptr); },
       -1, "Failed to write scalar data to file\n"},
      {"scalar twice",
       [&](hid_t f) {
         // The first write must succeed silently: the case expects a single message, which comes
         // from the second attempt at the same name.
         writeScalarAttribute(f, H5T_NATIVE_INT, "a", &one);
         return writeScalarAttribute(f, H5T_NATIVE_INT, "a", &one);
       },
       -1, "Failed to create scalar attribute\n"},
      {"simple without values",
       [&](hid_t f) { return writeSimpleAttribute(f, H5T_NATIVE_INT, "a", 1, extents, nullptr); },
       -1, "Failed to write simple data attribute to file\n"},
      {"simple of negative rank",
       [&](hid_t f) { return writeSimpleAttribute(f, H5T_NATIVE_INT, "a", -1, extents, &one); },
       -1, "Failed to create simple dataspace for attribute\n"},
      {"simple twice",
       [&](hid_t f) {
         writeSimpleAttribute(f, H5T_NATIVE_INT, "a", 1, extents, &one);
         return writeSimpleAttribute(f, H5T_NATIVE_INT, "a", 1, extents, &one);
       },
       -1, "Failed to create simple attribute\n"},
      {"scalar by format string",
       [&](hid_t f) { return writeScalarAttributeByFormat(f, "string", "a", &one); }, -1,
       "There is no type called string\nFailed to translate from format to HDF type\n"},
      {"simple by format compound",
       [&](hid_t f) {
         return writeSimpleAttributeByFormat(f, "compound", "a", 1, extents, &one);
       },
       -1, "There is no type called compound\nFailed to translate from format to HDF type\n"},
      {"dataset by unknown format",
       [&](hid_t f) {
         // Type names are case sensitive: "int" is accepted elsewhere in these tests, while "Int"
         // is not.
         return static_cast<long>(writeDatasetByFormat(f, "Int", "d", 1, extents, &one, 6));
       },
       -1, "There is no type called Int\nFailed to translate from format to HDF type\n"},
      {"dataset of negative rank",
       [&](hid_t f) {
         return static_cast<long>(writeDataset(f, H5T_NATIVE_INT, "d", -1, extents, &one, 0));
       },
       -1, "Failed to create simple dataspace for dataset\n"},
      {"dataset twice",
       [&](hid_t f) {
         // The first dataset's handle is closed at once, so it cannot count as a leak, but its
         // name stays in the file and makes the second creation fail. The second uses level 3, so
         // the collision is met on the compressed path.
         closeDataset(writeDataset(f, H5T_NATIVE_INT, "d", 1, extents, &one, 0));
         return static_cast<long>(writeDataset(f, H5T_NATIVE_INT, "d", 1, extents, &one, 3));
       },
       -1, "Failed to create the dataset\n"},
      {"compressed dataset of no type",
       [&](hid_t f) {
         // The message names dataset creation and not the chunk size, so the compression set-up
         // has passed by the time the invalid type is rejected.
         return static_cast<long>(writeDataset(f, H5I_INVALID_HID, "d", 1, extents, &one, 6));
       },
       -1, "Failed to create the dataset\n"},
      {"group twice",
       [&](hid_t f) {
         // A null comment is accepted. If this first call failed too, a second message would
         // appear in the output.
         closeGroup(createGroupWithComment(f, "g", nullptr));
         return static_cast<long>(createGroupWithComment(f, "g", "again"));
       },
       -1, "Failed to create group\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenObjects before;
    long result = 0;
    std::string err;
    // A new file for each case lets names such as "a" and "d" be used again without clashing.
    inFile([&](hid_t file) { err = captureStderr([&] { result = c.call(file); }); });
    EXPECT_TRUE(before.same());
    // Any negative result is reduced to -1, so the comparison does not depend on which negative
    // value a call returns.
    EXPECT_EQ(result < 0 ? -1 : result, c.result);
    EXPECT_EQ(err, c.err);
  }
}

TEST_F(PrimitivesTest, FormatWritersThatFailCreateNothing) {
  const int one = 1;
  std::string path = inFile([&](hid_t file) {
    // The messages are captured just to keep them off the test's output; the earlier test checks
    // their wording. Here it matters that an unknown format is found before anything is created,
    // so the file stays empty.
    captureStderr([&] {
      writeScalarAttributeByFormat(file, "string", "s", &one);
      writeDatasetByFormat(file, "compound", "d", 0, nullptr, &one, 0);
    });
  });
  EXPECT_EQ(describeFile(path), "");
}

// The compound layout of a small record: a name, a count, a 2 x 2 matrix and
// a short vector.
struct Record {
  char name[8];
  int count;
  float matrix[2][2];
  // The matrix ends at byte 28, and the double must start on a multiple of 8, so 4 bytes of
  // padding put this member at 32. Its 24 bytes bring the record to 56, the size expected in the
  // listing.
  double vector[3];
};

TEST_F(PrimitivesTest, CompoundTypesWithPlainAndArrayMembersAreCommitted) {
  const Record record = {"probe", 7, {{1, 2}, {3, 4}}, {0.25, 0.5, 0.75}};
  const size_t matrix[2] = {2, 2};
  const size_t vector[1] = {3};
  const hsize_t one[1] = {1};
  OpenObjects before;
  std::string path = inFile([&](hid_t file) {
    // The compound gets the full size of the struct, padding included, and members go in at their
    // offsetof positions, so a Record in memory can be written as it stands.
    hid_t compound = createCompoundType(sizeof(Record));
    hid_t name = createStringType(sizeof record.name);
    EXPECT_GE(insertMember(compound, "name", offsetof(Record, name), name), 0);
    // H5Tinsert keeps its own copy of the member's type, so the string type can be closed before
    // the compound is used.
    EXPECT_GE(closeType(name), 0);
    EXPECT_GE(insertMemberByFormat(compound, "count", offsetof(Record, count), "int"), 0);
    EXPECT_GE(insertArrayMemberByFormat(compound, "matrix", offsetof(Record, matrix), 2, matrix,
                                        "float"),
              0);
    EXPECT_GE(insertArrayMember(compound, "vector", offsetof(Record, vector), 1, vector,
                                H5T_NATIVE_DOUBLE),
              0);
    // Committing comes before the dataset and attribute are made, which is why both are listed
    // with "committed /T" and not with a layout of their own.
    EXPECT_GE(commitType(file, "/T", compound), 0);
    EXPECT_GT(H5Tcommitted(compound), 0);
    hid_t dataset = writeDataset(file, compound, "records", 1, one, &record, 6);
    EXPECT_GE(dataset, 0);
    EXPECT_EQ(writeSimpleAttribute(dataset, compound, "copy", 1, one, &record), 0);
    closeDataset(dataset);
    closeType(compound);
  });
  EXPECT_TRUE(before.same());
  EXPECT_EQ(describeFile(path),
            "datatype /T type=compound56{name@0:string8/nullterm/ascii, count@8:<i4, "
            "matrix@12:array[2, 2]:<f4, vector@32:array[3]:<f8}\n"
            "dataset /records type=committed /T shape=(1,) chunked chunks=(1,) filters=1 "
            "compression=gzip level=6 value=[(b'probe', 7, [[1.0, 2.0], [3.0, 4.0]], "
            "[0.25, 0.5, 0.75])]\n"
            "attribute /records/copy type=committed /T shape=(1,) value=[(b'probe', 7, "
            "[[1.0, 2.0], [3.0, 4.0]], [0.25, 0.5, 0.75])]\n");
}

TEST_F(PrimitivesTest, MemberInsertionByUnknownFormatPrintsOnlyTheFormatMessage) {
  hid_t compound = createCompoundType(16);
  const size_t extents[1] = {2};
  std::string err = captureStderr([&] {
    // The compound is only in memory, so no file is needed. Unlike the attribute and dataset
    // writers, these calls add no line of their own after the lookup's message, and the member
    // count of 0 shows that neither insertion took effect.
    EXPECT_EQ(insertMemberByFormat(compound, "a", 0, "quad"), -1);
    EXPECT_EQ(insertArrayMemberByFormat(compound, "b", 0, 1, extents, "quad"), -1);
  });
  EXPECT_EQ(err, "There is no type called quad\nThere is no type called quad\n");
  EXPECT_EQ(H5Tget_nmembers(compound), 0);
  closeType(compound);
}

TEST_F(PrimitivesTest, StringTypesAndTheirSize) {
  hid_t type = createStringType(64);
  EXPECT_EQ(H5Tget_class(type), H5T_STRING);
  EXPECT_EQ(H5Tget_size(type), 64u);
  EXPECT_EQ(H5Tget_strpad(type), H5T_STR_NULLTERM);
  EXPECT_EQ(H5Tget_cset(type), H5T_CSET_ASCII);
  // The size is changed in place on the same handle. For a null-terminated string it includes the
  // terminator, so 9 leaves room for 8 characters.
  EXPECT_GE(setTypeSize(type, 9), 0);
  EXPECT_EQ(H5Tget_size(type), 9u);
  EXPECT_GE(closeType(type), 0);
}

}  // namespace
}  // namespace qvtest
