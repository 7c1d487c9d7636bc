// Slabs of a dataset: the chunk reader and HDF5's hyperslab read give what
// h5py's slicing gives, for every layout; a slab that does not fit the
// dataset is refused; no handle stays open.
#include <gtest/gtest.h>
#include <omp.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "access/access.h"
#include "access/handle.h"
#include "qvcore.hpp"
#include "read/chunked_fixtures.h"
#include "read/read.h"
#include "read/stored_chunks.h"
#include "support/capture.h"
#include "support/hdf5_objects.h"
#include "support/scratch.h"

namespace {

std::vector<hsize_t> numbers(const std::string& list) {
  std::vector<hsize_t> values;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) values.push_back(std::stoull(item));
  return values;
}

struct Slab {
  std::string field;
  std::vector<hsize_t> start;
  std::vector<hsize_t> count;
  std::string expected;  // h5py's bytes
};

std::vector<Slab> listedSlabs() {
  std::vector<Slab> slabs;
  std::ifstream in(qvtest::chunkedDir() + "/slabs.txt");
  std::string name, start, count, file;
  while (in >> name >> start >> count >> file) {
    slabs.push_back({name, numbers(start), numbers(count),
                     qvtest::readFile(qvtest::chunkedDir() + "/" + file)});
  }
  return slabs;
}

// The slab as readSlabFromFile reads it, or "failed".
std::string readSlab(const std::string& field, const std::vector<hsize_t>& start,
                     const std::vector<hsize_t>& count, std::size_t bytes) {
  std::string buffer(bytes, '\x5a');  // not zero: every byte must be written
  const std::string file = qvtest::chunkedDir() + "/layouts.h5";
  if (!readSlabFromFile(file.c_str(), field.c_str(), static_cast<int>(count.size()),
                        start.data(), count.data(), buffer.data(), bytes)) {
    return "failed";
  }
  return buffer;
}

// The slab as the chunk reader alone reads it, or "not taken".
std::string decodeSlab(const std::string& field, const std::vector<hsize_t>& start,
                       const std::vector<hsize_t>& count, std::size_t bytes) {
  const std::string file = qvtest::chunkedDir() + "/layouts.h5";
  qv::Handle f = qv::fileHandle(H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
  qv::Handle dataset = qv::datasetHandle(H5Dopen2(f.get(), field.c_str(), H5P_DEFAULT));
  qv::Handle stored = qv::typeHandle(H5Dget_type(dataset.get()));
  qv::Handle native = qv::typeHandle(makeNativeType(stored.get()));
  std::string buffer(bytes, '\x5a');
  // Small batches: many batches to a slab.
  if (!qv::readStoredChunks(dataset.get(), native.get(), buffer.data(), bytes, 1000,
                            start.data(), count.data())) {
    return "not taken";
  }
  return buffer;
}

class Slabs : public ::testing::Test {
 protected:
  void SetUp() override {
    initialiseLibrary();
    setDebugLevel(0);
    ASSERT_FALSE(qvtest::chunkedDir().empty());
  }
  void TearDown() override {
    setDebugLevel(0);
    EXPECT_TRUE(openAtStart_.same());
  }
  qvtest::OpenObjects openAtStart_;
};

TEST_F(Slabs, EverySlabReadsAsH5pySlicesItOnOneAndManyThreads) {
  const std::vector<Slab> slabs = listedSlabs();
  ASSERT_GT(slabs.size(), 100u);
  const int threadsBefore = omp_get_max_threads();
  for (int threads : {1, 7}) {
    omp_set_num_threads(threads);
    for (const Slab& slab : slabs) {
      SCOPED_TRACE(slab.field + " " + std::to_string(threads) + " threads, slab of " +
                   std::to_string(slab.expected.size()) + " bytes");
      for (const char* twin : {"/chunked", "/contiguous"}) {
        SCOPED_TRACE(twin);
        EXPECT_EQ(readSlab("/" + slab.field + twin, slab.start, slab.count,
                           slab.expected.size()),
                  slab.expected);
      }
      // All but these two are the chunk reader's own.
      const bool taken = slab.field != "scaleoffset" && slab.field != "big_endian";
      EXPECT_EQ(decodeSlab("/" + slab.field + "/chunked", slab.start, slab.count,
                           slab.expected.size()),
                taken ? slab.expected : "not taken");
    }
  }
  omp_set_num_threads(threadsBefore);
}

TEST_F(Slabs, ASlabThatDoesNotFitIsRefusedAndSaysWhy) {
  const std::string field = "/edges2d_plain/chunked";  // 50 x 37 doubles
  struct Case {
    const char* name;
    std::vector<hsize_t> start;
    std::vector<hsize_t> count;
    std::size_t bytes;
    std::string message;
  } cases[] = {
      {"past the end", {40, 0}, {11, 37}, 11 * 37 * 8,
       "The slab lies outside the extents of " + field + "\n"},
      {"start outside", {50, 0}, {1, 1}, 8, "The slab lies outside the extents of " + field + "\n"},
      {"zero count", {0, 0}, {0, 5}, 0, "The slab lies outside the extents of " + field + "\n"},
      {"rank too small", {0}, {5}, 40, field + " has rank 2, the slab 1\n"},
      {"rank too large", {0, 0, 0}, {1, 1, 1}, 8, field + " has rank 2, the slab 3\n"},
      {"buffer too small", {0, 0}, {2, 2}, 31, ""},
      {"buffer too large", {0, 0}, {2, 2}, 33, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string result;
    setDebugLevel(1);
    std::string said = qvtest::captureStderr(
        [&] { result = readSlab(field, c.start, c.count, c.bytes); });
    setDebugLevel(0);
    EXPECT_EQ(result, "failed");
    EXPECT_EQ(said, c.message);
  }
  EXPECT_EQ(readSlab("/no_such_field", {0}, {1}, 8), "failed");
}

TEST_F(Slabs, TheCxxFaceReadsSlabsOfItsOwnTypeOnly) {
  const std::string file = qvtest::chunkedDir() + "/layouts.h5";
  std::vector<int> slab = qv::readSlab<int>(file, "/whole_rows_gzip/chunked", {5, 30}, {2, 3});
  // The field counts up from -120, modulo 251, over 40 x 33 values.
  std::vector<int> expected;
  for (int row : {5, 6}) {
    for (int col : {30, 31, 32}) expected.push_back((row * 33 + col) % 251 - 120);
  }
  EXPECT_EQ(slab, expected);
  EXPECT_THROW(qv::readSlab<float>(file, "/whole_rows_gzip/chunked", {0, 0}, {1, 1}), qv::Error);
  EXPECT_THROW(qv::readSlab<int>(file, "/whole_rows_gzip/chunked", {0, 40}, {1, 1}), qv::Error);
  EXPECT_THROW(qv::readSlab<int>(file, "/whole_rows_gzip/chunked", {0}, {1, 1}), qv::Error);
}

}  // namespace
