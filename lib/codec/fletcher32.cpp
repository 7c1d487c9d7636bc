// The Fletcher-32 check of HDF5's fletcher32 filter.
#include <cstdint>

#include "codec/codec.h"

namespace qv::codec {

namespace {
// Fletcher's sum over big-endian 16-bit words, an odd last byte taken as
// the high byte of a word, reduced every 360 words, as HDF5 computes it.
std::uint32_t fletcher32(const unsigned char* data, std::size_t bytes) {
  std::uint32_t sum1 = 0;
  std::uint32_t sum2 = 0;
  std::size_t words = bytes / 2;
  while (words > 0) {
    std::size_t block = words > 360 ? 360 : words;
    words -= block;
    for (; block > 0; --block, data += 2) {
      sum1 += (static_cast<std::uint32_t>(data[0]) << 8) | data[1];
      sum2 += sum1;
    }
    sum1 = (sum1 & 0xffff) + (sum1 >> 16);
    sum2 = (sum2 & 0xffff) + (sum2 >> 16);
  }
  if (bytes % 2 != 0) {
    sum1 += static_cast<std::uint32_t>(*data) << 8;
    sum2 += sum1;
    sum1 = (sum1 & 0xffff) + (sum1 >> 16);
    sum2 = (sum2 & 0xffff) + (sum2 >> 16);
  }
  sum1 = (sum1 & 0xffff) + (sum1 >> 16);
  sum2 = (sum2 & 0xffff) + (sum2 >> 16);
  return (sum2 << 16) | sum1;
}
}  // namespace

bool fletcher32Holds(const void* data, std::size_t bytes) {
  if (bytes < 4) return false;
  const auto* at = static_cast<const unsigned char*>(data);
  const std::size_t values = bytes - 4;
  const std::uint32_t stored = static_cast<std::uint32_t>(at[values]) |
                               static_cast<std::uint32_t>(at[values + 1]) << 8 |
                               static_cast<std::uint32_t>(at[values + 2]) << 16 |
                               static_cast<std::uint32_t>(at[values + 3]) << 24;
  const std::uint32_t sum = fletcher32(at, values);
  // The older releases' sum: the bytes of each 16-bit half of the sum, as
  // it lies in memory on a little-endian machine, swapped.
  unsigned char c[4];
  __builtin_memcpy(c, &sum, 4);
  const unsigned char swapped[4] = {c[1], c[0], c[3], c[2]};
  std::uint32_t reversed = 0;
  __builtin_memcpy(&reversed, swapped, 4);
  return stored == sum || stored == reversed;
}

}  // namespace qv::codec
