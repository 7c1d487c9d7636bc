// Test data shaped like measurements: a slow ramp with a little noise, so
// that deflate neither removes it nor leaves it raw.
#ifndef QV_TESTS_MEASURED_BYTES_H
#define QV_TESTS_MEASURED_BYTES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvtest {

inline std::string measuredBytes(std::size_t size, std::uint32_t seed = 1) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(i / 4000 + (state >> 29));
  }
  return bytes;
}

}  // namespace qvtest

#endif
