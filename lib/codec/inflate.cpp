// Bounded inflate of one zlib stream, with libdeflate.
#include <libdeflate.h>

#include <memory>

#include "codec/codec.h"

namespace qv::codec {

namespace {
struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
}  // namespace

bool blockHeaderTaken(const unsigned char* in, std::size_t inBytes) {
  constexpr unsigned kReserved = 3;
  constexpr unsigned kOwnCodes = 2;
  constexpr unsigned kMostLengthCodes = 286 - 257;  // as the header counts them
  constexpr unsigned kMostDistanceCodes = 30 - 1;
  if (inBytes < 2) return true;
  // Bits from the lowest: the final flag, the type (2), then for a block
  // with its own codes the literal/length and the distance codes (5 each).
  const unsigned bits = in[0] | static_cast<unsigned>(in[1]) << 8;
  const unsigned type = (bits >> 1) & 3;
  if (type == kReserved) return false;
  return type != kOwnCodes ||
         (((bits >> 3) & 31) <= kMostLengthCodes && ((bits >> 8) & 31) <= kMostDistanceCodes);
}

bool inflateExact(const void* in, std::size_t inBytes, void* out, std::size_t outBytes) {
  constexpr std::size_t kZlibHeader = 2;
  if (inBytes > kZlibHeader &&
      !blockHeaderTaken(static_cast<const unsigned char*>(in) + kZlibHeader,
                        inBytes - kZlibHeader)) {
    return false;
  }
  // A decompressor is a small table; one per call keeps calls independent.
  std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
      libdeflate_alloc_decompressor());
  if (!decompressor) return false;
  std::size_t consumed = 0;
  std::size_t produced = 0;
  // out_nbytes_avail bounds every write; the _ex form lets the stream end
  // before the input does, as zlib's inflate does.
  libdeflate_result result = libdeflate_zlib_decompress_ex(
      decompressor.get(), in, inBytes, out, outBytes, &consumed, &produced);
  return result == LIBDEFLATE_SUCCESS && produced == outBytes;
}

}  // namespace qv::codec
