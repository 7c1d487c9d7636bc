// The format-name table: names to native types and back, sizes, support.
#include <gtest/gtest.h>

#include <string>

#include "access/access.h"
#include "access/handle.h"
#include "support/capture.h"
#include "support/hdf5_objects.h"
#include "support/library_state.h"
#include "support/owned_text.h"

namespace {

// Checks the table of format names in both directions: a name must give a fresh copy of its native
// type, and a type must give back the first name that matches it. The tests walk one table of
// expected rows, then try names and types outside it, comparing the results, the exact stderr text
// and, in most cases, the open HDF5 objects before and after. Names and sizes in the rows depend
// on the platform's integer and floating-point widths, so the tests that use them skip themselves
// when this function returns false.
bool isLp64Linux() {
  return sizeof(int) == 4 && sizeof(long) == 8 && sizeof(long long) == 8 &&
         sizeof(long double) == 16 && sizeof(hbool_t) == 1;
}

struct Row {
  const char* name;
  // A function and not a stored id, because the H5T_NATIVE names expand to a call that initialises
  // HDF5 and a variable it sets, so they have to be read while the test runs, not when the table
  // is built.
  hid_t (*native)();  // the predefined type the name stands for
  // Differs from name where types coincide: "llong" gives an 8-byte signed integer, which equals
  // that of "long", so "long" comes back.
  const char* backOnThisPlatform;  // typeIdToFormat(formatToTypeId(name))
  int size;
};

// The lambda captures nothing, so it converts to the plain function pointer that Row holds.
#define QV_NATIVE(id) [] { return static_cast<hid_t>(id); }

// x86_64 Linux: long and long long are both 8 bytes, so "long" wins over
// "llong"; long double is the 16-byte x87 type; hbool_t is a one-byte
// unsigned integer.
const Row kRows[] = {
    {"char", QV_NATIVE(H5T_NATIVE_SCHAR), "schar", 1},
    {"schar", QV_NATIVE(H5T_NATIVE_SCHAR), "schar", 1},
    {"uchar", QV_NATIVE(H5T_NATIVE_UCHAR), "uchar", 1},
    {"short", QV_NATIVE(H5T_NATIVE_SHORT), "short", 2},
    {"ushort", QV_NATIVE(H5T_NATIVE_USHORT), "ushort", 2},
    {"int", QV_NATIVE(H5T_NATIVE_INT), "int", 4},
    {"uint", QV_NATIVE(H5T_NATIVE_UINT), "uint", 4},
    {"long", QV_NATIVE(H5T_NATIVE_LONG), "long", 8},
    {"ulong", QV_NATIVE(H5T_NATIVE_ULONG), "ulong", 8},
    {"llong", QV_NATIVE(H5T_NATIVE_LLONG), "long", 8},
    {"ullong", QV_NATIVE(H5T_NATIVE_ULLONG), "ulong", 8},
    {"float", QV_NATIVE(H5T_NATIVE_FLOAT), "float", 4},
    {"double", QV_NATIVE(H5T_NATIVE_DOUBLE), "double", 8},
    {"ldouble", QV_NATIVE(H5T_NATIVE_LDOUBLE), "ldouble", 16},
    {"hsize", QV_NATIVE(H5T_NATIVE_HSIZE), "ulong", 8},
    {"hssize", QV_NATIVE(H5T_NATIVE_HSSIZE), "long", 8},
    {"herr", QV_NATIVE(H5T_NATIVE_HERR), "int", 4},
    {"hbool", QV_NATIVE(H5T_NATIVE_HBOOL), "uchar", 1},
};

#undef QV_NATIVE

class Formats : public ::testing::Test {
 protected:
  qvtest::FreshLibraryState fresh_;
};

TEST_F(Formats, EveryRowGivesANewCopyOfItsNativeType) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    qvtest::OpenObjects before;
    hid_t type = formatToTypeId(row.name);
    ASSERT_GE(type, 0);
    // HDF5's predefined types are immutable and can't be closed, so the id must be a new one even
    // though the type is equal.
    EXPECT_NE(type, row.native());
    // H5Tequal gives 0 for different types and a negative value on failure; asking for more than 0
    // rules out both.
    EXPECT_GT(H5Tequal(type, row.native()), 0);
    EXPECT_GE(H5Tclose(type), 0);  // the caller's own copy
    EXPECT_TRUE(before.same());
  }
}

TEST_F(Formats, CharAndScharGiveEqualTypes) {
  qv::Handle plain = qv::typeHandle(formatToTypeId("char"));
  qv::Handle sign = qv::typeHandle(formatToTypeId("schar"));
  EXPECT_GT(H5Tequal(plain.get(), sign.get()), 0);
}

TEST_F(Formats, RoundTripsFollowTheComparisonOrderOfThisPlatform) {
  if (!isLp64Linux()) GTEST_SKIP() << "the expected names are those of x86_64 Linux";
  // With messages on, the empty stderr expected below shows that a successful lookup says nothing.
  verbose = 1;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    qvtest::OpenObjects before;
    std::string back;
    std::string err = qvtest::captureStderr([&] {
      qv::Handle type = qv::typeHandle(formatToTypeId(row.name));
      back = qvtest::takeText(typeIdToFormat(type.get()));
    });
    EXPECT_EQ(back, row.backOnThisPlatform);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(before.same());
  }
}

TEST_F(Formats, ElementSizesAndSupportOfEveryRow) {
  if (!isLp64Linux()) GTEST_SKIP() << "the expected sizes are those of x86_64 Linux";
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    qvtest::OpenObjects before;
    EXPECT_EQ(formatElementSize(row.name), row.size);
    EXPECT_EQ(isFormatSupported(row.name), 1);
    EXPECT_TRUE(before.same());
  }
}

TEST_F(Formats, UnknownNamesAreRefused) {
  // Lookup is exact, so wrong case and a trailing space are refused. "string" and "compound" are
  // names typeIdToFormat gives back, yet they can't be turned into a type, as they fix no size or
  // members.
  const char* const names[] = {"INT", "Int", "string", "compound", "", "int ", "UNDEFINED"};
  for (const char* name : names) {
    SCOPED_TRACE(std::string("'") + name + "'");
    const std::string line = std::string("There is no type called ") + name + "\n";
    for (int talk : {0, 1}) {
      verbose = talk;
      qvtest::OpenObjects before;
      hid_t type = 0;
      int supported = -1;
      std::string err = qvtest::captureStderr([&] {
        type = formatToTypeId(name);
        supported = isFormatSupported(name);
      });
      EXPECT_EQ(type, -1);
      EXPECT_EQ(supported, 0);
      // Both calls print the line when verbose is 1, hence twice; when it is 0 both are silent.
      EXPECT_EQ(err, talk == 1 ? line + line : "");
      int size = 0;
      err = qvtest::captureStderr([&] { size = formatElementSize(name); });
      EXPECT_EQ(size, -1);
      // formatElementSize's own line is printed always, after the verbose one.
      EXPECT_EQ(err, talk == 1 ? line + line : line);
      EXPECT_TRUE(before.same());
    }
  }
}

TEST_F(Formats, NoNameIsRefused) {
  verbose = 1;
  hid_t type = 0;
  int supported = -1;
  std::string err = qvtest::captureStderr([&] {
    type = formatToTypeId(nullptr);
    supported = isFormatSupported(nullptr);
  });
  EXPECT_EQ(type, -1);
  EXPECT_EQ(supported, 0);
  // One line from each of the two calls; a missing name has its own message, not the one for an
  // unknown name.
  EXPECT_EQ(err, "No type name specified\nNo type name specified\n");
  verbose = 0;
  EXPECT_EQ(qvtest::captureStderr([&] { type = formatToTypeId(nullptr); }), "");
}

// A type built by make, closed when the case is done.
struct TypeCase {
  const char* what;
  // Makes a new type that the caller has to close; the test wraps it in a Handle.
  hid_t (*make)();
  const char* format;
};

// length may also be H5T_VARIABLE, which turns the copy into a variable-length string, so one
// helper serves all the string cases.
hid_t fixedString(size_t length, H5T_str_t pad) {
  hid_t type = H5Tcopy(H5T_C_S1);
  H5Tset_size(type, length);
  H5Tset_strpad(type, pad);
  return type;
}

// Laid out like a C struct: the int takes bytes 0 to 3, 4 to 7 are padding, and the double fills 8
// to 15, which makes 16.
hid_t intAndDouble() {
  hid_t type = H5Tcreate(H5T_COMPOUND, 16);
  H5Tinsert(type, "i", 0, H5T_NATIVE_INT);
  H5Tinsert(type, "d", 8, H5T_NATIVE_DOUBLE);
  return type;
}

// The base is a native int, but the class is an enumeration, so it must not be reported as "int".
hid_t smallEnum() {
  hid_t type = H5Tenum_create(H5T_NATIVE_INT);
  int value = 1;
  H5Tenum_insert(type, "ONE", &value);
  return type;
}

hid_t opaque() {
  hid_t type = H5Tcreate(H5T_OPAQUE, 4);
  H5Tset_tag(type, "four bytes");
  return type;
}

// Strings match by class whatever their length or padding, and compounds whatever their members.
// Numbers match by equality with a native type: on a little-endian machine H5T_STD_I32LE equals
// the native int and gives "int", while H5T_STD_I32BE has the same size but another byte order and
// gives no name.
TEST_F(Formats, TypeClassesAndForeignOrders) {
  const TypeCase cases[] = {
      {"1-character string", [] { return fixedString(1, H5T_STR_NULLTERM); }, "string"},
      {"200-character space-padded string", [] { return fixedString(200, H5T_STR_SPACEPAD); },
       "string"},
      {"variable-length string", [] { return fixedString(H5T_VARIABLE, H5T_STR_NULLTERM); },
       "string"},
      {"compound", intAndDouble, "compound"},
      {"enumeration", smallEnum, qvtest::kNone},
      {"bitfield", [] { return H5Tcopy(H5T_NATIVE_B32); }, qvtest::kNone},
      {"opaque", opaque, qvtest::kNone},
      {"reference", [] { return H5Tcopy(H5T_STD_REF_OBJ); }, qvtest::kNone},
      {"big-endian int", [] { return H5Tcopy(H5T_STD_I32BE); }, qvtest::kNone},
      {"big-endian double", [] { return H5Tcopy(H5T_IEEE_F64BE); }, qvtest::kNone},
      {"little-endian int", [] { return H5Tcopy(H5T_STD_I32LE); }, "int"},
      {"little-endian unsigned 16-bit", [] { return H5Tcopy(H5T_STD_U16LE); }, "ushort"},
  };
  verbose = 1;
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.what);
    qv::Handle type = qv::typeHandle(c.make());
    ASSERT_TRUE(type);
    // Taken after the type is made, so it shows just what typeIdToFormat itself leaves open.
    qvtest::OpenObjects before;
    std::string format;
    std::string err =
        qvtest::captureStderr([&] { format = qvtest::takeText(typeIdToFormat(type.get())); });
    EXPECT_EQ(format, c.format);
    // The message is expected exactly when no name was found; a match must stay silent even with
    // verbose on.
    EXPECT_EQ(err, format == qvtest::kNone
                       ? "Not possible to translate from given type to string\n"
                       : "");
    EXPECT_TRUE(before.same());
  }
}

TEST_F(Formats, NoHandleHasNoFormat) {
  initialiseLibrary();
  // Lets the library's messages through while HDF5's own printing stays off, so the invalid handle
  // yields the library's line alone.
  setDebugLevel(1);
  std::string format;
  std::string err =
      qvtest::captureStderr([&] { format = qvtest::takeText(typeIdToFormat(H5I_INVALID_HID)); });
  EXPECT_EQ(format, qvtest::kNone);
  EXPECT_EQ(err, "Not possible to translate from given type to string\n");
}

}  // namespace
