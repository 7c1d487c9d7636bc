// The names of the dimension scales attached to a dataset's dimensions.
#include <gtest/gtest.h>

#include <string>

#include "access/access.h"
#include "fixtures/fixture_files.h"
#include "read/read.h"
#include "support/capture.h"
#include "support/hdf5_objects.h"
#include "support/scratch.h"

namespace {

// Asks dimensionScaleNames() for the scale names of several datasets in one generated HDF5 file.
// The suite makes that file once in a scratch directory shared through dir_, and made_ records
// whether this worked, so the test must assert made_ before it opens anything.
class DimensionScales : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    initialiseLibrary();
    dir_ = new qvtest::ScratchDir("dimension-scales");
    made_ = !qvtest::makeFixturesIn(*dir_, "read/make_scales.py").empty();
  }
  static void TearDownTestSuite() { delete dir_; }
  static qvtest::ScratchDir* dir_;
  static bool made_;
};

qvtest::ScratchDir* DimensionScales::dir_ = nullptr;
bool DimensionScales::made_ = false;

TEST_F(DimensionScales, EachDimensionGivesItsScalesNamesInOrder) {
  ASSERT_TRUE(made_);
  hid_t file = openDataFile(dir_->file("scales.h5").c_str(), "r");
  ASSERT_GE(file, 0);
  // Counted after the file is opened and compared before it is closed, so a handle left open by a
  // lookup shows as a difference.
  const ssize_t before = qvtest::openFileObjects();
  struct Case {
    const char* dataset;
    // The size includes the terminating null: "/grid/y\n" is 8, "/x\t/x2\n" 7 and the empty third
    // dimension's "\n" 1, so 16 characters need 17.
    long needed;
    const char* text;
  } cases[] = {
      {"/t", 17, "/grid/y\n/x\t/x2\n\n"},
      {"/plain", 0, ""},
      {"/x", 0, ""},
      {"/missing", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataset);
    char names[64] = "untouched";
    std::string err;
    long needed = 0;
    std::string out = qvtest::captureStdout([&] {
      err = qvtest::captureStderr(
          [&] { needed = dimensionScaleNames(file, c.dataset, names, sizeof names); });
    });
    EXPECT_EQ(needed, c.needed);
    EXPECT_EQ(std::string(names), needed > 0 ? c.text : "untouched");
    EXPECT_EQ(out + err, "");
  }
  // Too small a buffer: the size it needs, and nothing written.
  char small[4] = "abc";
  EXPECT_EQ(dimensionScaleNames(file, "/t", small, sizeof small), 17);
  EXPECT_EQ(std::string(small), "abc");
  EXPECT_EQ(qvtest::openFileObjects(), before);
  closeDataFile(file);
}

}  // namespace
