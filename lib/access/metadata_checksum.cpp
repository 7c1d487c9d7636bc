/*
 * Folds bytes into 32 bits: three words seeded from the length absorb 12 bytes a round, and a last
 * scramble of the tail leaves the result in c.
 */
#include "access/metadata_checksum.h"

namespace qv {

namespace {

inline uint32_t rotate(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

inline void mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= c; a ^= rotate(c, 4);  c += b;
  b -= a; b ^= rotate(a, 6);  a += c;
  c -= b; c ^= rotate(b, 8);  b += a;
  a -= c; a ^= rotate(c, 16); c += b;
  b -= a; b ^= rotate(a, 19); a += c;
  c -= b; c ^= rotate(b, 4);  b += a;
}

inline void finish(uint32_t& a, uint32_t& b, uint32_t& c) {
  c ^= b; c -= rotate(b, 14);
  a ^= c; a -= rotate(c, 11);
  b ^= a; b -= rotate(a, 25);
  c ^= b; c -= rotate(b, 16);
  a ^= c; a -= rotate(c, 4);
  b ^= a; b -= rotate(a, 14);
  c ^= b; c -= rotate(b, 24);
}

// Up to four bytes from k, little end first.
inline uint32_t word(const unsigned char* k, std::size_t n) {
  // Built by shifts, so the host's byte order and the alignment of k don't matter.
  uint32_t value = 0;
  for (std::size_t i = 0; i < n && i < 4; ++i) value |= static_cast<uint32_t>(k[i]) << (8 * i);
  return value;
}

}  // namespace

uint32_t metadataChecksum(const unsigned char* k, std::size_t length) {
  uint32_t a = 0xdeadbeefu + static_cast<uint32_t>(length);
  uint32_t b = a;
  uint32_t c = a;
  // A full last block is left for finish: 24 bytes make one round and leave 12.
  while (length > 12) {
    a += word(k, 4);
    b += word(k + 4, 4);
    c += word(k + 8, 4);
    mix(a, b, c);
    length -= 12;
    k += 12;
  }
  // Only empty input gets here with 0, and it yields 0xdeadbeef.
  if (length == 0) return c;
  // The last 1 to 12 bytes, the missing ones counting as zero.
  a += word(k, length);
  // Without the test, length - 4 would wrap for a shorter tail and word would read past the end.
  if (length > 4) b += word(k + 4, length - 4);
  if (length > 8) c += word(k + 8, length - 8);
  finish(a, b, c);
  return c;
}

}  // namespace qv
