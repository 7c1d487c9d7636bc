// The bit transposition of bitshuffle, undone: within a block of elements
// (a multiple of 8 of them), bit k of byte j of every element lies in bit
// row 8 j + k, one bit per element, element i at bit i % 8 of the row's
// byte i / 8.
#include <cstdint>
#include <cstring>

#include "codec/codec.h"

namespace qv::codec {

namespace {
// Transposes the 8 x 8 bit matrix whose byte r is row r (bit c of it
// column c).
inline std::uint64_t transpose8x8(std::uint64_t x) {
  std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  return x;
}
}  // namespace

void bitunshuffleBlock(const void* in, void* out, void* scratch, std::size_t elements,
                       std::size_t elementSize) {
  const auto* rows = static_cast<const unsigned char*>(in);
  auto* planes = static_cast<unsigned char*>(scratch);
  const std::size_t rowBytes = elements / 8;
  // First the eight bit rows of each byte become that byte's plane (byte j
  // of every element in turn): eight bytes at a time, one from each row,
  // transposed and stored whole. The loop over g has no dependence between
  // its steps, so the compiler may vectorise it.
  for (std::size_t j = 0; j < elementSize; ++j) {
    const unsigned char* row = rows + j * 8 * rowBytes;
    unsigned char* plane = planes + j * elements;
    for (std::size_t g = 0; g < rowBytes; ++g) {
      std::uint64_t x = 0;
      for (unsigned k = 0; k < 8; ++k) x |= static_cast<std::uint64_t>(row[k * rowBytes + g]) << (8 * k);
      x = transpose8x8(x);
      unsigned char bytes[8];
      for (unsigned m = 0; m < 8; ++m) bytes[m] = static_cast<unsigned char>(x >> (8 * m));
      std::memcpy(plane + 8 * g, bytes, 8);
    }
  }
  // Then the planes are HDF5's byte shuffle of the elements.
  unshuffle(planes, out, elements * elementSize, elementSize);
}

}  // namespace qv::codec
