// LZF, as h5py's LZF filter stores a chunk: the compressed bytes alone.
#include <lzf.h>

#include <cerrno>
#include <climits>

#include "codec/codec.h"
#include "codec/damage.h"

namespace qv::codec {

bool lzfExact(const void* in, std::size_t inBytes, void* out, std::size_t outBytes) {
  // liblzf reads the first byte before it looks at the length.
  if (inBytes == 0 || outBytes == 0 || inBytes > UINT_MAX || outBytes > UINT_MAX) return false;
  // liblzf checks every back reference and literal run against both ends.
  unsigned int made = lzf_decompress(in, static_cast<unsigned int>(inBytes), out,
                                     static_cast<unsigned int>(outBytes));
  if (made == 0) {
    return sayDamage("lzf", errno == E2BIG ? "lzf: it decodes to more than " +
                                               std::to_string(outBytes) + " bytes"
                                         : "lzf: the data do not check out");
  }
  return made == outBytes || sayDamage("lzf", sizeReason(made, outBytes));
}

}  // namespace qv::codec
