// Fields go out of an HDF5 file with qvunpack and back in with qvpack: the
// info file is exact, the data file holds what h5dump -b NATIVE writes for
// the field, and h5py reads the packed file back with the same values and
// the storage the level asks for.
#include <gtest/gtest.h>
#include <hdf5.h>

#include <cstring>
#include <string>
#include <vector>

#include "access/access.h"
#include "fixtures/fixture_files.h"
#include "pair_support.h"
#include "support/hdf5_objects.h"

namespace {

using pairtest::infoText;
using pairtest::runTool;
using qvtest::readFile;

struct Field {
  const char* name;
  const char* kind;
  const char* size;
  const char* format;
  const char* dims;
  int level;
  const char* packedLayout;  // layout of the packed dataset; "" for an attribute
  const char* nativeDtype;   // dtype h5py reads back, when it is not the stored one
};

// Every numeric format that the export produces on this machine, strings,
// scalars and ranks 1 to 4.
const Field kFields[] = {
    {"/i8", "DATASET", "1", "schar", "[5]", 0, "contiguous", nullptr},
    {"/u8", "DATASET", "1", "uchar", "[4]", 1, "chunked=(4,) gzip=1", nullptr},
    {"/i16", "DATASET", "2", "short", "[2,3]", 6, "chunked=(2, 3) gzip=6", nullptr},
    {"/u16", "DATASET", "2", "ushort", "[2,2,2]", 9, "chunked=(2, 2, 2) gzip=9", nullptr},
    {"/i32", "DATASET", "4", "int", "[2,1,2,3]", 0, "contiguous", nullptr},
    {"/u32", "DATASET", "4", "uint", "[3]", 6, "chunked=(3,) gzip=6", nullptr},
    {"/i64", "DATASET", "8", "long", "[3]", 1, "chunked=(3,) gzip=1", nullptr},
    {"/u64", "DATASET", "8", "ulong", "[3]", 9, "chunked=(3,) gzip=9", nullptr},
    {"/f32", "DATASET", "4", "float", "[10,10]", 6, "chunked=(10, 10) gzip=6", nullptr},
    {"/f64", "DATASET", "8", "double", "[4]", 0, "contiguous", nullptr},
    {"/f128", "DATASET", "16", "ldouble", "[2,3]", 6, "chunked=(2, 3) gzip=6", nullptr},
    {"/big_endian", "DATASET", "4", "int", "[3]", 6, "chunked=(3,) gzip=6", "<i4"},
    {"/scalar_f64", "DATASET", "8", "double", "[0]", 0, "contiguous", nullptr},
    {"/text", "DATASET", "11", "string", "[0]", 0, "contiguous", nullptr},
    {"/PRODUCT_ID", "ATTRIBUTE", "11", "string", "[0]", 6, "", nullptr},
    {"/scale", "ATTRIBUTE", "4", "float", "[0]", 6, "", nullptr},
    {"/ids", "ATTRIBUTE", "4", "int", "[2,3]", 6, "", nullptr},
};

// What h5dump writes as the field's native bytes.
std::string h5dumpBytes(const qvtest::ScratchDir& dir, const std::string& file,
                        const std::string& field, bool attribute) {
  std::string out = dir.file("h5dump.bin");
  qvtest::RunResult dumped =
      qvtest::run({"h5dump", attribute ? "-a" : "-d", field, "-b", "NATIVE", "-o", out, file});
  EXPECT_EQ(dumped.status, 0) << dumped.err;
  return readFile(out);
}

// Exports field to the pair prefix, checks the run and the info file, and
// returns the data file's bytes.
std::string unpack(const std::string& file, const std::string& field, const std::string& prefix,
                   const std::string& expectedInfo) {
  qvtest::RunResult unpacked = runTool("qvunpack", {"-i", file, "-o", prefix, "-f", field});
  EXPECT_EQ(unpacked.status, 0);
  EXPECT_EQ(unpacked.err, "");
  EXPECT_EQ(readFile(prefix + ".info"), expectedInfo);
  return readFile(prefix + ".data");
}

// The description of the original field with the packed file's storage.
std::string packedDescription(std::string original, const Field& field) {
  if (field.packedLayout[0] != '\0') {
    std::size_t at = original.find(" contiguous ");
    if (at != std::string::npos) original.replace(at + 1, std::strlen("contiguous"), field.packedLayout);
  }
  if (field.nativeDtype != nullptr) {
    std::size_t at = original.find(' ', original.find(' ') + 1) + 1;
    original.replace(at, original.find(' ', at) - at, field.nativeDtype);
  }
  return original;
}

TEST(PairRoundTrip, EveryFormatGoesOutAndBackUnchanged) {
  qvtest::ScratchDir dir("pair-roundtrip");
  std::string fields = pairtest::makeFieldsFile(dir);
  std::vector<std::pair<std::string, std::string>> toDescribe;
  std::vector<std::string> packedFiles;
  for (std::size_t i = 0; i < sizeof kFields / sizeof kFields[0]; ++i) {
    const Field& field = kFields[i];
    SCOPED_TRACE(field.name);
    bool attribute = std::strcmp(field.kind, "ATTRIBUTE") == 0;
    std::string prefix = dir.file("pair" + std::to_string(i));
    std::string packed = dir.file("packed" + std::to_string(i) + ".h5");

    std::string data = unpack(fields, field.name, prefix,
                              infoText(field.kind, field.name, field.size, field.format, field.dims));
    EXPECT_EQ(data, h5dumpBytes(dir, fields, field.name, attribute));
    EXPECT_EQ(data.size() % static_cast<std::size_t>(std::stoi(field.size)), 0u);

    qvtest::RunResult packedRun =
        runTool("qvpack", {"-z", std::to_string(field.level), "-i", prefix, "-o", packed});
    EXPECT_EQ(packedRun.status, 0);
    EXPECT_EQ(packedRun.err, "");
    toDescribe.push_back({fields, field.name});
    toDescribe.push_back({packed, field.name});
    packedFiles.push_back(packed);
  }
  std::vector<std::pair<std::string, std::string>> rootMembers;
  for (const std::string& packed : packedFiles) rootMembers.push_back({packed, "*"});

  std::vector<std::string> lines = pairtest::describe(toDescribe);
  std::vector<std::string> members = pairtest::describe(rootMembers);
  ASSERT_EQ(lines.size(), toDescribe.size());
  ASSERT_EQ(members.size(), packedFiles.size());
  for (std::size_t i = 0; i < packedFiles.size(); ++i) {
    const Field& field = kFields[i];
    SCOPED_TRACE(field.name);
    EXPECT_EQ(lines[2 * i + 1], packedDescription(lines[2 * i], field));
    // The packed file holds the one field and nothing else.
    std::string name = std::string("'") + (field.name + 1) + "'";
    bool attribute = field.packedLayout[0] == '\0';
    EXPECT_EQ(members[i], attribute ? "members=[] attrs=[" + name + "]"
                                    : "members=[" + name + "] attrs=[]");
  }
}

// The formats that no field of a file exports under their own name (an
// equal type comes earlier in the table) still import by that name.
TEST(PairRoundTrip, HandWrittenPairsOfTheOtherNumericFormatsImport) {
  struct Case {
    const char* format;
    std::string bytes;
    const char* expected;
  };
  const Case cases[] = {
      {"char", pairtest::bytesOf<signed char>({-1, 0, 5}), "|i1 (3,) contiguous [-1, 0, 5]"},
      {"llong", pairtest::bytesOf<long long>({-5, 0, 1LL << 60}),
       "<i8 (3,) contiguous [-5, 0, 1152921504606846976]"},
      {"ullong", pairtest::bytesOf<unsigned long long>({0, 7, ~0ULL}),
       "<u8 (3,) contiguous [0, 7, 18446744073709551615]"},
      {"hsize", pairtest::bytesOf<unsigned long long>({1, 2, 3}), "<u8 (3,) contiguous [1, 2, 3]"},
      {"hssize", pairtest::bytesOf<long long>({-1, -2, 3}), "<i8 (3,) contiguous [-1, -2, 3]"},
      {"herr", pairtest::bytesOf<int>({-1, 0, 1}), "<i4 (3,) contiguous [-1, 0, 1]"},
      {"hbool", pairtest::bytesOf<unsigned char>({1, 0, 1}), "|u1 (3,) contiguous [1, 0, 1]"},
  };
  qvtest::ScratchDir dir("pair-formats");
  std::vector<std::pair<std::string, std::string>> toDescribe;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::string prefix = dir.file(c.format);
    std::string size = std::to_string(c.bytes.size() / 3);
    qvtest::writeFile(prefix + ".info", infoText("DATASET", "/v", size, c.format, "[3]"));
    qvtest::writeFile(prefix + ".data", c.bytes);
    qvtest::RunResult packed = runTool("qvpack", {"-z", "0", "-i", prefix, "-o", prefix + ".h5"});
    EXPECT_EQ(packed.status, 0);
    EXPECT_EQ(packed.err, "");
    toDescribe.push_back({prefix + ".h5", "/v"});
  }
  std::vector<std::string> lines = pairtest::describe(toDescribe);
  ASSERT_EQ(lines.size(), sizeof cases / sizeof cases[0]);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], std::string("dataset /v ") + cases[i].expected) << cases[i].format;
  }
}

// A compound field goes out as whole records of its in-memory layout (the
// native type the reader makes), not cut at the stored size: the packed
// records of 9 bytes are 16 bytes long in memory.
TEST(PairRoundTrip, CompoundFieldExportsWholeInMemoryRecords) {
  qvtest::ScratchDir dir("pair-compound");
  std::string fields = pairtest::makeFieldsFile(dir);
  std::string prefix = dir.file("packed");
  std::string data =
      unpack(fields, "/packed", prefix, infoText("DATASET", "/packed", "16", "compound", "[2]"));
  ASSERT_EQ(data.size(), 32u);

  qvtest::OpenObjects before;
  hid_t file = H5Fopen(fields.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  hid_t dataset = H5Dopen2(file, "/packed", H5P_DEFAULT);
  hid_t stored = H5Dget_type(dataset);
  hid_t native = makeNativeType(stored);
  ASSERT_GE(native, 0);
  EXPECT_EQ(H5Tget_size(native), 16u);
  std::size_t cOffset = H5Tget_member_offset(native, 0);
  std::size_t dOffset = H5Tget_member_offset(native, 1);
  for (hid_t id : {native, stored}) H5Tclose(id);
  H5Dclose(dataset);
  H5Fclose(file);
  EXPECT_TRUE(before.same());
  for (int record = 0; record < 2; ++record) {
    double d = 0;
    std::memcpy(&d, data.data() + 16 * record + dOffset, sizeof d);
    EXPECT_EQ(data[16 * record + cOffset], static_cast<char>(1 + 2 * record));
    EXPECT_EQ(d, 2.0 + 2 * record);
  }
  // No type can be made from the name "compound": the write fails, and the
  // output file, which would hold no field, does not appear.
  std::string output = dir.file("packed.h5");
  qvtest::RunResult packed = runTool("qvpack", {"-i", prefix, "-o", output});
  EXPECT_EQ(packed.status, 1);
  EXPECT_EQ(packed.err,
            "Failed to write nodelist\nDATAFORMAT 'compound' cannot be imported: the pair does "
            "not describe the members (see qvfieldpair(5))\n");
  EXPECT_FALSE(qvtest::fileExists(output));
}

// An attribute of a dataset exports, but a pair can only bring a field
// directly below the root back: the node has no parent in the new list.
// Enumerations go out as the integers stored, in their base's format, and
// h5py's booleans as "hbool" where HDF5's boolean is a byte (their base's
// format otherwise); both come back in as those integers.
TEST(PairRoundTrip, EnumerationsAndBooleansGoOutAsTheirIntegers) {
  qvtest::ScratchDir dir("pair-enums");
  std::string fields = pairtest::makeFieldsFile(dir);
  const bool byteBool = H5Tget_size(H5T_NATIVE_HBOOL) == 1;
  const char* boolFormat = byteBool ? "hbool" : "schar";
  const std::string boolDtype = byteBool ? "|u1" : "|i1";
  struct Case {
    const char* name;
    const char* kind;
    const char* size;
    const char* format;
    const char* dims;
    std::string packed;  // h5py's line for the packed field
  } cases[] = {
      {"/colour", "DATASET", "2", "short", "[4]",
       "dataset /colour <i2 (4,) contiguous [0, 1, 2, 1]"},
      {"/colour_be", "DATASET", "4", "int", "[3]",
       "dataset /colour_be <i4 (3,) contiguous [0, 1, -2]"},
      {"/flags", "DATASET", "1", boolFormat, "[3]",
       "dataset /flags " + boolDtype + " (3,) contiguous [1, 0, 1]"},
      {"/flag", "ATTRIBUTE", "1", boolFormat, "[0]", "attribute /flag " + boolDtype + " () 1"},
  };
  std::vector<std::pair<std::string, std::string>> packedFields;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool attribute = std::strcmp(c.kind, "ATTRIBUTE") == 0;
    std::string prefix = dir.file(c.name + 1);
    std::string data =
        unpack(fields, c.name, prefix, infoText(c.kind, c.name, c.size, c.format, c.dims));
    EXPECT_EQ(data, h5dumpBytes(dir, fields, c.name, attribute));
    std::string packed = dir.file(std::string(c.name + 1) + ".h5");
    qvtest::RunResult packedRun = runTool("qvpack", {"-z", "0", "-i", prefix, "-o", packed});
    EXPECT_EQ(packedRun.status, 0);
    EXPECT_EQ(packedRun.err, "");
    packedFields.push_back({packed, c.name});
  }
  std::vector<std::string> lines = pairtest::describe(packedFields);
  ASSERT_EQ(lines.size(), packedFields.size());
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].packed);
}

// The types no format names are refused with one line naming their class.
TEST(PairRoundTrip, TypesWithoutAFormatAreRefusedByTheirClass) {
  ASSERT_FALSE(qvtest::fixtureDir().empty());
  qvtest::ScratchDir dir("pair-refused");
  const std::string odd = qvtest::fixturePath("odd");
  struct Case {
    const char* name;
    const char* className;
  } cases[] = {{"/refs", "reference"},
               {"/opaque", "opaque"},
               {"/vlen_ints", "variable-length sequence"},
               {"/array_type", "array"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::RunResult run = runTool("qvunpack", {"-i", odd, "-o", dir.file("x"), "-f", c.name});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string(c.name) + " holds values of HDF5's " + c.className +
                           " class, which qvcore does not read\nFailed to fetch data\n");
    EXPECT_FALSE(qvtest::fileExists(dir.file("x.info")));
  }
}

TEST(PairRoundTrip, AttributeOfADatasetExportsButDoesNotImport) {
  qvtest::ScratchDir dir("pair-nested");
  std::string fields = pairtest::makeFieldsFile(dir);
  std::string prefix = dir.file("unit");
  std::string data =
      unpack(fields, "/f32/unit", prefix, infoText("ATTRIBUTE", "/f32/unit", "7", "string", "[0]"));
  EXPECT_EQ(data, h5dumpBytes(dir, fields, "/f32/unit", true));

  std::string output = dir.file("unit.h5");
  qvtest::RunResult packed = runTool("qvpack", {"-i", prefix, "-o", output});
  EXPECT_EQ(packed.status, 1);
  EXPECT_EQ(packed.err, "Failed to add node (/f32/unit) to nodelist\n");
  EXPECT_FALSE(qvtest::fileExists(output));
}

}  // namespace
