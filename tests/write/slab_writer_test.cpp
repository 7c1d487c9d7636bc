// The slab writer: slabs land where they belong, as h5dump reads them; a
// slab that does not fit is refused with the writer's message; a stream
// with a tiny budget writes what one whole write writes; a source that fails
// ends the stream.
#include <string>
#include <vector>

#include "access/access.h"
#include "support/capture.h"
#include "read/read.h"
#include "write/write.h"
#include "write_support.h"

namespace qvtest {
namespace {

// Writes parts of a 6 x 5 int dataset, either as single slabs or as a stream filled by a callback,
// and reads the file back to see where the values went. A test calls make, writes through the
// shared dataset_ handle, and calls close before reading, since the readers open the file by name.
// The stream calls fillCounting for each piece, and a Counting object carries the running value
// and the number of calls between them.
class SlabWriter : public WriteTest {
 protected:
  // A new file with an int dataset of 6 x 5, created without values.
  void make(const std::string& name) {
    file_ = createDataFile(dir.file(name).c_str());
    const hsize_t extents[2] = {6, 5};
    // No values are passed, so cells that no slab covers read back as the fill value 0.
    dataset_ = writeDataset(file_, H5T_NATIVE_INT, "/grid", 2, extents, nullptr, 0);
  }
  void close() {
    EXPECT_GE(closeDataset(dataset_), 0);
    EXPECT_GE(closeDataFile(file_), 0);
  }
  hid_t file_ = -1;
  hid_t dataset_ = -1;
};

struct Counting {
  int next = 0;
  // Calls are counted from 0, so the default of -1 matches none of them and the fill never fails.
  int failAt = -1;  // the piece whose fill fails
  int pieces = 0;
};
int fillCounting(void* data, size_t bytes, void* context) {
  auto* counting = static_cast<Counting*>(context);
  // The count goes up even for the call that fails. With failAt at 2, calls 0 and 1 succeed, the
  // third returns 0, and pieces ends at 3.
  if (counting->pieces++ == counting->failAt) return 0;
  int* values = static_cast<int*>(data);
  // The value carries on from piece to piece, so a stream filled in row order gives each cell its
  // own index: row 1, column 0 gets 5.
  for (std::size_t i = 0; i < bytes / sizeof(int); ++i) values[i] = counting->next++;
  return 1;
}

TEST_F(SlabWriter, SlabsLandWhereTheyBelong) {
  make("slabs.h5");
  const std::vector<int> top(10, 7);
  const std::vector<int> corner = {1, 2, 3, 4};
  const hsize_t topStart[2] = {0, 0}, topCount[2] = {2, 5};
  const hsize_t cornerStart[2] = {4, 3}, cornerCount[2] = {2, 2};
  EXPECT_EQ(writeDatasetSlab(dataset_, H5T_NATIVE_INT, 2, topStart, topCount, top.data()), 0);
  EXPECT_EQ(writeDatasetSlab(dataset_, H5T_NATIVE_INT, 2, cornerStart, cornerCount,
                             corner.data()),
            0);
  // A 2 x 2 slab from here would reach row 6 and column 5, one past the last of each. The second
  // call is refused for its rank of 1 on a dataset of rank 2. The dump still shows 4 in the last
  // cell, so neither changed it.
  const hsize_t outside[2] = {5, 4};
  std::string said = captureStderr([&] {
    EXPECT_EQ(writeDatasetSlab(dataset_, H5T_NATIVE_INT, 2, outside, cornerCount, corner.data()),
              -1);
    EXPECT_EQ(writeDatasetSlab(dataset_, H5T_NATIVE_INT, 1, outside, cornerCount, corner.data()),
              -1);
  });
  EXPECT_EQ(said, "Failed to write dataset\nFailed to write dataset\n");
  close();
  EXPECT_EQ(dumpFile(dir.path(), "slabs.h5", {"-d", "/grid", "-y", "-w", "0"}),
            "HDF5 \"slabs.h5\" {\n"
            "DATASET \"/grid\" {\n"
            "   DATATYPE  H5T_STD_I32LE\n"
            "   DATASPACE  SIMPLE { ( 6, 5 ) / ( 6, 5 ) }\n"
            "   DATA {\n"
            "      7, 7, 7, 7, 7,\n"
            "      7, 7, 7, 7, 7,\n"
            "      0, 0, 0, 0, 0,\n"
            "      0, 0, 0, 0, 0,\n"
            "      0, 0, 0, 1, 2,\n"
            "      0, 0, 0, 3, 4\n"
            "   }\n"
            "}\n"
            "}\n");
}

TEST_F(SlabWriter, AStreamWritesWhatOneWriteWrites) {
  // The whole dataset takes 120 bytes and a row 20, so 16 is less than one row and 100 less than
  // the whole.
  for (std::size_t budget : {std::size_t{16}, std::size_t{100}, std::size_t{0}}) {
    SCOPED_TRACE(budget);
    make("stream.h5");
    Counting counting;
    EXPECT_EQ(streamSlabsToDataset(dataset_, H5T_NATIVE_INT, budget, fillCounting, &counting), 0);
    EXPECT_EQ(counting.next, 30);
    close();
    // Starting from -1, which the stream never writes, exposes any cell the read leaves untouched.
    std::vector<int> back(30, -1);
    const hsize_t start[2] = {0, 0}, count[2] = {6, 5};
    ASSERT_EQ(readSlabFromFile(dir.file("stream.h5").c_str(), "/grid", 2, start, count,
                               back.data(), back.size() * sizeof(int)),
              1);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(back[static_cast<std::size_t>(i)], i);
  }
  make("failing.h5");
  Counting failing;
  failing.failAt = 2;
  EXPECT_EQ(streamSlabsToDataset(dataset_, H5T_NATIVE_INT, 16, fillCounting, &failing), -1);
  // Exactly three calls: the stream must not ask for another piece after a failed one.
  EXPECT_EQ(failing.pieces, 3);
  close();
}

}  // namespace
}  // namespace qvtest
