// HDF5's LZ4 filter: an 8-byte big-endian total size, a 4-byte big-endian
// block size, then each block as a 4-byte big-endian stored size and its
// bytes, LZ4-compressed unless that size is the block's own.
#include <lz4.h>

#include <climits>
#include <cstring>

#include "codec/byte_order.h"
#include "codec/codec.h"
#include "codec/damage.h"

namespace qv::codec {

bool lz4BlockExact(const void* in, std::size_t inBytes, void* out, std::size_t outBytes) {
  if (inBytes > INT_MAX || outBytes > INT_MAX) return false;
  // The safe decoder bounds its reads by the input's size and its writes by
  // the room given.
  int made = LZ4_decompress_safe(static_cast<const char*>(in), static_cast<char*>(out),
                                 static_cast<int>(inBytes), static_cast<int>(outBytes));
  if (made < 0) return sayDamage("lz4", "lz4: a block does not decode");
  return static_cast<std::size_t>(made) == outBytes ||
         sayDamage("lz4", sizeReason(static_cast<std::size_t>(made), outBytes));
}

bool lz4FilterExact(const void* in, std::size_t inBytes, void* out, std::size_t outBytes) {
  const auto* from = static_cast<const unsigned char*>(in);
  auto* to = static_cast<unsigned char*>(out);
  if (inBytes < 12) return sayDamage("lz4", "lz4: its header is cut short");
  if (bigEndian64(from) != outBytes) {
    return sayDamage("lz4", "lz4: its header gives " + std::to_string(bigEndian64(from)) +
                              " bytes, not " + std::to_string(outBytes));
  }
  std::size_t blockSize = bigEndian32(from + 8);
  if (blockSize == 0) return false;
  std::size_t at = 12;
  for (std::size_t done = 0; done < outBytes;) {
    const std::size_t block = blockSize < outBytes - done ? blockSize : outBytes - done;
    if (inBytes - at < 4 || inBytes - at - 4 < bigEndian32(from + at)) {
      return sayDamage("lz4", "lz4: a block runs past its end");
    }
    const std::size_t stored = bigEndian32(from + at);
    at += 4;
    if (stored == block) {
      std::memcpy(to + done, from + at, block);
    } else if (!lz4BlockExact(from + at, stored, to + done, block)) {
      return false;
    }
    at += stored;
    done += block;
  }
  return true;
}

}  // namespace qv::codec
