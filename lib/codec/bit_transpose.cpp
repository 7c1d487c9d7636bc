// The bit transposition of bitshuffle, undone: within a block of elements
// (a multiple of 8 of them), bit k of byte j of every element lies in bit
// row 8 j + k, one bit per element, element i at bit i % 8 of the row's
// byte i / 8.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "codec/codec.h"

// On x86-64 the transposition is also built for AVX2, chosen at load time
// where the processor has it: the word-wide steps of eight groups at once
// then run four words to an instruction.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__)
#define QV_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QV_VECTOR_CLONES
#endif
// The helpers go inline into each clone, so that each is built for it.
#define QV_INLINE __attribute__((always_inline)) inline

namespace qv::codec {

namespace {
// Transposes the 8 x 8 bit matrix whose byte r is row r (bit c of it
// column c).
QV_INLINE std::uint64_t transpose8x8(std::uint64_t x) {
  std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  return x;
}

// Transposes the 8 x 8 byte matrix whose row k is x[k] (byte m of it
// column m): afterwards byte k of x[m] is what byte m of x[k] was.
QV_INLINE void transposeBytes8x8(std::uint64_t x[8]) {
  for (unsigned k = 0; k < 4; ++k) {
    const std::uint64_t a = x[k];
    const std::uint64_t b = x[k + 4];
    x[k] = (a & 0x00000000FFFFFFFFull) | (b << 32);
    x[k + 4] = (a >> 32) | (b & 0xFFFFFFFF00000000ull);
  }
  for (unsigned k : {0u, 1u, 4u, 5u}) {
    const std::uint64_t a = x[k];
    const std::uint64_t b = x[k + 2];
    x[k] = (a & 0x0000FFFF0000FFFFull) | ((b & 0x0000FFFF0000FFFFull) << 16);
    x[k + 2] = ((a >> 16) & 0x0000FFFF0000FFFFull) | (b & 0xFFFF0000FFFF0000ull);
  }
  for (unsigned k = 0; k < 8; k += 2) {
    const std::uint64_t a = x[k];
    const std::uint64_t b = x[k + 1];
    x[k] = (a & 0x00FF00FF00FF00FFull) | ((b & 0x00FF00FF00FF00FFull) << 8);
    x[k + 1] = ((a >> 8) & 0x00FF00FF00FF00FFull) | (b & 0xFF00FF00FF00FF00ull);
  }
}

// The eight bytes of one group of 8 elements: byte k from bit row k.
QV_INLINE std::uint64_t gather(const unsigned char* row, std::size_t rowBytes, std::size_t g) {
  std::uint64_t x = 0;
  for (unsigned k = 0; k < 8; ++k) x |= static_cast<std::uint64_t>(row[k * rowBytes + g]) << (8 * k);
  return x;
}

// Eight bytes as one word, the first byte lowest, whatever the machine's
// byte order.
QV_INLINE std::uint64_t load(const unsigned char* at) {
  std::uint64_t x;
  std::memcpy(&x, at, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  x = __builtin_bswap64(x);
#endif
  return x;
}

QV_INLINE void store(unsigned char* at, std::uint64_t x) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  x = __builtin_bswap64(x);
#endif
  std::memcpy(at, &x, 8);
}

}  // namespace

QV_VECTOR_CLONES void bitunshuffleBlock(const void* in, void* out, void* scratch,
                                        std::size_t elements, std::size_t elementSize) {
  const auto* rows = static_cast<const unsigned char*>(in);
  auto* planes = static_cast<unsigned char*>(scratch);
  const std::size_t rowBytes = elements / 8;
  // First the eight bit rows of each byte become that byte's plane (byte j
  // of every element in turn). Eight groups of 8 elements at a time: eight
  // bytes of each row, transposed as bytes so that each group's eight row
  // bytes lie in one word, then each word transposed as bits and stored
  // whole; the groups left over one at a time.
  for (std::size_t j = 0; j < elementSize; ++j) {
    const unsigned char* row = rows + j * 8 * rowBytes;
    unsigned char* plane = planes + j * elements;
    std::size_t g = 0;
    for (; g + 8 <= rowBytes; g += 8) {
      std::uint64_t x[8];
      for (unsigned k = 0; k < 8; ++k) x[k] = load(row + k * rowBytes + g);
      transposeBytes8x8(x);
      for (unsigned i = 0; i < 8; ++i) store(plane + 8 * (g + i), transpose8x8(x[i]));
    }
    for (; g < rowBytes; ++g) store(plane + 8 * g, transpose8x8(gather(row, rowBytes, g)));
  }
  // Then the planes are HDF5's byte shuffle of the elements.
  unshuffle(planes, out, elements * elementSize, elementSize);
}

}  // namespace qv::codec
