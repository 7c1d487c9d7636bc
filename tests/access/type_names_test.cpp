// Names of HDF5 predefined types and of a string type's properties.
#include <gtest/gtest.h>

#include <string>

#include "access/access.h"
#include "access/handle.h"
#include "support/capture.h"
#include "support/hdf5_objects.h"
#include "support/library_state.h"
#include "support/owned_text.h"

namespace {

// Checks the texts that the library gives for HDF5 types: typeIdToTypeName for the type itself,
// and stringPadName, stringCsetName and stringCtypeName for a string's properties. Small builder
// functions make one type per case, which the test wraps in a handle and queries. A type that has
// no name yields kNone and, while verbose is on, a message; the string queries answer with a
// fallback text instead and print nothing. The tests also check that a query leaves no handle
// open.
hid_t stringOf(hid_t base, size_t length, H5T_str_t pad, H5T_cset_t cset) {
  hid_t type = H5Tcopy(base);
  H5Tset_size(type, length);
  H5Tset_strpad(type, pad);
  H5Tset_cset(type, cset);
  return type;
}

hid_t cString(size_t length, H5T_str_t pad) {
  return stringOf(H5T_C_S1, length, pad, H5T_CSET_ASCII);
}

// An integer type of size bytes whose values use precision bits.
hid_t oddInteger(hid_t base, size_t precision, size_t size) {
  // Lowering the precision first lets 24 bits fit exactly when the size shrinks to 3 bytes; the
  // result matches no predefined integer.
  hid_t type = H5Tcopy(base);
  H5Tset_precision(type, precision);
  H5Tset_size(type, size);
  return type;
}

// IEEE half precision: sign bit 15, exponent bits 10-14, mantissa bits 0-9.
hid_t halfFloat() {
  hid_t type = H5Tcopy(H5T_IEEE_F32LE);
  // The fields must lie within 16 bits before the precision is lowered to 16, or HDF5 refuses the
  // change.
  H5Tset_fields(type, 15, 10, 5, 0, 10);
  H5Tset_precision(type, 16);
  H5Tset_size(type, 2);
  H5Tset_ebias(type, 15);
  return type;
}

// The size must be more than 0 even without members.
hid_t emptyCompound() { return H5Tcreate(H5T_COMPOUND, 8); }

hid_t smallEnum() {
  // One member is enough, as the enumeration is refused because of its class.
  hid_t type = H5Tenum_create(H5T_NATIVE_SHORT);
  short value = 3;
  H5Tenum_insert(type, "THREE", &value);
  return type;
}

// make returns a newly opened type, which the test wraps and closes; a name of kNone means that no
// name is expected.
struct Case {
  const char* what;
  hid_t (*make)();
  const char* name;     // what typeIdToTypeName gives
  const char* message;  // what it prints while verbose
};

const char kNoMessage[] = "";

class TypeNames : public ::testing::Test {
 protected:
  qvtest::FreshLibraryState fresh_;
};

TEST_F(TypeNames, PredefinedTypesAreNamedByTheFirstEqualOne) {
  // The table assumes a 4-byte int and a 16-byte long double, so elsewhere its names would not
  // hold.
  if (sizeof(int) != 4 || sizeof(long double) != 16) GTEST_SKIP() << "x86_64 expectations";
  // Native types come out under their standard names, because on this platform H5T_NATIVE_INT and
  // H5T_STD_I32LE are equal and the standard one is matched first. The long double equals no IEEE
  // type here and keeps its native name. Strings are named by class, so lengths of 1 and 300 give
  // the same answer.
  const Case cases[] = {
      {"native int", [] { return H5Tcopy(H5T_NATIVE_INT); }, "H5T_STD_I32LE", kNoMessage},
      {"native signed char", [] { return H5Tcopy(H5T_NATIVE_SCHAR); }, "H5T_STD_I8LE", kNoMessage},
      {"native unsigned char", [] { return H5Tcopy(H5T_NATIVE_UCHAR); }, "H5T_STD_U8LE",
       kNoMessage},
      {"native unsigned long long", [] { return H5Tcopy(H5T_NATIVE_ULLONG); }, "H5T_STD_U64LE",
       kNoMessage},
      {"native long", [] { return H5Tcopy(H5T_NATIVE_LONG); }, "H5T_STD_I64LE", kNoMessage},
      {"big-endian short", [] { return H5Tcopy(H5T_STD_I16BE); }, "H5T_STD_I16BE", kNoMessage},
      {"big-endian unsigned 32-bit", [] { return H5Tcopy(H5T_STD_U32BE); }, "H5T_STD_U32BE",
       kNoMessage},
      {"native float", [] { return H5Tcopy(H5T_NATIVE_FLOAT); }, "H5T_IEEE_F32LE", kNoMessage},
      {"native double", [] { return H5Tcopy(H5T_NATIVE_DOUBLE); }, "H5T_IEEE_F64LE", kNoMessage},
      {"big-endian double", [] { return H5Tcopy(H5T_IEEE_F64BE); }, "H5T_IEEE_F64BE", kNoMessage},
      {"native long double", [] { return H5Tcopy(H5T_NATIVE_LDOUBLE); }, "H5T_NATIVE_LDOUBLE",
       kNoMessage},
      {"1-character string", [] { return cString(1, H5T_STR_NULLTERM); }, "H5T_STRING",
       kNoMessage},
      {"300-character string", [] { return cString(300, H5T_STR_SPACEPAD); }, "H5T_STRING",
       kNoMessage},
      {"compound", emptyCompound, "H5T_COMPOUND", kNoMessage},
      {"3-byte integer", [] { return oddInteger(H5T_STD_I32LE, 24, 3); }, qvtest::kNone,
       "undefined integer type\n"},
      {"half float", halfFloat, qvtest::kNone, "undefined float type\n"},
      {"time", [] { return H5Tcopy(H5T_UNIX_D32LE); }, qvtest::kNone,
       "unsupported type: H5T_TIME\n"},
      {"bitfield", [] { return H5Tcopy(H5T_STD_B8LE); }, qvtest::kNone, "unsupported class\n"},
      {"enumeration", smallEnum, qvtest::kNone, "unsupported class\n"},
      {"opaque", [] { return H5Tcreate(H5T_OPAQUE, 3); }, qvtest::kNone, "unsupported class\n"},
      {"reference", [] { return H5Tcopy(H5T_STD_REF_OBJ); }, qvtest::kNone,
       "unsupported class\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qv::Handle type = qv::typeHandle(c.make());
    ASSERT_TRUE(type);
    // The name must not depend on the flag; just the message does.
    for (int talk : {0, 1}) {
      verbose = talk;
      // Counted once the case's own type is open, so a difference afterwards is a handle that
      // typeIdToTypeName opened and kept.
      qvtest::OpenObjects before;
      std::string name;
      std::string err =
          qvtest::captureStderr([&] { name = qvtest::takeText(typeIdToTypeName(type.get())); });
      EXPECT_EQ(name, c.name);
      EXPECT_EQ(err, talk == 1 ? c.message : "");
      EXPECT_TRUE(before.same());
    }
  }
}

TEST_F(TypeNames, NoHandleIsAnUnsupportedClass) {
  // HDF5 itself raises an error on an invalid handle. Level 1 keeps its report out of the captured
  // text, which leaves the library's single line to compare.
  initialiseLibrary();
  setDebugLevel(1);
  std::string name;
  std::string err =
      qvtest::captureStderr([&] { name = qvtest::takeText(typeIdToTypeName(H5I_INVALID_HID)); });
  EXPECT_EQ(name, qvtest::kNone);
  EXPECT_EQ(err, "unsupported class\n");
}

// The last three fields are the answers expected for padding, character set and character type, in
// that order.
struct StringCase {
  const char* what;
  hid_t (*make)();
  const char* pad;
  const char* cset;
  const char* ctype;
};

TEST_F(TypeNames, StringPropertiesAreNamed) {
  // The UTF-8 string is still known by its padding and character type, though its set counts as
  // unknown. The Fortran string shares H5T_C_S1 with the C strings and differs in its padding.
  // Types that are not strings get three fallback texts, so a caller has text to show in each
  // case.
  const StringCase cases[] = {
      {"null-terminated", [] { return cString(8, H5T_STR_NULLTERM); }, "H5T_STR_NULLTERM",
       "H5T_CSET_ASCII", "H5T_C_S1"},
      {"null-padded", [] { return cString(8, H5T_STR_NULLPAD); }, "H5T_STR_NULLPAD",
       "H5T_CSET_ASCII", "H5T_C_S1"},
      {"space-padded", [] { return cString(10, H5T_STR_SPACEPAD); }, "H5T_STR_SPACEPAD",
       "H5T_CSET_ASCII", "H5T_C_S1"},
      {"Fortran", [] { return H5Tcopy(H5T_FORTRAN_S1); }, "H5T_STR_SPACEPAD", "H5T_CSET_ASCII",
       "H5T_C_S1"},
      {"UTF-8", [] { return stringOf(H5T_C_S1, 5, H5T_STR_NULLTERM, H5T_CSET_UTF8); },
       "H5T_STR_NULLTERM", "UNKNOWN CHARACTER SET", "H5T_C_S1"},
      {"integer", [] { return H5Tcopy(H5T_NATIVE_INT); }, "ILLEGAL STRPAD",
       "UNKNOWN CHARACTER SET", "UNKNOWN CHARACTER TYPE"},
      {"compound", emptyCompound, "ILLEGAL STRPAD", "UNKNOWN CHARACTER SET",
       "UNKNOWN CHARACTER TYPE"},
  };
  // With the flag on, a message from the library would land in the capture, so the empty output
  // expected below means that none was sent.
  verbose = 1;
  qvtest::ErrorCounter hdf5;
  hdf5.install();  // these answer, they do not report: HDF5 stays silent too
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.what);
    qv::Handle type = qv::typeHandle(c.make());
    ASSERT_TRUE(type);
    qvtest::OpenObjects before;
    std::string pad, cset, ctype;
    qvtest::Captured out = qvtest::capture([&] {
      pad = qvtest::takeText(stringPadName(type.get()));
      cset = qvtest::takeText(stringCsetName(type.get()));
      ctype = qvtest::takeText(stringCtypeName(type.get()));
    });
    EXPECT_EQ(pad, c.pad);
    EXPECT_EQ(cset, c.cset);
    EXPECT_EQ(ctype, c.ctype);
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, "");
    EXPECT_TRUE(before.same());
    // If a query switches HDF5's printing off while it asks, it must have put this same handler
    // back by now.
    EXPECT_TRUE(hdf5.inForce());
  }
  // Checked after the loop, so it covers the integer and the compound too, where asking HDF5 for
  // string properties is an error that would otherwise be reported.
  EXPECT_EQ(hdf5.reports, 0);
}

}  // namespace
