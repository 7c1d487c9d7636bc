// Fuzzes one of the codec's filter decoders (chosen when it is built, by
// QV_FUZZ_DECODER). The input is the size to decode to (4 bytes,
// little-endian, at most 4 MiB), 8 bytes of the filter's parameters, then
// the stored chunk. The chunk is decoded twice, into buffers of exactly
// that size filled with different bytes: a decoder must never read or
// write outside them, and when it succeeds it must have written every byte
// of the output, so that both hold the same.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "codec/codec.h"
#include "fuzz_check.h"

namespace {

namespace codec = qv::codec;

constexpr std::size_t kHeader = 12;
constexpr std::size_t kMaxOut = std::size_t{4} << 20;

#if QV_FUZZ_DECODER == 8
// zlib's own inflate of the whole stream, as HDF5's deflate filter reads
// it: true when it ends the stream with exactly outBytes.
bool zlibInflate(const std::uint8_t* in, std::size_t inBytes, unsigned char* out,
                 std::size_t outBytes) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<std::uint8_t*>(in);
  stream.avail_in = static_cast<uInt>(inBytes);
  stream.next_out = out;
  stream.avail_out = static_cast<uInt>(outBytes);
  const int status = inflate(&stream, Z_FINISH);
  const bool whole = status == Z_STREAM_END && stream.total_out == outBytes;
  inflateEnd(&stream);
  return whole;
}

// Steps the segments of the zlib stream in[0, inBytes) into out, window
// bytes of room at a time; true when they give the stream whole, with its
// Adler-32.
bool inflateBySegments(const std::uint8_t* in, std::size_t inBytes, unsigned char* out,
                       std::size_t outBytes, std::size_t window) {
  if (!codec::zlibHeaderTaken(in, inBytes)) return false;
  std::size_t at = 2;
  std::size_t produced = 0;
  std::uint32_t adler = 1;
  codec::SegmentRun run;
  while (!run.ended) {
    const std::size_t room = std::min(window, outBytes - produced);
    if (codec::inflateSegments(in + at, inBytes - at, true, out + produced, room,
                               outBytes - produced, &run) != codec::SegmentStep::Progress) {
      return false;
    }
    adler = static_cast<std::uint32_t>(
        adler32_combine(adler, run.adler, static_cast<z_off_t>(run.produced)));
    at += run.consumed;
    produced += run.produced;
  }
  return produced == outBytes && inBytes - at >= 4 &&
         ((std::uint32_t{in[at]} << 24) | (std::uint32_t{in[at + 1]} << 16) |
          (std::uint32_t{in[at + 2]} << 8) | in[at + 3]) == adler;
}
#endif

bool decode(const std::uint8_t* parameters, const std::uint8_t* in, std::size_t inBytes,
            unsigned char* out, std::size_t outBytes) {
#if QV_FUZZ_DECODER == 1
  (void)parameters;
  return codec::lz4FilterExact(in, inBytes, out, outBytes);
#elif QV_FUZZ_DECODER == 2
  codec::BitshuffleParameters p;
  p.elementSize = parameters[0] % 16 + 1;
  p.blockElements = static_cast<std::size_t>(parameters[1]) | static_cast<std::size_t>(parameters[2]) << 8;
  p.compression = parameters[3] % 4;
  return codec::bitshuffleExact(in, inBytes, out, outBytes, p);
#elif QV_FUZZ_DECODER == 3
  (void)parameters;
  return codec::zstdExact(in, inBytes, out, outBytes);
#elif QV_FUZZ_DECODER == 4
  (void)parameters;
  return codec::bloscExact(in, inBytes, out, outBytes);
#elif QV_FUZZ_DECODER == 5
  (void)parameters;
  return codec::bzip2Exact(in, inBytes, out, outBytes);
#elif QV_FUZZ_DECODER == 6
  (void)parameters;
  return codec::lzfExact(in, inBytes, out, outBytes);
#elif QV_FUZZ_DECODER == 7
  codec::SzipParameters p;
  p.optionsMask = parameters[0];
  p.pixelsPerBlock = parameters[1];
  p.bitsPerPixel = parameters[2];
  p.pixelsPerScanline = parameters[3] | parameters[4] << 8;
  return codec::szipExact(in, inBytes, out, outBytes, p);
#elif QV_FUZZ_DECODER == 8
  // The segment steps of a zlib stream, through windows of output of a
  // size the parameters give, and the whole chunk's parallel inflate:
  // what they take must be exactly what zlib's inflate gives.
  const std::size_t window = (static_cast<std::size_t>(parameters[0]) |
                              static_cast<std::size_t>(parameters[1]) << 8 |
                              static_cast<std::size_t>(parameters[2]) << 16) + 1;
  // Where zlib reads the stream, both must give its bytes. (A stream zlib
  // refuses may still be read where the inflate is lenient in what it does
  // not check.)
  std::vector<unsigned char> expected(outBytes);
  const bool zlibReads = zlibInflate(in, inBytes, expected.data(), outBytes);
  const bool taken = inflateBySegments(in, inBytes, out, outBytes, window);
  if (taken && zlibReads) FUZZ_CHECK(std::memcmp(expected.data(), out, outBytes) == 0);
  // The whole-chunk path, on every worker thread.
  std::vector<unsigned char> whole(outBytes);
  if (codec::inflateParallelExact(in, inBytes, whole.data(), outBytes) && zlibReads) {
    FUZZ_CHECK(whole == expected);
  }
  return taken;
#else
#error "QV_FUZZ_DECODER names no decoder"
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeader) return 0;
  const std::size_t outBytes = (static_cast<std::size_t>(data[0]) | static_cast<std::size_t>(data[1]) << 8 |
                                static_cast<std::size_t>(data[2]) << 16 |
                                static_cast<std::size_t>(data[3]) << 24) %
                               (kMaxOut + 1);
  // The chunk in an allocation of its own exact size, so that reading past
  // its end is caught.
  std::vector<std::uint8_t> in(data + kHeader, data + size);
  std::vector<unsigned char> zeros(outBytes, 0x00);
  std::vector<unsigned char> ones(outBytes, 0xFF);
  const bool first = decode(data + 4, in.data(), in.size(), zeros.data(), outBytes);
  const bool second = decode(data + 4, in.data(), in.size(), ones.data(), outBytes);
  FUZZ_CHECK(first == second);
  if (first) FUZZ_CHECK(zeros == ones);
  return 0;
}
