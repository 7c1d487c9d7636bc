// The pair module on its own, for what no small HDF5 file can show: extents
// and counts beyond 32 bits, the limits of the decimal reader, and the
// element size taken from a node's native type.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "fieldpair/fieldpair.h"
#include "support/capture.h"
#include "support/hdf5_objects.h"
#include "support/scratch.h"

namespace {

// Builds nodes in memory, with no HDF5 file behind them, and calls the pair functions on them
// directly. The writing tests set extents, format or type on a node and check the info text, the
// element count or the element size that results. The reading test passes strings to readDecimal
// and checks both its verdict and its value.
fieldpair::OwnedNode nodeWithExtents(const char* name, std::initializer_list<hsize_t> extents) {
  fieldpair::OwnedNode node(createDatasetNode(name));
  // ndims serves as the index of the next free extent, so it must start at 0, and the extents must
  // fit in dims.
  for (hsize_t extent : extents) node->dims[node->ndims++] = extent;
  return node;
}

std::string infoOf(const QV_Node& node, std::size_t elementSize) {
  qvtest::ScratchDir dir("fieldpair");
  std::string path = dir.file("x.info");
  fieldpair::File file(std::fopen(path.c_str(), "w"));
  EXPECT_TRUE(fieldpair::writeInfo(file.get(), node, elementSize));
  // Closing flushes the text; reading the file before this could find it incomplete.
  file.reset();
  return qvtest::readFile(path);
}

TEST(FieldPairWriting, ExtentsAreWrittenInFull) {
  fieldpair::OwnedNode node = nodeWithExtents("/big", {3000000000ULL, 5000000000ULL});
  // 3000000000 is too large for a signed 32-bit integer and 5000000000 for an unsigned one. Their
  // product, 1.5e19, passes the signed 64-bit limit but still fits in 64 unsigned bits.
  std::strcpy(node->format, "double");
  EXPECT_EQ(infoOf(*node, 8),
            "DATATYPE: DATASET\nFIELDNAME: /big\nDATASIZE: 8\nDATAFORMAT: double\n"
            "DIMS: [3000000000,5000000000]\n");
  std::uint64_t count = 0;
  EXPECT_TRUE(fieldpair::nodeElementCount(*node, &count));
  EXPECT_EQ(count, 15000000000000000000ULL);
}

TEST(FieldPairWriting, ElementCountThatDoesNotFitIsRefused) {
  // The product is 2^64, one more than the largest count, and would wrap to 0 if it were
  // multiplied unchecked.
  fieldpair::OwnedNode node = nodeWithExtents("/huge", {1ULL << 32, 1ULL << 32});
  // A value that no result would give, to show that a refusal leaves the count untouched.
  std::uint64_t count = 7;
  std::string err = qvtest::captureStderr([&] { EXPECT_FALSE(fieldpair::nodeElementCount(*node, &count)); });
  EXPECT_EQ(err, "The field /huge has too many elements\n");
  EXPECT_EQ(count, 7u);
}

TEST(FieldPairWriting, ScalarAttributeHasOneElementAndDimsZero) {
  // With no extents the product is that of no factors, 1, although the info text writes DIMS as
  // [0].
  fieldpair::OwnedNode node(createAttributeNode("/d/a"));
  std::strcpy(node->format, "string");
  std::uint64_t count = 0;
  EXPECT_TRUE(fieldpair::nodeElementCount(*node, &count));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(infoOf(*node, 11),
            "DATATYPE: ATTRIBUTE\nFIELDNAME: /d/a\nDATASIZE: 11\nDATAFORMAT: string\nDIMS: [0]\n");
}

TEST(FieldPairWriting, ElementSizeIsThatOfTheNativeType) {
  qvtest::OpenObjects before;
  fieldpair::OwnedNode node(createDatasetNode("/c"));
  node->elementSize = 9;  // as stored: packed
  EXPECT_EQ(fieldpair::bufferElementSize(*node), 9u);
  // Once a type is set its size wins over the stored 9. A compound without members is enough,
  // since only its size matters here.
  node->typeId = H5Tcreate(H5T_COMPOUND, 16);
  EXPECT_EQ(fieldpair::bufferElementSize(*node), 16u);
  node.reset();
  EXPECT_TRUE(before.same());
}

TEST(FieldPairReading, DecimalNumbersUpTo64Bits) {
  struct Case {
    const char* text;
    fieldpair::Decimal result;
    long long value;
  };
  // The two ends differ: a number above the range is refused as TooLarge, while one below it is
  // read as LLONG_MIN. Leading blanks and a plus sign are skipped, reading stops at the first
  // character that is no digit, and text without digits reads as 0.
  const Case cases[] = {
      {"9223372036854775807", fieldpair::Decimal::Read, LLONG_MAX},
      {"9223372036854775808", fieldpair::Decimal::TooLarge, 0},
      {"-9223372036854775808", fieldpair::Decimal::Read, LLONG_MIN},
      {"-9223372036854775809", fieldpair::Decimal::Read, LLONG_MIN},
      {"-99999999999999999999", fieldpair::Decimal::Read, LLONG_MIN},
      {" \t+12abc", fieldpair::Decimal::Read, 12},
      {"-7 ", fieldpair::Decimal::Read, -7},
      {"", fieldpair::Decimal::Read, 0},
      {"-", fieldpair::Decimal::Read, 0},
      {"x12", fieldpair::Decimal::Read, 0},
      {"2147483648", fieldpair::Decimal::Read, 2147483648LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    long long value = 0;
    EXPECT_EQ(fieldpair::readDecimal(c.text, &value), c.result);
    // After TooLarge the test asks nothing of the value.
    if (c.result == fieldpair::Decimal::Read) {
      EXPECT_EQ(value, c.value);
    }
  }
}

}  // namespace
