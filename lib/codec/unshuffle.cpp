// HDF5's byte shuffle and its inverse: the bytes of each element spread
// into planes of the first bytes, then the second bytes, and so on.
#include <cstring>

#include "codec/codec.h"

namespace qv::codec {

namespace {

// Moves bytes between elements and planes: into planes with toPlanes,
// back into elements otherwise. One plane at a time, with the element size
// known to the compiler for the common sizes so the inner loop becomes
// plain strided loads or stores.
template <std::size_t Size>
void transposeFixed(const unsigned char* in, unsigned char* out, std::size_t elements,
                    bool toPlanes) {
  for (std::size_t byte = 0; byte < Size; ++byte) {
    if (toPlanes) {
      const unsigned char* source = in + byte;
      unsigned char* plane = out + byte * elements;
      for (std::size_t i = 0; i < elements; ++i) plane[i] = source[i * Size];
    } else {
      const unsigned char* plane = in + byte * elements;
      unsigned char* target = out + byte;
      for (std::size_t i = 0; i < elements; ++i) target[i * Size] = plane[i];
    }
  }
}

void transposeAny(const unsigned char* in, unsigned char* out, std::size_t elements,
                  std::size_t elementSize, bool toPlanes) {
  for (std::size_t byte = 0; byte < elementSize; ++byte) {
    for (std::size_t i = 0; i < elements; ++i) {
      if (toPlanes) {
        out[byte * elements + i] = in[i * elementSize + byte];
      } else {
        out[i * elementSize + byte] = in[byte * elements + i];
      }
    }
  }
}

void transpose(const void* in, void* out, std::size_t bytes, std::size_t elementSize,
               bool toPlanes) {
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
    case 2: transposeFixed<2>(from, to, elements, toPlanes); break;
    case 4: transposeFixed<4>(from, to, elements, toPlanes); break;
    case 8: transposeFixed<8>(from, to, elements, toPlanes); break;
    default: transposeAny(from, to, elements, elementSize, toPlanes);
  }
  // Bytes past the last whole element stay at the end, as they are.
  std::size_t whole = elements * elementSize;
  std::memcpy(to + whole, from + whole, bytes - whole);
}

}  // namespace

void shuffle(const void* in, void* out, std::size_t bytes, std::size_t elementSize) {
  transpose(in, out, bytes, elementSize, true);
}

void unshuffle(const void* in, void* out, std::size_t bytes, std::size_t elementSize) {
  transpose(in, out, bytes, elementSize, false);
}

}  // namespace qv::codec
