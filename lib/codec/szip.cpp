// szip, as HDF5's szip filter stores a chunk: a 4-byte little-endian size of
// the decoded bytes, then the stream of libaec's szip interface, decoded
// here with libaec itself. That interface codes 32- and 64-bit pixels as
// their byte planes in 8-bit samples, and pads every scanline to whole
// blocks; the decoder below holds the stream to the exact size those give,
// which the interface's own decoder does not where it pads.
#include <libaec.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "codec/codec.h"
#include "codec/damage.h"

namespace qv::codec {

namespace {

// The szip options libaec knows: most significant byte first, and the
// nearest-neighbour preprocessing.
constexpr int kSzipMsb = 16;
constexpr int kSzipNearestNeighbour = 32;

int aecFlags(int options) {
  int flags = 0;
  if ((options & kSzipMsb) != 0) flags |= AEC_DATA_MSB;
  if ((options & kSzipNearestNeighbour) != 0) flags |= AEC_DATA_PREPROCESS;
  return flags;
}

std::size_t bytesPerSample(unsigned bits) { return bits > 16 ? 4 : bits > 8 ? 2 : 1; }

}  // namespace

bool szipParametersTaken(const SzipParameters& parameters) {
  const int block = parameters.pixelsPerBlock;
  const int bits = parameters.bitsPerPixel;
  return (block == 8 || block == 16 || block == 32 || block == 64) &&
         ((bits >= 1 && bits <= 32) || bits == 64) && parameters.pixelsPerScanline >= 1;
}

bool szipExact(const void* in, std::size_t inBytes, void* out, std::size_t outBytes,
               const SzipParameters& parameters) {
  const auto* from = static_cast<const unsigned char*>(in);
  if (inBytes < 4) return sayDamage("szip", "szip: its header is cut short");
  const std::size_t size = static_cast<std::size_t>(from[0]) | static_cast<std::size_t>(from[1]) << 8 |
                           static_cast<std::size_t>(from[2]) << 16 |
                           static_cast<std::size_t>(from[3]) << 24;
  if (size != outBytes || outBytes == 0) return sayDamage("szip", sizeReason(size, outBytes));
  if (!szipParametersTaken(parameters)) return false;
  const int bits = parameters.bitsPerPixel;
  const int block = parameters.pixelsPerBlock;
  const int line = parameters.pixelsPerScanline;
  const bool planes = bits == 32 || bits == 64;
  const unsigned sampleBits = planes ? 8u : static_cast<unsigned>(bits);
  const std::size_t sample = bytesPerSample(sampleBits);
  if (outBytes % sample != 0 || (planes && outBytes % static_cast<std::size_t>(bits / 8) != 0)) {
    return false;
  }
  // libaec's szip interface writes whole padded scanlines where a scanline
  // is not a whole number of blocks (the last one padded like the others),
  // and exactly the chunk's bytes where it is. Those sizes are checked here,
  // before libaec is given the room to write.
  const std::size_t blocksPerLine = (static_cast<std::size_t>(line) + block - 1) / block;
  const std::size_t lineBytes = static_cast<std::size_t>(line) * sample;
  const std::size_t paddedLineBytes = blocksPerLine * block * sample;
  const bool padded = paddedLineBytes != lineBytes;
  const std::size_t lines = (outBytes / sample + line - 1) / line;
  std::size_t decodedBytes = outBytes;
  if (padded && __builtin_mul_overflow(paddedLineBytes, lines, &decodedBytes)) return false;

  // The stream is decoded straight into the output only when it gives
  // exactly the output's bytes in their final order.
  std::unique_ptr<unsigned char[]> decoded;
  unsigned char* target = static_cast<unsigned char*>(out);
  if (padded || planes) {
    decoded.reset(new (std::nothrow) unsigned char[decodedBytes]);
    if (!decoded) return false;
    target = decoded.get();
  }
  aec_stream stream{};
  stream.next_in = from + 4;
  stream.avail_in = inBytes - 4;
  stream.next_out = target;
  stream.avail_out = decodedBytes;
  stream.bits_per_sample = sampleBits;
  stream.block_size = static_cast<unsigned>(block);
  stream.rsi = static_cast<unsigned>(blocksPerLine);
  stream.flags = aecFlags(parameters.optionsMask);
  const int result = aec_buffer_decode(&stream);
  if (result != AEC_OK) return sayDamage("szip", "libaec: error " + std::to_string(result));
  if (stream.total_out != decodedBytes) {
    return sayDamage("szip", sizeReason(stream.total_out, decodedBytes));
  }

  if (padded) {
    // Each scanline's pixels stay; its padding goes. The last scanline may
    // hold fewer pixels than a whole one.
    std::size_t kept = 0;
    for (std::size_t l = 0; l < lines; ++l) {
      const std::size_t bytes = std::min(lineBytes, outBytes - kept);
      std::memmove(target + kept, target + l * paddedLineBytes, bytes);
      kept += bytes;
    }
  }
  if (planes) {
    unshuffle(target, out, outBytes, static_cast<std::size_t>(bits / 8));
  } else if (target != out) {
    std::memcpy(out, target, outBytes);
  }
  return true;
}

}  // namespace qv::codec
