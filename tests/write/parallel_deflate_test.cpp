// Parallel deflate: one zlib stream that zlib decodes, the same whatever
// the number of threads.
#include <gtest/gtest.h>
#include <omp.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "support/measured_bytes.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr std::size_t kBlock = qv::codec::kDeflateBlockSize;

Bytes measuredBytes(std::size_t size) {
  std::string bytes = qvtest::measuredBytes(size);
  return Bytes(bytes.begin(), bytes.end());
}

Bytes deflated(const Bytes& data, std::size_t padding, int level, int threads) {
  omp_set_num_threads(threads);
  qv::codec::DeflatedBytes out;
  bool done = qv::codec::deflateParallel(data.data(), data.size(), padding, level, &out);
  omp_set_num_threads(omp_get_num_procs());
  EXPECT_TRUE(done);
  if (!done) return {};
  EXPECT_LE(out.size, qv::codec::deflatedBound(data.size() + padding));
  return Bytes(out.bytes.get(), out.bytes.get() + out.size);
}

Bytes inflated(const Bytes& stream, std::size_t size) {
  Bytes out(size + 1);
  uLongf length = out.size();
  EXPECT_EQ(uncompress(out.data(), &length, stream.data(), stream.size()), Z_OK);
  out.resize(length);
  return out;
}

struct Case {
  const char* name;
  std::size_t size;
  std::size_t padding;
};

const Case kCases[] = {
    {"empty", 0, 0},
    {"smaller than a block", 1000, 0},
    {"exactly one block", kBlock, 0},
    {"one byte over a block", kBlock + 1, 0},
    {"three blocks and a piece", 3 * kBlock + 17, 0},
    {"padding only", 0, 2 * kBlock + 3},
    {"padding starting inside a block", kBlock + 100, kBlock},
};

TEST(ParallelDeflate, ZlibDecodesTheDataAndItsPadding) {
  for (const Case& c : kCases) {
    for (int level : {1, 6, 9}) {
      SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
      Bytes data = measuredBytes(c.size);
      Bytes expected = data;
      expected.resize(c.size + c.padding, 0);
      Bytes stream = deflated(data, c.padding, level, 4);
      EXPECT_EQ(inflated(stream, expected.size()), expected);
    }
  }
}

TEST(ParallelDeflate, TheStreamDoesNotDependOnTheThreadCount) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes data = measuredBytes(c.size);
    Bytes one = deflated(data, c.padding, 6, 1);
    EXPECT_EQ(deflated(data, c.padding, 6, 2), one);
    EXPECT_EQ(deflated(data, c.padding, 6, 7), one);
  }
}

// Each block after the first starts with the 32 KiB before it as its
// dictionary, so a pattern that repeats across the block edges costs no
// more than in the one stream zlib makes of the whole.
TEST(ParallelDeflate, RepeatsAcrossBlocksCostAsInZlibsOwnStream) {
  const Bytes pattern = measuredBytes(20000);
  Bytes data;
  while (data.size() < 8 * kBlock) data.insert(data.end(), pattern.begin(), pattern.end());
  for (int level : {1, 6, 9}) {
    SCOPED_TRACE("level " + std::to_string(level));
    Bytes oneShot(compressBound(data.size()));
    uLongf length = oneShot.size();
    ASSERT_EQ(compress2(oneShot.data(), &length, data.data(), data.size(), level), Z_OK);
    EXPECT_LE(deflated(data, 0, level, 4).size(), length + length / 100);
  }
}

// Up to one block the stream is the one zlib makes in one go.
TEST(ParallelDeflate, OneBlockIsZlibsOwnStream) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1000}, kBlock}) {
    for (int level : {1, 2, 5, 6, 7, 9}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, level " + std::to_string(level));
      Bytes data = measuredBytes(size);
      Bytes expected(compressBound(size));
      uLongf length = expected.size();
      ASSERT_EQ(compress2(expected.data(), &length, data.data(), size, level), Z_OK);
      expected.resize(length);
      EXPECT_EQ(deflated(data, 0, level, 4), expected);
    }
  }
}

}  // namespace
