// The chunk layout rule of compressed datasets, with small limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "write/chunks.h"

namespace {

// One call of chunkExtents and its expected outcome; chunk is compared only when fits is true.
struct Case {
  const char* name;
  std::vector<hsize_t> extents;
  std::size_t elementSize;
  std::uint64_t limit;
  bool fits;
  std::vector<hsize_t> chunk;
};

// Two such extents of 8-byte elements make 2^83 bytes, more than 64 bits can hold.
const std::uint64_t kTiB = std::uint64_t{1} << 40;

TEST(ChunkExtents, OneChunkWhenItFitsElseTheFewestEqualChunks) {
  // In "huge slow dimension" a row takes 4 * 2 = 8 bytes, so 12 rows fit into 100; 1000 rows need
  // 84 chunks, and 1000 / 84 rounded up is 12. Chunks are evened out, not filled: 4608 rows become
  // two chunks of 2304. A zero extent counts as 1.
  const Case cases[] = {
      {"rank 0", {}, 8, 64, true, {}},
      {"fits exactly", {10}, 4, 40, true, {10}},
      {"one byte over", {10}, 4, 39, true, {5}},
      {"rank 2 fits", {3, 4}, 2, 24, true, {3, 4}},
      {"huge slow dimension", {1000, 4}, 2, 100, true, {12, 4}},
      {"huge fast dimension", {3, 1000}, 1, 100, true, {1, 100}},
      {"rank 3 just over", {2, 3, 4}, 8, 191, true, {1, 3, 4}},
      {"rank 4, third dimension split", {5, 2, 3, 7}, 1, 20, true, {1, 1, 2, 7}},
      {"zero extent", {3, 0}, 4, 100, true, {3, 1}},
      {"zero extents only", {0, 0}, 4, 100, true, {1, 1}},
      {"zero extent, the rest too large", {0, 50}, 4, 100, true, {1, 25}},
      {"element above the limit", {4}, 16, 8, false, {}},
      {"512 MiB of floats", {8192, 16384}, 4, qv::kChunkByteLimit, true, {8192, 16384}},
      {"4.5 GiB of bytes", {4608, 1048576}, 1, qv::kChunkByteLimit, true, {2304, 1048576}},
      {"products past 64 bits", {kTiB, kTiB}, 8, qv::kChunkByteLimit, true, {1, 536347136}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ndims = static_cast<int>(c.extents.size());
    // No case expects 99, so an entry left unwritten shows up in the comparison.
    std::vector<hsize_t> chunk(c.extents.size(), 99);
    ASSERT_EQ(qv::chunkExtents(ndims, c.extents.data(), c.elementSize, c.limit, chunk.data()),
              c.fits);
    if (c.fits) {
      EXPECT_EQ(chunk, c.chunk);
    }
  }
}

// The deflated form of a chunk at the limit still fits the 32 bits HDF5
// keeps for a stored chunk's size.
TEST(ChunkExtents, LimitLeavesRoomForTheDeflatedForm) {
  // The second check keeps the limit from being needlessly low: 2 MiB more would already pass 32
  // bits.
  EXPECT_LE(qv::codec::deflatedBound(qv::kChunkByteLimit), std::uint64_t{0xffffffff});
  EXPECT_GT(qv::codec::deflatedBound(qv::kChunkByteLimit + (std::uint64_t{1} << 21)),
            std::uint64_t{0xffffffff});
}

}  // namespace
