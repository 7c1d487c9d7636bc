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

bool inflateExact(const void* in, std::size_t inBytes, void* out, std::size_t outBytes) {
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
