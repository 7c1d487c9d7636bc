// One bzip2 stream, as the HDF5 bzip2 filter stores a chunk.
#include <bzlib.h>

#include <climits>

#include "codec/codec.h"

namespace qv::codec {

bool bzip2Exact(const void* in, std::size_t inBytes, void* out, std::size_t outBytes) {
  if (inBytes > UINT_MAX || outBytes > UINT_MAX) return false;
  unsigned int made = static_cast<unsigned int>(outBytes);
  // bzip2 takes its input as char* but only reads it. BZ_OK comes only for
  // a whole stream that fits the room given; bytes after it are ignored.
  int result = BZ2_bzBuffToBuffDecompress(static_cast<char*>(out), &made,
                                          const_cast<char*>(static_cast<const char*>(in)),
                                          static_cast<unsigned int>(inBytes), 0, 0);
  return result == BZ_OK && made == outBytes;
}

}  // namespace qv::codec
