// The decoders of the compression filters on chunks that independent
// writers made (h5py with hdf5plugin and Debian's plugins, the bitshuffle
// package, python3-zstandard): each gives the writer's bytes exactly, and a
// spoiled chunk (cut, a size that lies, room for more or less) fails; a
// flipped byte fails where the format carries a sum, and otherwise never
// makes a decoder read or write out of bounds. (HDF5's szip filter takes a
// stream cut short where it pads scanlines, and gives whatever its buffer
// held: the decoder here does not.)
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/filter_pipeline.h"
#include "fixtures/fixture_files.h"
#include "support/scratch.h"

namespace {

using qv::codec::Filter;
using qv::codec::FilterStep;

const std::string& chunkDir() {
  static qvtest::ScratchDir dir("filter-chunks");
  static const std::string made = qvtest::makeFixturesIn(dir, "codec/make_filter_chunks.py");
  return made;
}

// The step a case's .filter line names.
FilterStep stepOf(const std::string& line) {
  std::istringstream words(line);
  std::string name;
  words >> name;
  FilterStep step;
  if (name == "lz4") step.filter = Filter::Lz4;
  if (name == "zstd") step.filter = Filter::Zstd;
  if (name == "blosc") step.filter = Filter::Blosc;
  if (name == "bzip2") step.filter = Filter::Bzip2;
  if (name == "lzf") step.filter = Filter::Lzf;
  if (name == "bitshuffle") {
    step.filter = Filter::Bitshuffle;
    words >> step.bitshuffle.elementSize >> step.bitshuffle.blockElements >>
        step.bitshuffle.compression;
  }
  if (name == "szip") {
    step.filter = Filter::Szip;
    words >> step.szip.optionsMask >> step.szip.pixelsPerBlock >> step.szip.bitsPerPixel >>
        step.szip.pixelsPerScanline;
  }
  return step;
}

// The decoder of one step alone, into out of exactly outBytes.
bool decode(const FilterStep& step, const std::string& in, std::vector<unsigned char>* out) {
  namespace c = qv::codec;
  const std::size_t n = out->size();
  switch (step.filter) {
    case Filter::Lz4: return c::lz4FilterExact(in.data(), in.size(), out->data(), n);
    case Filter::Zstd: return c::zstdExact(in.data(), in.size(), out->data(), n);
    case Filter::Blosc: return c::bloscExact(in.data(), in.size(), out->data(), n);
    case Filter::Bzip2: return c::bzip2Exact(in.data(), in.size(), out->data(), n);
    case Filter::Lzf: return c::lzfExact(in.data(), in.size(), out->data(), n);
    case Filter::Bitshuffle:
      return c::bitshuffleExact(in.data(), in.size(), out->data(), n, step.bitshuffle);
    case Filter::Szip: return c::szipExact(in.data(), in.size(), out->data(), n, step.szip);
    default: return false;
  }
}

struct ChunkCase {
  std::string name;
  FilterStep step;
  std::string stored;
  std::string raw;
  bool framed;  // its first bytes give the decoded size (big-endian 64 bits, or szip's 32)
  bool summed;  // the format checks its bytes (bzip2's CRC)
};

std::vector<ChunkCase> chunkCases() {
  std::vector<ChunkCase> cases;
  for (const std::string& file : qvtest::namesIn(chunkDir())) {
    const std::string suffix = ".filter";
    if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    ChunkCase c;
    c.name = file.substr(0, file.size() - suffix.size());
    c.step = stepOf(qvtest::readFile(chunkDir() + "/" + file));
    c.stored = qvtest::readFile(chunkDir() + "/" + c.name + ".stored");
    c.raw = qvtest::readFile(chunkDir() + "/" + c.name + ".raw");
    const bool bitshuffleFramed =
        c.step.filter == Filter::Bitshuffle && c.step.bitshuffle.compression != 0;
    c.framed = c.step.filter == Filter::Lz4 || bitshuffleFramed || c.step.filter == Filter::Szip;
    c.summed = c.step.filter == Filter::Bzip2;
    cases.push_back(c);
  }
  return cases;
}

std::string bytesOf(const std::vector<unsigned char>& out) { return std::string(out.begin(), out.end()); }

TEST(FilterDecoders, EveryWritersChunkDecodesToItsBytesExactly) {
  ASSERT_FALSE(chunkDir().empty());
  const std::vector<ChunkCase> cases = chunkCases();
  ASSERT_EQ(cases.size(), 120u);
  for (const ChunkCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.raw.empty());
    std::vector<unsigned char> out(c.raw.size());
    ASSERT_TRUE(decode(c.step, c.stored, &out));
    EXPECT_EQ(bytesOf(out), c.raw);
    // Through the pipeline, as the chunk reader undoes it, straight into
    // the target.
    std::vector<unsigned char> target(c.raw.size());
    qv::codec::PipelineScratch scratch;
    bool damaged = false;
    const unsigned char* decoded = qv::codec::decodePipeline(
        {c.step}, 0, reinterpret_cast<const unsigned char*>(c.stored.data()), c.stored.size(),
        target.data(), target.size(), &scratch, &damaged);
    EXPECT_EQ(decoded, target.data());
    EXPECT_EQ(bytesOf(target), c.raw);
  }
}

TEST(FilterDecoders, ASpoiledChunkFailsCleanly) {
  ASSERT_FALSE(chunkDir().empty());
  for (const ChunkCase& c : chunkCases()) {
    SCOPED_TRACE(c.name);
    std::string lyingSize = c.stored;
    if (c.step.filter == Filter::Szip) {
      lyingSize[0] = static_cast<char>(lyingSize[0] + 1);  // little-endian
    } else {
      lyingSize[7] = static_cast<char>(lyingSize[7] + 1);  // big-endian
    }
    struct Spoiled {
      const char* name;
      std::string in;
      std::size_t outBytes;
      bool applies;
    } spoiled[] = {
        {"room for one byte less", c.stored, c.raw.size() - 1, true},
        {"room for one byte more", c.stored, c.raw.size() + 1, true},
        {"cut by one byte", c.stored.substr(0, c.stored.size() - 1), c.raw.size(), true},
        {"cut in half", c.stored.substr(0, c.stored.size() / 2), c.raw.size(), true},
        {"nothing", "", c.raw.size(), true},
        {"a size field that lies", lyingSize, c.raw.size(), c.framed},
    };
    for (const Spoiled& s : spoiled) {
      if (!s.applies) continue;
      SCOPED_TRACE(s.name);
      // Exactly as large as asked: a write past it is caught by the sanitizer.
      std::vector<unsigned char> out(s.outBytes);
      const bool ok = decode(c.step, s.in, &out);
      // szip's last block is padded out to a whole one: the byte cut off
      // may hold only that padding, and then the values are all there.
      if (ok && c.step.filter == Filter::Szip && s.outBytes == c.raw.size() &&
          s.in.size() + 1 == c.stored.size()) {
        EXPECT_EQ(bytesOf(out), c.raw);
      } else {
        EXPECT_FALSE(ok);
      }
    }
    // A flipped byte in the middle: a format with a sum refuses it; the
    // others may decode to other values, but stay in bounds.
    for (std::size_t at : {c.stored.size() / 2, c.stored.size() / 3, std::size_t{13}}) {
      SCOPED_TRACE(at);
      std::string flipped = c.stored;
      flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
      std::vector<unsigned char> out(c.raw.size());
      const bool ok = decode(c.step, flipped, &out);
      if (c.summed) {
        EXPECT_FALSE(ok);
      }
    }
  }
}

// The bit transposition against the bitshuffle package's: elements
// 0, 1, 2, ... of two bytes, 16 of them, transposed by the package to
// these bit rows (bit 0 of the first byte of every element first).
TEST(FilterDecoders, BitTranspositionIsTheBitshufflePackages) {
  const unsigned char rows[32] = {0xaa, 0xaa, 0xcc, 0xcc, 0xf0, 0xf0, 0x00, 0xff};
  std::vector<unsigned char> out(32);
  std::vector<unsigned char> scratch(32);
  qv::codec::bitunshuffleBlock(rows, out.data(), scratch.data(), 16, 2);
  std::vector<unsigned char> expected(32);
  for (unsigned i = 0; i < 16; ++i) expected[2 * i] = static_cast<unsigned char>(i);
  EXPECT_EQ(out, expected);
}

// Steps in pipeline order: a Fletcher-32 sum before the compressor keeps
// its 4 bytes through it; a skipped step is left alone; the size every
// step gives is held.
TEST(FilterDecoders, PipelineUndoesStepsInReverseAndHoldsEverySize) {
  ASSERT_FALSE(chunkDir().empty());
  ChunkCase lz4;
  for (const ChunkCase& c : chunkCases()) {
    if (c.name == "lz4_float32") lz4 = c;
  }
  ASSERT_FALSE(lz4.raw.empty());
  FilterStep sum;
  sum.filter = Filter::Fletcher32;
  FilterStep shuffle;
  shuffle.filter = Filter::Unshuffle;
  shuffle.elementSize = 4;
  const auto* stored = reinterpret_cast<const unsigned char*>(lz4.stored.data());
  std::vector<unsigned char> target(lz4.raw.size());
  qv::codec::PipelineScratch scratch;
  bool damaged = false;
  // The LZ4 step skipped: the stored bytes are the chunk as it is.
  const unsigned char* same = qv::codec::decodePipeline(
      {lz4.step}, 1u, reinterpret_cast<const unsigned char*>(lz4.raw.data()), lz4.raw.size(),
      target.data(), target.size(), &scratch, &damaged);
  EXPECT_EQ(same, reinterpret_cast<const unsigned char*>(lz4.raw.data()));
  // Shuffle before LZ4: the LZ4 output goes to scratch, then unshuffled
  // into the target.
  const unsigned char* unshuffled = qv::codec::decodePipeline(
      {shuffle, lz4.step}, 0, stored, lz4.stored.size(), target.data(), target.size(), &scratch,
      &damaged);
  EXPECT_EQ(unshuffled, target.data());
  std::vector<unsigned char> expected(lz4.raw.size());
  qv::codec::unshuffle(lz4.raw.data(), expected.data(), expected.size(), 4);
  EXPECT_EQ(target, expected);
  // A sum appended after LZ4 that does not hold.
  std::string summed = lz4.stored + std::string(4, '\0');
  EXPECT_EQ(qv::codec::decodePipeline({lz4.step, sum}, 0,
                                      reinterpret_cast<const unsigned char*>(summed.data()),
                                      summed.size(), target.data(), target.size(), &scratch,
                                      &damaged),
            nullptr);
  EXPECT_TRUE(damaged);
  // A sum before LZ4: LZ4 must give the chunk and 4 bytes, which it does not.
  EXPECT_EQ(qv::codec::decodePipeline({sum, lz4.step}, 0, stored, lz4.stored.size(),
                                      target.data(), target.size(), &scratch, &damaged),
            nullptr);
  EXPECT_TRUE(damaged);
  // Two compressors one after the other cannot be undone.
  EXPECT_FALSE(qv::codec::pipelineDecodable({lz4.step, lz4.step}));
  EXPECT_TRUE(qv::codec::pipelineDecodable({shuffle, lz4.step, sum}));
  // Parameters a decoder does not take leave the dataset to HDF5.
  FilterStep szip;
  szip.filter = Filter::Szip;
  szip.szip.optionsMask = 141;
  szip.szip.pixelsPerBlock = 16;
  szip.szip.bitsPerPixel = 32;
  szip.szip.pixelsPerScanline = 60;
  EXPECT_TRUE(qv::codec::pipelineDecodable({szip}));
  szip.szip.pixelsPerBlock = 4;
  EXPECT_FALSE(qv::codec::pipelineDecodable({szip}));
  FilterStep bitshuffle;
  bitshuffle.filter = Filter::Bitshuffle;
  bitshuffle.bitshuffle.compression = qv::codec::BitshuffleParameters::kLz4;
  EXPECT_FALSE(qv::codec::pipelineDecodable({bitshuffle}));
  bitshuffle.bitshuffle.elementSize = 4;
  EXPECT_TRUE(qv::codec::pipelineDecodable({bitshuffle}));
  bitshuffle.bitshuffle.compression = 1;
  EXPECT_FALSE(qv::codec::pipelineDecodable({bitshuffle}));
}

}  // namespace
