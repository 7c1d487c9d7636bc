// Reduction of stored compound types to native ones: member placement,
// array members, nesting and failing members.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "access/access.h"
#include "access/handle.h"
#include "support/capture.h"
#include "support/hdf5_objects.h"
#include "support/library_state.h"
#include "native_reduction.h"

namespace {

// Checks how makeNativeType lays out compounds. Each test builds a stored type with
// packedCompound, passes it to reduce, which also compares the counts of open handles, and reads
// the result back with layoutOf or memberEquals. The expected native layout is not the C
// compiler's: a member starts where the running size stands, and that size is then rounded up to a
// multiple of the member just added. Array members keep their rank and extents, and one member
// that cannot be reduced fails the whole compound.
struct StoredMember {
  const char* name;
  hid_t type;
};

// A compound of the members in order with no gaps between them, as a writer
// may store it.
qv::Handle packedCompound(std::initializer_list<StoredMember> members) {
  // HDF5 wants the total size when the compound is created, so the sizes are summed in a first
  // pass and the members inserted in a second. An int and a double give 12 bytes, with offsets 0
  // and 4.
  size_t size = 0;
  for (const StoredMember& m : members) size += H5Tget_size(m.type);
  qv::Handle compound = qv::typeHandle(H5Tcreate(H5T_COMPOUND, size));
  size_t offset = 0;
  for (const StoredMember& m : members) {
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_GE(H5Tinsert(compound.get(), m.name, offset, m.type), 0) << m.name;
    offset += H5Tget_size(m.type);
  }
  return compound;
}

qv::Handle arrayOf(hid_t element, std::initializer_list<hsize_t> extents) {
  // The number of extents is the rank: {2, 3} gives a rank of 2 and six elements.
  std::vector<hsize_t> dims(extents);
  return qv::typeHandle(
      H5Tarray_create2(element, static_cast<unsigned>(dims.size()), dims.data()));
}

qv::Handle cString(size_t length) {
  // Predefined types cannot be changed, so the length is set on a copy.
  qv::Handle type = qv::typeHandle(H5Tcopy(H5T_C_S1));
  H5Tset_size(type.get(), length);
  return type;
}

// names and offsets run in parallel, in the order of the compound's member indices.
struct Layout {
  size_t size;
  std::vector<std::string> names;
  std::vector<size_t> offsets;
};

Layout layoutOf(hid_t compound) {
  Layout layout{H5Tget_size(compound), {}, {}};
  int count = H5Tget_nmembers(compound);
  for (int i = 0; i < count; ++i) {
    char* name = H5Tget_member_name(compound, static_cast<unsigned>(i));
    // The name is copied into the vector before HDF5's own buffer is released on the next line; a
    // null name becomes an empty string.
    layout.names.emplace_back(name != nullptr ? name : "");
    H5free_memory(name);
    layout.offsets.push_back(H5Tget_member_offset(compound, static_cast<unsigned>(i)));
  }
  return layout;
}

bool memberEquals(hid_t compound, unsigned index, hid_t expected) {
  // Asking for a member's type opens a new handle, which the wrapper closes on return. Leaving it
  // open would upset the handle counts taken by later calls of reduce.
  qv::Handle member = qv::typeHandle(H5Tget_member_type(compound, index));
  // H5Tequal gives a negative number on failure, so testing for more than 0 counts a failure as
  // unequal.
  return H5Tequal(member.get(), expected) > 0;
}

using qvtest::Reduced;
using qvtest::reduce;

template <typename T>
void putBigEndian(unsigned char* at, T value) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof bytes);
  // Reversing the bytes gives big-endian order on a little-endian host: the int 10 is written as
  // 0, 0, 0, 10.
  for (size_t i = 0; i < sizeof bytes; ++i) at[i] = bytes[sizeof bytes - 1 - i];
}

template <typename T>
T nativeAt(const unsigned char* buffer, size_t offset) {
  T value;
  // Copying the bytes works at any alignment, which a cast pointer into a byte buffer would not.
  std::memcpy(&value, buffer + offset, sizeof value);
  return value;
}

class NativeCompound : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseLibrary();
    // Level 1 turns on the library's own messages and keeps HDF5 quiet, so captured text comes
    // from the library, and an empty capture means it had nothing to say.
    setDebugLevel(1);
  }
  qvtest::FreshLibraryState fresh_;
};

TEST_F(NativeCompound, MembersStayAtTheRunningOffsetAndTheRoundingFollowsThem) {
  struct Case {
    const char* what;
    qv::Handle stored;
    Layout expected;
  };
  // In the first case the double starts at 4 and ends at 12, which rounds up to 16, a multiple of
  // 8. With the double first, the int ends at 12, already a multiple of 4. In the third, the float
  // starts unaligned at 3, ends at 7 and rounds to 8.
  Case cases[] = {
      {"int then double",
       packedCompound({{"i", H5T_STD_I32BE}, {"d", H5T_IEEE_F64BE}}),
       {16, {"i", "d"}, {0, 4}}},
      {"double then int",
       packedCompound({{"d", H5T_IEEE_F64LE}, {"i", H5T_STD_I32LE}}),
       {12, {"d", "i"}, {0, 8}}},
      {"short, byte, float",
       packedCompound({{"s", H5T_STD_I16BE}, {"b", H5T_STD_U8BE}, {"f", H5T_IEEE_F32BE}}),
       {8, {"s", "b", "f"}, {0, 2, 3}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.stored);
    Reduced reduced = reduce(c.stored.get());
    ASSERT_TRUE(reduced.type);
    Layout got = layoutOf(reduced.type.get());
    EXPECT_EQ(got.size, c.expected.size);
    EXPECT_EQ(got.names, c.expected.names);
    EXPECT_EQ(got.offsets, c.expected.offsets);
    EXPECT_EQ(reduced.printed.out + reduced.printed.err, "");
  }
}

// The sample image's record: two ints, two doubles, an array of four doubles,
// a 64-character string and a double, stored big-endian in 128 bytes.
class SampleRecord : public NativeCompound {
 protected:
  // Members are initialised in the order of declaration, so doubles_ and text_ must stay above
  // stored_, whose initialiser uses their handles.
  qv::Handle doubles_ = arrayOf(H5T_IEEE_F64BE, {4});
  qv::Handle text_ = cString(64);
  qv::Handle stored_ = packedCompound({{"width", H5T_STD_I32BE},
                                       {"height", H5T_STD_I32BE},
                                       {"scale", H5T_IEEE_F64BE},
                                       {"offset", H5T_IEEE_F64BE},
                                       {"corners", doubles_.get()},
                                       {"title", text_.get()},
                                       {"time", H5T_IEEE_F64BE}});
};

TEST_F(SampleRecord, NativeLayoutIs136BytesWithTheGapBeforeTheLastDouble) {
  ASSERT_EQ(H5Tget_size(stored_.get()), 128u);
  Reduced reduced = reduce(stored_.get());
  ASSERT_TRUE(reduced.type);
  hid_t t = reduced.type.get();
  Layout got = layoutOf(t);
  EXPECT_EQ(got.size, 136u);
  EXPECT_EQ(got.names, (std::vector<std::string>{"width", "height", "scale", "offset", "corners",
                                                 "title", "time"}));
  // The title runs from 56 to 120, and 120 rounds up to 128, the next multiple of its 64 bytes.
  // That moves the last double from its stored offset of 120 to 128, and the total to 136.
  EXPECT_EQ(got.offsets, (std::vector<size_t>{0, 4, 8, 16, 24, 56, 128}));
  EXPECT_TRUE(memberEquals(t, 0, H5T_NATIVE_INT));
  EXPECT_TRUE(memberEquals(t, 2, H5T_NATIVE_DOUBLE));
  EXPECT_TRUE(memberEquals(t, 6, H5T_NATIVE_DOUBLE));

  qv::Handle corners = qv::typeHandle(H5Tget_member_type(t, 4));
  ASSERT_EQ(H5Tget_class(corners.get()), H5T_ARRAY);
  ASSERT_EQ(H5Tget_array_ndims(corners.get()), 1);
  // A single extent is enough room because the rank was asserted to be 1 just above; a higher rank
  // would write past it.
  hsize_t extent = 0;
  H5Tget_array_dims2(corners.get(), &extent);
  EXPECT_EQ(extent, 4u);
  qv::Handle element = qv::typeHandle(H5Tget_super(corners.get()));
  EXPECT_GT(H5Tequal(element.get(), H5T_NATIVE_DOUBLE), 0);

  qv::Handle title = qv::typeHandle(H5Tget_member_type(t, 5));
  EXPECT_EQ(H5Tget_class(title.get()), H5T_STRING);
  EXPECT_EQ(H5Tget_size(title.get()), 64u);
}

TEST_F(SampleRecord, HdfConvertsStoredValuesIntoTheNativeLayout) {
  Reduced reduced = reduce(stored_.get());
  ASSERT_TRUE(reduced.type);
  // H5Tconvert works in place, so the buffer must hold the larger of the two layouts: 136 native
  // bytes against 128 stored ones. The values are first written at their stored offsets.
  unsigned char buffer[136] = {};
  putBigEndian<int>(buffer + 0, 10);
  putBigEndian<int>(buffer + 4, -20);
  putBigEndian<double>(buffer + 8, 0.5);
  putBigEndian<double>(buffer + 16, -1.25);
  // The four corners go to 24, 32, 40 and 48 with the values 0.75 to 3.75, all different, so a
  // swapped element would show.
  for (int i = 0; i < 4; ++i) putBigEndian<double>(buffer + 24 + 8 * i, i + 0.75);
  // The 13 bytes are the twelve characters and their terminating null.
  std::memcpy(buffer + 56, "sample image", 13);
  putBigEndian<double>(buffer + 120, 42.0);
  unsigned char background[136] = {};  // compound conversion works through one
  ASSERT_GE(H5Tconvert(stored_.get(), reduced.type.get(), 1, buffer, background, H5P_DEFAULT), 0);
  EXPECT_EQ(nativeAt<int>(buffer, 0), 10);
  EXPECT_EQ(nativeAt<int>(buffer, 4), -20);
  EXPECT_EQ(nativeAt<double>(buffer, 8), 0.5);
  EXPECT_EQ(nativeAt<double>(buffer, 16), -1.25);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(nativeAt<double>(buffer, 24 + 8 * i), i + 0.75);
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer + 56), "sample image");
  // Written at 120 and read at 128: this value shows that the conversion follows the gap in the
  // native layout.
  EXPECT_EQ(nativeAt<double>(buffer, 128), 42.0);
}

TEST_F(NativeCompound, ArrayMembersKeepRankAndExtentsWithANativeElement) {
  qv::Handle grid = arrayOf(H5T_STD_I16BE, {2, 3});
  qv::Handle cube = arrayOf(H5T_IEEE_F32BE, {2, 2, 2, 2});
  qv::Handle stored = packedCompound({{"grid", grid.get()}, {"cube", cube.get()}});
  Reduced reduced = reduce(stored.get());
  ASSERT_TRUE(reduced.type);
  Layout got = layoutOf(reduced.type.get());
  // Six shorts fill 12 bytes, so the cube starts there, and its sixteen floats end at 76. Rounding
  // to the array's whole 64 bytes would give 128 instead.
  EXPECT_EQ(got.offsets, (std::vector<size_t>{0, 12}));
  EXPECT_EQ(got.size, 12u + 64u);
  struct Expected {
    unsigned index;
    std::vector<hsize_t> extents;
    hid_t element;
  };
  const Expected expected[] = {{0, {2, 3}, H5T_NATIVE_SHORT}, {1, {2, 2, 2, 2}, H5T_NATIVE_FLOAT}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.index);
    qv::Handle member = qv::typeHandle(H5Tget_member_type(reduced.type.get(), e.index));
    ASSERT_EQ(H5Tget_class(member.get()), H5T_ARRAY);
    int rank = H5Tget_array_ndims(member.get());
    ASSERT_EQ(rank, static_cast<int>(e.extents.size()));
    std::vector<hsize_t> extents(static_cast<size_t>(rank));
    H5Tget_array_dims2(member.get(), extents.data());
    EXPECT_EQ(extents, e.extents);
    qv::Handle element = qv::typeHandle(H5Tget_super(member.get()));
    EXPECT_GT(H5Tequal(element.get(), e.element), 0);
  }
}

TEST_F(NativeCompound, ArrayMembersOfRankAboveFourAreRefused) {
  // This array holds just two elements, so what gets it refused is its rank of five and not its
  // size. The int before it is valid and does not save the compound.
  qv::Handle five = arrayOf(H5T_NATIVE_INT, {1, 1, 1, 1, 2});
  qv::Handle stored = packedCompound({{"i", H5T_NATIVE_INT}, {"five", five.get()}});
  for (int talk : {0, 1}) {
    // Set directly, which leaves HDF5's printing off; the refusal is the same for both values and
    // just the message depends on the flag.
    verbose = talk;
    Reduced reduced = reduce(stored.get());
    EXPECT_EQ(reduced.type.get(), H5I_INVALID_HID);
    EXPECT_EQ(reduced.printed.err, talk == 1 ? "No of dims not between 0-4\n" : "");
    EXPECT_EQ(reduced.printed.out, "");
  }
}

TEST_F(NativeCompound, NestedCompoundsRoundToTheirWholeSize) {
  // Stored in 9 bytes. Natively the double starts at 1 and ends at 9, which rounds up to 16.
  qv::Handle inner = packedCompound({{"a", H5T_STD_I8BE}, {"d", H5T_IEEE_F64BE}});
  qv::Handle stored = packedCompound({{"c", H5T_STD_U8LE}, {"inner", inner.get()}});
  Reduced reduced = reduce(stored.get());
  ASSERT_TRUE(reduced.type);
  Layout outer = layoutOf(reduced.type.get());
  EXPECT_EQ(outer.offsets, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(outer.size, 32u);  // 1 + the inner 16 bytes rounded: 16 + 16
  qv::Handle member = qv::typeHandle(H5Tget_member_type(reduced.type.get(), 1));
  ASSERT_EQ(H5Tget_class(member.get()), H5T_COMPOUND);
  Layout nested = layoutOf(member.get());
  EXPECT_EQ(nested.size, 16u);
  EXPECT_EQ(nested.offsets, (std::vector<size_t>{0, 1}));
  EXPECT_TRUE(memberEquals(member.get(), 1, H5T_NATIVE_DOUBLE));
}

TEST_F(NativeCompound, ATimeMemberFailsTheWholeCompoundWithOneMessage) {
  qv::Handle inner = packedCompound({{"t", H5T_UNIX_D32LE}});
  struct Case {
    const char* what;
    qv::Handle stored;
  };
  // The valid members around the time must not rescue the result, and the nested failure must pass
  // up without a second message. reduce also checks that a failed reduction leaves no extra handle
  // open.
  Case cases[] = {
      {"time member", packedCompound({{"i", H5T_NATIVE_INT}, {"t", H5T_UNIX_D32LE},
                                      {"d", H5T_NATIVE_DOUBLE}})},
      {"time inside a nested compound", packedCompound({{"i", H5T_NATIVE_INT}, {"n", inner.get()}})},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reduced reduced = reduce(c.stored.get());
    EXPECT_EQ(reduced.type.get(), H5I_INVALID_HID);
    EXPECT_EQ(reduced.printed.out, "the type of the data is TIME\n");
    EXPECT_EQ(reduced.printed.err, "");
  }
}

TEST_F(NativeCompound, ACompoundWithoutMembersGivesANegativeResult) {
  // HDF5 does not accept a compound of size 0, so it gets 8 bytes although it has no members.
  qv::Handle empty = qv::typeHandle(H5Tcreate(H5T_COMPOUND, 8));
  ASSERT_EQ(H5Tget_nmembers(empty.get()), 0);
  Reduced reduced = reduce(empty.get());
  // Just the sign is checked here, where the other failures are compared with H5I_INVALID_HID.
  EXPECT_LT(reduced.type.get(), 0);
  EXPECT_EQ(reduced.printed.out + reduced.printed.err, "");
}

}  // namespace
