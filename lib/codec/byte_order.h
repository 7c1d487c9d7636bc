// Internal: the big-endian size fields of the LZ4 and bitshuffle framings.
#ifndef QV_CODEC_BYTE_ORDER_H
#define QV_CODEC_BYTE_ORDER_H

#include <cstdint>

namespace qv::codec {

inline std::uint32_t bigEndian32(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
         static_cast<std::uint32_t>(at[2]) << 8 | static_cast<std::uint32_t>(at[3]);
}

inline std::uint64_t bigEndian64(const unsigned char* at) {
  return static_cast<std::uint64_t>(bigEndian32(at)) << 32 | bigEndian32(at + 4);
}

}  // namespace qv::codec

#endif
