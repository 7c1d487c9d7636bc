// One bzip2 stream, as the HDF5 bzip2 filter stores a chunk.
#include <bzlib.h>

#include <climits>

#include "codec/codec.h"
#include "codec/damage.h"

namespace qv::codec {

bool bzip2Exact(const void* in, std::size_t inBytes, void* out, std::size_t outBytes) {
  if (inBytes > UINT_MAX || outBytes > UINT_MAX) return false;
  unsigned int made = static_cast<unsigned int>(outBytes);
  // bzip2 takes its input as char* but only reads it. BZ_OK comes only for
  // a whole stream that fits the room given; bytes after it are ignored.
  int result = BZ2_bzBuffToBuffDecompress(static_cast<char*>(out), &made,
                                          const_cast<char*>(static_cast<const char*>(in)),
                                          static_cast<unsigned int>(inBytes), 0, 0);
  switch (result) {
    case BZ_OK:
      return made == outBytes || sayDamage("bzip2", sizeReason(made, outBytes));
    case BZ_DATA_ERROR: return sayDamage("bzip2", "bzip2: the data do not check out");
    case BZ_DATA_ERROR_MAGIC: return sayDamage("bzip2", "bzip2: it does not begin as a stream");
    case BZ_UNEXPECTED_EOF: return sayDamage("bzip2", "bzip2: the stream ends early");
    case BZ_OUTBUFF_FULL:
      return sayDamage("bzip2", "bzip2: it decodes to more than " + std::to_string(outBytes) +
                                  " bytes");
    default: return sayDamage("bzip2", "bzip2: error " + std::to_string(result));
  }
}

}  // namespace qv::codec
