// Blosc buffers, as the HDF5 Blosc filter stores a chunk: the buffer's own
// header names its codec, shuffle and sizes.
#include <blosc.h>

#include "codec/codec.h"
#include "codec/damage.h"

namespace qv::codec {

bool bloscExact(const void* in, std::size_t inBytes, void* out, std::size_t outBytes) {
  // The check holds the header's sizes and block starts to the input's
  // length, which the decoder itself does not know.
  std::size_t nbytes = 0;
  if (blosc_cbuffer_validate(in, inBytes, &nbytes) != 0) {
    return sayDamage("blosc", "blosc: its header does not fit its length");
  }
  if (nbytes != outBytes) return sayDamage("blosc", sizeReason(nbytes, outBytes));
  // The context form keeps no state between calls and starts no threads of
  // its own.
  int made = blosc_decompress_ctx(in, out, outBytes, 1);
  if (made <= 0) return sayDamage("blosc", "blosc: error " + std::to_string(made));
  return static_cast<std::size_t>(made) == outBytes ||
         sayDamage("blosc", sizeReason(static_cast<std::size_t>(made), outBytes));
}

}  // namespace qv::codec
