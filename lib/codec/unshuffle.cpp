// The inverse of HDF5's byte shuffle.
#include <cstring>

#include "codec/codec.h"

namespace qv::codec {

namespace {
// One byte plane at a time, with the element size known to the compiler for
// the common sizes so the inner loop becomes plain strided stores.
template <std::size_t Size>
void unshuffleFixed(const unsigned char* in, unsigned char* out, std::size_t elements) {
  for (std::size_t byte = 0; byte < Size; ++byte) {
    const unsigned char* plane = in + byte * elements;
    unsigned char* target = out + byte;
    for (std::size_t i = 0; i < elements; ++i) target[i * Size] = plane[i];
  }
}
}  // namespace

void unshuffle(const void* in, void* out, std::size_t bytes, std::size_t elementSize) {
  const auto* from = static_cast<const unsigned char*>(in);
  auto* to = static_cast<unsigned char*>(out);
  std::size_t elements = elementSize > 0 ? bytes / elementSize : 0;
  // HDF5 leaves 1-byte elements, and buffers of fewer than two elements,
  // as they are.
  if (elementSize <= 1 || elements <= 1) {
    std::memcpy(to, from, bytes);
    return;
  }
  switch (elementSize) {
    case 2: unshuffleFixed<2>(from, to, elements); break;
    case 4: unshuffleFixed<4>(from, to, elements); break;
    case 8: unshuffleFixed<8>(from, to, elements); break;
    default:
      for (std::size_t byte = 0; byte < elementSize; ++byte) {
        const unsigned char* plane = from + byte * elements;
        for (std::size_t i = 0; i < elements; ++i) to[i * elementSize + byte] = plane[i];
      }
  }
  std::size_t whole = elements * elementSize;
  std::memcpy(to + whole, from + whole, bytes - whole);
}

}  // namespace qv::codec
