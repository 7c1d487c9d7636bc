// Zstandard frames, as the HDF5 Zstandard filter stores a chunk.
#include <zstd.h>

#include <memory>

#include "codec/codec.h"
#include "codec/damage.h"

namespace qv::codec {

namespace {
struct ContextDeleter {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};
}  // namespace

bool zstdExact(const void* in, std::size_t inBytes, void* out, std::size_t outBytes) {
  // A context holds the window tables; one per thread, kept for its life.
  thread_local std::unique_ptr<ZSTD_DCtx, ContextDeleter> context(ZSTD_createDCtx());
  if (!context) return false;
  // Every frame of the input is decoded, each bounded by the room left.
  std::size_t made = ZSTD_decompressDCtx(context.get(), out, outBytes, in, inBytes);
  if (ZSTD_isError(made)) return sayDamage("zstd", std::string("zstd: ") + ZSTD_getErrorName(made));
  return made == outBytes || sayDamage("zstd", sizeReason(made, outBytes));
}

}  // namespace qv::codec
