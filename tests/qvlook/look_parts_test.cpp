// qvlook's pieces called directly: the picture's size rule, the no-data
// value in each element type, number texts, and a whole look that leaves no
// HDF5 object open.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "access/access.h"
#include "look_support.h"
#include "picture/picture.h"
#include "qvlook/quick_look.h"
#include "support/capture.h"
#include "support/hdf5_objects.h"

namespace {

using qv::picture::ElementType;

TEST(LookGeometry, ReducesWideAndEnlargesNarrowPlanes) {
  struct Case {
    std::uint64_t rows, cols, maxWidth;
    bool reduced;
    std::uint64_t k, width, height;
  };
  const Case cases[] = {
      {10, 10, 1024, false, 26, 260, 260},       // the sample
      {8192, 16384, 1024, true, 16, 1024, 512},  // the benchmark's field
      {3, 1025, 1024, true, 2, 513, 2},          // one column too many: blocks of 2
      {5, 1024, 1024, false, 1, 1024, 5},        // as wide as allowed
      {7, 256, 1024, false, 1, 256, 7},          // wide enough as it is
      {2, 255, 1024, false, 2, 510, 4},
      {1, 1, 1024, false, 256, 256, 256},
      {10, 10, 100, false, 10, 100, 100},        // enlarged no wider than -w
      {10, 30, 100, false, 3, 90, 30},
      {3, 5, 3, true, 2, 3, 2},                  // edge blocks of one column and one row
      {4, 10, 1, true, 10, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols) + " within " +
                 std::to_string(c.maxWidth));
    qv::picture::Geometry g = qv::picture::pictureGeometry(c.rows, c.cols, c.maxWidth);
    EXPECT_EQ(g.reduced, c.reduced);
    EXPECT_EQ(g.k, c.k);
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.height, c.height);
  }
}

TEST(LookNumbers, ShortestTextOfEachType) {
  struct Case {
    ElementType type;
    long double value;
    const char* text;
  };
  const Case cases[] = {
      {ElementType::Int8, -128, "-128"},
      {ElementType::UInt64, 18446744073709551615.0L, "18446744073709551615"},
      {ElementType::Int64, -9223372036854775807.0L - 1, "-9223372036854775808"},
      {ElementType::Float, 0.1f, "0.1"},
      {ElementType::Float, 33.41f, "33.41"},
      {ElementType::Double, 0.1, "0.1"},
      {ElementType::Double, 1e300, "1e+300"},
      {ElementType::Float, -std::numeric_limits<float>::infinity(), "-inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(qv::picture::numberText(c.type, c.value), c.text);
  }
}

TEST(LookNoData, ValueInTheFieldsType) {
  qv::picture::NoData word;
  ASSERT_TRUE(qv::picture::noDataFromWord("-9999.9", &word));
  float asFloat = 0;
  EXPECT_TRUE(qv::picture::noDataAs(word, &asFloat));
  EXPECT_EQ(asFloat, -9999.9f);  // the word read as a float, rounded once
  std::int16_t asShort = 0;
  EXPECT_FALSE(qv::picture::noDataAs(word, &asShort));  // no whole number
  EXPECT_EQ(qv::picture::noDataText(word, ElementType::Int16), "-9999.9");

  ASSERT_TRUE(qv::picture::noDataFromWord("1e3", &word));
  EXPECT_TRUE(qv::picture::noDataAs(word, &asShort));
  EXPECT_EQ(asShort, 1000);
  std::uint8_t asByte = 0;
  EXPECT_FALSE(qv::picture::noDataAs(word, &asByte));  // out of range

  ASSERT_TRUE(qv::picture::noDataFromWord("18446744073709551615", &word));
  std::uint64_t asWide = 0;
  EXPECT_TRUE(qv::picture::noDataAs(word, &asWide));
  EXPECT_EQ(asWide, std::numeric_limits<std::uint64_t>::max());

  ASSERT_TRUE(qv::picture::noDataFromWord("1e300", &word));
  EXPECT_FALSE(qv::picture::noDataAs(word, &asFloat));  // past float's range, not infinity
  double asDouble = 0;
  EXPECT_TRUE(qv::picture::noDataAs(word, &asDouble));

  qv::picture::NoData attribute;
  attribute.present = true;
  attribute.fromAttribute = true;
  attribute.attributeType = ElementType::Double;
  attribute.attributeName = "_FillValue";
  attribute.value = 1e20;
  EXPECT_TRUE(qv::picture::noDataAs(attribute, &asFloat));
  EXPECT_EQ(asFloat, 1e20f);
  EXPECT_EQ(qv::picture::noDataText(attribute, ElementType::Float), "1e+20 (_FillValue)");
  EXPECT_EQ(qv::picture::noDataText(qv::picture::NoData(), ElementType::Float), "none");
}

TEST(LookAtField, LeavesNoHdf5ObjectOpen) {
  ASSERT_FALSE(looktest::fixtureDir().empty());
  initialiseLibrary();
  setDebugLevel(0);
  qvtest::ScratchDir dir("look-in-process");
  struct Case {
    const char* field;
    int status;
  };
  // A look that fetches attributes, one of which fails, and a refusal.
  const Case cases[] = {{"/odd", 0}, {"/fill", 0}, {"/text", 1}, {"/nope", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    qvlook::LookSettings settings;
    settings.inputFile = looktest::fieldsFile();
    settings.fieldName = c.field;
    settings.outputFile = dir.file("look.png");
    qvtest::OpenObjects before;
    int status = -1;
    qvtest::capture([&] { status = qvlook::lookAtField(settings); });
    EXPECT_EQ(status, c.status);
    EXPECT_TRUE(before.same());
  }
}

}  // namespace
