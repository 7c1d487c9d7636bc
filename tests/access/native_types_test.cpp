// Reduction of stored atomic types to native ones.
#include <gtest/gtest.h>

#include <string>

#include "access/access.h"
#include "access/handle.h"
#include "support/capture.h"
#include "support/hdf5_objects.h"
#include "support/library_state.h"
#include "support/owned_text.h"
#include "native_reduction.h"

namespace {

// Runs makeNativeType on single types of each class and compares the result with what HDF5 reports
// about it. Numbers become a native type chosen by size and sign, strings keep their properties,
// bitfields are realigned, and enumerations, opaque types and references come back as equal
// copies. Time, variable-length sequences, bare arrays and invalid handles are refused with one of
// these two messages, which go to standard output whether verbose is set or not.
const char kTime[] = "the type of the data is TIME\n";
const char kUnknown[] = "HRRM, I don't recognize this datatype\n";

// An integer or float type copied from base and given size bytes (and, when
// not 0, precision bits), as a writer on another machine may store it.
hid_t resized(hid_t base, size_t precision, size_t size) {
  hid_t type = H5Tcopy(base);
  // The precision goes first so that 24 bits already fit when the size drops to 3 bytes. The
  // 16-byte cases pass 0 and keep their 64 significant bits inside the larger type.
  if (precision != 0 && H5Tset_precision(type, precision) < 0) return -1;
  if (H5Tset_size(type, size) < 0) return -1;
  return type;
}

hid_t unsignedCopy(hid_t type) {
  // A negative handle passes through untouched, so a failure in resized still reaches the test's
  // check of the stored type.
  if (type >= 0) H5Tset_sign(type, H5T_SGN_NONE);
  return type;
}

// IEEE half precision: sign bit 15, exponent bits 10-14, mantissa bits 0-9.
hid_t halfFloat() {
  hid_t type = H5Tcopy(H5T_IEEE_F32LE);
  // The fields move first because HDF5 refuses to shrink a float while its sign or exponent lies
  // outside the new precision. The bias of 15 is 2 to the power 4, minus 1, for five exponent
  // bits.
  if (H5Tset_fields(type, 15, 10, 5, 0, 10) < 0 || H5Tset_precision(type, 16) < 0 ||
      H5Tset_size(type, 2) < 0 || H5Tset_ebias(type, 15) < 0) {
    return -1;
  }
  return type;
}

using qvtest::Reduced;
using qvtest::reduce;

class NativeTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseLibrary();
    // At level 1 the library reports its own failures while HDF5 stays silent, so the captured
    // text can be compared exactly.
    setDebugLevel(1);
  }
  qvtest::FreshLibraryState fresh_;
};

// make opens a new type that the test must close, while native names a predefined one that must
// stay open. Both are functions because HDF5's type macros read ids that exist once the library
// has been initialised, so they are evaluated when the case runs.
struct NumberCase {
  const char* what;
  hid_t (*make)();
  hid_t (*native)();
  const char* format;  // on x86_64 Linux
};

// A lambda without captures converts to the plain function pointer that NumberCase holds.
#define QV_TYPE(expr) [] { return static_cast<hid_t>(expr); }

TEST_F(NativeTypes, NumbersBecomeTheNativeTypeOfTheirSizeAndSign) {
  // The format names depend on the platform: \"long\" for 64-bit integers needs an 8-byte long,
  // and the 16-byte float needs a long double of that size.
  if (sizeof(long) != 8 || sizeof(long double) != 16) GTEST_SKIP() << "x86_64 expectations";
  // Odd sizes go to the next larger native type: 3 bytes to int, 5 bytes to long long, a 2-byte
  // float to float. Integers of 16 bytes have no larger type to go to and become long long.
  const NumberCase cases[] = {
      {"big-endian unsigned 16-bit", QV_TYPE(H5Tcopy(H5T_STD_U16BE)),
       QV_TYPE(H5T_NATIVE_USHORT), "ushort"},
      {"big-endian signed 32-bit", QV_TYPE(H5Tcopy(H5T_STD_I32BE)), QV_TYPE(H5T_NATIVE_INT),
       "int"},
      {"big-endian unsigned 32-bit", QV_TYPE(H5Tcopy(H5T_STD_U32BE)), QV_TYPE(H5T_NATIVE_UINT),
       "uint"},
      {"signed byte", QV_TYPE(H5Tcopy(H5T_STD_I8BE)), QV_TYPE(H5T_NATIVE_SCHAR), "schar"},
      {"unsigned byte", QV_TYPE(H5Tcopy(H5T_STD_U8LE)), QV_TYPE(H5T_NATIVE_UCHAR), "uchar"},
      {"3-byte signed", QV_TYPE(resized(H5T_STD_I32BE, 24, 3)), QV_TYPE(H5T_NATIVE_INT), "int"},
      {"3-byte unsigned", QV_TYPE(resized(H5T_STD_U32LE, 24, 3)), QV_TYPE(H5T_NATIVE_UINT),
       "uint"},
      {"big-endian signed 64-bit", QV_TYPE(H5Tcopy(H5T_STD_I64BE)), QV_TYPE(H5T_NATIVE_LLONG),
       "long"},
      {"5-byte unsigned", QV_TYPE(resized(H5T_STD_U64BE, 40, 5)), QV_TYPE(H5T_NATIVE_ULLONG),
       "ulong"},
      {"16-byte signed", QV_TYPE(resized(H5T_STD_I64LE, 0, 16)), QV_TYPE(H5T_NATIVE_LLONG),
       "long"},
      {"16-byte unsigned", QV_TYPE(unsignedCopy(resized(H5T_STD_I64BE, 0, 16))),
       QV_TYPE(H5T_NATIVE_ULLONG), "ulong"},
      {"big-endian float", QV_TYPE(H5Tcopy(H5T_IEEE_F32BE)), QV_TYPE(H5T_NATIVE_FLOAT),
       "float"},
      {"big-endian double", QV_TYPE(H5Tcopy(H5T_IEEE_F64BE)), QV_TYPE(H5T_NATIVE_DOUBLE),
       "double"},
      {"2-byte float", QV_TYPE(halfFloat()), QV_TYPE(H5T_NATIVE_FLOAT), "float"},
      {"16-byte float", QV_TYPE(resized(H5T_IEEE_F64BE, 0, 16)), QV_TYPE(H5T_NATIVE_LDOUBLE),
       "ldouble"},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.what);
    qv::Handle stored = qv::typeHandle(c.make());
    ASSERT_TRUE(stored);
    Reduced reduced = reduce(stored.get());
    ASSERT_TRUE(reduced.type);
    // H5Tequal compares properties and not ids. Where long has 8 bytes, long long equals it, which
    // is why the format expected for those cases is \"long\".
    EXPECT_GT(H5Tequal(reduced.type.get(), c.native()), 0);
    EXPECT_EQ(qvtest::takeText(typeIdToFormat(reduced.type.get())), c.format);
    EXPECT_EQ(reduced.printed.out, "");
    EXPECT_EQ(reduced.printed.err, "");
  }
}

TEST_F(NativeTypes, FixedStringsKeepTheirSizeAndPadding) {
  struct Case {
    const char* what;
    hid_t base;
    size_t size;
    H5T_str_t pad;
  };
  // The size of 1 is the smallest a string can have, and the three paddings are each covered.
  const Case cases[] = {
      {"10-character space-padded C string", H5T_C_S1, 10, H5T_STR_SPACEPAD},
      {"10-character Fortran string", H5T_FORTRAN_S1, 10, H5T_STR_SPACEPAD},
      {"1-character null-terminated", H5T_C_S1, 1, H5T_STR_NULLTERM},
      {"64-character null-padded", H5T_C_S1, 64, H5T_STR_NULLPAD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qv::Handle stored = qv::typeHandle(H5Tcopy(c.base));
    H5Tset_size(stored.get(), c.size);
    H5Tset_strpad(stored.get(), c.pad);
    Reduced reduced = reduce(stored.get());
    ASSERT_TRUE(reduced.type);
    hid_t t = reduced.type.get();
    EXPECT_EQ(H5Tget_class(t), H5T_STRING);
    EXPECT_EQ(H5Tget_size(t), c.size);
    EXPECT_EQ(H5Tget_strpad(t), c.pad);
    EXPECT_EQ(H5Tget_cset(t), H5T_CSET_ASCII);
    // Compared with 0 exactly, because a negative answer would mean that the query failed.
    EXPECT_EQ(H5Tis_variable_str(t), 0);
    EXPECT_EQ(qvtest::takeText(typeIdToFormat(t)), "string");
    EXPECT_EQ(reduced.printed.out + reduced.printed.err, "");
  }
}

// HDF5 does not convert between ASCII and UTF-8 strings, so a UTF-8 string
// is read with a UTF-8 memory type; a variable-length string stays one.
TEST_F(NativeTypes, StringsKeepTheirCharacterSetAndVariableLength) {
  qv::Handle utf8 = qv::typeHandle(H5Tcopy(H5T_C_S1));
  H5Tset_size(utf8.get(), 12);
  H5Tset_cset(utf8.get(), H5T_CSET_UTF8);
  Reduced fixed = reduce(utf8.get());
  ASSERT_TRUE(fixed.type);
  EXPECT_EQ(H5Tget_cset(fixed.type.get()), H5T_CSET_UTF8);
  EXPECT_EQ(H5Tget_size(fixed.type.get()), 12u);
  // H5Tfind requires somewhere to put its conversion data, though just the returned function
  // matters here: null would mean that HDF5 has no path between the two types.
  H5T_cdata_t* conversion = nullptr;
  EXPECT_NE(H5Tfind(utf8.get(), fixed.type.get(), &conversion), nullptr);

  qv::Handle variable = qv::typeHandle(H5Tcopy(H5T_C_S1));
  H5Tset_size(variable.get(), H5T_VARIABLE);
  Reduced reduced = reduce(variable.get());
  ASSERT_TRUE(reduced.type);
  EXPECT_GT(H5Tis_variable_str(reduced.type.get()), 0);
  EXPECT_EQ(qvtest::takeText(typeIdToFormat(reduced.type.get())), "string");
}

TEST_F(NativeTypes, BitfieldsMoveToOffsetZeroInLittleEndianOrder) {
  qv::Handle stored = qv::typeHandle(H5Tcopy(H5T_STD_B16BE));
  // Precision before offset: 12 bits moved up by 4 still fit in 16. Moving the full 16 bits first
  // would need 20 and make HDF5 enlarge the type, so the size of 2 expected below would no longer
  // hold.
  ASSERT_GE(H5Tset_precision(stored.get(), 12), 0);
  ASSERT_GE(H5Tset_offset(stored.get(), 4), 0);
  Reduced reduced = reduce(stored.get());
  ASSERT_TRUE(reduced.type);
  hid_t t = reduced.type.get();
  EXPECT_EQ(H5Tget_class(t), H5T_BITFIELD);
  // The offset drops from 4 to 0 while the 12 significant bits and the 2 bytes stay.
  EXPECT_EQ(H5Tget_offset(t), 0);
  EXPECT_EQ(H5Tget_order(t), H5T_ORDER_LE);
  EXPECT_EQ(H5Tget_precision(t), 12u);
  EXPECT_EQ(H5Tget_size(t), 2u);
}

TEST_F(NativeTypes, EnumerationsAreCopiedUnchangedInTheirStoredOrder) {
  qv::Handle stored = qv::typeHandle(H5Tenum_create(H5T_STD_I16BE));
  // Enumeration values are passed as raw bytes in the base type's own order, so {0, 1} is 1 in
  // big-endian whatever the host.
  const char bigEndianOne[2] = {0, 1};
  const char bigEndianTwo[2] = {0, 2};
  // GREEN, with the value 2, goes in before RED, with 1, so the members are not in order of value.
  ASSERT_GE(H5Tenum_insert(stored.get(), "GREEN", bigEndianTwo), 0);
  ASSERT_GE(H5Tenum_insert(stored.get(), "RED", bigEndianOne), 0);
  Reduced reduced = reduce(stored.get());
  ASSERT_TRUE(reduced.type);
  hid_t t = reduced.type.get();
  // The copy must be a handle of its own, since both it and the stored type are closed separately.
  EXPECT_NE(t, stored.get());
  EXPECT_GT(H5Tequal(t, stored.get()), 0);
  EXPECT_EQ(H5Tget_order(t), H5T_ORDER_BE);
  ASSERT_EQ(H5Tget_nmembers(t), 2);
  char name[16] = "";
  // Looking up the big-endian bytes in the result shows that its values were not converted to
  // native order.
  EXPECT_GE(H5Tenum_nameof(t, bigEndianOne, name, sizeof name), 0);
  EXPECT_STREQ(name, "RED");
  std::string format;
  // The reduction succeeds, but typeIdToFormat has no format for an enumeration, so it gives kNone
  // and, as verbose is on, a message on standard error.
  std::string err = qvtest::captureStderr([&] { format = qvtest::takeText(typeIdToFormat(t)); });
  EXPECT_EQ(format, qvtest::kNone);
  EXPECT_EQ(err, "Not possible to translate from given type to string\n");
}

TEST_F(NativeTypes, OpaqueAndReferenceTypesAreCopiedUnchanged) {
  qv::Handle opaque = qv::typeHandle(H5Tcreate(H5T_OPAQUE, 7));
  ASSERT_GE(H5Tset_tag(opaque.get(), "seven bytes"), 0);
  qv::Handle reference = qv::typeHandle(H5Tcopy(H5T_STD_REF_OBJ));
  // Neither class has a byte order or size to adapt, so equality with the stored type is the whole
  // expectation, together with a separate handle.
  for (hid_t stored : {opaque.get(), reference.get()}) {
    Reduced reduced = reduce(stored);
    ASSERT_TRUE(reduced.type);
    EXPECT_NE(reduced.type.get(), stored);
    EXPECT_GT(H5Tequal(reduced.type.get(), stored), 0);
  }
}

TEST_F(NativeTypes, TimeIsRefusedWithAMessageOnStandardOutput) {
  for (int talk : {0, 1}) {
    // Unlike the library's messages on standard error, this one must appear for both values of the
    // flag.
    verbose = talk;
    Reduced reduced = reduce(H5T_UNIX_D32LE);
    EXPECT_EQ(reduced.type.get(), H5I_INVALID_HID);
    EXPECT_EQ(reduced.printed.out, kTime);
    EXPECT_EQ(reduced.printed.err, "");
  }
}

TEST_F(NativeTypes, OtherClassesAndNoHandleAreNotRecognised) {
  qv::Handle vlen = qv::typeHandle(H5Tvlen_create(H5T_NATIVE_INT));
  hsize_t extent = 3;
  qv::Handle array = qv::typeHandle(H5Tarray_create2(H5T_NATIVE_INT, 1, &extent));
  // An array is accepted as a member of a compound but not by itself. The invalid handle takes the
  // same path as an unknown class, and HDF5's own complaint about it stays off because of the
  // level set in SetUp.
  for (hid_t stored : {vlen.get(), array.get(), static_cast<hid_t>(H5I_INVALID_HID)}) {
    SCOPED_TRACE(stored);
    for (int talk : {0, 1}) {
      verbose = talk;
      Reduced reduced = reduce(stored);
      EXPECT_EQ(reduced.type.get(), H5I_INVALID_HID);
      EXPECT_EQ(reduced.printed.out, kUnknown);
      EXPECT_EQ(reduced.printed.err, "");
    }
  }
}

#undef QV_TYPE

}  // namespace
