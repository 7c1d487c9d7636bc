// Inflating a stream of independent blocks on several threads: every
// stream, however its blocks were made or spoiled, gives what the one-thread
// inflate gives (the same bytes, or the same refusal), on one thread and
// many, inside a parallel region and outside; the segment steps take a
// stream of independent blocks and refuse one whose blocks depend on the
// ones before.
#include <gtest/gtest.h>
#include <omp.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/codec.h"

namespace {

constexpr std::size_t kBlock = 64 << 10;
constexpr std::size_t kFieldBytes = 6 << 20;  // above the parallel inflate's minimum

// Noisy float32 values, as measured fields hold them.
std::string fieldBytes() {
  std::string bytes(kFieldBytes, '\0');
  std::uint32_t state = 7;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    state = state * 1664525u + 1013904223u;
    const float value = static_cast<float>(i % 4096) * 0.01f + static_cast<float>(state >> 24) * 0.001f;
    std::memcpy(&bytes[i], &value, 4);
  }
  return bytes;
}

// The bytes 00 00 FF FF, count times, in the block number block.
std::string withMarkers(std::string bytes, std::size_t block, int count) {
  for (int i = 0; i < count; ++i) {
    std::memcpy(&bytes[block * kBlock + 1000 + static_cast<std::size_t>(i) * 3000],
                "\x00\x00\xff\xff", 4);
  }
  return bytes;
}

// One zlib stream of bytes in blocks of the sizes given in turn, each
// ended by flush (the last finished), the block number storedBlock (if any)
// stored at level 0.
std::string deflated(const std::string& bytes, int flush, std::vector<std::size_t> sizes = {kBlock},
                     long storedBlock = -1) {
  z_stream z{};
  deflateInit(&z, 6);
  std::string out(compressBound(bytes.size()) + bytes.size() / 8 + 4096, '\0');
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  std::size_t at = 0;
  for (long block = 0; at < bytes.size(); ++block) {
    const std::size_t size = std::min(sizes[static_cast<std::size_t>(block) % sizes.size()],
                                      bytes.size() - at);
    deflateParams(&z, block == storedBlock ? 0 : 6, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(&bytes[at]));
    z.avail_in = static_cast<uInt>(size);
    at += size;
    deflate(&z, at == bytes.size() ? Z_FINISH : flush);
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct Stream {
  const char* name;
  std::string in;
  std::string values;
};

std::vector<Stream> streams() {
  const std::string values = fieldBytes();
  const std::string full = deflated(values, Z_FULL_FLUSH);
  std::string adler = full;
  adler.back() = static_cast<char>(adler.back() ^ 1);
  std::string header = full;
  header[1] = static_cast<char>(header[1] | 0x20);  // a preset dictionary asked for
  const std::string oneFake = withMarkers(values, 5, 1);
  const std::string manyFakes = withMarkers(values, 5, 8);
  // A final block in the middle of the stream.
  const std::string early = deflated(values.substr(0, 8 * kBlock), Z_FULL_FLUSH);
  const std::string rest = deflated(values.substr(8 * kBlock), Z_FULL_FLUSH);
  return {
      {"independent blocks", full, values},
      {"bytes after the stream", full + std::string("\x00\x00\xff\xff\x01\x02", 6), values},
      {"sync flushes (blocks that refer back)", deflated(values, Z_SYNC_FLUSH), values},
      {"one stream", deflated(values, Z_NO_FLUSH), values},
      {"a marker inside a stored block", deflated(oneFake, Z_FULL_FLUSH, {kBlock}, 5), oneFake},
      {"more markers in a block than are joined",
       deflated(manyFakes, Z_FULL_FLUSH, {kBlock}, 5), manyFakes},
      {"blocks of uneven sizes", deflated(values, Z_FULL_FLUSH, {40000, 100000, kBlock}),
       values},
      {"Adler-32 spoiled", adler, values},
      {"cut inside a block", full.substr(0, full.size() / 2), values},
      {"cut before the trailer", full.substr(0, full.size() - 2), values},
      {"a final block in the middle",
       early.substr(0, early.size() - 4) + rest.substr(2), values},
      {"a preset dictionary in the header", header, values},
  };
}

// What the one-thread inflate gives: the bytes, or "refused".
std::string inflatedBy(bool (*inflate)(const void*, std::size_t, void*, std::size_t),
                       const Stream& s) {
  std::vector<unsigned char> out(s.values.size());
  if (!inflate(s.in.data(), s.in.size(), out.data(), out.size())) return "refused";
  return std::string(out.begin(), out.end());
}

TEST(BlockInflate, EveryStreamGivesWhatTheOneThreadInflateGives) {
  const int threadsBefore = omp_get_max_threads();
  const std::vector<Stream> all = streams();
  for (const Stream& s : all) {
    SCOPED_TRACE(s.name);
    const std::string expected = inflatedBy(qv::codec::inflateExact, s);
    for (int threads : {1, 7}) {
      SCOPED_TRACE(threads);
      omp_set_num_threads(threads);
      EXPECT_TRUE(inflatedBy(qv::codec::inflateParallelExact, s) == expected);
      // As a task of a team already running, as the chunk reader calls it.
      std::string inTeam;
#pragma omp parallel num_threads(threads)
#pragma omp single
      {
#pragma omp task shared(inTeam, s)
        inTeam = inflatedBy(qv::codec::inflateParallelExact, s);
      }
      EXPECT_TRUE(inTeam == expected);
    }
  }
  omp_set_num_threads(threadsBefore);
  // The streams a writer made whole and right all read.
  for (const Stream& s : all) {
    const std::string name = s.name;
    const bool right = name.find("spoiled") == std::string::npos &&
                       name.find("cut") == std::string::npos &&
                       name.find("middle") == std::string::npos &&
                       name.find("dictionary") == std::string::npos;
    EXPECT_EQ(inflatedBy(qv::codec::inflateExact, s) == s.values, right) << name;
  }
}

// Steps the segments of a stream through a window of output of room bytes;
// "refused" at the first step that is not progress, else the bytes.
std::string stepped(const Stream& s, std::size_t room, std::size_t* segmentBytes) {
  std::string out;
  std::vector<unsigned char> buffer(room);
  const auto* in = reinterpret_cast<const unsigned char*>(s.in.data());
  std::size_t at = 2;
  std::uint32_t adler = 1;
  qv::codec::SegmentRun run;
  while (!run.ended) {
    const qv::codec::SegmentStep step = qv::codec::inflateSegments(
        in + at, s.in.size() - at, true, buffer.data(), room, s.values.size() - out.size(), &run);
    if (step != qv::codec::SegmentStep::Progress) return "refused";
    out.append(reinterpret_cast<const char*>(buffer.data()), run.produced);
    adler = static_cast<std::uint32_t>(adler32_combine(adler, run.adler, static_cast<z_off_t>(run.produced)));
    at += run.consumed;
  }
  *segmentBytes = run.segmentBytes;
  EXPECT_EQ(adler, adler32(1, reinterpret_cast<const Bytef*>(out.data()),
                           static_cast<uInt>(out.size())));
  return out;
}

TEST(BlockInflate, SegmentStepsTakeIndependentBlocksOnly) {
  const std::vector<Stream> all = streams();
  // Blocks that do not check out, and what follows them, are taken only as
  // the last segment: with room for all that is left.
  constexpr std::size_t kNever = ~std::size_t{0};
  struct Case {
    std::size_t stream;
    std::size_t leastRoom;  // the smallest room in which the stream is taken
    std::size_t segmentBytes;
  } cases[] = {{0, kBlock, kBlock},
               {2, kNever, 0},
               {4, kBlock, kBlock},
               {5, kFieldBytes, kBlock},
               {6, kFieldBytes, 40000}};
  for (const Case& c : cases) {
    const Stream& s = all[c.stream];
    SCOPED_TRACE(s.name);
    for (std::size_t room : {kBlock, 5 * kBlock, kFieldBytes}) {
      SCOPED_TRACE(room);
      std::size_t segmentBytes = 0;
      const std::string out = stepped(s, room, &segmentBytes);
      if (room >= c.leastRoom) {
        EXPECT_TRUE(out == s.values);
        EXPECT_EQ(segmentBytes, c.segmentBytes);
      } else {
        EXPECT_EQ(out, "refused");
      }
    }
  }
  // Room for less than one segment, and input that ends inside the first.
  qv::codec::SegmentRun run;
  std::vector<unsigned char> small(kBlock / 2);
  const auto* in = reinterpret_cast<const unsigned char*>(all[0].in.data());
  EXPECT_EQ(qv::codec::inflateSegments(in + 2, all[0].in.size() - 2, true, small.data(),
                                       small.size(), kFieldBytes, &run),
            qv::codec::SegmentStep::Refused);
  EXPECT_EQ(qv::codec::inflateSegments(in + 2, 1000, false, small.data(), small.size(),
                                       kFieldBytes, &run),
            qv::codec::SegmentStep::NeedInput);
}

}  // namespace
