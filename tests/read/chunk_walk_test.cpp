// The walk of a chunk index: for every kind of index, in the earliest and
// the latest file format, with and without a user block, it gives each
// chunk's offset, mask, size and address exactly as HDF5's lookup of that
// chunk does, for the whole dataset and for boxes of it, whether HDF5 walks
// it or the index is read from the file; the chunk reader gives what h5py
// reads, whole and as slabs, on one thread and on seven.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "access/handle.h"
#include "access/hdf5_compat.h"
#include "fixtures/fixture_files.h"
#include "read/chunk_walk.h"
#include "read/kept_walks.h"
#include "read/stored_chunks.h"
#include "support/hdf5_objects.h"
#include "support/scratch.h"

namespace {

const std::string& indexDir() {
  static qvtest::ScratchDir dir("chunk-indexes");
  static const std::string made = qvtest::makeFixturesIn(dir, "read/make_chunk_indexes.py");
  return made;
}

// The datasets and the kind of index the latest format gives each.
std::vector<std::pair<std::string, std::string>> indexKinds() {
  std::vector<std::pair<std::string, std::string>> kinds;
  std::ifstream listing(indexDir() + "/index.txt");
  std::string name;
  std::string kind;
  while (listing >> name >> kind) kinds.emplace_back(name, kind);
  return kinds;
}

const char* const kFiles[] = {"earliest.h5", "earliest-ub.h5", "latest.h5", "latest-ub.h5"};

using Chunks = std::map<std::vector<hsize_t>, qv::StoredChunk>;

struct Shape {
  int rank = 0;
  hsize_t dims[qv::kMostIndexedRank] = {};
  hsize_t chunk[qv::kMostIndexedRank] = {};
};

Shape shapeOf(hid_t dataset) {
  Shape shape;
  qv::Handle space = qv::spaceHandle(H5Dget_space(dataset));
  qv::Handle dcpl = qv::plistHandle(H5Dget_create_plist(dataset));
  shape.rank = H5Sget_simple_extent_ndims(space.get());
  H5Sget_simple_extent_dims(space.get(), shape.dims, nullptr);
  H5Pget_chunk(dcpl.get(), shape.rank, shape.chunk);
  return shape;
}

// What HDF5's lookup gives for every chunk of the box, chunk by chunk.
Chunks lookedUp(hid_t dataset, const Shape& shape, const hsize_t* first, const hsize_t* last) {
  Chunks chunks;
  hsize_t offset[qv::kMostIndexedRank] = {};
  for (int d = 0; d < shape.rank; ++d) offset[d] = first[d] - first[d] % shape.chunk[d];
  for (;;) {
    qv::StoredChunk stored;
    EXPECT_TRUE(qv::storedChunkAt(dataset, offset, &stored));
    if (stored.written) chunks[std::vector<hsize_t>(offset, offset + shape.rank)] = stored;
    int d = shape.rank - 1;
    for (; d >= 0; --d) {
      offset[d] += shape.chunk[d];
      if (offset[d] <= last[d]) break;
      offset[d] = first[d] - first[d] % shape.chunk[d];
    }
    if (d < 0) return chunks;
  }
}

Chunks walked(const qv::WalkedChunks& list, int rank) {
  Chunks chunks;
  for (const qv::WalkedChunk& chunk : list.list) {
    qv::StoredChunk stored;
    stored.written = true;
    stored.bytes = chunk.bytes;
    stored.filterMask = chunk.filterMask;
    stored.address = chunk.address;
    std::vector<hsize_t> key(rank);
    list.offsetOf(chunk.position, key.data());
    EXPECT_EQ(chunks.count(key), 0u) << "a chunk given twice";
    chunks[key] = stored;
  }
  return chunks;
}

std::string describe(const Chunks& chunks) {
  std::ostringstream out;
  for (const auto& entry : chunks) {
    for (hsize_t at : entry.first) out << at << ",";
    out << " mask " << entry.second.filterMask << " bytes " << entry.second.bytes << "\n";
  }
  return out.str();
}

class ChunkWalk : public ::testing::TestWithParam<qv::ChunkWalkWay> {
 protected:
  void SetUp() override { ASSERT_FALSE(indexDir().empty()); }
  void TearDown() override { EXPECT_TRUE(openAtStart_.same()); }

  // Compares the walk of the box with the lookups; false when the walk was
  // refused.
  bool compare(const std::string& file, const std::string& name, const hsize_t* first,
               const hsize_t* last) {
    qv::Handle f = qv::fileHandle(
        H5Fopen((indexDir() + "/" + file).c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    return compareIn(f.get(), file, name, first, last, GetParam());
  }

  bool compareIn(hid_t f, const std::string& file, const std::string& name, const hsize_t* first,
                 const hsize_t* last, qv::ChunkWalkWay way) {
    qv::Handle dataset = qv::datasetHandle(H5Dopen2(f, name.c_str(), H5P_DEFAULT));
    EXPECT_TRUE(dataset);
    const Shape shape = shapeOf(dataset.get());
    hsize_t from[qv::kMostIndexedRank] = {};
    hsize_t to[qv::kMostIndexedRank] = {};
    for (int d = 0; d < shape.rank; ++d) {
      from[d] = first != nullptr ? first[d] : 0;
      to[d] = last != nullptr ? last[d] : shape.dims[d] - 1;
    }
    qv::WalkedChunks list;
    if (!qv::walkStoredChunks(dataset.get(), first, last, &list, way)) return false;
    const Chunks found = walked(list, shape.rank);
    const Chunks expected = lookedUp(dataset.get(), shape, from, to);
    EXPECT_EQ(describe(found), describe(expected)) << file << " " << name;
    checkAddresses(f, dataset.get(), found, expected);
    return true;
  }

  // Every address counts from the superblock's base: it is the lookup's
  // (which some releases count from the file's start) or that less the
  // user block, and the bytes there are those HDF5 reads for the chunk.
  void checkAddresses(hid_t f, hid_t dataset, const Chunks& found, const Chunks& expected) {
    qv::Handle fcpl = qv::plistHandle(H5Fget_create_plist(f));
    hsize_t userBlock = 0;
    H5Pget_userblock(fcpl.get(), &userBlock);
    qv::FileReadPlace place;
    ASSERT_TRUE(qv::fileReadPlaceOf(dataset, &place));
    for (const auto& [offset, chunk] : found) {
      const auto looked = expected.find(offset);
      if (looked == expected.end()) continue;
      EXPECT_TRUE(chunk.address == looked->second.address ||
                  chunk.address + userBlock == looked->second.address);
      std::string stored(chunk.bytes, '\0');
      std::string there(chunk.bytes, '\0');
      unsigned mask = 0;
      EXPECT_GE(qv::readStoredChunk(dataset, offset.data(), &stored[0], chunk.bytes, &mask), 0);
      EXPECT_TRUE(qv::readFileBytes(place.descriptor, place.base + chunk.address, &there[0],
                                    there.size()));
      EXPECT_TRUE(stored == there) << "the bytes at the chunk's address";
    }
  }

  qvtest::OpenObjects openAtStart_;
};

TEST_P(ChunkWalk, EveryChunkAsHdf5LooksItUpForEveryIndexKindAndUserBlock) {
  for (const char* file : kFiles) {
    for (const auto& [name, kind] : indexKinds()) {
      EXPECT_TRUE(compare(file, name, nullptr, nullptr)) << file << " " << name << " " << kind;
    }
  }
}

TEST_P(ChunkWalk, ABoxGivesTheChunksWhoseFirstElementsLieInIt) {
  // A box cut across chunks on both sides, one along the first dimension
  // only, and one chunk's worth at the far corner.
  const hsize_t boxes[][2][2] = {{{5, 3}, {37, 17}}, {{75, 0}, {77, 99}}, {{149, 99}, {149, 99}}};
  for (const char* file : kFiles) {
    for (const auto& box : boxes) {
      const bool done = compare(file, "many", box[0], box[1]);
      EXPECT_TRUE(done || GetParam() == qv::ChunkWalkWay::Best) << file;
    }
    const hsize_t first[] = {96, 36};
    const hsize_t last[] = {103, 83};
    compare(file, "sparse", first, last);
  }
}

// A dataset's later walks in the same open file take the whole walk kept
// from its second (or, where HDF5 walks the whole index anyway, its first),
// and give the same chunks; the kept walk goes when the file closes.
TEST_P(ChunkWalk, LaterWalksTakeTheKeptWalkUntilTheFileCloses) {
  if (GetParam() != qv::ChunkWalkWay::Best) return;
  const hsize_t boxes[][2][2] = {{{5, 3}, {37, 17}}, {{75, 0}, {77, 99}}, {{149, 99}, {149, 99}},
                                 {{0, 0}, {149, 99}}};
  for (const char* file : kFiles) {
    {
      qv::Handle f = qv::fileHandle(
          H5Fopen((indexDir() + "/" + file).c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
      for (int round = 0; round < 2; ++round) {
        for (const auto& box : boxes) {
          EXPECT_TRUE(compareIn(f.get(), file, "many", box[0], box[1], GetParam())) << file;
        }
        EXPECT_EQ(qv::keptChunkCount(), 150u / 3 * 100 / 4) << file;
      }
      const hsize_t first[] = {96, 36};
      const hsize_t last[] = {103, 83};
      for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(compareIn(f.get(), file, "sparse", first, last, GetParam())) << file;
      }
    }
    EXPECT_EQ(qv::keptChunkCount(), 0u) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, ChunkWalk,
                         ::testing::Values(qv::ChunkWalkWay::Best, qv::ChunkWalkWay::FileIndex));

// The chunk reader over the walk gives what h5py reads, whole and as
// slabs, on one thread and on seven.
class WalkedRead : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(indexDir().empty()); }
  void TearDown() override {
    omp_set_num_threads(threadsBefore_);
    EXPECT_TRUE(openAtStart_.same());
  }
  int threadsBefore_ = omp_get_max_threads();
  qvtest::OpenObjects openAtStart_;
};

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(WalkedRead, WholeAndSlabsEqualH5pyOnOneAndSevenThreads) {
  for (int threads : {1, 7}) {
    omp_set_num_threads(threads);
    for (const char* file : kFiles) {
      qv::Handle f = qv::fileHandle(
          H5Fopen((indexDir() + "/" + file).c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
      for (const char* name : {"many", "sparse", "edges", "skipped", "empty"}) {
        const std::string expected = fileBytes(indexDir() + "/" + name + ".bin");
        qv::Handle dataset = qv::datasetHandle(H5Dopen2(f.get(), name, H5P_DEFAULT));
        const Shape shape = shapeOf(dataset.get());
        std::string whole(expected.size(), '\0');
        const qv::ChunkRead read = qv::readStoredChunks(dataset.get(), H5T_NATIVE_FLOAT,
                                                        &whole[0], whole.size());
        EXPECT_EQ(read, qv::ChunkRead::Read) << file << " " << name;
        EXPECT_TRUE(whole == expected) << file << " " << name << " on " << threads;
        // Rows from a third of the way down, all columns from the second.
        const hsize_t start[] = {shape.dims[0] / 3, 1};
        const hsize_t count[] = {shape.dims[0] / 3, shape.dims[1] - 1};
        std::string slab(count[0] * count[1] * 4, '\0');
        EXPECT_EQ(qv::readStoredChunks(dataset.get(), H5T_NATIVE_FLOAT, &slab[0], slab.size(),
                                       qv::kChunkBatchBytes, start, count),
                  qv::ChunkRead::Read);
        std::string wanted;
        for (hsize_t r = 0; r < count[0]; ++r) {
          wanted += expected.substr(((start[0] + r) * shape.dims[1] + start[1]) * 4, count[1] * 4);
        }
        EXPECT_TRUE(slab == wanted) << file << " " << name << " on " << threads;
      }
    }
  }
}

}  // namespace
