// szip, as HDF5's szip filter stores a chunk: a 4-byte little-endian size of
// the decoded bytes, then the szip stream, decoded by libaec.
// szlib.h declares its functions without C linkage of their own.
extern "C" {
#include <szlib.h>
}

#include <climits>

#include "codec/codec.h"

namespace qv::codec {

bool szipExact(const void* in, std::size_t inBytes, void* out, std::size_t outBytes,
               const SzipParameters& parameters) {
  const auto* from = static_cast<const unsigned char*>(in);
  if (inBytes < 4) return false;
  const std::size_t size = static_cast<std::size_t>(from[0]) | static_cast<std::size_t>(from[1]) << 8 |
                           static_cast<std::size_t>(from[2]) << 16 |
                           static_cast<std::size_t>(from[3]) << 24;
  if (size != outBytes) return false;
  SZ_com_t com;
  com.options_mask = parameters.optionsMask;
  com.bits_per_pixel = parameters.bitsPerPixel;
  com.pixels_per_block = parameters.pixelsPerBlock;
  com.pixels_per_scanline = parameters.pixelsPerScanline;
  std::size_t made = outBytes;
  // libaec refuses parameters it cannot decode with and bounds its reads and
  // writes by the two lengths.
  int result = SZ_BufftoBuffDecompress(out, &made, from + 4, inBytes - 4, &com);
  return result == SZ_OK && made == outBytes;
}

}  // namespace qv::codec
