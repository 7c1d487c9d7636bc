// Parallel deflate: one zlib stream that zlib decodes, of blocks that
// inflate on their own, the same whatever the number of threads and however
// the input came.
#include <gtest/gtest.h>
#include <omp.h>
#include <zlib.h>

#include <algorithm>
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

// Inflates in[0, size) as a raw deflate stream on its own, into at most
// limit bytes; finished says whether it ended with a final block.
Bytes rawInflated(const unsigned char* in, std::size_t size, std::size_t limit, bool* finished) {
  z_stream stream{};
  Bytes out(limit + 1);
  EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
  stream.next_in = const_cast<unsigned char*>(in);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int status = inflate(&stream, Z_SYNC_FLUSH);
  *finished = status == Z_STREAM_END;
  bool whole = (status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR) &&
               stream.avail_in == 0;
  out.resize(whole ? stream.total_out : 0);
  inflateEnd(&stream);
  return out;
}

// No block looks back into the one before: after the header, each block's
// deflated bytes end with the sync flush's empty stored block (the last one
// finished instead) and inflate alone to exactly that block's input.
TEST(ParallelDeflate, EveryBlockInflatesOnItsOwn) {
  const Bytes pattern = measuredBytes(20000);
  Bytes data;
  while (data.size() < 5 * kBlock + 777) data.insert(data.end(), pattern.begin(), pattern.end());
  data.resize(5 * kBlock + 777);
  const Bytes marker = {0x00, 0x00, 0xff, 0xff};
  for (int level : {1, 6, 9}) {
    SCOPED_TRACE("level " + std::to_string(level));
    Bytes stream = deflated(data, 0, level, 4);
    std::size_t start = 2;
    const std::size_t blocks = (data.size() + kBlock - 1) / kBlock;
    for (std::size_t k = 0; k < blocks; ++k) {
      SCOPED_TRACE("block " + std::to_string(k));
      const bool last = k + 1 == blocks;
      Bytes expected(data.begin() + k * kBlock,
                     data.begin() + std::min(data.size(), (k + 1) * kBlock));
      // The block's end: the first flush marker after which the bytes so
      // far inflate alone to the block (the finished stream for the last).
      std::size_t end = last ? stream.size() - 4 : 0;
      for (auto at = stream.begin() + start; !last && end == 0;) {
        at = std::search(at, stream.end(), marker.begin(), marker.end());
        ASSERT_NE(at, stream.end());
        at += 4;
        bool finished = false;
        std::size_t candidate = at - stream.begin();
        if (rawInflated(&stream[start], candidate - start, kBlock, &finished) == expected) {
          end = candidate;
        }
      }
      bool finished = false;
      EXPECT_EQ(rawInflated(&stream[start], end - start, kBlock, &finished), expected);
      EXPECT_EQ(finished, last);
      start = end;
    }
    EXPECT_EQ(start, stream.size() - 4);
  }
}

// The stream built piece by piece, in pieces smaller and larger than a
// block and ending inside one, is the stream of the whole input.
TEST(ParallelDeflate, AStreamBuiltInPiecesIsTheStreamOfTheWhole) {
  const Bytes data = measuredBytes(3 * kBlock + 5000);
  const std::size_t padding = kBlock + 99;
  const Bytes whole = deflated(data, padding, 6, 4);
  for (std::size_t piece : {std::size_t{1000}, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock}) {
    for (int threads : {1, 7}) {
      SCOPED_TRACE(std::to_string(piece) + "-byte pieces, " + std::to_string(threads) +
                   " threads");
      omp_set_num_threads(threads);
      qv::codec::DeflateStream stream(6);
      ASSERT_TRUE(stream.begin(data.size() + padding));
      for (std::size_t at = 0; at < data.size(); at += piece) {
        ASSERT_TRUE(stream.add(&data[at], std::min(piece, data.size() - at)));
      }
      ASSERT_TRUE(stream.addZeros(padding));
      qv::codec::DeflatedBytes out;
      ASSERT_TRUE(stream.finish(&out));
      omp_set_num_threads(omp_get_num_procs());
      EXPECT_EQ(Bytes(out.bytes.get(), out.bytes.get() + out.size), whole);
    }
  }
}

// A stream given less or more than its total gives nothing.
TEST(ParallelDeflate, AStreamOfTheWrongLengthFails) {
  const Bytes data = measuredBytes(1000);
  qv::codec::DeflateStream stream(6);
  qv::codec::DeflatedBytes out;
  ASSERT_TRUE(stream.begin(1001));
  EXPECT_TRUE(stream.add(data.data(), data.size()));
  EXPECT_FALSE(stream.finish(&out));
  EXPECT_EQ(out.bytes, nullptr);
  ASSERT_TRUE(stream.begin(999));
  EXPECT_FALSE(stream.add(data.data(), data.size()));
  EXPECT_FALSE(stream.finish(&out));
  ASSERT_TRUE(stream.begin(1000));
  EXPECT_TRUE(stream.add(data.data(), data.size()));
  EXPECT_TRUE(stream.finish(&out));
  EXPECT_EQ(inflated(Bytes(out.bytes.get(), out.bytes.get() + out.size), 1000), data);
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
